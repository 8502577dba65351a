/*
 * Connects to a part through the MDM access port, opening a secured chip by mass erase if the plan
 * allows it and halting the core if asked. connect learns the secure state while the chip is under
 * reset, unlockAndHalt acts on it, and the base class then reinitializes. Register access goes
 * through readMdm and writeMdm, which throw on failure; massErase and connect turn those
 * exceptions into results. setConnectPlan must come before connect.
 */
#include "arm/vendors/kinetiscoresight.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"

#include <QThread>

namespace {
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDhcsrDebugEnable = 0xA05F0001;

QString hexWord(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}
} // namespace

KinetisCoresight::KinetisCoresight(const QSharedPointer<ArmTargetDescription> &description)
    : Coresight(description)
{
    setIrLengths(QByteArray(1, 4));
}

KinetisCoresight::~KinetisCoresight() = default;

uint32_t KinetisCoresight::readMdm(uint32_t reg)
{
    uint32_t value = 0;
    dap().selectAp(kMdmAp);
    const int status = dap().readAp(reg, DapAccessMode::ReadNow, value);
    // Access port 0 is selected again before the status is tested, so a throw does not leave the
    // MDM port selected for later memory accesses.
    dap().selectAp(0);
    if (status != 0)
        throw DapException(QStringLiteral("MDM-AP access failed"), uint32_t(status));
    return value;
}

void KinetisCoresight::writeMdm(uint32_t reg, uint32_t value)
{
    dap().selectAp(kMdmAp);
    const int status = dap().writeAp(reg, value);
    dap().selectAp(0);
    if (status != 0)
        throw DapException(QStringLiteral("MDM-AP access failed"), uint32_t(status));
}

bool KinetisCoresight::pollMdm(uint32_t reg, uint32_t mask, uint32_t expected, int polls,
                               const char *note, uint32_t rewrite, bool rewriteControl)
{
    // The register is read before any rewrite or pause, so a condition already met costs no wait.
    // With 10 ms per miss, 100 polls pause for about one second in total and 200 for two. A failed
    // access throws and ends the polling at once.
    for (int i = 0; i < polls; ++i) {
        if ((readMdm(reg) & mask) == expected)
            return true;
        if (rewriteControl)
            writeMdm(kControl, rewrite);
        if (note)
            qCDebug(coredllCategory).noquote() << note;
        QThread::msleep(kPollPauseMs);
    }
    return false;
}

bool KinetisCoresight::massErase()
{
    // unlockAndHalt relies on getting false rather than an exception here, since it still has to
    // let go of the reset line.
    try {
        return massEraseInner();
    } catch (const DapException &e) {
        handleException(e);
        return false;
    }
}

bool KinetisCoresight::massEraseInner()
{
    if (!pollMdm(kStatus, kStatusFlashReady, kStatusFlashReady, kErasePolls))
        return false;
    // The poll reports only whether the ready bit appeared, so the register is read again for the
    // erase-enabled bit.
    uint32_t status = readMdm(kStatus);
    if (!(status & kStatusEraseEnabled)) {
        qCCritical(coredllCategory).noquote() << "Mass erase disabled. MDM status:" << hexWord(status);
        return false;
    }
    writeMdm(kControl, kControlErase);
    // Two waits in order: the erase is acknowledged first, then the whole control register must
    // read 0 before the secure bit is judged.
    if (!pollMdm(kStatus, kStatusEraseAck, kStatusEraseAck, kErasePolls)
        || !pollMdm(kControl, 0xFFFFFFFF, 0, kErasePolls))
        return false;
    status = readMdm(kStatus);
    if (!(status & kStatusSecure)) {
        qCWarning(coredllCategory).noquote() << "Chip secure state: unlocked successfully";
        return true;
    }
    qCWarning(coredllCategory).noquote() << "Failed to unlock. MDM status: " + hexWord(status);
    return false;
}

bool KinetisCoresight::unlockAndHalt(bool secure)
{
    if (secure) {
        if (!m_unlockByEraseAllowed) {
            // Only a connect made to write or erase may cost the chip its flash.
            qCWarning(coredllCategory).noquote()
                    << "Chip in secure state: it is erased to unlock it only to write or erase it";
            return false;
        }
        qCWarning(coredllCategory).noquote()
                << "Chip in secure state: will try to unlock via mass erase";
        // The line is driven for the whole erase and let go after either outcome. On success the
        // debug request and the DHCSR write come first, so that the core halts as it leaves reset.
        dap().setResetLine(1);
        if (!massErase()) {
            dap().setResetLine(0);
            qCCritical(coredllCategory).noquote() << "Mass erase failed";
            return false;
        }
        writeMdm(kControl, kControlDebugRequest);
        writeMemoryValue(kDhcsr, kDhcsrDebugEnable, 32);
        dap().setResetLine(0);
        if (!pollMdm(kStatus, kStatusHalted, kStatusHalted, kHaltPolls,
                     "Waiting for mdm halt (erase)"))
            return false;
        writeMdm(kControl, 0);
    } else {
        qCDebug(coredllCategory).noquote() << "Chip not in secure state";
    }
    if (!m_halt) {
        writeMdm(kControl, 0);
        return true;
    }
    const uint32_t holdAndRequest = kControlDebugRequest | kControlHoldReset;
    writeMdm(kControl, holdAndRequest);
    // The control value, 0x04 | 0x10 = 0x14, is written again after each poll that does not read
    // it back.
    if (!pollMdm(kControl, holdAndRequest, holdAndRequest, kHaltPolls, nullptr, holdAndRequest,
                 true))
        return false;
    writeMemoryValue(kDhcsr, kDhcsrDebugEnable, 32);
    // The core leaves reset and stops at once.
    writeMdm(kControl, kControlDebugRequest);
    if (!pollMdm(kStatus, kStatusHalted, kStatusHalted, kHaltPolls, "Waiting for mdm halt"))
        return false;
    writeMdm(kControl, 0);
    // Asked after the debug request is cleared, so the result tells whether the core stays halted
    // without it.
    return isHalted();
}

int KinetisCoresight::connect()
{
    try {
        const bool underReset = m_underReset;
        int status = connectDap(underReset);
        if (status != 0) {
            if (underReset)
                dap().setResetLine(0);
            return status;
        }
        // Stays false when the connect is not under reset. The secure bit read after a failed
        // unlockAndHalt covers that case.
        bool secure = false;
        if (underReset) {
            // The identity first: control bits are written only to an MDM-AP.
            const uint32_t idr = readMdm(kIdr);
            if (idr != kIdr1 && idr != kIdr2) {
                qCCritical(coredllCategory).noquote()
                        << "Bad MDM-AP IDR is(0x):" << hexWord(idr)
                        << "(expected 0x001C0000 or 0x001C0020)";
            } else {
                // The core is held in reset through the MDM port before the reset line is released
                // below, so it does not start running in between.
                writeMdm(kControl, kControlDebugRequest | kControlHoldReset);
                secure = readMdm(kStatus) & kStatusSecure;
            }
            dap().setResetLine(0);
        }
        // A failed halt alone does not end the connect: 3 is returned only if the chip also reads
        // as secured. An unsecured chip that did not halt goes on to reinitialize.
        if (!unlockAndHalt(secure) && (readMdm(kStatus) & kStatusSecure))
            return 3;
        return reinitialize(false);
    } catch (const DapException &e) {
        handleException(e);
        return getStatus();
    }
}
