#pragma once

#include "simadaptercommandhandler.h"
#include "simgenericportcommands.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <memory>

class ProbeSimCore;

// A PIC32 behind the probe's EJTAG ports (4, four-wire; 5, two-wire). The port keeps the part's
// two TAPs, its halted MIPS32 core, its memories and its flash controller:
//
// - TAP instructions: 4 selects the part's own TAP (MTAP), 5 the EJTAG TAP, 7 carries an MTAP
//   command byte (0x00 status, 0xD1/0xD0 assert/release the device reset, 0xFC chip erase, 0xFE
//   flash enable), 12 requests an EJTAG boot, 9 DATA, 10 CONTROL, 14 FASTDATA. On port 5 the
//   TAPs answer only after the 32-bit entry key came by sequence 0x12 while the reset line was
//   held.
// - An EJTAG boot followed by the release of the device reset (reset line 0 on port 4, MTAP 0xD0
//   on port 5) stops the core in debug mode with a fetch pending. A DATA word completed by a
//   CONTROL write with PrAcc 0 is executed; so is a word shifted into FASTDATA while no data
//   access is due. A load or store at the FASTDATA word 0xFF200000 becomes due after exactly one
//   further instruction fetch, and the next FASTDATA shift completes it (a store's word is the
//   reply; a load takes the shifted word). Branches and jumps are the probe's loop and change
//   nothing; a taken conditional branch is an error. A `jr` to 0xA0000800 starts the loader.
// - Memory: KSEG0 and KSEG1 map to physical (AND 0x1FFFFFFF): RAM at 0, program flash at
//   0x1D000000, boot flash at 0x1FC00000, the flash controller at 0x1F80F400 (layout 1) or
//   0x1F800600 (layout 2, with the boot-flash write protect at +0x90). Bus stores to flash change
//   nothing; the flash is written through the controller (row programming ANDs into the cells).
// - The loader copies (destination, count) blocks of FASTDATA words into RAM; the count
//   0xDEAD0000 starts the programming executive at 0xA0000900 when RAM there begins with the
//   part's executive magic word, and otherwise nothing answers any more. The executive takes
//   command words by FASTDATA (opcodes 0 row program, 1 read, 5 page erase, 6 blank check,
//   7 version, 8 CRC), shows a response by PrAcc, hands it out through DATA and drops it on the
//   CONTROL write with PrAcc 0; read data leaves by FASTDATA block reads.
//
// Everything the part does is written to its event log; every load and store of the core is
// kept by address. The processor model is kept in one place (executeInstruction, the CP0 file)
// so that debug-mode registers can join it.
//
// Thread-safe: the probe core calls in under its own lock, a test from its own thread; m_mutex
// guards every member below it.
class SimPic32EjtagPort : public SimAdapterCommandHandler
{
public:
    static constexpr int kPort4Wire = 4;
    static constexpr int kPort2Wire = 5;
    static constexpr quint32 kEntryKey = 0x4D434850;
    static constexpr quint32 kRamBase = 0x00000000;
    static constexpr quint32 kFlashBase = 0x1D000000;
    static constexpr quint32 kBootBase = 0x1FC00000;
    static constexpr quint32 kFastData = 0xFF200000;

    struct Config
    {
        QString name;
        int nvmLayout = 1; // 1: controller at 0x1F80F400, source +0x70; 2: 0x1F800600, +0x40
        quint32 idCode = 0;
        quint32 ramBytes = 0x8000;
        quint32 flashBytes = 0x8000;
        quint32 bootBytes = 0xC00;
        quint32 rowBytes = 256; // one row program
        quint32 pageBytes = 1024; // one page erase
        quint32 executiveMagic = 0x50453332;
        quint16 executiveVersion = 0x0104;
        // Debug side: instruction breakpoint slots, the FPU, the EJTAGver field of Debug and the
        // program loop the running core walks (a RAM counter word counts its turns).
        int breakpoints = 6;
        bool fpu = false;
        int ejtagVersion = 3;
        quint32 loopStart = 0x9D000000;
        quint32 loopEnd = 0x9D00001C;
        quint32 loopCounter = 0xA0000FFC;

