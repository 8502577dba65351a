#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One simulated AVR part: its programming front, memories, fuses and identity. Read from the
// "sim" object of a part file (parts/*.json); numbers may be written in hexadecimal ("0x8000").
struct SimAvrPartDescription
{
    // Isp: the serial programming interface, with the debugWIRE line beside it when the part
    // has one.
    enum class Front { Updi, Pdi, Isp };

    QString name;
    Front front = Front::Updi;
    // UPDI NVM controller generation: 0 (page buffer, 16-bit addresses) or 2 (24-bit).
    int nvmVersion = 0;
    QByteArray signature; // three bytes, as the part reads them out
    // Where the memories lie in the front's address space.
    quint32 flashBase = 0;
    quint32 flashSize = 0;
    quint32 flashPageSize = 64;
    quint32 eepromBase = 0;
    quint32 eepromSize = 0;
    quint32 eepromPageSize = 32;
    quint32 fuseBase = 0;
    QByteArray fuses; // the fuse bytes as the part leaves the factory
    quint32 signatureAddress = 0;
    // PDI: the first byte of the boot section, in the PDI address space.
    quint32 bootAddress = 0;
    float minimumVolts = 1.8f;
    // Chip erase keeps the EEPROM (the part's EEPROM-save fuse).
    bool preserveEeprom = false;
    // UPDI: the pin is a general I/O by fuse, so only a 12 V entry brings the link up.
    bool updiPinDisabled = false;
    // ISP: the part has debugWIRE, active from a power-up with DWEN (high fuse bit 6) programmed.
    bool debugWire = false;
    // ISP: the part also has the JTAG programming interface (port 9).
    bool jtag = false;
    // UPDI: the 32 system-information bytes answered to a KEY with the SIB bit.
    QByteArray systemInformation;

    // Reads the "sim" object of a part file. False with a reason when a value is missing or bad.
    static bool fromJson(const QJsonObject &part, SimAvrPartDescription &out, QString *error);
    static bool fromFile(const QString &path, SimAvrPartDescription &out, QString *error);
};
