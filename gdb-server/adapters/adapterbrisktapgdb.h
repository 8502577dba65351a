#pragma once

// The GDB adapter over the engine: every GDB operation becomes calls of the server's one engine,
// and the engine's status becomes the reply text ("OK", "E01", ...; the status itself is not
// passed on). One adapter serves every GDB port of the process; each port selects its core
// before every command. The adapter opens the probe's debug link and the target's debug
// connection once, when it is built, and closes them when the last GDB client has gone; it never
// releases the engine, which other sessions share (the server releases it at shut-down).
//
// Addresses: gdb's addresses are those of the memory map the server sends; the family's memory
// regions translate them into the engine's memory kinds and addresses, the flash image's
// addresses and the breakpoints' code addresses. A write into a region that is not flash is a
// plain memory write of the region's kind and never goes through the flash image.
//
// Software breakpoints: reads never show their instruction; the program's bytes under each are
// read before it is set and laid over every read while it stays.
//
// Flash: where the family's debug connection writes flash itself (the PIC debug executives),
// writes and gdb's flash loading reach the engine as flash-kind memory writes, at "done" for
// the loading. Elsewhere a write into program flash rebuilds the whole flash image from what
// the target holds, lays the written bytes over it and programs it (an image the target
// already holds is not written again, the target is only reset). gdb's flash loading gathers
// its erased ranges and written bytes the same way and programs them at "done", so flash that
// gdb neither erased nor wrote keeps its content, and nothing is programmed before "done".
//
// Worker thread only, under the GDB mutex.

#include "adapters/adapterinterfacegdb.h"
#include "target/memorycache.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class BrisktapTargetOperations;
class HalvaneInterface;
class MemoryAccess;

namespace brisktap {
class CoreRegisters;
}

class AdapterBrisktapGdb : public AdapterInterfaceGdb
{
    Q_OBJECT
public:
    // The server's engine with `mcuName` made its target; empty when there is no engine or the
    // target cannot be created.
    static std::shared_ptr<AdapterInterfaceGdb>
    createSession(const QString &mcuName, const QString &settingsPath, const QString &packsPath);
    // How a session looks for the probe the program is configured with when the engine has
    // none selected (it did not answer at start, or was gone): the program installs it; none
    // by default. Worker thread.
    using ProbeLookup = std::function<void(HalvaneInterface *engine)>;
    static void setProbeLookup(ProbeLookup lookup);

    AdapterBrisktapGdb(HalvaneInterface *engine, const QString &mcuName, QObject *parent = nullptr);
    ~AdapterBrisktapGdb() override;

    QByteArray eraseChip() override;
    QByteArray resume() override;
    QByteArray halt() override;
    QByteArray step() override;
    QByteArray reset(bool haltAfterReset) override;
    QByteArray readMemory(uint32_t address, uint32_t length) override;
    QByteArray writeMemory(uint32_t address, uint32_t length, const QByteArray &data) override;
    QByteArray memoryMap() override;
    QByteArray writeRegister(const QByteArray &number, const QByteArray &value) override;
    QByteArray readAllRegisters() override;
    QByteArray writeRegisters(const QByteArray &data) override;
    QByteArray readRegister(uint8_t number) override;
    QByteArray setSoftwareBreakpoint(uint32_t address) override;
    QByteArray clearSoftwareBreakpoint(uint32_t address) override;
    QByteArray setHardwareBreakpoint(uint32_t address) override;
    QByteArray clearHardwareBreakpoint(uint32_t address) override;
    QByteArray stopStatus(bool reportHalt) override;
    QString targetDescription() override;
    QString monitorCommand(const QString &command) override;
    void selectCore(uint8_t core) override;
    QByteArray flashErase(uint32_t address, uint32_t length) override;
    QByteArray flashWrite(uint32_t address, const QByteArray &data) override;
    QByteArray flashDone() override;
    QString sessionFault() const override { return m_sessionFault; }
    bool probeLost() const override { return m_probeLost; }
    // Asks the probe for its status byte (no target transfer): a probe that does not answer it
    // ends the session's reach of the target, and stderr and gdb are told why.
    void checkProbeAfterFailure() override;

private:
    enum class FlashRange { Inside, Outside, Across };

