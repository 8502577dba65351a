#pragma once

#include "base/brisktapcore_global.h"

#include <QString>
#include <cstdint>
#include <exception>

// The one error of the debug-adapter command layer. Building one logs its message at critical
// level in "coredll"; copies (a handler that catches and raises again) do not log again.
class BRISKTAP_CORE_EXPORT DapException : public std::exception
{
public:
    // A failed or unanswered probe command.
    static constexpr uint32_t kCommandFailed = 1;
    // A failed flush of queued DAP transfers.
    static constexpr uint32_t kFlushFailed = 3;

    DapException(const QString &message, uint32_t code);
    DapException(const DapException &other) = default;
    DapException &operator=(const DapException &other) = default;
    ~DapException() override;

    // Always "DapException"; the message is in getMessage().
    const char *what() const noexcept override;

    QString getMessage() const { return m_message; }
    uint32_t getCode() const { return m_code; }
    bool isCodeZero() const { return m_code == 0; }

private:
    QString m_message;
    uint32_t m_code;
};
