#pragma once

// The server's process-wide configuration: the command line (filled once at start-up) and the
// server configuration file, read by every part of the server that needs the MCU, a port or a
// TLS file. Written on the main thread before any server or worker exists; only read afterwards.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class ServerConfiguration
{
public:
    static constexpr uint16_t kDefaultPort = 1234;

    static ServerConfiguration &instance();

    // Port options: an empty text gives kDefaultPort; any other text is read as a decimal
    // unsigned number (a text that is no number gives 0, a free port) and kept in 16 bits.
    void setGdbPort(const QString &text) { m_gdbPort = portFromText(text); }
    void setGdbPortCore2(const QString &text) { m_gdbPortCore2 = portFromText(text); }
    void setControlPort(const QString &text) { m_controlPort = portFromText(text); }
    void setMcuName(const QString &name) { m_mcuName = name; }
    void setPacksPath(const QString &path) { m_packsPath = path; }
    void setStopList(const QStringList &stops) { m_stopList = stops; }
    void setSslEnabled(bool enabled) { m_sslEnabled = enabled; }

    uint16_t defaultPort() const { return kDefaultPort; }
    uint16_t gdbPort() const { return m_gdbPort; }
    uint16_t gdbPortCore2() const { return m_gdbPortCore2; }
    uint16_t controlPort() const { return m_controlPort; }
    QString mcuName() const { return m_mcuName; }
    QString packsPath() const { return m_packsPath; }
    QStringList stopList() const { return m_stopList; }
    bool sslEnabled() const { return m_sslEnabled; }

    // From the server configuration file (ServerConfigurationFile).
    QString certificateFile;
    QString keyFile;
    // The TLS key's pass phrase. Held in memory only; never written out or logged.
    QByteArray keyPassPhrase;
    // "" or "loopback": 127.0.0.1 and ::1; "any": every interface; else one address.
    QString listenAddress;
    QString engineSettingsTemplate;
    QString probeAddress;
    QString probeSerial;
    qint64 controlMaxBodyBytes = 8ll * 1024 * 1024;
    // How long one TLS handshake of the control port may take (Tls/HandshakeTimeoutMs).
    int tlsHandshakeTimeoutMs = 5000;

    static uint16_t portFromText(const QString &text);

private:
    ServerConfiguration() = default;

    uint16_t m_gdbPort = kDefaultPort;
    uint16_t m_gdbPortCore2 = 1236;
    uint16_t m_controlPort = 1235;
    QString m_mcuName;
    QStringList m_stopList;
    bool m_sslEnabled = false;
    QString m_packsPath;
};
