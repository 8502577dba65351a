#pragma once

// A GDB adapter that plays a small target from a script the test holds: run state, RAM at
// kRamBase, breakpoints and failures. The adapter runs on the server's worker thread and the
// test reads and changes the script on the main thread, so every access takes the script's lock.

#include "adapters/adapterinterfacegdb.h"

#include <QByteArrayList>
#include <QMutex>
#include <QSemaphore>
#include <QSet>

#include <memory>

struct TargetScript
{
    static constexpr uint32_t kRamBase = 0x20000000;
    // The longest a memory read waits at a closed gate: a server that never lets the worker go
    // then fails its test instead of hanging it.
    static constexpr int kGateMs = 5000;

    mutable QMutex mutex;
    bool halted = true;
    bool resumeFails = false;
    // Why the session's debug connection failed; empty for a connected session.
    QString fault;
    // While set, the probe is gone: every target operation fails ("E01") and the failure check
    // that follows makes this the session's fault. Each call is recorded as "lost:<operation>".
    QString lostProbe;
    QByteArray ram = QByteArray::fromHex("0102030405060708");
    QSet<uint32_t> softwareBreakpoints;
    QSet<uint32_t> hardwareBreakpoints;
    QByteArrayList calls;
    // While the gate is closed, every memory read waits until it opens: a slow target.
    bool gateClosed = false;
    QSemaphore gate;

    bool isHalted() const;
    void setHalted(bool value);
    int callCount(const QByteArray &operation) const;
    QSet<uint32_t> breakpoints() const;
    void closeGate();
    void openGate();
};

class ScriptedAdapterGdb : public AdapterInterfaceGdb
{
    Q_OBJECT
public:
    static constexpr char kFeatures[]
            = "<architecture>arm</architecture><feature name=\"org.gnu.gdb.arm.m-profile\">"
              "<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" group=\"general\"/></feature>";
    static constexpr char kMemoryMap[]
            = "<?xml version=\"1.0\"?><memory-map><memory type=\"ram\" start=\"0x20000000\" "
              "length=\"0x8\"/></memory-map>";

    explicit ScriptedAdapterGdb(std::shared_ptr<TargetScript> script);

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
    QString sessionFault() const override;
    bool probeLost() const override;
    void checkProbeAfterFailure() override;

private:
    QByteArray run(const QByteArray &operation, bool haltsAtOnce);
    // Records `operation` as a call of a lost probe; true while the probe is gone (the script's
    // lock is held).
    bool lostCall(const QByteArray &operation);

    std::shared_ptr<TargetScript> m_script;
};
