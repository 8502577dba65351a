#include "link/protocol/dapexception.h"

#include "base/logging.h"
#include "base/operationstop.h"

DapException::DapException(const QString &message, uint32_t code)
    : m_message(message)
    , m_code(code)
{
    // A command the host's stop left unsent failed for the stop, which the operation reports.
    if (!OperationStop::isStopping())
        qCCritical(coredllCategory).noquote() << message;
}

DapException::~DapException() = default;

const char *DapException::what() const noexcept
{
    return "DapException";
}
