#pragma once

#include "base/brisktapcore_global.h"

#include <atomic>
#include <cstdint>
#include <functional>

class QThread;
class QTimer;

// Bounds a poll of a PIC24's flash controller: the part tells that a flash operation has ended
// only by clearing WR (bit 15) of NVMCON, so the poll reads NVMCON back to back until it shows
// the expected value, and a single-shot timer on a thread of its own ends the poll when the part
// never gets there. Each poll arms its own watchdog (thread and timer) and releases it before it
// returns, matched or timed out; the time-out flag is the only state the two threads share.
//
// Not for concurrent polls on one object: the owning programming interface runs one at a time.
class BRISKTAP_CORE_EXPORT PicPollWatchdog
{
public:
    static constexpr int kDefaultLimitMs = 1000;
    // "Communication with target mcu is failed."
    static constexpr int kTimedOut = 71;

    // One read of NVMCON: the exchange's status (0 = success) and, on success, the value read.
    using ReadOnce = std::function<int(uint16_t &value)>;

    explicit PicPollWatchdog(int limitMs = kDefaultLimitMs);
    ~PicPollWatchdog();
    PicPollWatchdog(const PicPollWatchdog &) = delete;
    PicPollWatchdog &operator=(const PicPollWatchdog &) = delete;

    // Clears the time-out flag and arms a watchdog: a thread whose single-shot timer of the
    // limit starts with the thread's event loop; returns the thread (running). A watchdog still
    // armed from before is released first.
    QThread *startWatchdog();
    // The timer's time-out, run on the watchdog's thread: sets the flag and logs "TIMEOUT!!".
    void onWatchdogTimeout();
    bool timedOut() const { return m_timedOut.load(); }

    // Reads until a successful read shows `expected` with WR clear (all 16 bits compared with
    // expected AND 0x7FFF): 0; 71 when the watchdog fired first. A failed read is repeated; there
    // is no pause between reads. The watchdog is released before the return, also when
    // `readOnce` throws.
    int waitForValue(uint16_t expected, const ReadOnce &readOnce);

    int limit() const { return m_limitMs; }
    // The armed watchdog's thread and timer (null between polls), for the poller's own thread.
    QThread *thread() const { return m_thread; }
    QTimer *timer() const { return m_timer; }

private:
    // Ends the armed watchdog's thread and waits for it (the timer stops as the thread
    // finishes), then deletes the timer and the thread object here, on the poller's thread,
    // whether or not an application object exists to deliver deferred deletions.
    void release();

    const int m_limitMs;
    std::atomic<bool> m_timedOut{false};
    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
};
