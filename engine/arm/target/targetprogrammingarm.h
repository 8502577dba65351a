#pragma once

#include "target/flashalgo/algorithmtimelimits.h"
#include "target/flashalgo/armprogramminginfo.h"
#include "target/flashalgo/flashalgorithm.h"
#include "target/flashalgo/flashsectorlayout.h"
#include "target/flashalgo/ramalgorithmparameters.h"
#include "arm/target/targetaccessarm.h"

#include <QByteArray>
#include <QSharedPointer>
#include <memory>

class ElapsedClock;
class MemoryDescriptor;

// ARM programming through the RAM flash algorithm of the MCU pack: every programming operation
// loads the algorithm into target RAM again, runs its init command and then its own commands, one
// run per command with the 16-byte parameter block. Every ARM vendor family derives from this
// class, adds its identity check and may replace an operation or one of the hooks.
//
// The algorithm is checked against the part's RAM before anything is written to the target: an
// unusable one refuses the operation with 69. A run ends when the core halts at the algorithm's
// return address; a halt anywhere else fails the run, and a run that does not halt within the
// operation's time limit gives 254.
class BRISKTAP_CORE_EXPORT TargetProgrammingArm : public TargetAccessARM
{
    Q_OBJECT
public:
    // Read-back verification compares the flash in pieces of an eighth of the image, in whole
    // pages of kVerifyPage bytes and at most kVerifyPiece bytes, each read as one batch that keeps
    // the link's window full; a verify of more than one piece reports its progress every
    // kProgressStep percent.
    static constexpr int kVerifyPage = 0x1000;
    static constexpr int kVerifyPiece = 0x10000;
    static constexpr int kProgressStep = 10;
    static int verifyPieceFor(int imageSize);
    // A section is read in this many pieces, with the progress after each.
    static constexpr uint32_t kReadPieces = 16;

    ~TargetProgrammingArm() override;

    // Command 5; with the MCU information's unlock mode 1 the result is that of a new connect.
    int unlockTarget() override;
    // Every section of the image's memory map, in sixteenths; 56 for a map without sections.
    int readChip(MemoryManager *image) override;
    // verifyType 0: the algorithm's CRC of the flash against the image's; otherwise read-back.
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    // Pads the image's CODE buffer to whole pages (in the caller's image) and programs it chunk
    // by chunk through the RAM buffer, skipping chunks that hold only empty words. With an
    // algorithm that names a second RAM buffer the chunks fit one of the two and alternate
    // between them: each is written while the algorithm programs the one before. An image
    // written after a sector erase (MemoryManager::heldSectorsOnly) programs the whole sectors
    // that hold its data, and nothing else (FlashSectorLayout::imageRuns); so does the verify.
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    // The sectors that hold the image's data (FlashSectorLayout::imageRuns); for an image that
    // holds every byte of its CODE buffer, those that start inside [start, start + size).
    int eraseChipBySector(MemoryManager *image) override;
    // A verification against an image of empty words.
    int checkChipBlank(bool *blank, uint8_t mode) override;
    // Every operation runs the pack's algorithm, checked against the part's RAM when the target
    // is made; a family that programs the flash otherwise has no problem with it.
    QString flashAlgorithmProblem() const override;

    // Runs the command in the parameter block once: the host starts the core at the entry, or,
    // with firmware acceleration, the probe does. 0 when the core halted at the return address.
    virtual int executeAlgorithm();
    // Reads the algorithm file named by the MCU information: 0, or 69 when there is none to read.
    virtual int loadAlgorithmFile();
    // The start of every programming operation: hook, file, checks, image into RAM, init run.
    virtual int loadAlgorithm();
    // Erases the sectors that start inside [start, end): end-exclusive, so that a range ending
    // on a sector boundary leaves the next sector alone.
    virtual int eraseRange(uint32_t start, uint32_t end);
    virtual uint32_t calculateCrc32(uint32_t initial, QByteArray data);
    // Hook before the algorithm is loaded: 0 here.
    virtual int prepareAlgorithmLoad();
    // Hook on the CODE bytes before programming: nothing here. The verifies after a write apply
    // it to their image too.
    virtual void prepareImage(QByteArray &code);
    // Command 2 for the sector at `offset` from the flash base.
    virtual int eraseSector(uint32_t offset);

    // The sector offsets o with (start - base) <= o <= (end - base), both bounds inclusive.
    QList<uint32_t> sectorsInRange(uint32_t start, uint32_t end) const;
    // The flash from `start` against `code`.
    int verifyByReadback(const QByteArray &code, uint32_t start, bool *equal);
    static QList<uint32_t> parseHexList(const QStringList &texts);

