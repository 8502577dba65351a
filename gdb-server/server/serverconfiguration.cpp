#include "server/serverconfiguration.h"

ServerConfiguration &ServerConfiguration::instance()
{
    // Initialised once, thread-safely, on first use; lives until the process exits.
    static ServerConfiguration configuration;
    return configuration;
}

uint16_t ServerConfiguration::portFromText(const QString &text)
{
    if (text.isEmpty())
        return kDefaultPort;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok ? static_cast<uint16_t>(value & 0xFFFF) : 0;
}
