// Work done once when the library is loaded.

#include "halvanetypes.h"

#include <QCoreApplication>

namespace {

// Signals of the widget kit carry LOGGER_MESSAGE_TYPE through queued connections under that name.
void registerUtilsMetaTypes()
{
    registerHalvaneMetaTypes();
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerUtilsMetaTypes)
