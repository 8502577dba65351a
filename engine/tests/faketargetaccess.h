/*
 * Scripted answers and call records for a target family, with no target behind them. Almost all
 * overrides go through answer(), which logs the name, looks up the status and then holds or throws
 * if scripted to. A test sets the script on the object it reaches through `last`, runs the engine,
 * then reads calls() and the recorded arguments. To catch a call midway the order is holdNext(),
 * start the call on another thread, waitUntilHeld(), release().
 */
#pragma once

// A target access object for the engine's tests: it records every call by name, answers each with
// a scripted status (0 unless set), reports the identity check as scripted, can throw from one
// operation, and can hold one operation until the test lets it go.

#include "target/targetaccess.h"
#include "target/flashalgo/algorithmtimelimits.h"
#include "target/targetaccessfactory.h"
#include "link/transport/communication.h"
#include "base/lastproblem.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>

#include <QHash>
#include <atomic>
#include <stdexcept>

class FakeTargetAccess : public TargetAccess
{
    Q_OBJECT
public:
    // The object the fake factory built last (null after it was deleted).
    static inline std::atomic<FakeTargetAccess *> last{nullptr};
    // Objects built and not yet deleted, so a test can see a leaked or doubled target object.
    static inline std::atomic<int> alive{0};

    FakeTargetAccess()
    {
        last = this;
        ++alive;
    }
    // Like a family that closes its command channel, it still talks to its transport when it
    // goes: the engine must delete it while the transport lives.
    ~FakeTargetAccess() override
    {
        if (communication)
            communication->isOpen();
        // An older object deleted after a newer one was built must leave `last` pointing at the
        // newer one.
        if (last == this)
            last = nullptr;
        --alive;
    }

    // The status stays for later calls of `operation` until it is set again; 0 makes them succeed.
    void setResult(const QString &operation, int status)
    {
        QMutexLocker lock(&m_mutex);
        m_results.insert(operation, status);
    }
    // A failing `operation` gives this reason, as a family that knows why records it.
    void setProblem(const QString &operation, const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_problems.insert(operation, text);
    }
    void setRecognized(bool recognized) { m_recognized = recognized; }
    // Not cleared by the throw, so later calls of `operation` throw too. Set it, like holdNext(),
    // while no call is running: the mutex does not cover these names.
    void setThrowing(const QString &operation) { m_throwing = operation; }
    // The next call of `operation` waits in the object until release().
    void holdNext(const QString &operation) { m_held = operation; }
    // Blocks the test's thread, so the held call has to come from another one.
    void waitUntilHeld() { m_entered.acquire(); }
    // Lets one held call go. A release with nothing held is kept by the semaphore, and the next
    // held call would then pass straight through.
    void release() { m_proceed.release(); }

    // Returns a copy, and can be used while a call is held, because answer() drops the mutex
    // before it waits.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // 1 means that no two calls overlapped. A held call still counts as running, so a second one
    // entering meanwhile makes it 2.
    int maxConcurrentCalls() const { return m_maxConcurrent; }

    Communication *communication = nullptr;
    TargetOptionsConnection *connectionOptions = nullptr;
    TargetMemorySelection *memorySelection = nullptr;
    // -1 here and in the next two means that the operation was not called yet.
    int lastVerifyType = -1;
    int lastConnectMode = -1;
    int lastResetHalt = -1;
    AlgorithmTimeLimits algorithmLimits;

