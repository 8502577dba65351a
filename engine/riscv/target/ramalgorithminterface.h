#pragma once

#include "target/flashalgo/algorithmtimelimits.h"
#include "target/flashalgo/flashalgorithm.h"
#include "target/flashalgo/flashsectorlayout.h"
#include "target/flashalgo/ramalgorithmparameters.h"
#include "base/brisktapcore_global.h"
#include "riscv/target/riscvtargetdescription.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>

class MemoryManager;
class ProgressUpdater;
class RiscV_DebugModule;

// Programs, erases, verifies and unlocks the flash of a RISC-V part with a RAM flash algorithm:
// the same image, descriptor, parameter block, commands, sector notation and CRC as on ARM parts,
// run through the debug module. The probe starts the algorithm (command 0x84) with ra = the return
// address, sp = the end of RAM and gp = the descriptor's word at 0x528; the host waits for the hart
// to halt there and then steps it once, so the instruction at the return address must be harmless
// to execute (the algorithms put ebreak there).
//
// Every operation reads the algorithm again and checks it against the part's RAM before anything
// is written: an image that is missing, invalid or does not fit is refused with 69 and the target
// is left untouched. A run that halts anywhere but at the return address fails with 1; one that
// has not halted within the operation's time limit gives 254 and leaves the hart where it is.
class BRISKTAP_CORE_EXPORT RamAlgorithmInterface : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock; only differences are used.
    using Clock = std::function<qint64()>;

    // Bytes kept free below the end of RAM for the algorithm's stack.
    static constexpr uint32_t kStackReserve = 192;
    // Base time limit of an erase run, before the share its sectors add (the settings' default).
    static constexpr qint64 kEraseLimitMs = AlgorithmTimeLimits().eraseMs;
    // Read-back verify compares this many bytes per read.
    static constexpr uint32_t kReadbackPiece = 256;
    // Sections are read, and a CODE section verified, in this many parts.
    static constexpr uint32_t kReadParts = 16;

    // Neither the debug module nor the progress updater is owned.
    RamAlgorithmInterface(RiscV_DebugModule *debugModule, const RiscvTargetDescription &description,
                          QObject *parent = nullptr);
    ~RamAlgorithmInterface() override;

    void setProgressUpdater(ProgressUpdater *progress) { m_progress = progress; }
    // Replaces the clock the time limits are measured on.
    void setClock(Clock clock);

    // Runs the command of the parameter block.
    virtual int executeAlgorithm();
    // After a run that stopped at its return address: 0 when its command does not answer in
    // the result word or the word reads 0; else the failure, with the reason kept for the user.
    int checkReportedResult();
    // Reads the algorithm file named by the description. 0; 69 when it is missing or unreadable.
    virtual int loadAlgorithmFile();
    // Reads and checks the algorithm, writes it to its load address and runs command 0 (init).
    virtual int loadAlgorithm();
    // Erases the sectors that parseSectors gives for [start, end].
    virtual int eraseRange(uint32_t start, uint32_t end);
    virtual uint32_t calculateCrc32(uint32_t initial, QByteArray data);
    // Every section of the image's memory map, read in sixteenths.
    virtual int readChip(MemoryManager *image);
    // Hook on the padded CODE bytes before they are programmed.
    virtual void prepareImage(QByteArray &code);
    // verifyType 0: the algorithm's CRC of the flash against the image's; else read back. An
    // image verified after a sector erase (MemoryManager::heldSectorsOnly) is compared in the
    // whole sectors that hold its data (FlashSectorLayout::imageRuns), and nowhere else. The
    // image is left as it is.
    virtual int verifyChip(MemoryManager *image, bool *equal, int verifyType);
    // Programs the image's CODE buffer, padded in place to whole pages; an image written after a
    // sector erase, the whole sectors that hold its data and nothing else.
    virtual int writeChip(MemoryManager *image);
    virtual int eraseChipMass();
    virtual int unlockTarget();
    // Command 2 for the sector at `offset` from the flash start.
    virtual int eraseSector(uint32_t offset);
    // Erases the sectors that hold the image's data (FlashSectorLayout::imageRuns); for an image
    // that holds its whole CODE buffer, those that start inside the buffer's span. An image that
    // ends on a sector boundary leaves the next sector be.
    virtual int eraseChipBySector(MemoryManager *image);
    virtual int checkChipBlank(bool *blank, uint8_t mode);

    // The offsets from the flash start of the sectors that start inside [start, end], both bounds
    // inclusive, from the description's "Sectors" text.
    QList<uint32_t> parseSectors(uint32_t start, uint32_t end) const;
    // Compares `data` with the target from `address` on, read in pieces of `pieceSize` bytes
    // (at least 1). The first difference sets equal false and is logged with its address; a
    // failed read ends the comparison with its status.
    int compareWithTarget(uint32_t address, const QByteArray &data, uint32_t pieceSize,
                          bool *equal);
    // compareWithTarget for the image's CODE buffer, or, after a sector erase, for each of the
    // whole sectors that hold the image's data. 1 for nothing to compare.
    int verifyByReadback(MemoryManager *image, uint32_t pieceSize, bool *equal);
    // Reads every section of the image's memory map into the image in sixteenths of the section,
    // reporting the percentage of the section after each part. 1 when the map has no section or
    // its first section is empty.
    int readSections(MemoryManager *image, const std::function<void(int)> &progress);

    const FlashAlgorithm &algorithm() const { return m_algorithm; }
    const RamAlgorithmParameters &parameters() const { return m_parameters; }
    qint64 timeLimitMs() const { return m_timeLimitMs; }
    // The limits of the operations (the engine's settings).
    void setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits) { m_limits = limits; }

private:
    // The CODE runs a sector erase, the write after it and its verify cover.
    QList<FlashSectorLayout::ImageRun> codeRuns(const MemoryManager &image) const;
    int verifyByCrc(const QByteArray &code, uint32_t start, bool *equal);
    // Programs `code` (whole pages) at `start`, chunk by chunk, leaving out the blank ones.
    int writeCode(const QByteArray &code, uint32_t start);
    // Erases the sectors at `offsets`, progress counted over [start, end).
    int eraseSectors(const QList<uint32_t> &offsets, uint32_t start, uint32_t end);
    int writeParameters();
    int waitForHalt(bool *timedOut);
    qint64 elapsedMs() const;
    void resetProgress(uint64_t total);
    void addProgress(uint64_t units);

    RiscV_DebugModule *m_debugModule;
    RiscvTargetDescription m_description;
    ProgressUpdater *m_progress = nullptr;
    FlashAlgorithm m_algorithm{kStackReserve};
    RamAlgorithmParameters m_parameters;
    AlgorithmTimeLimits m_limits;
    // The limit of the run under way.
    qint64 m_timeLimitMs = m_limits.writeMs;
    Clock m_clock;
    qint64 m_started = 0;
};
