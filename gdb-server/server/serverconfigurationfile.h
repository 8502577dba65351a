#pragma once

// The server configuration file: an INI file at the path in BRISKTAP_GDB_SERVER_CONFIG, else
// "gdb-server.ini" in the application's configuration folder. It names files and plain values
// only:
//   Tls/CertificateFile, Tls/KeyFile   PEM certificate and RSA private key of the control port
//   Tls/PassPhraseFile                 a file whose first line is the key's pass phrase
//   Tls/HandshakeTimeoutMs             how long one TLS handshake may take (5000)
//   Listen/Address                     "loopback" (default), "any", or one address
//   Engine/SettingsTemplate            engine settings copied into the run's settings file
//   Probe/Address, Probe/Serial        the probe for GDB-only use
//   Control/MaxBodyBytes               the largest control request body (8 MiB)
// The key's pass phrase comes from BRISKTAP_GDB_TLS_PASSPHRASE when set, else from the pass
// phrase file; it is never taken from the command line and never written out.

#include <QString>

class ServerConfiguration;

class ServerConfigurationFile
{
public:
    static constexpr char kPathEnvironment[] = "BRISKTAP_GDB_SERVER_CONFIG";
    static constexpr char kPassPhraseEnvironment[] = "BRISKTAP_GDB_TLS_PASSPHRASE";

    static QString path();

    // Reads the file at path() (a file that does not exist leaves the defaults) into
    // `configuration`. False with the cause in `error` when a named file cannot be read or a
    // value is not of its kind.
    static bool read(ServerConfiguration &configuration, QString *error);

    ServerConfigurationFile() = delete;
};