        // Missing members keep their defaults.
        static bool fromJson(const QJsonObject &json, Config &out, QString *error);
        static bool fromFile(const QString &path, Config &out, QString *error);
    };

    explicit SimPic32EjtagPort(const Config &config);

    // Builds the port for a part and installs it on the probe for ports 4 and 5.
    static std::shared_ptr<SimPic32EjtagPort> install(ProbeSimCore &probe, const Config &config);

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;

    // State for tests.
    bool inDebugMode() const;
    bool executiveRunning() const;
    QStringList events() const;
    void clearEvents();
    // Virtual addresses of the core's loads and stores, in order.
    QList<quint32> loads() const;
    QList<quint32> stores() const;
    // The bytes the part holds at a physical address (RAM, program or boot flash).
    QByteArray memory(quint32 physical, int length) const;
    void setMemory(quint32 physical, const QByteArray &bytes);
    // Page erases and row programs the flash controller or the executive ran, by physical address.
    QMap<quint32, int> pageErases() const;
    QMap<quint32, int> rowPrograms() const;
    int chipErases() const;
    // Every MTAP command byte received, in order.
    QList<quint8> mtapCommands() const;

    // The debug side. Registers of the core as the program sees them, seedable.
    quint32 gpr(int index) const;
    void setGpr(int index, quint32 value);
    quint32 cp0(int reg, int select) const;
    void setCp0(int reg, int select, quint32 value);
    quint32 hi() const;
    quint32 lo() const;
    void setHiLo(quint32 hi, quint32 lo);
    void setFpr(int index, quint64 value);
    void setFpuControl(quint32 fir, quint32 fcsr);
    quint32 pc() const;
    // Lets the core run from `pc` (out of debug mode).
    void startRunning(quint32 pc);
    // The drseg words: DCR, IBS and slot n's IBA, IBM, IBASID, IBC, IBPC.
    quint32 dcr() const;
    void setDcr(quint32 value);
    quint32 ibs() const;
    QList<quint32> instructionBreakpoint(int slot) const;
    // General registers the program had at each DERET, in order.
    QList<QList<quint32>> deretRegisters() const;
    int singleSteps() const;

    // Faults.
    // A break request enters debug mode only after that many further ticks (-1: never).
    void setBreakDelay(int ticks);
    // These CONTROL bits read as set on every access.
    void forceControlBits(quint32 bits);
    // The MTAP status shows busy for that many polls after the next chip erase (-1: for ever).
    void setEraseBusyPolls(int polls);
    void setIdCode(quint32 idCode);
    // The executive takes commands but never answers.
    void setExecutiveSilent(bool silent);
    // The next executive response carries this status in its low half.
    void setNextExecutiveStatus(quint16 status);
    // A page erase at this physical address fails (status 1) and erases nothing.
    void failPageEraseAt(quint32 physical);
    // The next extended-transfer reply that carries more than `words` words carries only the
    // first `words`, its count telling no more (once).
    void cutNextReply(int words);

private:
    using Unit = SimGenericPortCommands::Unit;

    struct Due
    {
        bool pending = false;
        bool store = false;
        int fetchesLeft = 0;
        int reg = 0;
        quint32 value = 0;
    };

