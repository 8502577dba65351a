/*
 * Finds the server's INI file, has FileTrust judge it, and copies its values into
 * ServerConfiguration. path() chooses the file, and read() parses the very bytes that were judged.
 * The first refusal ends read() with false and a message in *error. Fields are filled along the
 * way, so after a false the configuration may be partly written and should not be used. A pass
 * phrase in the environment takes precedence over the file that the configuration names.
 */
#include "server/serverconfigurationfile.h"

#include "server/serverconfiguration.h"
#include "filetrust.h"
#include "settingsfileproblem.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

QString ServerConfigurationFile::path()
{
    const QString configured = qEnvironmentVariable(kPathEnvironment);
    // A variable set to an empty text counts as no choice, and the default location is used.
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            + QStringLiteral("/gdb-server.ini");
}

bool ServerConfigurationFile::read(ServerConfiguration &configuration, QString *error)
{
    const QString file = path();
    if (!QFileInfo::exists(file)) {
        // The default file is optional: without it the fields keep their values, and just the
        // environment's pass phrase is applied below. Once the variable is set, a missing file is
        // an error, so a mistyped path does not pass unnoticed.
        if (qEnvironmentVariableIsSet(kPathEnvironment)) {
            *error = QStringLiteral("the server configuration \"%1\" (%2) does not exist")
                             .arg(file, QLatin1String(kPathEnvironment));
            return false;
        }
    } else {
        // Judged and read from one descriptor; the settings reader reads a private copy of what
        // was judged, as it opens files by name, and the copy is gone once it is read.
        QByteArray bytes;
        const FileTrust::Problem trust = FileTrust::read(file, &bytes, FileTrust::Content::Public,
                                                         FileTrust::kSettingsBytes);
        // Asked before the general test because a file that cannot be read gets a plain message,
        // not a refusal that explains what is wrong with its trust.
        if (trust.fault == FileTrust::Fault::Unreadable) {
            *error = QStringLiteral("cannot read the server configuration \"%1\"").arg(file);
            return false;
        }
        if (!trust.isEmpty()) {
            *error = FileTrust::refusal(QStringLiteral("the server configuration \"%1\"").arg(file),
                                        trust, QStringLiteral("change how the server runs"));
            return false;
        }
        QString copyError;
        const std::unique_ptr<QSettings> copy = settingsOfBytes(bytes, &copyError);
        if (!copy) {
            *error = QStringLiteral("cannot read the server configuration \"%1\": no private copy "
                                    "can be made (%2)")
                             .arg(file, copyError);
            return false;
        }
        QSettings &settings = *copy;
        // The copy can be made and still not parse as INI; QSettings reports that through its
        // status.
        if (settings.status() != QSettings::NoError) {
            *error = QStringLiteral("cannot read the server configuration \"%1\"").arg(file);
            return false;
        }
        // A text key that is absent gives an empty string, which replaces what the field held. The
        // numeric keys further down are tested with contains() instead, so their defaults survive.
        configuration.certificateFile = settings.value(QStringLiteral("Tls/CertificateFile")).toString();
        configuration.keyFile = settings.value(QStringLiteral("Tls/KeyFile")).toString();
        configuration.listenAddress = settings.value(QStringLiteral("Listen/Address")).toString();
        configuration.engineSettingsTemplate
                = settings.value(QStringLiteral("Engine/SettingsTemplate")).toString();
        // The template becomes the engine's settings: its TLS pins decide whom the probe's link
        // password goes to. One larger than a settings file can be is refused here too.
        if (!configuration.engineSettingsTemplate.isEmpty()) {
            FileTrust::Problem templateTrust
                    = FileTrust::judgeWithFolder(configuration.engineSettingsTemplate);
            // The read is tried once the file and its folder have passed, so an earlier problem is
            // the one reported. Just a Size fault is taken from it, and the bytes are dropped.
            if (templateTrust.isEmpty()) {
                QByteArray unused;
                const FileTrust::Problem read = FileTrust::read(
                        configuration.engineSettingsTemplate, &unused, FileTrust::Content::Public,
                        FileTrust::kSettingsBytes);
                if (read.fault == FileTrust::Fault::Size)
                    templateTrust = read;
            }
            if (!templateTrust.isEmpty()) {
                *error = FileTrust::refusal(
                        QStringLiteral("the engine settings template \"%1\" "
                                       "(Engine/SettingsTemplate)")
                                .arg(configuration.engineSettingsTemplate),
                        templateTrust, QStringLiteral("change the engine's settings"));
                return false;
            }
        }
        configuration.probeAddress = settings.value(QStringLiteral("Probe/Address")).toString();
        configuration.probeSerial = settings.value(QStringLiteral("Probe/Serial")).toString();
        if (settings.contains(QStringLiteral("Control/MaxBodyBytes"))) {
            bool ok = false;
            const qint64 bytes
                    = settings.value(QStringLiteral("Control/MaxBodyBytes")).toLongLong(&ok);
            // "0", "-5" and "8M" are all refused, as the conversion knows no unit suffix: 8 MiB is
            // written 8388608. An absent key keeps the default.
            if (!ok || bytes <= 0) {
                *error = QStringLiteral("Control/MaxBodyBytes in \"%1\" is no positive number")
                                 .arg(file);
                return false;
            }
            configuration.controlMaxBodyBytes = bytes;
        }
        if (settings.contains(QStringLiteral("Tls/HandshakeTimeoutMs"))) {
            bool ok = false;
            const int milliseconds
                    = settings.value(QStringLiteral("Tls/HandshakeTimeoutMs")).toInt(&ok);
            if (!ok || milliseconds <= 0) {
                *error = QStringLiteral("Tls/HandshakeTimeoutMs in \"%1\" is no positive number")
                                 .arg(file);
                return false;
            }
            configuration.tlsHandshakeTimeoutMs = milliseconds;
        }
        const QString passPhraseFile = settings.value(QStringLiteral("Tls/PassPhraseFile")).toString();
        // When the variable is set, even to an empty text, the file is neither judged nor read, so
        // a problem with it cannot stop the start.
        if (!passPhraseFile.isEmpty() && !qEnvironmentVariableIsSet(kPassPhraseEnvironment)) {
            // Judged and read from one descriptor.
            QByteArray phrase;
            const FileTrust::Problem phraseTrust
                    = FileTrust::read(passPhraseFile, &phrase, FileTrust::Content::Secret,
                                      FileTrust::kSecretBytes);
            // These two faults get the plain message; any other fault goes on to the refusal
            // below.
            if (phraseTrust.fault == FileTrust::Fault::Missing
                || phraseTrust.fault == FileTrust::Fault::Unreadable) {
                *error = QStringLiteral("cannot read the pass phrase file \"%1\" "
                                        "(Tls/PassPhraseFile)")
                                 .arg(passPhraseFile);
                return false;
            }
            if (!phraseTrust.isEmpty()) {
                *error = FileTrust::refusal(
                        QStringLiteral("the pass phrase file \"%1\" (Tls/PassPhraseFile)")
                                .arg(passPhraseFile),
                        phraseTrust, QStringLiteral("change it"));
                return false;
            }
            // The first line is the phrase. For "abc\r\ndef" the newline is at index 4, so left(5)
            // keeps "abc\r\n" and the loop below trims it to "abc". Without a newline indexOf()
            // gives -1 and left(0) is empty, so the next step takes the whole content.
            QByteArray line = phrase.left(phrase.indexOf('\n') + 1);
            if (!phrase.contains('\n'))
                line = phrase;
            // Line ends alone are trimmed; trailing spaces stay part of the phrase.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            configuration.keyPassPhrase = line;
        }
    }
    // Outside the branches above, so it works without a configuration file too. The value is taken
    // byte for byte: unlike the file's line, it is not trimmed.
    if (qEnvironmentVariableIsSet(kPassPhraseEnvironment))
        configuration.keyPassPhrase = qgetenv(kPassPhraseEnvironment);
    return true;
}
