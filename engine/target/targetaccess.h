#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QObject>
#include <QVersionNumber>

#include <cstdint>
#include <functional>

struct AlgorithmTimeLimits;
class Communication;
class MemoryManager;
class TargetMemorySelection;
class TargetOptionsConnection;

// The per-target object of one family (ARM, RISC-V, PIC, AVR): one virtual operation per engine
// action. The engine owns the object and calls it on the caller's thread, one call at a time
// under its device mutex. The object keeps, without owning them, the transport, the connection
// options and the memory selection it is handed; a MemoryManager argument belongs to the caller
// and is used only for the length of the call.
//
// Every int result is 0 for success or a status code (1 an unspecified failure of the family, 251
// an operation the family does not implement, 254 a time-out, or a family's own code); the engine
// turns a failure into its own code for the operation.
//
// The order of the operations is the order of their slots; families add theirs after these.
class BRISKTAP_CORE_EXPORT TargetAccess : public QObject
{
    Q_OBJECT
public:
    ~TargetAccess() override;

    // Set-up: the transport (again before every interface lock), the connection options (each
    // family reads them as its own subclass) and the memory selection.
    virtual int setCommunication(Communication *communication) = 0;
    virtual void setConnectionOptions(TargetOptionsConnection *options) = 0;
    virtual void setMemorySelection(TargetMemorySelection *selection) = 0;

    // connectMode 0: as the options say; 1: with the core halted; 2: for debugging; 3: with the
    // core halted, to write or erase (ConnectMode, connectModeFor in target/connectpurpose.h).
    virtual int connectTarget(int connectMode, QVersionNumber firmwareVersion) = 0;
    // Applies the "Speed" connection option.
    virtual int setClock() = 0;
    virtual int disconnectTarget() = 0;
    virtual int lockTargetInterface(bool lock) = 0;
    // 0xFF keeps the current core.
    virtual void selectCore(uint8_t core) = 0;

    // Debug access.
    virtual int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) = 0;
    virtual int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
            = 0;
    virtual int readCoreRegister(uint32_t reg, uint32_t *value) = 0;
    virtual int readAllCoreRegisters(QList<uint32_t> &values) = 0;
    virtual int writeCoreRegister(uint32_t reg, uint32_t value) = 0;
    virtual int setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) = 0;
    virtual int clearBreakpoint(uint32_t address, uint8_t type) = 0;
    virtual int clearAllBreakpoints() = 0;
    virtual int resetTarget(bool halt) = 0;
    virtual int unlockTarget() = 0;
    virtual int halt() = 0;
    virtual int isHalted(bool *halted) = 0;
    virtual int run() = 0;
    virtual int step(uint8_t steps) = 0;
    virtual int getDebugId(uint16_t *id) = 0;
    virtual void setPeripheralFreeze(bool freeze) = 0;
    // `buffer` holds at least 1020 bytes.
    virtual int getSwoData(uint8_t *buffer, uint16_t *count) = 0;
    virtual int enableSwo(uint32_t baudRate) = 0;

    // Programming.
    virtual int readChip(MemoryManager *image) = 0;
    // `recognized`: the part answers with the identity its MCU information expects.
    virtual int detectTarget(bool *recognized) = 0;
    // verifyType: the operation option "Verify Type" (0 CRC, else read-back). Compares with the
    // image as it is; the engine hands it imageAsWritten.
    virtual int verifyChip(MemoryManager *image, bool *equal, int verifyType) = 0;
    virtual int writeChip(MemoryManager *image, uint8_t flag) = 0;
    virtual int eraseChipMass() = 0;
    // Erases only what the image's CODE buffer covers.
    virtual int eraseChipBySector(MemoryManager *image) = 0;
    virtual int checkChipBlank(bool *blank, uint8_t mode) = 0;

    // The time limits of flash work the family runs on the part (the engine's settings); a
    // family that runs none ignores them.
    virtual void setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits);

    // Whether the open debug connection stands for the part's identity, which the part in debug
    // mode does not answer: the check before a reset then takes the part the connection reached.
    virtual bool identifiedByDebugConnection() const;

    // For a part programmed through a RAM flash algorithm of its pack, which it cannot be
    // programmed without: why the pack's algorithm cannot serve it (the pack names none, or its
    // file is one the algorithm's checks refuse), in words for the user. Empty when it can, and
    // here, for a family whose parts the host or the probe programs itself. Nothing is asked of
    // the probe.
    virtual QString flashAlgorithmProblem() const;

    // The image a verify compares the part with. A write that changes bytes of its image before
    // writing them (debug-enable bits, a flash security field) leaves them so on the part: every
    // verify after it, whichever image it is given, compares with a copy of that image changed
    // the same way. Before such a write, the image as it is. `image` itself is left as it is.
    MemoryManager imageAsWritten(const MemoryManager &image) const;

signals:
    // 0 to 100 during long operations; the engine forwards it to its own thread.
    void signalProgress(int percent);

protected:
    explicit TargetAccess(QObject *parent = nullptr);

    // How a write changed its image before writing it; applied to any image, it changes that
    // image the same way (and leaves one that lacks the bytes as it is).
    using ImagePatch = std::function<void(MemoryManager &image)>;
    // Called by a write that applied `patch` to the image it wrote; it replaces the patch of an
    // earlier write. An empty patch changes nothing.
    void rememberWritePatch(ImagePatch patch);

private:
    ImagePatch m_writePatch;
};