    // The elapsed-time source of the time limits; tests replace it.
    void setElapsedClock(std::unique_ptr<ElapsedClock> clock);
    void setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits) override;

    const ArmProgrammingInfo &programmingInfo() const { return m_info; }
    const FlashAlgorithm &algorithm() const { return m_algorithm; }
    const RamAlgorithmParameters &parameters() const { return m_parameters; }

protected:
    // Reads the MCU information loaded now: the programming values, the algorithm file and the
    // memory map.
    TargetProgrammingArm(const QString &mcuName, const QString &vendor);

    void readMcuInformation();
    // The parameter block's command, argument words left as the previous command set them.
    void setCommand(RamAlgorithmParameters::Command command);

    ArmProgrammingInfo m_info;
    FlashAlgorithm m_algorithm;
    FlashSectorLayout m_sectors;
    RamAlgorithmParameters m_parameters;
    // The limits of the operations; the limit of the run under way.
    AlgorithmTimeLimits m_limits;
    qint64 m_timeLimitMs = m_limits.writeMs;
    std::unique_ptr<ElapsedClock> m_clock;
    QSharedPointer<MemoryDescriptor> m_memory;

    // The progress of an operation over several runs of the image (after a sector erase): the
    // run from `before` bytes of `total` on, `length` bytes long; a total of 0 is one run alone.
    void beginProgressRun(uint64_t before, uint64_t length, uint64_t total);
    // A run's percentage as the percentage of the whole operation.
    int overallProgress(int percent) const;

private:
    // A run in two halves: the parameter block written and the core started; the wait for the
    // core to stop at the return address.
    int startRun();
    int finishRun();
    // The wait alone, without the check of the return address.
    int waitStopped();
    // Logs the chunk a failed run was programming; the result is `status`.
    int programFailed(const FlashAlgorithm::Chunk &chunk, int status);
    // Programs `code` (whole pages) at `start`, chunk by chunk.
    int writeCode(const QByteArray &code, uint32_t start);
    int writeDoubleBuffered(const QByteArray &code, const QList<FlashAlgorithm::Chunk> &chunks);
    // The parameter block of the next run is on the target already.
    bool m_parametersWritten = false;

    int startOnHost();
    int startOnProbe();
    int stopOnHost();
    // 0 when the core stopped at the algorithm's return address and, for a command that
    // answers in the result word, the word reads 0; else 1 (or the read's status).
    int checkStoppedAtReturn();
    int checkReturnAddress(uint32_t pc);
    // 0 for a result word of 0, or for a command that does not answer there; else 1, with the
    // algorithm's error kept and given as the reason of the failure.
    int checkReportedResult(uint32_t result);
    // A run that did not end as it should: `why` ("reported error 2") kept for the chunk that
    // failed and given, with the run, as the reason; logged unless `logged` is false. 1, which a
    // run that timed out does not return.
    int algorithmFailed(const QString &why, bool logged);
    // How the last run failed, when the algorithm itself failed it; empty otherwise.
    QString m_algorithmFailure;
    // The parameter block of the run last started, which the check of its end describes: that
    // check may travel with the next run's data, whose arguments are set by then.
    RamAlgorithmParameters m_running;
    uint64_t m_progressBefore = 0;
    uint64_t m_progressLength = 0;
    uint64_t m_progressTotal = 0;
    int verifyByCrc(const QByteArray &code, uint32_t start, bool *equal);
    // A read-back verify whose read of `length` bytes at `address` failed with `status`: the
    // flash was not compared, so the verify fails as a read (56) with the reason, unless the
    // probe's link failed.
    int verifyReadFailed(uint32_t address, uint32_t length, int status);
    // Writes the data and the parameter block of the next run together; that run then leaves
    // the block as it is.
    // With `stoppedAtReturn`, the check of the run before (which has stopped) travels with them
    // and its result is left there.
    int writeWithParameters(uint32_t address, uint32_t length, const uint8_t *data,
                            int *stoppedAtReturn = nullptr);
    // Queues the parameter block's words on the deferred DAP access.
    int queueParameters();
    // The parameter block and the RAM buffer word of the loaded image, in one exchange; with
    // `stoppedAtReturn`, as writeWithParameters.
    int writeParametersAndBuffer(uint32_t bufferWord, uint32_t buffer,
                                 int *stoppedAtReturn = nullptr);
    // The reads of a stopped core's PC and of the result word, queued on the deferred DAP
    // access; and, once they have crossed the link in an exchange of status `sent`, 0 when the
    // PC is the return address and the algorithm reported success.
    int queueReturnCheck();
    int collectReturnCheck(int sent);
    int eraseSpan(uint32_t start, uint32_t length);
};
