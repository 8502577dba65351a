#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QtGlobal>

// Everything that tells one simulated Cortex-M part from another: its identity registers, memory
// map, flash geometry and debug units. Parts are data, loaded from a small JSON file, so that a
// new part needs no code in the target model.
struct SimPartDescription
{
    struct MemoryRange
    {
        quint32 base = 0;
        quint32 size = 0;
    };
    struct SectorRun
    {
        quint32 size = 0;
        quint32 count = 0;
    };
    struct Register
    {
        quint32 address = 0;
        quint32 value = 0;
        bool writable = false;
    };

    QString name;

    // Debug port and access port.
    quint32 dpidr = 0x2BA01477;
    quint32 jtagIdcode = 0x4BA00477;
    QByteArray jtagIrLengths = QByteArray(1, 4);
    quint32 apIdr = 0x24770011;
    // TAR auto-increment boundary; 0 derives it from the AP IDR.
    quint32 tarBoundary = 0;

    // Core.
    QString cpuModel = QStringLiteral("cortex-m4");
    quint32 cpuid = 0x410FC241;
    bool fpu = false;
    int fpbRevision = 2;
    int fpbCodeComparators = 6;
    int fpbLiteralComparators = 2;
    int dwtComparators = 4;
    quint32 vectorTable = 0;

    // Memory.
    QList<MemoryRange> ram;
    MemoryRange flash;
    quint32 flashPageSize = 256;
    QList<SectorRun> flashSectors;
    quint8 flashErasedValue = 0xFF;
    quint32 flashControllerBase = 0x5F000000;
    quint32 flashPartId = 0;
    // Base of an STM32L0/L1-like flash interface driven by the host (0: none).
    quint32 flashInterfaceBase = 0;
    // A Kinetis-like MDM-AP as access port 1, and the security of the flash configuration byte
    // at flash offset 0x40C.
    bool kinetisMdm = false;
    QList<Register> registers;
    // A PSoC 4-like system ROM behind CPUSS_SYSARG and CPUSS_SYSREQ (0: none): the silicon id
    // it reports (bits 15:8 unused) and the family number in CPUSS_SYSREQ bits 19:12.
    quint32 psocSysarg = 0;
    quint32 psocSysreq = 0;
    quint32 psocSiliconId = 0;
    quint32 psocFamily = 0;
    // A CEC-like flash the probe itself programs through its control group 2 (size 0: none),
    // and the interface (1 'A' or 2 'I', 0 none) on which the part answers.
    quint32 cecFlashSize = 0;
    quint32 cecInterface = 1;

    // The TAR boundary in effect: the explicit one, or 4 KiB for AP IDR 0x24770011 and 1 KiB
    // for any other AP.
    quint32 effectiveTarBoundary() const;
    // True when the core is an ARMv6-M one (no VECTRESET, no BASEPRI or FAULTMASK).
    bool isArmV6M() const;

    // Parses a part file. On failure returns false and says why in error.
    static bool fromJson(const QByteArray &json, SimPartDescription &part, QString *error);
    static bool fromFile(const QString &path, SimPartDescription &part, QString *error);
    // A JSON number, or a text in hexadecimal ("0x..." or bare) form, that fits 32 bits.
    static bool numberFromJson(const QJsonValue &value, quint32 &out);
    // The bytes of a part file (of any family); false with the reason when it cannot be read or
    // is too large to be one.
    static bool readFile(const QString &path, QByteArray &json, QString *error);
};