    // Stored without answer(), so it leaves no entry in calls() and cannot be held or made to
    // throw.
    void setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits) override
    {
        algorithmLimits = limits;
    }

    int setCommunication(Communication *c) override
    {
        communication = c;
        return answer("setCommunication");
    }
    // With no status to return, a scripted one is dropped here, though its problem text is still
    // recorded.
    void setConnectionOptions(TargetOptionsConnection *o) override
    {
        connectionOptions = o;
        answer("setConnectionOptions");
    }
    void setMemorySelection(TargetMemorySelection *s) override
    {
        memorySelection = s;
        answer("setMemorySelection");
    }
    int connectTarget(int mode, QVersionNumber) override
    {
        lastConnectMode = mode;
        return answer("connectTarget");
    }
    int setClock() override { return answer("setClock"); }
    int disconnectTarget() override { return answer("disconnectTarget"); }
    int lockTargetInterface(bool) override { return answer("lockTargetInterface"); }
    void selectCore(uint8_t) override { answer("selectCore"); }
    // The caller's buffer is left untouched, even when the status is 0.
    int readMemory(uint32_t, uint8_t *, uint32_t, uint8_t) override { return answer("readMemory"); }
    int writeMemory(uint32_t, const uint8_t *, uint32_t, uint8_t) override
    {
        return answer("writeMemory");
    }
    int readCoreRegister(uint32_t, uint32_t *) override { return answer("readCoreRegister"); }
    int readAllCoreRegisters(QList<uint32_t> &) override { return answer("readAllCoreRegisters"); }
    int writeCoreRegister(uint32_t, uint32_t) override { return answer("writeCoreRegister"); }
    int setBreakpoint(uint32_t, uint8_t, uint8_t, uint8_t) override
    {
        return answer("setBreakpoint");
    }
    int clearBreakpoint(uint32_t, uint8_t) override { return answer("clearBreakpoint"); }
    int clearAllBreakpoints() override { return answer("clearAllBreakpoints"); }
    int resetTarget(bool halt) override
    {
        // 0 for a reset that lets the core run, 1 for one that halts it, -1 before any reset.
        lastResetHalt = halt ? 1 : 0;
        return answer("resetTarget");
    }
    int unlockTarget() override { return answer("unlockTarget"); }
    int halt() override { return answer("halt"); }
    int isHalted(bool *) override { return answer("isHalted"); }
    int run() override { return answer("run"); }
    int step(uint8_t) override { return answer("step"); }
    int getDebugId(uint16_t *) override { return answer("getDebugId"); }
    void setPeripheralFreeze(bool) override { answer("setPeripheralFreeze"); }
    int getSwoData(uint8_t *, uint16_t *) override { return answer("getSwoData"); }
    int enableSwo(uint32_t) override { return answer("enableSwo"); }
    int readChip(MemoryManager *) override { return answer("readChip"); }
    int detectTarget(bool *recognized) override
    {
        *recognized = m_recognized;
        // The flag is written before the answer, so it is filled in even when the status is a
        // failure or the call throws.
        return answer("detectTarget");
    }
    int verifyChip(MemoryManager *, bool *equal, int verifyType) override
    {
        lastVerifyType = verifyType;
        *equal = true;
        return answer("verifyChip");
    }
    int writeChip(MemoryManager *, uint8_t) override { return answer("writeChip"); }
    int eraseChipMass() override { return answer("eraseChipMass"); }
    int eraseChipBySector(MemoryManager *) override { return answer("eraseChipBySector"); }
    int checkChipBlank(bool *blank, uint8_t) override
    {
        *blank = true;
        return answer("checkChipBlank");
    }

    // Emits from whichever thread calls it, as a family does during a long operation.
    void emitProgress(int percent) { emit signalProgress(percent); }

private:
    // The name is logged and the status fixed before any wait: a held call already shows in
    // calls(), and a setResult() made during the hold affects only later calls.
    int answer(const char *operation)
    {
        const int running = ++m_running;
        // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends
        // once this thread has stored its count or another has stored one as large: with running 2
        // and seen 1 it stores 2, with running 1 and seen 2 it does nothing.
        for (int seen = m_maxConcurrent;
             running > seen && !m_maxConcurrent.compare_exchange_weak(seen, running);) { }
        int result;
        {
            // Held for this block only; keeping it through the wait below would block calls() and
            // setResult() until release().
            QMutexLocker lock(&m_mutex);
            m_calls << QLatin1String(operation);
            result = m_results.value(QLatin1String(operation), 0);
            if (result != 0 && m_problems.contains(QLatin1String(operation)))
                LastProblem::set(m_problems.value(QLatin1String(operation)));
        }
        if (m_held == QLatin1String(operation)) {
            // Cleared before the test is woken, so that only one call is held and the test may
            // name the next one after waitUntilHeld().
            m_held.clear();
            m_entered.release();
            m_proceed.acquire();
        }
        // Counted down before the throw, or a throwing call would count as running for good.
        --m_running;
        if (m_throwing == QLatin1String(operation))
            throw std::runtime_error("fake target failure");
        return result;
    }

    // Guards the call list, the statuses and the problem texts; mutable so that the const calls()
    // can lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
    QHash<QString, int> m_results;
    QHash<QString, QString> m_problems;
    std::atomic<bool> m_recognized{true};
    QString m_throwing;
    QString m_held;
    QSemaphore m_entered;
    QSemaphore m_proceed;
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxConcurrent{0};
};

// Builds a FakeTargetAccess for every MCU.
class FakeTargetFactory : public TargetAccessFactory
{
public:
    TargetAccess *create(QString, QString) override { return new FakeTargetAccess; }

    // Has the shape of the engine's factory provider; the architecture is ignored, and each
    // request gets a new factory that the fake keeps no pointer to.
    static TargetAccessFactory *provide(TargetArchitecture) { return new FakeTargetFactory; }
};
