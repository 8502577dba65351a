#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QtGlobal>

class SimPicMemory;

// The byte-command debug executive of a simulated PIC10/12/16/18 or non-EP PIC24/dsPIC part, on
// the ICSP port while the part runs (reset released, Vpp off). It answers only when the part
// configuration says the executive is present, or when the part's debug-executive area holds a
// valid executive image (magic words 0x1A5E 0x05C3, then the major and minor version) and, when
// the configuration names one, the jump at the jump address.
//
// Framing: a request-10 unit with 0xA5 starts a command and reads the sync answer (0x5A); the
// request-8 units that follow are the command code and its parameters; request-2 units read the
// answer (0x00 past its end). Memory data follows as one 8-bit transfer block. While the core
// runs, or without an executive, every read answers 0xFF.
//
// The core: a PC walker between the loop start and end, a number of instructions per packet the
// probe handles. Before each instruction an armed hardware slot at the PC halts it with the PC
// unchanged; the breakpoint word at the PC halts it past the word on 8-bit cores and at the word
// on 16-bit cores. A step runs one instruction. The timer SFR counts each instruction while
// running, and each packet while halted when the last run flags let the peripherals run (bit 6
// clear). The pins halt the core: a write with a = 1, c = 1, then one with a = 1, c = 0.
//
// Configuration members (the part configuration's "debugExecutive"): "codes" ("16F" or "18FK"),
// "core16" (bool), "wordWidth", "present", "version" [major, minor], "jumpAddress" and
// "jumpBytes" (hex), "dataBytes", "debugRamBytes", "eepromBytes" (hex), "sharedDebugRam" (bool),
// "blockAddress" (hex), "savedRegisters" (hex bytes), "loopStart", "loopEnd", "timerAddress"
// (hex), "instructionsPerPacket", "pinByte" (hex), "slots" ([{"address": hex, "layout":
// ["upper"|"high"|"low"|"halvedLow"|"halvedHigh"|"typeUpper"|"control", ...]}]), "controlMask"
// (hex), "globalEnable" {"address", "mask"} and "enableWord" {"address", "bits": [...]}.
class SimPicByteExecutive
{
public:
    struct Slot
    {
        quint32 address = 0;
        QStringList layout;
    };
    struct Decoded
    {
        bool armed = false;
        quint32 address = 0;
    };

    explicit SimPicByteExecutive(const QJsonObject &config);
    virtual ~SimPicByteExecutive() = default;

    // The part left reset into its executive: halted at the loop start.
    void partReset();
    // One unit of a transfer (block: a transfer-block item). Returns the reply item.
    virtual quint32 unit(quint8 request, quint8 argument, quint32 value, bool block,
                         SimPicMemory &memory);
    // A pin command (0x10): read or write form; the reply 10 p x.
    QByteArray pins(const QByteArray &command);
    // The core's time: called once per probe packet.
    void tick(SimPicMemory &memory);

    bool isPresent(const SimPicMemory &memory) const;
    bool isHalted() const { return !m_running; }
    quint32 pc() const { return m_pc; }
    void setPc(quint32 pc) { m_pc = pc; }
    QString haltReason() const { return m_haltReason; }
    quint8 lastFlags() const { return m_lastFlags; }
    QByteArray dataMemory() const { return m_data; }
    // The saved-register block: `length` bytes from the block address, where the halted
    // program's registers are kept (data memory on 16-bit cores, debug RAM on the others).
    QByteArray savedRegisters(int length) const;
    void setSavedRegisters(const QByteArray &bytes);
    QByteArray debugRam() const { return m_sharedDebugRam ? m_data : m_debugRam; }
    quint32 timer() const;
    int eraseCount() const { return m_eraseCount; }
    bool overwrittenWithoutErase() const { return m_overwritten; }
    QList<Decoded> decodedSlots() const;
    QStringList log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // The program word at an address (the breakpoint test's view).
    quint32 programWord(quint32 address, const SimPicMemory &memory) const;
    // Bytes of program memory as the executive's flash read gives them.
    QByteArray flashBytes(quint32 address, int count, const SimPicMemory &memory) const;

    // Faults.
    void setSyncByte(quint8 sync) { m_syncByte = sync; }
    // The sync answer `after` commands from now is 0x00 (once).
    void failSyncAfter(int after) { m_failSyncIn = after; }
    void setPresent(bool present) { m_present = present; }

protected:
    enum class Op {
        None,
        Version,
        ReadPc,
        Query,
        Read,
        Write,
        Run,
        Erase,
        SetPc,
    };
    enum class Space { Data, DebugRam, Eeprom, Flash };
    enum class State { Idle, AwaitCode, Params, Answer };

    struct Command
    {
        Op op = Op::None;
        Space space = Space::Data;
    };

    Command lookup(quint8 code) const;
    int parameterCount(const Command &command) const;
    void execute(SimPicMemory &memory);
    quint8 flashByte(quint64 byte, const SimPicMemory &memory) const;
    quint8 readByte(Space space, quint32 address, const SimPicMemory &memory) const;
    void writeByte(Space space, quint32 address, quint8 value, SimPicMemory &memory);
    QByteArray &spaceBytes(Space space);
    void executeOne(SimPicMemory &memory, bool checkBreakpoints);
    void halt(const QString &reason);
    QList<quint16> executiveWords(const SimPicMemory &memory) const;
    void countTimer();
    // Runs with the flags (bit 5: one instruction, then halted).
    void runWith(quint8 flags, SimPicMemory &memory);
    // Erases the row that holds the program address.
    void eraseRowAt(quint32 address, SimPicMemory &memory);

    // Configuration.
    bool m_codes16F = false;
    bool m_core16 = false;
    quint32 m_wordWidth = 1;
    bool m_present = false;
    quint8 m_major = 0;
    quint8 m_minor = 0;
    qint64 m_jumpAddress = -1;
    QByteArray m_jumpBytes;
    bool m_sharedDebugRam = false;
    quint32 m_blockAddress = 0;
    quint32 m_loopStart = 0;
    quint32 m_loopEnd = 0;
    qint64 m_timerAddress = -1;
    int m_perPacket = 4;
    quint8 m_pinByte = 0x5A;
    QList<Slot> m_slots;
    quint8 m_controlMask = 0x80;
    qint64 m_globalAddress = -1;
    quint8 m_globalMask = 0;
    qint64 m_enableAddress = -1;
    QList<quint32> m_enableBits;

    // State.
    QByteArray m_data;
    QByteArray m_debugRam;
    QByteArray m_eeprom;
    quint32 m_pc = 0;
    bool m_running = false;
    bool m_skipCheck = false;
    quint8 m_lastFlags = 0x40;
    QString m_haltReason;
    bool m_haltArmed = false;
    State m_state = State::Idle;
    Command m_command;
    quint8 m_code = 0;
    QByteArray m_params;
    QByteArray m_answer;
    Space m_blockSpace = Space::Data;
    quint32 m_blockAddressNext = 0;
    quint32 m_blockRemaining = 0;
    bool m_blockWrite = false;
    int m_eraseCount = 0;
    bool m_overwritten = false;
    quint8 m_syncByte = 0x5A;
    int m_failSyncIn = -1;
    QStringList m_log;
};
