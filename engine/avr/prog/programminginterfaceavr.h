#pragma once

#include "avr/avrmcuparameters.h"
#include "base/brisktapcore_global.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <cstdint>
#include <functional>

class MemoryBuffer;
class MemoryDescriptor;
class PowerCommands;
class ProgressUpdater;
class TargetProtocol;

// The programming back end of an AVR target: enter and leave programming mode, the interface
// clock, read, write and erase of flash, EEPROM and fuses, the signature and the reset. One
// object per target and "Protocol" value; the target owns it and gives it the protocol object,
// its progress counter and its memory map. Every operation returns 0 for success, 1 for a failed
// step of the back end's own sequence, 10 for a target voltage outside the MCU's range at entry,
// or the probe channel's status; probe-command errors travel as DapException.
class BRISKTAP_CORE_EXPORT ProgrammingInterfaceAvr : public QObject
{
    Q_OBJECT
public:
    // Blocks the calling thread for the given milliseconds; tests put a recorder in its place.
    using Sleep = std::function<void(int ms)>;

    ProgrammingInterfaceAvr(QObject *parent, AvrMcuParameters *parameters);
    ~ProgrammingInterfaceAvr() override;

    virtual void configureProtocol() = 0;
    virtual int enterProgrammingMode(int protocol, int programmingType) = 0;
    virtual int exitProgrammingMode() = 0;
    virtual void setProtocol(TargetProtocol *protocol) = 0;
    virtual int setClock(uint32_t hertz) = 0;
    virtual void applyClock() = 0;
    virtual int readFlash(MemoryBuffer *buffer) = 0;
    virtual int readEeprom(MemoryBuffer *buffer) = 0;
    virtual int readFuses(MemoryBuffer *buffer) = 0;
    virtual int readSignature(MemoryBuffer *buffer) = 0;
    virtual int eraseChip() = 0;
    virtual int writeFuses(MemoryBuffer *buffer) = 0;
    virtual int writeFlash(MemoryBuffer *buffer) = 0;
    virtual int writeEeprom(MemoryBuffer *buffer) = 0;
    virtual int resetTarget() = 0;
    // Makes the target take a changed debug fuse; only the ISP back end has work to do.
    virtual int powerCycleTarget();

    void setProgressUpdater(ProgressUpdater *progress) { m_progress = progress; }
    // Builds the memory map of the MCU now loaded in McuInfo and makes it this back end's.
    void createDescriptor();
    QSharedPointer<MemoryDescriptor> getDescriptor() const { return m_descriptor; }

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

signals:
    void signalUpdateProgress(int percent);

protected:
    // The target voltage from the probe's supply reading. Result: 0 within the MCU's range; 10
    // outside it, and 10 with a log line when the reading itself fails (nothing is known about
    // the target then, so nothing is sent to it).
    int checkTargetVoltage();
    // The target voltage of the probe's supply reading; false when the reading failed.
    bool readTargetVolts(float *volts);
    // The probe's reset line high for 10 ms, then low. Result: the two statuses OR'ed; 1 when
    // the protocol object cannot drive the line.
    int pulseResetLine();
    void addProgress(int bytes);
    void sleep(int ms) { m_sleep(ms); }
    // The fuse positions a write may touch: those the unused mask does not mark 0xFF, and only
    // inside the mask (a longer image is written up to the mask's end, with a warning).
    QList<int> writableFuses(const MemoryBuffer &buffer) const;
    // Puts what a read brought into the buffer. Result: 1, with a log line, when it is fewer
    // bytes than the buffer held.
    int takeRead(MemoryBuffer *buffer, const QByteArray &bytes, uint32_t address);

    QSharedPointer<MemoryDescriptor> m_descriptor;
    PowerCommands *m_powerCommands;
    ProgressUpdater *m_progress = nullptr;
    TargetProtocol *m_protocol = nullptr;
    AvrMcuParameters *m_parameters;

private:
    Sleep m_sleep;
};