    // The extended transfer (0x05) and the transfer block (0x06).
    QByteArray dataCommand(const QByteArray &command);
    QByteArray sequence(const QByteArray &command, bool entryKey);
    QByteArray resetLine(SimAdapterContext &context, const QByteArray &command);
    quint32 runUnit(const Unit &unit);
    quint32 shiftDr(quint8 ir, quint32 in);
    quint32 mtapCommand(quint8 command);
    quint32 writeControl(quint32 value);
    quint32 controlValue() const;
    quint32 fastData(quint32 in, bool read);
    void executeInstruction(quint32 word);
    void executeCop1(quint32 word);
    bool running() const;
    // One step of the running core: a matching instruction breakpoint or a break request stops
    // it, otherwise it walks one instruction of its loop.
    void tick();
    void walk();
    void enterDebug(quint32 cause);
    void deret();
    bool isDrseg(quint32 address) const;
    quint32 drsegLoad(quint32 address);
    void drsegStore(quint32 address, quint32 value);
    quint32 load(quint32 address);
    void store(quint32 address, quint32 value);
    bool isFastData(quint32 address) const;
    quint32 nvmBase() const;
    quint32 nvmLoad(quint32 offset);
    void nvmStore(quint32 offset, quint32 value);
    void runNvmOperation();
    void pageErase(quint32 physical);
    // ANDs words into flash; false (nothing written) outside flash or where protected.
    bool programRow(quint32 physical, const QList<quint32> &words, bool *wasErased);
    void deviceReset(bool held);
    void loaderWord(quint32 word);
    void executiveWord(quint32 word);
    void runExecutiveCommand();
    void respond(quint32 word);
    QByteArray *region(quint32 physical, quint32 &offset);
    const QByteArray *region(quint32 physical, quint32 &offset) const;
    QByteArray bytesAt(quint32 physical, int length) const;
    quint32 readWord(quint32 physical) const;
    void writeWord(quint32 physical, quint32 value);
    bool tapOpen() const;
    void log(const QString &event);

    mutable QMutex m_mutex;
    Config m_config;
    int m_port = 0;
    bool m_keyAccepted = false;
    quint8 m_resetLine = 0;
    bool m_deviceResetHeld = false;
    quint8 m_ir = 0;
    bool m_mtapSelected = true;
    quint8 m_mtapStatus = 0x08;
    int m_busyPolls = 0;
    int m_eraseBusyPolls = 0;
    bool m_bootRequested = false;
    bool m_debugMode = false;
    quint32 m_data = 0;
    quint32 m_control = 0;
    quint32 m_regs[32] = {};
    QHash<int, quint32> m_cp0; // register * 8 + select
    quint32 m_hi = 0;
    quint32 m_lo = 0;
    quint64 m_fpr[32] = {};
    quint32 m_fir = 0;
    quint32 m_fcsr = 0;
    quint32 m_pc = 0;
    bool m_breakRequested = false;
    int m_breakDelayConfig = 0;
    int m_breakDelay = 0;
    quint32 m_forcedControl = 0;
    quint32 m_dcr = 0x10010;
    quint32 m_ibs = 0;
    QList<QList<quint32>> m_ib; // per slot: IBA, IBM, IBASID, IBC, IBPC
    QList<QList<quint32>> m_deretRegs;
    int m_singleSteps = 0;
    Due m_due;
    QByteArray m_ram;
    QByteArray m_flash;
    QByteArray m_boot;
    // Flash controller.
    quint32 m_nvmcon = 0;
    quint32 m_nvmAddress = 0;
    quint32 m_nvmSource = 0;
    quint32 m_bootProtect = 0;
    int m_unlockStep = 0;
    // Loader and executive.
    bool m_loaderRunning = false;
    bool m_loaderWantsAddress = true;
    quint32 m_loaderAddress = 0;
    quint32 m_loaderLeft = 0;
    bool m_executiveRunning = false;
    bool m_executiveSilent = false;
    QList<quint32> m_command; // the command word and its data words so far
    QList<quint32> m_responses;
    QList<quint32> m_readOut;
    quint16 m_nextStatus = 0;
    QSet<quint32> m_failingPages;
    int m_replyCut = -1;
    // Observation.
    QMap<quint32, int> m_pageErases;
    QMap<quint32, int> m_rowPrograms;
    int m_chipErases = 0;
    QList<quint8> m_mtapCommands;
    QList<quint32> m_loads;
    QList<quint32> m_stores;
    QStringList m_events;
};