    void openDebugConnection();
    // Tells stderr that a step of the debug connection failed and keeps the line, with `way`
    // out of it where one is known, as the session's fault, which the error replies carry to
    // gdb.
    void reportConnectStep(const char *step, int status, QLatin1String way = QLatin1String());
    // Whether the part is an AVR debugged over debugWIRE or JTAG, which a debug connection
    // reaches only once the part's debug fuse is programmed.
    bool needsDebugFuse() const;
    // "monitor reset": the target reset and halted; console text saying why when it was not.
    QString monitorReset();
    // Where a range of the flash image lies against the image's program memory.
    FlashRange flashRange(uint32_t imageAddress, uint32_t length) const;
    // Where a range at gdb's `address` lies against the flash image, and its image address.
    FlashRange imageRange(uint32_t address, uint32_t length, uint32_t *imageAddress) const;
    // The engine's breakpoint address of code at gdb's `address`.
    uint32_t codeAddress(uint32_t address) const;
    // Starts a flash write sequence from what the target's flash holds; 0, or the status of
    // the read that failed (nothing is changed then).
    int openFlashImage();
    // Programs the gathered image for `request` and ends the sequence; the target is left
    // halted.
    QByteArray programFlashImage(const QString &request);
    // Adds erased or written bytes of gdb's flash loading at gdb's `address` (`imageAddress` in
    // the flash image) for `request`.
    QByteArray addFlashBytes(const QString &request, uint32_t address, uint32_t imageAddress,
                             const QByteArray &bytes);
    // Tells stderr why a flash request (vFlashErase, vFlashWrite, vFlashDone, a memory write
    // into flash) failed; answers "E01".
    QByteArray refuseFlash(const QString &request, const QString &reason) const;
    // "<step> failed (<status>: <message>)".
    QString failure(const char *step, int status) const;
    uint32_t flashBytesPerAddress() const;
    // Overlays the flash image with `bytes` at `imageAddress` and notes how far the sequence
    // reached; false when the image refuses them.
    bool addToFlashImage(uint32_t imageAddress, const QByteArray &bytes);
    // The image's program memory runs up to the end of what the sequence erased or wrote: the
    // image drops erased bytes at its end, which would leave an erased range unerased.
    void extendFlashImageToWhatWasReached();
    // Halts a target that programming left running, as gdb expects after a load; 0 or the
    // engine's status.
    int haltAfterProgramming();
    // The reply of a run or a step (`step` names it) that the engine answered with `status`.
    QByteArray resumed(const char *step, int status);
    QByteArray reply(int status) const;
    // The target may now hold other bytes than those read before.
    void forgetMemory();
    // Lays the program's own bytes under each software breakpoint over a read at gdb's
    // `address`.
    void showProgramUnderBreakpoints(uint32_t address, QByteArray &bytes) const;

    HalvaneInterface *const m_engine;
    const QString m_mcuName;
    std::unique_ptr<BrisktapTargetOperations> m_targetOperations;
    std::shared_ptr<MemoryAccess> m_memoryAccess;
    std::unique_ptr<brisktap::CoreRegisters> m_registers;
    // A flash write sequence is gathering erased ranges and written bytes.
    bool m_flashImageOpen = false;
    // Bytes of the flash image's program memory, from its start, that this write sequence
    // reached: erased ranges count as much as written ones, and the image is programmed at
    // least this far even where it ends in erased bytes.
    uint64_t m_flashImageBytes = 0;
    QString m_sessionFault;
    bool m_probeLost = false;
    // The target's debug connection was opened; when it was refused, the target is left alone
    // from then on, its disconnect included.
    bool m_targetConnected = false;
    // The same for families whose debug connection writes flash: the bytes gathered, by their
    // byte position in program memory.
    MemoryCache m_flashWrites;
    // The program's bytes under each software breakpoint set, at gdb's address, as read before
    // the breakpoint instruction went in: reads show them, never the instruction.
    QMap<uint32_t, QByteArray> m_breakpointShadows;
};
