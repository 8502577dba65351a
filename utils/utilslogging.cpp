/*
 * Creates the shared logging category on first use and returns it.
 */
#include "utilslogging.h"

const QLoggingCategory &utilsCategory()
{
    static const QLoggingCategory category("utils");
    return category;
}
