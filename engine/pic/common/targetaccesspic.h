#pragma once

#include "base/halvanetypes.h"
#include "target/targetaccess.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class DebugInterfacePic;
class MemoryBuffer;
class MemoryDescriptor;
class PicDeviceInfo;
class ProgrammingInterfacePic;
class ProgressUpdater;
class Qforgedap;
struct PicDebugBits;

// The target access object of the PIC families: the common base of the forms TargetAccessPIC8
// (PIC10/12/16/18), TargetAccessPIC16 (PIC24, dsPIC) and TargetAccessPIC32, never created by
// itself. It holds the device record of the selected MCU, the probe protocol object and the
// progress counter, and does the section-by-section work of the whole-chip operations (read,
// verify, write, blank check) through the form's programming interface. Connection, clock,
// disconnection, interface lock, detection and sector erase are the forms'.
//
// A section takes part in a whole-chip operation when the memory selection enables it; the
// sections go in the memory map's order (CODE, DATA, PROG_BOOT, CONFIG, DBG JUMP, DBG EXEC,
// DEVICE ID, USER ID).
//
// A form without a programming interface (the MCU information names a type no class serves, or
// the family is not built yet) answers 251 to every programming operation; a form without a
// debug interface answers 251 to every debug operation. The debug operations go to the form's
// debug interface unchanged; a probe exception inside one ends it with 1.
class BRISKTAP_CORE_EXPORT TargetAccessPIC : public TargetAccess
{
    Q_OBJECT
public:
    ~TargetAccessPIC() override;

    const QString &mcuName() const { return m_mcuName; }
    PicDeviceInfo *deviceInfo() const { return m_device.get(); }
    // Null when no class serves the MCU's programming interface type.
    ProgrammingInterfacePic *programmingInterface() const { return m_programming; }

    int setCommunication(Communication *communication) override;
    void setMemorySelection(TargetMemorySelection *selection) override;
    void selectCore(uint8_t core) override;

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int readCoreRegister(uint32_t reg, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    // PIC core registers are not written: 93 whatever the arguments.
    int writeCoreRegister(uint32_t reg, uint32_t value) override;
    int setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) override;
    int clearBreakpoint(uint32_t address, uint8_t type) override;
    int clearAllBreakpoints() override;
    // On a debug connection the debug interface resets the part and keeps the core: stopped at
    // its reset address, or let run when no halt is asked for. Otherwise a pulse of the reset
    // line.
    int resetTarget(bool halt) override;
    int unlockTarget() override;
    int halt() override;
    int isHalted(bool *halted) override;
    int run() override;
    int step(uint8_t steps) override;
    int getDebugId(uint16_t *id) override;
    void setPeripheralFreeze(bool freeze) override;
    int getSwoData(uint8_t *buffer, uint16_t *count) override;
    int enableSwo(uint32_t baudRate) override;

    // Every selected section into a new buffer of the image; stops at the first failure. 56
    // when no section is selected.
    int readChip(MemoryManager *image) override;
    // Compares every selected section the image has data for (DEVICE ID never); never stops
    // early and answers 0, the outcome in `equal`.
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    // Writes every selected section the image has data for, after setting the debug-enable bits
    // of the image's configuration (in the caller's image) for `flag` != 0 or clearing them; the
    // verifies after it compare with the bits so set (imageAsWritten). 59 when the image had
    // nothing to write.
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    // Tests every selected section; never stops early and answers 0, the outcome in `blank`.
    int checkChipBlank(bool *blank, uint8_t mode) override;

    // The byte pattern the debug-enable bits get: (value AND mask) for debugging, else (NOT value
    // AND mask).
    virtual uint8_t getDebugBitsValue(const PicDebugBits &bits, bool forDebug) const;

protected:
    // The device record of the MCU loaded in the MCU information, a protocol object on `port`
    // and a progress counter of 8 steps forwarded to signalProgress.
    TargetAccessPIC(const QString &mcuName, uint32_t port, QObject *parent = nullptr);

    // Takes the programming interface (the one held so far is deleted) and gives it the
    // protocol object and the progress counter.
    void setProgrammingInterface(ProgrammingInterfacePic *programming);
    // Takes the debug interface and gives it the protocol object.
    void setDebugInterface(DebugInterfacePic *debug);
    DebugInterfacePic *debugInterface() const { return m_debug.get(); }

    bool isSelected(int type) const;
    uint32_t selectedMemorySize(const MemoryDescriptor &map) const;
    uint32_t selectedBufferSize(const MemoryManager &image) const;
    // Ends a road the probe layer broke off: nothing it queued goes out with the next one.
    void dropQueuedRequests();
    // The pieces a write or a verify of the image's `type` section covers, in place of its
    // whole buffer: true with `pieces` set when the family narrows it, false for the buffer as
    // it is.
    virtual bool narrowedPieces(const MemoryManager &image, MemoryTypes type,
                                QList<MemoryBuffer> *pieces) const;

    // The last connect asked for a debug connection (connect mode 2).
    bool m_debugConnection = false;
    std::unique_ptr<PicDeviceInfo> m_device;
    std::unique_ptr<Qforgedap> m_protocol;
    ProgressUpdater *m_progress; // a QObject child of this target
    // Works on the device record and the protocol object: declared after them, it goes first.
    std::unique_ptr<DebugInterfacePic> m_debug;

private:
    int guardedDebug(const std::function<int()> &call);
    void patchDebugBits(MemoryBuffer *buffer, uint8_t flag);
    int writeSection(int type, MemoryBuffer *buffer);
    // writeSection or the section's verify, for each of the narrowed pieces of the type's buffer
    // or the buffer itself.
    int writeSectionOf(const MemoryManager &image, MemoryTypes type, MemoryBuffer *buffer);
    bool verifySectionOf(const MemoryManager &image, MemoryTypes type, MemoryBuffer *buffer);

    QString m_mcuName;
    ProgrammingInterfacePic *m_programming = nullptr; // a QObject child of this target
    TargetMemorySelection *m_memorySelection = nullptr;
};
