#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// What one simulated PIC is: the rules by which it enters program mode, the keys it takes, its
// ICSP command width, which command code plays which role, and its memory regions. Read from the
// part configuration file the fixture tool writes beside the MCU pack, so that the pack and the
// part agree by construction while the engine and the simulator share no code.
struct SimPicPartConfig
{
    // How the part enters program mode (several may be allowed at once).
    enum EntryRule : quint32 {
        HighVoltage = 0x01, // powered and Vpp at or above the threshold; left when either goes off
        KeyWhileHeld = 0x02, // powered, reset held, then the key; left on reset release
        ReleaseAfterPowerUp = 0x04, // powered up with reset held, then released; left on a hold
        KeyThenRelease = 0x08, // reset held, the key, then the release; left on a hold
        Permissive = 0x0F, // any of the above, and any key of the family
    };

    // The roles of the PIC8 command set, numbered as the command-set file numbers them.
    enum Role : int {
        LoadData = 0,
        ReadData = 1,
        LoadDataMemory = 2,
        ReadDataMemory = 3,
        Increment = 4,
        BeginProgramming = 5,
        BulkErase = 8,
        RowErase = 9,
        LoadConfiguration = 10,
        ResetAddress = 11,
        LoadPc = 12,
        BulkEraseDataMemory = 13,
    };

    enum class RegionKind { Program, UserId, DeviceId, Config, Data, DebugExecutive };

    struct Region
    {
        RegionKind kind = RegionKind::Program;
        quint32 start = 0; // first address
        quint32 cells = 0; // number of cells
        quint32 step = 1; // addresses one cell takes (2 for word cells of byte-addressed parts)
        quint32 mask = 0x3FFF; // the bits of a cell; an erased cell holds all of them
        quint32 rowCells = 0; // cells of one erase row (0: the region is erased whole)
        bool needsAccess = false; // erase and program only right after the access request

        quint32 end() const { return start + cells * step; }
        bool contains(quint32 address) const { return address >= start && address < end(); }
    };

    // PIC18 core-instruction parts: what a table write to the erase-control registers erases.
    // When a write lands at `trigger` and every control address in `when` holds its word (the
    // trigger's own word included), the listed regions and program-memory ranges are erased.
    struct EraseSelection
    {
        quint32 trigger = 0;
        QHash<quint32, quint32> when; // control address -> word
        QList<RegionKind> regions;
        QList<QPair<quint32, quint32>> programRanges; // [start, end) addresses
    };

    QString name;
    // The model of the part behind the port: "pic8-command" (the numbered commands of a
    // command-set file), "pic18-core" (core instructions and table reads and writes) or
    // "pic24-core" (24-bit instructions shifted in, VISI shifted out).
    QString model = QStringLiteral("pic8-command");
    // PIC24 parts: the register map and NVM operation codes ("dspic30f", "pic24e", "pic24f" or
    // "pic24fk").
    QString coreMap;
    quint32 entryRules = HighVoltage;
    float vppThreshold = 8.0f;
    QList<quint32> keys;
    // PIC24 parts with a programming executive: the keys whose release starts the executive
    // instead of program mode, and the first two instructions an executive image must hold to
    // be run (they name its command dialect).
    QList<quint32> executiveKeys;
    QList<quint32> executiveMagic;
    // PIC24: the magic pair of an executive image in the F dialect.
    QList<quint32> executiveMagicF;
    float supplyVolts = 3.3f;
    int commandBits = 6; // instruction length of the part's commands (6 or 8)
    QHash<quint8, int> roleOfCode; // command code -> role
    quint8 accessCode = 0;
    QList<quint32> accessWords;
    quint32 deviceId = 0;
    QList<Region> regions;
    // PIC18 core-instruction parts: access-bank addresses of "EECON1", "EEADRL" (the high byte
    // at the next address) and "EEDATA".
    QHash<QString, quint8> registers;
    QList<EraseSelection> eraseSelections;
    // The byte-command debug executive of the part while it runs (SimPicByteExecutive reads
    // it); empty for a part without one.
    QJsonObject debugExecutive;

    // Missing members keep their defaults; unreadable ones make the result false with a reason.
    static bool fromJson(const QJsonObject &json, SimPicPartConfig &out, QString *error);
    static bool fromFile(const QString &path, SimPicPartConfig &out, QString *error);

    static QString regionName(RegionKind kind);

private:
    static bool eraseSelection(const QJsonObject &json, SimPicPartConfig &config, QString *error);
};
