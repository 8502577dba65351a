#include "link/protocol/dapexception.h"

#include "base/logging.h"

DapException::DapException(const QString &message, uint32_t code)
    : m_message(message)
    , m_code(code)
{
    qCCritical(coredllCategory).noquote() << message;
}

DapException::~DapException() = default;

const char *DapException::what() const noexcept
{
    return "DapException";
}
