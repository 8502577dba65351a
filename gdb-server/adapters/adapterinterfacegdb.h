#pragma once

// What the GDB command executor asks of the target. Every operation answers the reply text of
// the GDB remote protocol ("OK", "E01", hex data, ...) unless its comment says otherwise. An
// adapter is created on the worker thread and only ever called there, under the GDB mutex, after
// selectCore() for the calling port's core.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class AdapterInterfaceGdb : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AdapterInterfaceGdb() override = default;

    virtual QByteArray eraseChip() = 0; // "OK" or "ERROR"
    // "NoAck" when the target runs (its stop reply comes from the halt poll), else an error
    // reply ("E." and why).
    virtual QByteArray resume() = 0;
    // The interrupt's stop "T02" (the target halted now or found halted), else an error reply.
    virtual QByteArray halt() = 0;
    virtual QByteArray step() = 0; // as resume()
    virtual QByteArray reset(bool haltAfterReset) = 0;
    // Lower-case hex of the bytes read, or the memory access's error text ("E02").
    virtual QByteArray readMemory(uint32_t address, uint32_t length) = 0;
    virtual QByteArray writeMemory(uint32_t address, uint32_t length, const QByteArray &data) = 0;
    // The whole memory-map document (XML declaration to "</memory-map>"); the executor answers
    // it in the chunks the client asks for.
    virtual QByteArray memoryMap() = 0;
    virtual QByteArray writeRegister(const QByteArray &number, const QByteArray &value) = 0;
    virtual QByteArray readAllRegisters() = 0;
    virtual QByteArray writeRegisters(const QByteArray &data) = 0;
    virtual QByteArray readRegister(uint8_t number) = 0;
    virtual QByteArray setSoftwareBreakpoint(uint32_t address) = 0;
    virtual QByteArray clearSoftwareBreakpoint(uint32_t address) = 0;
    virtual QByteArray setHardwareBreakpoint(uint32_t address) = 0;
    virtual QByteArray clearHardwareBreakpoint(uint32_t address) = 0;
    // "S05" halted (when reportHalt), "OK" running, "E01" when the state cannot be read.
    virtual QByteArray stopStatus(bool reportHalt) = 0;
    // The feature elements of the target description (the text inside <target>).
    virtual QString targetDescription() = 0;
    // "OK", "E01", or console text for gdb (hex-encoded) that says why a command did nothing.
    virtual QString monitorCommand(const QString &command) = 0;
    virtual void selectCore(uint8_t core) = 0;
    // Why the session cannot reach the target (its debug connection failed), as a line for the
    // user; empty while the session is connected. Error replies then carry this text.
    virtual QString sessionFault() const { return {}; }
    // Whether that fault is a probe that stopped answering in the session (found by
    // checkProbeAfterFailure), rather than a debug connection that failed.
    virtual bool probeLost() const { return false; }
    // Called after a request or halt poll that failed: an adapter that finds the probe no longer
    // answering makes that the session's fault, so that this reply and every later one say so
    // instead of asking a target that cannot be reached.
    virtual void checkProbeAfterFailure() { }

    // Flash loading: erase records a range, write adds bytes, done programs what was gathered.
    // Nothing reaches the target's flash before flashDone(). Each answers "OK" or "E01".
    virtual QByteArray flashErase(uint32_t address, uint32_t length) = 0;
    virtual QByteArray flashWrite(uint32_t address, const QByteArray &data) = 0;
    virtual QByteArray flashDone() = 0;
};
