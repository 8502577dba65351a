/*
 * Runs a front end's requests against the probe and the part behind it and turns each outcome into
 * a status code. Probe, bootloader and power calls go through deviceOperation(), target calls
 * through targetOperation(); both hold the device mutex and compare link counters from before and
 * after, so that a silent or lost probe is named as the reason. The selected-probe record has its
 * own mutex, taken second where both are held. CreateTarget() must have built a target object
 * before target calls can reach a part. Signals about the selection, configuration and MCU are
 * sent with both mutexes free.
 */
#include "facade/halvane.h"

#include "facade/targetfamilies.h"
#include "target/targetaccess.h"
#include "target/targetaccessfactory.h"
#include "link/commands/bootloadercommands.h"
#include "link/packets/controlpacketlayer.h"
#include "link/packets/linkcounters.h"
#include "facade/devicepairedthread.h"
#include "link/commands/devicesession.h"
#include "link/transport/hidcontroller.h"
#include "link/transport/networkcontroller.h"
#include "link/transport/networklinksettings.h"
#include "link/commands/powercommands.h"
#include "link/records/tdevicerecord.h"
#include "link/records/tpowerinfo.h"
#include "link/records/tvccreading.h"
#include "link/transport/usblinksettings.h"
#include "base/lastproblem.h"
#include "base/operationstop.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/memorymanager.h"
#include "base/settingsfileproblem.h"
#include "base/statustable.h"
#include "base/targetdescriptor.h"
#include "base/targetoptionsoperation.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

#include <cstring>
#include <memory>

namespace {

// These texts must equal the option names that TargetOptionsOperation registers, since
// operationOption() looks the values up by name.
const QString kEraseTypeOption = QStringLiteral("Erase Type");
const QString kVerifyTypeOption = QStringLiteral("Verify Type");

// A status of the probe's link (a reply out of step, the probe's group 30-45) rather than of the
// part behind it.
bool isProbeLinkFailure(int status)
{
    // Both bounds are included, so the order of the status values matters: a status placed between
    // the two counts as a failure of the probe's link and is passed on by targetOperation() after
    // an identity check.
    return status == Status::BadReply
            || (status >= Status::DeviceResetFailed && status <= Status::ConfigurationUnreadable);
}

// The text fields of the probe records have a fixed width and may be filled to the last byte
// without a terminator. The length is therefore capped: 16 characters in a 16-byte field give 16
// characters, and nothing behind the field is read.
QString boundedLatin1(const char *text, size_t width)
{
    return QString::fromLatin1(text, int(strnlen(text, width)));
}

// The store the engine's own settings live in: the INI file handed to the engine, else the
// native settings of the selected-probe state.
std::unique_ptr<QSettings> engineStore(const QString &settingsFile)
{
    return openEngineSettings(settingsFile);
}

} // namespace

Halvane::Halvane(const QString &settingsFile, const QString &packsDir)
    : QObject(nullptr)
    , m_factoryProvider(&createFamilyFactory)
    , m_monitorIntervalMs(DevicePairedThread::kPollIntervalMs)
{
    // The device mutex is held as long as a procedure works with the probe, the selection mutex
    // just for a look at the stored record. With one mutex for both, a question such as
    // CheckIfDeviceExists() would wait for a whole erase or write to end.
    m_deviceMutex = new QMutex;
    m_selectionMutex = new QMutex;
    // The filter rules hold for the whole process, not just for this object, and replace rules set
    // the same way before.
    QLoggingCategory::setFilterRules(QLatin1String(kEngineLoggingRules));
    CreateStatusMap();

    HidController *usb = HidController::instance();
    NetworkController *network = NetworkController::instance();
    {
        std::unique_ptr<QSettings> store = engineStore(settingsFile);
        usb->applySettings(UsbLinkSettings::fromSettings(*store));
        NetworkLinkSettings link = NetworkLinkSettings::fromSettings(*store);
        // With a settings file given, the trust anchors are not left to that file but taken from
        // the engine's native store. This has to happen before applySettings() receives the link
        // settings.
        if (!settingsFile.isEmpty())
            link.takeTrustAnchorsFrom(*engineStore(QString()));
        network->applySettings(link);
        m_algorithmLimits = AlgorithmTimeLimits::fromSettings(*store);
    }

    m_mcuInfo = QSharedPointer<McuInfo>::create(packsDir, nullptr, settingsFile);
    m_session = new DeviceSession(settingsFile);
    // The session gets the same mutex that this class holds around its own selection calls, so one
    // lock guards the record on both sides. The mutex must outlive the session for that reason.
    m_session->setRecordLock(m_selectionMutex);
    m_bootloader = new BootloaderCommands;
    m_power = PowerCommands::instance();
    // No QObject parent: the descriptor is shared with the front ends by shared pointer alone.
    m_descriptor = QSharedPointer<TargetDescriptor>::create(nullptr, settingsFile);

    TSelectedDevice selected;
    int selection;
    {
        // The record is copied and the selection mutex released before the device mutex is taken.
        // Where both are held, the device mutex comes first, as in DeselectDevice() and
        // silenceOr(); nesting them the other way round here could deadlock.
        QMutexLocker lock(m_selectionMutex);
        selection = m_session->getSelectedDevice(selected);
    }
    QMutexLocker lock(m_deviceMutex);
    UpdateCommunication(selection == Status::Success ? &selected : nullptr);
}

// Takes things down from the users to what they use: the monitor first, so that it starts no poll
// on an engine half gone, and the mutexes last, since the session was handed a pointer to one of
// them.
Halvane::~Halvane()
{
    StopDeviceMonitor();
    // The target object keeps a pointer to the transport: it goes before the transports do.
    deleteTarget();
    HidController::destroyInstance();
    NetworkController::destroyInstance();
    PowerCommands::destroy();
    m_power = nullptr;
    m_communication = nullptr;
    // This drops the engine's own reference. A front end that still holds the pointer from
    // GetTargetDescriptor() keeps the descriptor alive beyond the engine.
    m_descriptor.reset();
    m_mcuInfo.reset();
    delete m_session;
    delete m_bootloader;
    delete m_deviceMutex;
    delete m_selectionMutex;
}

// The provider is asked when CreateTarget() next builds a target; one that exists already stays as
// it is, and a repeated CreateTarget() of the same name does not rebuild it.
void Halvane::setFactoryProvider(FactoryProvider provider)
{
    m_factoryProvider = std::move(provider);
}

void Halvane::CreateStatusMap()
{
    m_statusMap = statusTable();
}

// Chooses the transport for the device's link type, tells it which serial number to follow and
// hands it to all who talk through it. A null device stands for no selection. The callers hold the
// device mutex, because a procedure that is running must not have its transport changed under it.
void Halvane::UpdateCommunication(const TSelectedDevice *device)
{
    const COMMUNICATION_TYPE type = device ? device->linkType : COMMUNICATION_NONE;
    m_communication = Communication::create(type);
    if (type == COMMUNICATION_NONE)
        return;
    m_communication->configure(Communication::kConfigureFollowedSerial,
                               {boundedLatin1(device->serialNumber, sizeof device->serialNumber)});
    // A target built earlier goes on with the newly chosen probe. One built later gets the
    // transport in CreateTarget().
    if (m_target)
        m_target->setCommunication(m_communication);
    m_session->setCommunication(m_communication);
    m_power->setCommunication(m_communication);
    m_bootloader->setCommunication(m_communication);
}

// The name and the voltage refusal belong to the object and go with it. If the name stayed,
// CreateTarget() could take the deleted target for one already created.
void Halvane::deleteTarget()
{
    delete m_target;
    m_target = nullptr;
    m_targetMcuName.clear();
    m_refusedForVoltage = false;
}

// ---- frames ---------------------------------------------------------------------------------

int Halvane::deviceOperation(int failureCode, int exceptionCode, const std::function<int()> &call)
{
    // This is the frame of the probe calls. A failureCode of Success is a switch, not a result:
    // the call's own status then passes through, as for ResetDevice(). Any other failureCode
    // replaces whatever failure the call gave, so a failed BootloaderErase() ends as
    // BootloaderEraseFailed, unless the checks below find the probe's link to be the reason. An
    // exception becomes exceptionCode and does not leave the frame.
    LastProblem::clear();
    int result;
    {
        QMutexLocker lock(m_deviceMutex);
        const Communication *link = m_communication;
        // The transport's counters run on from call to call, so their values mean nothing alone.
        // They are noted here, under the mutex, and compared after the call to see what happened
        // during it.
        const Silence unanswered = silence();
        const LinkState before = linkState();
        try {
            result = call();
        } catch (...) {
            qCDebug(coredllCategory) << "A probe operation ended with an exception";
            result = exceptionCode;
        }
        if (result != Status::Success && failureCode != Status::Success)
            result = failureCode;
        // A call that chose another link has counted there itself. A link lost under a call
        // that failed is the reason, as for a target operation; a call that succeeded may close
        // the link on purpose (a reset of the probe).
        if (m_communication == link) {
            // Each helper hands the status on unchanged when it finds nothing of its own kind.
            // Silence is looked at first, because a probe that gave no reply explains whatever
            // failure the call made of that.
            result = silenceOr(result, unanswered);
            if (result != Status::Success)
                result = badReplyOr(linkFailureOr(result, before), before);
        }
    }
    return result;
}

// Notes how often and how long the transport has waited in vain so far. silenceOr() subtracts this
// from the later values to learn what one call added.
Halvane::Silence Halvane::silence() const
{
    Silence state;
    if (m_communication) {
        state.unanswered = m_communication->unansweredCount();
        state.waitedMs = m_communication->unansweredWaitMs();
    }
    return state;
}

Halvane::LinkState Halvane::linkState() const
{
    LinkState state;
    if (m_communication) {
        state.open = m_communication->isOpen();
        // A closed link counts as lost when the last successful connect was made on this same
        // transport. One that was never connected is merely closed, and DisconnectDevice() forgets
        // the connect so that a wanted close is not taken for a loss.
        state.lost = !state.open && m_connectedLink == m_communication;
        state.failures = m_communication->linkFailureCount();
        state.badReplies = m_communication->badReplyCount();
    }
    return state;
}

// Makes a bad reply the reason of a failure that came with it. With 3 bad replies counted before
// the call and 4 after it, a VerifyFailed becomes DeviceCommunicationFailed, and the transport's
// words go to LastProblem. A success stays a success, even if a bad reply came on the way, and a
// status that already says the probe is lost is kept.
int Halvane::badReplyOr(int result, const LinkState &before) const
{
    if (result == Status::Success || !m_communication || Status::isProbeLost(result)
        || m_communication->badReplyCount() == before.badReplies)
        return result;
    const QString reason
            = QStringLiteral("a bad reply from the probe: ") + m_communication->lastBadReply();
    qCWarning(coredllCategory).noquote() << reason;
    LastProblem::set(reason);
    return Status::DeviceCommunicationFailed;
}

// Decides whether the lost link is the true reason of `result`, from the state noted before the
// call and the state now. A status that already speaks of the probe's link is more exact than
// DeviceConnectFailed and is kept.
int Halvane::linkFailureOr(int result, const LinkState &before) const
{
    if (isProbeLinkFailure(result) || !m_communication)
        return result;
    // The link closed after the last call and before this one sent anything (the probe switched
    // off as the erase ended): the call met the closed link at its first exchange.
    if (before.lost) {
        if (result == Status::Success)
            return result;
        qCWarning(coredllCategory) << "The link to the probe was lost before the operation";
        return Status::DeviceConnectFailed;
    }
    // The link was neither open nor lost before the call, so there was no connection that could
    // have gone away under it.
    if (!before.open)
        return result;
    // The probe's link went away under the call: whatever the call made of the replies it
    // lacked (a failure of the part, a verify that found a difference), the lost link is the
    // reason, as a check of the part's identity would have said.
    const bool failedUnder = result != Status::Success
            && m_communication->linkFailureCount() != before.failures;
    // Two things show a loss: the failure counter moved under a call that failed, or the link that
    // was open is closed now. The second holds for a success too, so a target call that returned
    // Success but left the link closed ends as DeviceConnectFailed. A counter that moved under a
    // success with the link still open changes nothing.
    if (!failedUnder && m_communication->isOpen())
        return result;
    qCWarning(coredllCategory) << "The link to the probe was lost during the operation";
    return Status::DeviceConnectFailed;
}

// Turns a failure into ProbeNotAnswering when the count of unanswered exchanges rose during the
// call, and builds the text that GetStatusMsg() later shows for it. A caller that works with a
// device other than the selected one passes it in `device`, so that the text names the right
// probe.
int Halvane::silenceOr(int result, const Silence &before, const TSelectedDevice *device)
{
    if (result == Status::Success || !m_communication
        || m_communication->unansweredCount() == before.unanswered)
        return result;
    // The probe gave the call nothing: whatever a step made of the replies it lacked (a refused
    // scan chain, a part that did not answer) did not happen, and is no reason to give.
    LastProblem::clear();
    // ConnectSelectedDevice() runs this check itself inside deviceOperation(), which may then run
    // it again on the same transport. The second pass must not replace the text of the first.
    if (result == Status::ProbeNotAnswering && m_probeSilent)
        return result; // named already
    // From here on targetOperation() and ReadDeviceStatusByte() refuse without asking the probe.
    // ConnectDevice(), ConnectSelectedDevice() and DisconnectDevice() clear the mark.
    m_probeSilent = true;
    // Declared outside the block below, because `device` may point to it until the text is
    // complete.
    TSelectedDevice selected;
    if (!device) {
        // The device mutex is already held here, which is the allowed order. A caller must not
        // hold the selection mutex when it gets here, as it would then wait for itself.
        QMutexLocker lock(m_selectionMutex);
        if (m_session->getSelectedDevice(selected) == Status::Success)
            device = &selected;
    }
    QString probe = QStringLiteral("The brisktap device");
    if (device && device->linkType == COMMUNICATION_NETWORK) {
        const QString host = device->useHostName ? device->hostName
                                                 : QHostAddress(device->ipAddress).toString();
        probe += QStringLiteral(" at %1:%2").arg(host).arg(device->debugPort);
    } else if (device && device->serialNumber[0] != '\0') {
        probe += QLatin1Char(' ')
                + QString::fromLatin1(device->serialNumber,
                                      int(qstrnlen(device->serialNumber,
                                                   sizeof device->serialNumber)));
    }
    // The time it took, in whole seconds (not rounded up) once it reaches one.
    const qint64 waitedMs = m_communication->unansweredWaitMs() - before.waitedMs;
    // A wait of 2999 ms is given as "2 s" and one of 850 ms as "850 ms".
    const QString waited = waitedMs >= 1000 ? QStringLiteral("%1 s").arg(waitedMs / 1000)
                                            : QStringLiteral("%1 ms").arg(waitedMs);
    const QString text = probe + QStringLiteral(" does not answer (no reply within %1).").arg(waited);
    qCWarning(coredllCategory).noquote() << text;
    // The text has a mutex of its own, so that GetStatusMsg() can be answered on another thread
    // while a procedure still holds the device mutex.
    QMutexLocker lock(&m_silenceTextMutex);
    m_silenceText = text;
    return Status::ProbeNotAnswering;
}

// This is the frame of the target calls: it checks the part's identity if asked to, runs `call`
// and reduces any failure of it to failureCode. Reasons that lie with the probe or the part's
// identity replace that code. A caller that needs the target's own status must catch it in a
// variable of its own, as ConnectToTarget(), VerifyChip() and SwoGetData() do.
int Halvane::targetOperation(int failureCode, IdentityCheck identity,
                             const std::function<int(TargetAccess &)> &call, const Timing *timing)
{
    QElapsedTimer clock;
    if (timing) {
        // The clock starts before the mutex is taken, so the logged time includes any wait for
        // another procedure to end.
        clock.start();
        LinkCounters::resetTransferCount();
    }
    LastProblem::clear();
    // No percentage is -1, so the first progress value of this operation is passed on even when
    // the operation before it ended with the same one, 100 for example.
    m_lastProgress = -1;
    int result = failureCode;
    {
        QMutexLocker lock(m_deviceMutex);
        // A probe that gives nothing for a whole exchange is not asked again in this operation.
        const ControlPacketLayer::SilentProbeScope silentProbe;
        const Silence unanswered = silence();
        const LinkState link = linkState();
        // A probe that stopped answering is not asked again; no target object (none created
        // yet, or the last MCU had none): the operation fails with its own code and nothing is
        // called.
        if (m_probeSilent) {
            result = Status::ProbeNotAnswering;
        } else if (m_target) {
            try {
                bool recognized = true;
                int detected = Status::Success;
                // A part that a debug connection has already identified is not detected again
                // under UnlessDebugConnected. With None the call runs on whatever part is there.
                const bool detectFirst = identity == IdentityCheck::Always
                        || (identity == IdentityCheck::UnlessDebugConnected
                            && !m_target->identifiedByDebugConnection());
                if (detectFirst) {
                    // The part must answer with its expected identity. A check the probe's link
                    // failed under learnt nothing of the part: the link's own status stands.
                    recognized = false;
                    detected = m_target->detectTarget(&recognized);
                }
                // A detection that went through but did not recognize the part gives
                // TargetNotRecognized. One that ended in DeviceResetFailed gives that status
                // instead, and in both cases the call itself does not run.
                if (!recognized)
                    result = isProbeLinkFailure(detected) ? detected
                                                          : int(Status::TargetNotRecognized);
                else
                    result = call(*m_target) == Status::Success ? int(Status::Success)
                                                                : failureCode;
            } catch (...) {
                qCDebug(coredllCategory) << "A target operation ended with an exception";
                result = failureCode;
            }
            // Unlike deviceOperation(), this also puts a success through the link check: a target
            // call has no reason to close the probe's link, so a link found closed afterwards
            // makes the operation fail.
            result = badReplyOr(linkFailureOr(silenceOr(result, unanswered), link), link);
        }
    }
    if (timing)
        logTiming(*timing, clock.elapsed());
    return result;
}

// Frame of both erases. The identity is checked before anything is changed, so a part that is not
// the expected one is neither unlocked nor erased. The unlock depends on the erase option alone
// and so comes before a sector erase as well, if that option is set.
int Halvane::eraseOperation(int failureCode, const Timing &timing,
                            const std::function<int(TargetAccess &)> &erase)
{
    return targetOperation(
            failureCode, IdentityCheck::Always,
            [&](TargetAccess &target) {
                // The fallback 0 is MassErase, so without operation options no unlock is tried.
                if (operationOption(kEraseTypeOption, 0)
                    == TargetOptionsOperation::EraseAndUnlock) {
                    // The erase goes on whatever the unlock did.
                    try {
                        target.unlockTarget();
                    } catch (...) {
                        qCDebug(coredllCategory) << "The unlock before the erase failed";
                    }
                    // Whatever the unlock gave as its reason is not the erase's.
                    LastProblem::clear();
                }
                return erase(target);
            },
            &timing);
}

void Halvane::logTiming(const Timing &timing, qint64 elapsedMs)
{
    qCDebug(debugAnalyzeCategory).noquote()
            << QLatin1String(timing.timeLine) + QString::number(elapsedMs);
    qCDebug(debugAnalyzeCategory).noquote() << QLatin1String(timing.countLine)
                    + QString::number(LinkCounters::transferCount());
}

// The fallback stands in when the descriptor has no operation options at all. When it has them,
// their own getIntValue() decides what an unknown name gives.
int Halvane::operationOption(const QString &name, int fallback) const
{
    if (TargetOptionsOperation *options = m_descriptor->getOperationOptions())
        return options->getIntValue(name);
    return fallback;
}

// ---- probe ----------------------------------------------------------------------------------

int Halvane::refusedForOptions() const
{
    // The connect calls test this result as a condition, which relies on Success being zero. Any
    // problem with the options comes back as DeviceConnectFailed, with the explanation in
    // LastProblem.
    const QString problem = m_descriptor ? m_descriptor->getOptionsProblem() : QString();
    if (problem.isEmpty())
        return Status::Success;
    const QString reason
            = QStringLiteral("The target options cannot be used: %1. They decide how the target "
                             "is erased, verified and connected, so no link to the probe opens "
                             "until they are read from a file that can be used (mend the file, "
                             "then choose the target again).")
                      .arg(problem);
    qCWarning(coredllCategory).noquote() << reason;
    LastProblem::set(reason);
    return Status::DeviceConnectFailed;
}

// Remembers which transport the last successful connect was made on, and forgets it after a failed
// one. linkState() compares this pointer with the current transport to tell a lost link from one
// that was never opened.
int Halvane::connectedOn(int connectResult)
{
    m_connectedLink = connectResult == Status::Success ? m_communication : nullptr;
    return connectResult;
}

// The record is copied under the selection mutex, which is free again before the device mutex is
// asked for. Without a selected probe the call ends here and the link is left alone.
int Halvane::ConnectDevice(OPERATION_TYPE link)
{
    TSelectedDevice device;
    {
        QMutexLocker lock(m_selectionMutex);
        if (m_session->getSelectedDevice(device) != Status::Success)
            return Status::NoSelectedDevice;
    }
    return deviceOperation(Status::Success, Status::DeviceConnectFailed, [&] {
        // Asked inside the frame on purpose: deviceOperation() clears LastProblem at its start, so
        // a reason set before it would be lost.
        if (const int refused = refusedForOptions())
            return connectedOn(refused);
        // A new connect gives a probe marked as silent another chance; without this the target
        // calls would go on refusing after a good connect.
        m_probeSilent = false;
        return connectedOn(m_session->connect(device, link));
    });
}

// Connects to the given record rather than the stored selection, and binds the transport to it
// first. Like ConnectDevice(), it refuses while the target options cannot be used, and then the
// old transport stays bound.
int Halvane::ConnectSelectedDevice(const TSelectedDevice *device, OPERATION_TYPE link)
{
    if (!device)
        return Status::NoSelectedDevice;
    return deviceOperation(Status::Success, Status::DeviceConnectFailed, [&] {
        if (const int refused = refusedForOptions())
            return connectedOn(refused);
        m_probeSilent = false;
        UpdateCommunication(device);
        // Counted anew, because UpdateCommunication() may have put another transport in place. The
        // counters the frame noted belong to the old one, and the frame skips its own checks when
        // the transport has changed.
        const Silence unanswered = silence();
        return silenceOr(connectedOn(m_session->connect(*device, link)), unanswered, device);
    });
}

int Halvane::DisconnectDevice()
{
    deviceOperation(Status::Success, Status::Success, [&] {
        m_probeSilent = false;
        // Forgotten before the close, so that the next operation does not report this wanted close
        // as a lost link.
        m_connectedLink = nullptr;
        if (m_communication)
            m_communication->close();
        return 0;
    });
    return Status::Success;
}

// Reports Success in every case: what closing gives back is dropped, and an exception ends in the
// frame.
int Halvane::CloseBootloaderLink()
{
    deviceOperation(Status::Success, Status::Success, [&] {
        m_bootloader->closeLink();
        return 0;
    });
    return Status::Success;
}

int Halvane::ResetDevice()
{
    return deviceOperation(Status::Success, Status::DeviceResetFailed,
                           [&] { return m_session->resetDevice(); });
}

int Halvane::ReadDeviceStatusByte(uint8_t *value)
{
    // Missing output pointers are refused before the frame, so such a call neither waits for the
    // device mutex nor touches the reason kept in LastProblem.
    if (!value)
        return Status::DeviceValueReadFailed;
    return deviceOperation(Status::Success, Status::DeviceValueReadFailed, [&] {
        // A probe that stopped answering is not asked again, as no target operation asks it:
        // the link would first wait to come back in step, several of its waits, for the same
        // silence.
        if (m_probeSilent)
            return int(Status::ProbeNotAnswering);
        return m_session->readGroup8Status(*value);
    });
}

int Halvane::ReadDeviceValue(uint8_t index, uint8_t *value)
{
    if (!value)
        return Status::DeviceValueReadFailed;
    return deviceOperation(Status::Success, Status::DeviceValueReadFailed,
                           [&] { return m_session->readGroup8Value(index, *value); });
}

int Halvane::ReadDeviceRecord(uint8_t index, TDeviceRecord *out)
{
    if (!out)
        return Status::DeviceRecordReadFailed;
    // Read into a buffer of its own first, so the caller's record stays as it was when the read
    // fails.
    uint8_t record[DeviceSession::kGroup8RecordLength];
    const int result = deviceOperation(Status::Success, Status::DeviceRecordReadFailed,
                                       [&] { return m_session->readGroup8Record(index, record); });
    if (result == Status::Success)
        std::memcpy(out, record, sizeof record);
    return result;
}

int Halvane::WiFiServerStart()
{
    return deviceOperation(Status::Success, Status::WifiServerStartFailed,
                           [&] { return m_session->startWifiServer(); });
}

int Halvane::FindDevice()
{
    return deviceOperation(Status::Success, Status::DeviceCommunicationFailed,
                           [&] { return m_session->findDevice(); });
}

// Reports Success in every case; if the request throws, `address` keeps what the caller had in it.
int Halvane::GetPublicAddress(QString &address)
{
    deviceOperation(Status::Success, Status::Success, [&] {
        address = NetworkController::instance()->getPublicAddress();
        return 0;
    });
    return Status::Success;
}

// Configures the transport of the given type, which need not be the one in use. It waits for the
// device mutex, so settings do not change under a running procedure.
int Halvane::ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values)
{
    deviceOperation(Status::Success, Status::Success, [&] {
        Communication::create(type)->configure(option, values);
        return 0;
    });
    return Status::Success;
}

// Searches over the transport of the given type while m_communication stays as it is, so a scan
// does not change the binding of the selected probe.
int Halvane::ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                         uint16_t productId)
{
    return deviceOperation(Status::Success, Status::DeviceScanFailed, [&] {
        return m_session->scan(found, Communication::create(type), productId);
    });
}

int Halvane::GetDeviceConfiguration(TConfiguration *out)
{
    if (!out)
        return Status::ReadConfigurationFailed;
    const int result = deviceOperation(Status::Success, Status::ReadConfigurationFailed,
                                       [&] { return m_session->readConfiguration(*out); });
    // Sent after deviceOperation() has released the device mutex. A slot called directly may
    // therefore call the engine again; with the mutex still held it would wait for itself.
    if (result == Status::Success)
        emit SignalConfigurationOfDeviceExists(true);
    return result;
}

int Halvane::SetDeviceConfiguration(const TConfiguration *config)
{
    if (!config)
        return Status::SetConfigurationFailed;
    const int result = deviceOperation(Status::Success, Status::SetConfigurationFailed,
                                       [&] { return m_session->writeConfiguration(*config); });
    if (result == Status::Success)
        emit SignalConfigurationOfDeviceExists(true);
    return result;
}

// Polls the link state of `device`, or of the selected probe when it is null, and tells the result
// by signals. A round skipped because the probe is busy also returns Success but sends no signal
// and leaves *state alone, so a caller that reads *state should set it beforehand.
int Halvane::UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *device)
{
    TSelectedDevice selected;
    TSelectedDevice *record = device;
    if (!record) {
        // Asked without the feature list: a probe whose list is empty is still selected.
        const int result = GetSelectedDevice(&selected, nullptr);
        if (result != Status::Success) {
            // With no probe selected both signals still go out as closed, so that a display does
            // not keep showing the state of a probe chosen earlier.
            emit SignalPairedStatus(DEVICE_LINK_CLOSED, QString(), COMMUNICATION_USB_HID);
            emit SignalWifiSignalStrength(DEVICE_LINK_CLOSED, 0);
            return result;
        }
        record = &selected;
    }
    // A procedure holds the probe: this round is skipped rather than waited for.
    if (!m_deviceMutex->tryLock())
        return Status::Success;
    // Closed is the starting value, so a poll that ends with an exception is reported as a closed
    // link.
    DEVICE_LINK_STATE linkState = DEVICE_LINK_CLOSED;
    try {
        linkState = DEVICE_LINK_STATE(m_session->getLinkState(*record));
    } catch (...) {
        qCDebug(coredllCategory) << "The link-state poll ended with an exception";
    }
    // Unlocked by hand, as no locker object holds the mutex after tryLock(). The catch-all above
    // makes sure this line is reached, and the signals below go out with the mutex free.
    m_deviceMutex->unlock();
    if (state)
        *state = linkState;
    emit SignalPairedStatus(linkState, boundedLatin1(record->deviceName, sizeof record->deviceName),
                            record->linkType);
    if (record->linkType == COMMUNICATION_NETWORK)
        emit SignalWifiSignalStrength(linkState, record->signalStrength);
    return Status::Success;
}

// Tells the present state of selection and configuration at once, even when the monitor runs
// already and the call ends with DeviceNotAvailable. The first poll follows after one interval,
// 5000 ms by default, and needs an event loop in the calling thread.
int Halvane::StartDeviceMonitor()
{
    emit SignalSelectedDeviceExists(CheckIfDeviceExists());
    emit SignalConfigurationOfDeviceExists(CheckIfConfigurationExists());
    if (m_monitor)
        return Status::DeviceNotAvailable;
    m_monitor = new DevicePairedThread(this, m_monitorIntervalMs);
    m_monitor->start();
    return Status::Success;
}

int Halvane::StopDeviceMonitor()
{
    if (!m_monitor)
        return Status::Success;
    // Deleted at once on its own thread, so that a host without an event loop does not keep it;
    // a monitor of another thread stops with its deletion there.
    if (m_monitor->thread() == QThread::currentThread()) {
        m_monitor->stop();
        delete m_monitor;
    } else {
        // The deletion waits for the event loop of the monitor's own thread. A tick may still come
        // before that, which is why the monitor keeps a guarded pointer to the engine.
        m_monitor->deleteLater();
    }
    // Cleared in both cases, so that a later StartDeviceMonitor() makes a new monitor.
    m_monitor = nullptr;
    return Status::Success;
}

QString Halvane::GetMinimumRequiredFirmwareVersion()
{
    return m_session->getMinimumFirmwareVersion();
}

// ---- target ---------------------------------------------------------------------------------

int Halvane::CreateTarget(QString mcuName)
{
    // Loads the MCU's data, drops the old target, has the family's factory build a new one and
    // binds it to the transport and option sets. If no target comes of it, the old one is gone all
    // the same, and target calls fail with their own codes until a later CreateTarget() succeeds.
    if (mcuName.isEmpty())
        return Status::CreateTargetFailed;
    QString vendor;
    int result = Status::Success;
    {
        QMutexLocker lock(m_deviceMutex);
        // Only a target object built for exactly this name counts as already created.
        if (m_target && m_targetMcuName == mcuName)
            return Status::Success;

        // Has to come before the rest: the support check, the vendor, the architecture and the
        // option sets below all rest on the MCU loaded last.
        m_mcuInfo->loadMcuInfo(mcuName, QString());
        // The previous object goes in every case: the MCU information and the option sets it
        // was built on now describe the new MCU.
        deleteTarget();
        if (!m_mcuInfo->isMcuSupported()) {
            m_descriptor->updateDescriptor(mcuName);
            m_descriptor->keepStoredOptionValues();
            return Status::TargetUnsupported;
        }

        vendor = McuInfo::getValueString(QStringLiteral("Vendor"));
        TargetAccess *target = nullptr;
        try {
            // The provider may return no factory, and a factory may return no target; both end as
            // TargetUnsupported below. The factory is freed at the end of the try block, while the
            // target it made lives on.
            std::unique_ptr<TargetAccessFactory> factory(
                    m_factoryProvider(McuInfo::getArchitecture()));
            if (factory)
                target = factory->create(vendor, mcuName);
            // A part programmed through its pack's flash algorithm is refused without a usable
            // one, as a pack the load refused is, before the probe is asked anything.
            const QString unusable = target ? target->flashAlgorithmProblem() : QString();
            if (!unusable.isEmpty()) {
                delete target;
                target = nullptr;
                m_mcuInfo->refuseLoadedPack(unusable);
            }
            // The descriptor is brought to the new MCU before the target is given its connection
            // options and memory selection, which would otherwise be those of the MCU before.
            m_descriptor->updateDescriptor(mcuName);
            if (target) {
                target->setConnectionOptions(m_descriptor->getConnectionOptions());
                target->setCommunication(m_communication);
                target->setMemorySelection(m_descriptor->getMemorySelection());
                target->setAlgorithmTimeLimits(m_algorithmLimits);
                connect(target, &TargetAccess::signalProgress, this, &Halvane::SlotUpdateProgress);
                // Set once all the bindings are done. If one of them throws, m_target is still
                // null and the catch block deletes the half-bound object through `target`.
                m_target = target;
                m_targetMcuName = mcuName;
            } else {
                qCDebug(coredllCategory) << "No target family serves" << mcuName << "of" << vendor;
                m_descriptor->keepStoredOptionValues();
                result = Status::TargetUnsupported;
            }
        } catch (...) {
            qCDebug(coredllCategory) << "Creating the target of" << mcuName << "failed";
            delete target;
            m_target = nullptr;
            result = Status::CreateTargetFailed;
        }
    }
    // Sent after the device mutex is released. A repeated call for a target that already exists
    // returned earlier and sends nothing.
    if (result == Status::Success)
        emit SignalMcuChanged(vendor, mcuName);
    return result;
}

int Halvane::ConnectToTarget(int mode)
{
    static constexpr Timing kTiming{"Target connect time(ms): ", "Target connect transfer count: "};
    int clockStatus = Status::Success;
    // targetOperation() reduces every failure of the call to TargetConnectFailed. The two statuses
    // are caught here so that the clock's failure and a wrong supply voltage can still be told
    // apart afterwards.
    int connectStatus = Status::Success;
    // A procedure starts here: a stop its host asked for before is no stop of this one's steps.
    OperationStop::discard();
    const int result = targetOperation(
            Status::TargetConnectFailed, IdentityCheck::None,
            [&](TargetAccess &target) {
                m_refusedForVoltage = false;
                // The clock is set before the part is connected; if that fails, the connect is not
                // tried and m_refusedForVoltage stays false.
                clockStatus = target.setClock();
                if (clockStatus != Status::Success)
                    return clockStatus;
                connectStatus = target.connectTarget(mode, m_session->getFirmwareVersion());
                m_refusedForVoltage = connectStatus == Status::WrongTargetVoltage;
                return connectStatus;
            },
            &kTiming);
    // The clock's own status reaches the caller unchanged, and so does a target supply outside
    // the part's range: the user must change the power settings, not look for a wiring fault.
    if (clockStatus != Status::Success)
        return clockStatus;
    // The voltage is given as the reason when the frame found none of its own. If the probe fell
    // silent or its link was lost meanwhile, `result` says so and wins.
    if (result == Status::TargetConnectFailed && connectStatus == Status::WrongTargetVoltage)
        return connectStatus;
    return result;
}

int Halvane::SetClock()
{
    return targetOperation(Status::SetClockFailed, IdentityCheck::None,
                           [](TargetAccess &target) { return target.setClock(); });
}

int Halvane::DisconnectFromTarget()
{
    // Starts as Success, so a part that was refused for its voltage is reported as disconnected
    // without being touched.
    int status = Status::Success;
    const int result = targetOperation(Status::TargetDisconnectFailed, IdentityCheck::None,
                                       [&](TargetAccess &target) {
                                           // A part refused for its supply was never driven,
                                           // and is not now.
                                           if (m_refusedForVoltage)
                                               return status;
                                           status = target.disconnectTarget();
                                           return status;
                                       });
    // The part was programmed but needs its supply cycled by hand: the caller must see that
    // message, not a failed disconnect.
    return status == Status::PowerCycleNeeded ? status : result;
}

int Halvane::LockTargetInterface(bool lock)
{
    // Locking and unlocking share one failure code: TargetInterfaceInUse does not tell which of
    // the two failed.
    return targetOperation(Status::TargetInterfaceInUse, IdentityCheck::None, [&](TargetAccess &target) {
        target.setCommunication(m_communication);
        return target.lockTargetInterface(lock);
    });
}

// The engine updates this one object in place. A front end that keeps the pointer therefore sees
// the data of the new MCU after the next CreateTarget().
QSharedPointer<TargetDescriptor> Halvane::GetTargetDescriptor()
{
    return m_descriptor;
}

// ---- selection ------------------------------------------------------------------------------

int Halvane::SelectDevice(const TSelectedDevice &device, const QByteArray &featureList)
{
    int result;
    {
        // Released before the device mutex is taken, so questions about the record are answered
        // while this call waits for a running procedure to end.
        QMutexLocker lock(m_selectionMutex);
        result = m_session->setSelectedDevice(device, featureList);
    }
    {
        // Rebound under the device mutex: a running procedure keeps its transport to the end.
        QMutexLocker lock(m_deviceMutex);
        UpdateCommunication(&device);
    }
    emit SignalSelectedDeviceExists(true);
    return result;
}

int Halvane::SetLinkPassword(QString password, int link)
{
    QMutexLocker lock(m_selectionMutex);
    return m_session->setLinkPassword(password, link);
}

// ---- debug ----------------------------------------------------------------------------------

void Halvane::SelectCore(uint8_t core)
{
    // The status is dropped, since the method returns nothing. Without a target object, or with a
    // probe marked silent, the call has no effect.
    targetOperation(Status::Failed, IdentityCheck::None, [core](TargetAccess &target) {
        target.selectCore(core);
        return 0;
    });
}

// Debug accesses run without the identity check, which would otherwise put a full detection before
// each of them. A null buffer is accepted with a length of 0.
int Halvane::ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    if (!buffer && length)
        return Status::DebugReadMemoryFailed;
    return targetOperation(Status::DebugReadMemoryFailed, IdentityCheck::None, [&](TargetAccess &target) {
        return target.readMemory(address, buffer, length, kind);
    });
}

int Halvane::WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
{
    if (!data && length)
        return Status::DebugWriteMemoryFailed;
    return targetOperation(Status::DebugWriteMemoryFailed, IdentityCheck::None, [&](TargetAccess &target) {
        return target.writeMemory(address, data, length, kind);
    });
}

int Halvane::ReadCoreRegister(uint32_t reg, uint32_t *value)
{
    static constexpr Timing kTiming{"Read register time(ms): ", "Read register count: "};
    if (!value)
        return Status::DebugReadRegisterFailed;
    return targetOperation(
            Status::DebugReadRegisterFailed, IdentityCheck::None,
            [&](TargetAccess &target) { return target.readCoreRegister(reg, value); }, &kTiming);
}

int Halvane::ReadAllCoreRegisters(QList<uint32_t> &values)
{
    static constexpr Timing kTiming{"Read all register time(ms): ", "Read all register count: "};
    return targetOperation(
            Status::DebugReadRegisterFailed, IdentityCheck::None,
            [&](TargetAccess &target) { return target.readAllCoreRegisters(values); }, &kTiming);
}

int Halvane::WriteCoreRegister(uint32_t reg, uint32_t value)
{
    return targetOperation(Status::DebugWriteRegisterFailed, IdentityCheck::None, [&](TargetAccess &target) {
        return target.writeCoreRegister(reg, value);
    });
}

int Halvane::SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    static constexpr Timing kTiming{"Set breakpoint time(ms): ", "Set breakpoint count: "};
    return targetOperation(
            Status::DebugSetBreakpointFailed, IdentityCheck::None,
            [&](TargetAccess &target) { return target.setBreakpoint(address, a, b, type); },
            &kTiming);
}

int Halvane::ClearBreakpoint(uint32_t address, uint8_t type)
{
    static constexpr Timing kTiming{"Remove breakpoint time(ms): ", "Remove breakpoint count: "};
    return targetOperation(
            Status::DebugClearBreakpointFailed, IdentityCheck::None,
            [&](TargetAccess &target) { return target.clearBreakpoint(address, type); }, &kTiming);
}

int Halvane::ClearAllBreakpoints()
{
    return targetOperation(Status::DebugClearAllBreakpointsFailed, IdentityCheck::None,
                           [](TargetAccess &target) { return target.clearAllBreakpoints(); });
}

// A reset can come from a debug session or on its own. The part is detected first unless its debug
// connection has already identified it.
int Halvane::ResetTarget(bool halt)
{
    return targetOperation(Status::TargetResetFailed, IdentityCheck::UnlessDebugConnected,
                           [halt](TargetAccess &target) { return target.resetTarget(halt); });
}

int Halvane::HaltTarget()
{
    return targetOperation(Status::DebugHaltFailed, IdentityCheck::None,
                           [](TargetAccess &target) { return target.halt(); });
}

int Halvane::IsHalted(bool *halted)
{
    if (!halted)
        return Status::DebugIsHaltedFailed;
    return targetOperation(Status::DebugIsHaltedFailed, IdentityCheck::None,
                           [halted](TargetAccess &target) { return target.isHalted(halted); });
}

int Halvane::RunTarget()
{
    static constexpr Timing kTiming{"Run target time(ms): ", "Run target count: "};
    return targetOperation(
            Status::DebugRunFailed, IdentityCheck::None, [](TargetAccess &target) { return target.run(); },
            &kTiming);
}

int Halvane::StepTarget(uint8_t steps)
{
    static constexpr Timing kTiming{"Step time(ms): ", "Step count: "};
    return targetOperation(
            Status::DebugStepFailed, IdentityCheck::None,
            [steps](TargetAccess &target) { return target.step(steps); }, &kTiming);
}

int Halvane::GetDebugId(uint16_t *id)
{
    if (!id)
        return Status::DebugGetIdFailed;
    return targetOperation(Status::DebugGetIdFailed, IdentityCheck::None,
                           [id](TargetAccess &target) { return target.getDebugId(id); });
}

// As with SelectCore(), the outcome is dropped and the caller cannot learn whether the setting
// took effect.
void Halvane::SetPeripheralFreeze(bool freeze)
{
    targetOperation(Status::Failed, IdentityCheck::None, [freeze](TargetAccess &target) {
        target.setPeripheralFreeze(freeze);
        return 0;
    });
}

int Halvane::SwoGetData(uint8_t *buffer, uint16_t *count)
{
    if (!buffer || !count)
        return Status::SwoGetDataFailed;
    // An overflow still delivers the bytes that were kept: it is passed on as is, so the reader
    // shows them with the overflow instead of taking the read for a failure.
    bool overflow = false;
    const int result = targetOperation(Status::SwoGetDataFailed, IdentityCheck::None, [&](TargetAccess &target) {
        const int status = target.getSwoData(buffer, count);
        overflow = status == Status::SwoOverflow;
        // Shown to the frame as Success, or it would be replaced by SwoGetDataFailed. The overflow
        // is put back at the end if the frame still reports Success, so a link lost meanwhile
        // comes first.
        return overflow ? int(Status::Success) : status;
    });
    return result == Status::Success && overflow ? int(Status::SwoOverflow) : result;
}

int Halvane::SwoEnable(uint32_t baudRate)
{
    return targetOperation(Status::SwoEnableFailed, IdentityCheck::None,
                           [baudRate](TargetAccess &target) { return target.enableSwo(baudRate); });
}

// ---- programming ----------------------------------------------------------------------------

int Halvane::stoppableOperation(int failureCode, int stoppedCode, IdentityCheck identity,
                                const std::function<int(TargetAccess &)> &call,
                                const Timing *timing)
{
    // Asked again after the frame has returned, so it must live longer than targetOperation(). A
    // step that was cut short gives stoppedCode even if it reported Success. One that failed
    // without being cut short gives it too, once a stop was requested; with no stop in play the
    // result passes unchanged.
    OperationStop::Scope scope;
    const int result = targetOperation(failureCode, identity, call, timing);
    // A step that made every exchange it wanted ended as it says, whenever the request came.
    if (!scope.wasCutShort() && (result == Status::Success || !scope.wasStopped()))
        return result;
    // Whatever the step made of the exchanges it was refused (an identity check that learnt
    // nothing, a verify that compared what it did not read), the operation did not end, and
    // nothing is known of the part.
    LastProblem::set(QStringLiteral("stopped before its end at the host's request"));
    return stoppedCode;
}

// The part's identity is checked before the read. A read that was stopped counts as one that
// failed, since the image may be filled in part; both give ReadFailed.
int Halvane::ReadChip(MemoryManager *image)
{
    static constexpr Timing kTiming{"Read time(ms): ", "Read transfer count: "};
    if (!image)
        return Status::ReadFailed;
    return stoppableOperation(
            Status::ReadFailed, Status::ReadFailed, IdentityCheck::Always,
            [image](TargetAccess &target) { return target.readChip(image); }, &kTiming);
}

int Halvane::DetectTarget(bool *detected)
{
    if (!detected)
        return Status::DetectFailed;
    // No check by the frame, as the call is the detection itself and the part would be asked
    // twice. Success says that the detection ran; whether the part was recognized is in *detected.
    return targetOperation(Status::DetectFailed, IdentityCheck::None, [detected](TargetAccess &target) {
        return target.detectTarget(detected);
    });
}

MemoryManager Halvane::imageAsErased(MemoryManager *image) const
{
    // After a sector erase only the sectors that hold the image's data were erased, and only
    // they are written and compared; after any other erase the whole flash was, and the whole
    // CODE buffer is, the erased fill between a file's records included.
    MemoryManager asErased(*image);
    // Set on a copy, so the caller's image keeps its own setting. With the erase type SectorErase
    // (2) the copy is limited to held sectors; with MassErase (0), EraseAndUnlock (1) or no
    // options it is not.
    asErased.setHeldSectorsOnly(operationOption(kEraseTypeOption, 0)
                                == TargetOptionsOperation::SectorErase);
    return asErased;
}

// Compares the part with the image as the last write left it there, under the sector rule that
// WriteChip() uses. If the operation ends before the comparison, with TargetNotRecognized for
// example, *equal keeps the caller's value, so the status has to be looked at first.
int Halvane::VerifyChip(MemoryManager *image, bool *equal, int)
{
    static constexpr Timing kTiming{"Verify time(ms): ", "Verify transfer count: "};
    if (!image || !equal)
        return Status::VerifyFailed;
    MemoryManager asErased = imageAsErased(image);
    image = &asErased;
    // Keeps the target's own status past the frame. If verifyChip() returns ReadFailed, the frame
    // makes VerifyFailed of it, and the test below turns it back into ReadFailed.
    int verified = Status::Success;
    // One stopped did not read all it compares: it fails as a read, never as a flash that
    // differs.
    const int result = stoppableOperation(
            Status::VerifyFailed, Status::ReadFailed, IdentityCheck::Always,
            [&](TargetAccess &target) {
                // The part holds the image as the last write changed it, not as the caller has it.
                MemoryManager written = target.imageAsWritten(*image);
                // The operation option decides, not the caller's argument.
                verified = target.verifyChip(&written, equal,
                                             operationOption(kVerifyTypeOption, 0));
                return verified;
            },
            &kTiming);
    // A flash that could not be read was not compared: the caller must not take it for one
    // that differs from the image.
    const int status = result == Status::VerifyFailed && verified == Status::ReadFailed
            ? int(Status::ReadFailed)
            : result;
    // The target may have set *equal before the read broke off, so it is put to false here.
    if (status == Status::ReadFailed)
        *equal = false;
    return status;
}

// Writes through the same copy rule as VerifyChip(). Both read the erase option when they are
// called, so it should stay the same from the erase through the write to the verify; otherwise
// they cover different sectors.
int Halvane::WriteChip(MemoryManager *image, uint8_t flag)
{
    static constexpr Timing kTiming{"Write time(ms): ", "Write transfer count: "};
    if (!image)
        return Status::WriteFailed;
    MemoryManager asErased = imageAsErased(image);
    image = &asErased;
    return stoppableOperation(
            Status::WriteFailed, Status::WriteFailed, IdentityCheck::None,
            [&](TargetAccess &target) { return target.writeChip(image, flag); }, &kTiming);
}

// The erases do not go through stoppableOperation(), so a stop request is not turned into a status
// or a reason of its own here.
int Halvane::EraseChipMass()
{
    static constexpr Timing kTiming{"Erase chip time(ms): ", "Erase chip transfer count: "};
    return eraseOperation(Status::MassEraseFailed, kTiming,
                          [](TargetAccess &target) { return target.eraseChipMass(); });
}

int Halvane::EraseChipBySector(MemoryManager *image)
{
    static constexpr Timing kTiming{"Erase sector time(ms): ", "Erase sector transfer count: "};
    if (!image)
        return Status::SectorEraseFailed;
    return eraseOperation(Status::SectorEraseFailed, kTiming, [image](TargetAccess &target) {
        return target.eraseChipBySector(image);
    });
}

// *blank means something with Success alone: a failed identity check returns before the target is
// asked and leaves it unset.
int Halvane::CheckChipBlank(bool *blank, uint8_t mode)
{
    if (!blank)
        return Status::BlankCheckFailed;
    return stoppableOperation(Status::BlankCheckFailed, Status::BlankCheckFailed,
                              IdentityCheck::Always, [&](TargetAccess &target) {
                                  return target.checkChipBlank(blank, mode);
                              });
}

// ---- selected-probe state -------------------------------------------------------------------

int Halvane::SetUpdateCallback(void (*callback)(int percent))
{
    // Stored atomically, because it may be changed on one thread while progress arrives on
    // another. Null switches the callback off; SignalUpdateProgress is sent either way.
    m_progressCallback.store(callback);
    return Status::Success;
}

// Looks at the stored record without asking the probe, so true says that a probe is selected, not
// that it is plugged in or answers.
bool Halvane::CheckIfDeviceExists()
{
    TSelectedDevice device;
    QMutexLocker lock(m_selectionMutex);
    return m_session->getSelectedDevice(device) == Status::Success;
}

bool Halvane::CheckIfConfigurationExists()
{
    TConfiguration configuration;
    QMutexLocker lock(m_selectionMutex);
    return m_session->getConfiguration(configuration) == Status::Success;
}

int Halvane::GetSelectedDevice(TSelectedDevice *out, QByteArray *featureList)
{
    if (!out)
        return Status::NoSelectedDevice;
    QMutexLocker lock(m_selectionMutex);
    int result = m_session->getSelectedDevice(*out);
    // A probe with a record but no feature list gives a failure here although *out is already
    // filled. A caller that needs the record alone passes null for the list, as
    // UpdatePairedStatus() does.
    if (result == Status::Success && featureList)
        result = m_session->getHardwareFeatureList(*featureList);
    return result;
}

int Halvane::SelectScannedDevice(TSelectedDevice *device, QByteArray featureList)
{
    if (!device)
        return Status::NoSelectedDevice;
    return SelectDevice(*device, featureList);
}

// Gives the configuration the session holds, without talking to the probe and without waiting for
// a running procedure. GetDeviceConfiguration() is the call that reads it from the device.
int Halvane::GetCachedDeviceConfiguration(TConfiguration *out)
{
    if (!out)
        return Status::ReadConfigurationFailed;
    QMutexLocker lock(m_selectionMutex);
    return m_session->getConfiguration(*out);
}

int Halvane::DeselectDevice()
{
    int result;
    {
        // Device mutex first: a procedure that reads or writes the cached configuration ends
        // before the record and the cache go.
        QMutexLocker device(m_deviceMutex);
        {
            QMutexLocker selection(m_selectionMutex);
            result = m_session->clearSelectedDevice();
        }
        UpdateCommunication(nullptr);
    }
    // Both signals wait until the two mutexes are free. The configuration is reported gone as
    // well, because the cache goes with the record.
    emit SignalSelectedDeviceExists(false);
    emit SignalConfigurationOfDeviceExists(false);
    return result;
}

// ---- probe bootloader -----------------------------------------------------------------------

int Halvane::BootloaderEnter()
{
    // In the bootloader calls the failure code and the exception code are the same, so what went
    // wrong inside is not told. A silent probe, a lost link or a bad reply still replaces that
    // code.
    return deviceOperation(Status::BootloaderActivateFailed, Status::BootloaderActivateFailed,
                           [&] { return m_bootloader->activate(); });
}

int Halvane::BootloaderErase(uint32_t startAddress, uint32_t sectorCount)
{
    return deviceOperation(Status::BootloaderEraseFailed, Status::BootloaderEraseFailed,
                           [&] { return m_bootloader->erase(startAddress, sectorCount); });
}

int Halvane::BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    return deviceOperation(Status::BootloaderWriteFailed, Status::BootloaderWriteFailed,
                           [&] { return m_bootloader->write(address, size, data); });
}

int Halvane::BootloaderVerify(uint32_t crc, uint32_t size)
{
    return deviceOperation(Status::BootloaderVerifyFailed, Status::BootloaderVerifyFailed,
                           [&] { return m_bootloader->verify(crc, size); });
}

int Halvane::BootloaderGetInfo(QByteArray *info)
{
    if (!info)
        return Status::BootloaderInfoFailed;
    return deviceOperation(Status::BootloaderInfoFailed, Status::BootloaderInfoFailed,
                           [&] { return m_bootloader->getInfo(*info); });
}

int Halvane::BootloaderExit()
{
    return deviceOperation(Status::BootloaderResetFailed, Status::BootloaderResetFailed,
                           [&] { return m_bootloader->reset(); });
}

// ---- power module ---------------------------------------------------------------------------

int Halvane::PowerSwitch(uint8_t output, uint8_t on)
{
    // The power calls use the shared PowerCommands object, which talks through the transport that
    // UpdateCommunication() gave it last. They work without a target object, since
    // deviceOperation() needs none.
    return deviceOperation(Status::PowerSwitchFailed, Status::PowerSwitchFailed,
                           [&] { return m_power->switchPower(output, on); });
}

int Halvane::PowerSetThreshold(uint8_t output, float value)
{
    return deviceOperation(Status::PowerThresholdFailed, Status::PowerThresholdFailed,
                           [&] { return m_power->setThreshold(output, value); });
}

int Halvane::PowerSetVoltage(uint8_t output, float volts)
{
    return deviceOperation(Status::PowerVoltageFailed, Status::PowerVoltageFailed,
                           [&] { return m_power->setVoltage(output, volts); });
}

int Halvane::PowerSetBatteryOptions(uint16_t options)
{
    return deviceOperation(Status::PowerBatteryOptionFailed, Status::PowerBatteryOptionFailed,
                           [&] { return m_power->setBatteryOption(options); });
}

int Halvane::PowerGetReadings(uint8_t *buffer, uint32_t length)
{
    // The length is checked while it still has 32 bits. Cut to 16 bits first, a length of 65537
    // would pass as 1.
    if (!buffer || length > uint32_t(PowerCommands::kMaxReadings))
        return Status::PowerReadingsFailed;
    return deviceOperation(Status::PowerReadingsFailed, Status::PowerReadingsFailed,
                           [&] { return m_power->getReadings(buffer, uint16_t(length)); });
}

int Halvane::PowerGetInfo(TPowerInfo *out)
{
    if (!out)
        return Status::PowerInfoFailed;
    return deviceOperation(Status::PowerInfoFailed, Status::PowerInfoFailed,
                           [&] { return m_power->getInfo(out->bytes); });
}

int Halvane::PowerSaveConfiguration()
{
    return deviceOperation(Status::PowerConfigurationFailed, Status::PowerConfigurationFailed,
                           [&] { return m_power->setConfiguration(); });
}

int Halvane::PowerGetVccReadings(TVccReading *out)
{
    if (!out)
        return Status::PowerVccReadingsFailed;
    // Read into a buffer of its own, so *out stays unchanged when the call fails.
    uint8_t reading[PowerCommands::kVccReadingLength];
    const int result
            = deviceOperation(Status::PowerVccReadingsFailed, Status::PowerVccReadingsFailed,
                              [&] { return m_power->getVccReadings(reading); });
    if (result == Status::Success)
        std::memcpy(out, reading, sizeof *out);
    return result;
}

int Halvane::PowerGetEvents(uint8_t *out)
{
    if (!out)
        return Status::PowerEventsFailed;
    return deviceOperation(Status::PowerEventsFailed, Status::PowerEventsFailed,
                           [&] { return m_power->getEvents(out); });
}

int Halvane::PowerTransfer(const uint8_t *request, uint32_t requestLength, uint8_t *reply,
                           uint32_t replyLength)
{
    // Both lengths are checked as unsigned values before they are narrowed to int; a huge length
    // could otherwise turn negative and pass an upper limit.
    if (requestLength > uint32_t(PowerCommands::kMaxInnerRequest)
        || replyLength > uint32_t(PowerCommands::kMaxInnerReply))
        return Status::PowerTransferFailed;
    return deviceOperation(Status::PowerTransferFailed, Status::PowerTransferFailed, [&] {
        return m_power->transfer(request, int(requestLength), reply, int(replyLength));
    });
}

int Halvane::PowerBootloaderActivate()
{
    // The calls to the power module's bootloader share one failure code, so the status does not
    // tell which step failed; the caller has to know which one it made.
    return deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                           [&] { return m_power->bootloaderActivate(); });
}

int Halvane::PowerBootloaderReset()
{
    return deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                           [&] { return m_power->bootloaderReset(); });
}

int Halvane::PowerBootloaderErase(uint32_t sectorCount)
{
    return deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                           [&] { return m_power->bootloaderErase(sectorCount); });
}

int Halvane::PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    return deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                           [&] { return m_power->bootloaderWrite(address, size, data); });
}

int Halvane::PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result)
{
    // The status says whether the exchange worked, the verdict is what the module answered.
    // *result is written on Success alone, and a caller that does not want the verdict may pass
    // null.
    uint8_t verdict = 0;
    const int status
            = deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                              [&] { return m_power->bootloaderVerify(crc, size, verdict); });
    if (status == Status::Success && result)
        *result = verdict;
    return status;
}

int Halvane::PowerBootloaderGetInfo()
{
    return deviceOperation(Status::PowerBootloaderFailed, Status::PowerBootloaderFailed,
                           [&] { return m_power->bootloaderGetInfo(); });
}

// ---- information ----------------------------------------------------------------------------

QString Halvane::GetStatusMsg(int code)
{
    // The text built by silenceOr() names the probe and the time waited, so it is preferred to the
    // fixed one. It describes the last silence noted; before the first one the table's text is
    // used.
    if (code == Status::ProbeNotAnswering) {
        QMutexLocker lock(&m_silenceTextMutex);
        if (!m_silenceText.isEmpty())
            return m_silenceText;
    }
    return m_statusMap.value(code, QStringLiteral("Unknown error"));
}

TargetArchitecture Halvane::GetArchitecture()
{
    // Answers from the MCU loaded last, whether or not CreateTarget() got a target object for it.
    return McuInfo::getArchitecture();
}

QJsonValue Halvane::GetMcuInfoValue(QString key)
{
    return McuInfo::getValue(key);
}

QString Halvane::GetMcuInfoValueString(QString key)
{
    return McuInfo::getValueString(key);
}

void Halvane::SlotUpdateProgress(int percent)
{
    // The exchange stores the new value and gives back the one before in one step, so repeats are
    // dropped: 10, 10, 11 is passed on as 10 and 11. targetOperation() sets the value to -1 for
    // each new operation.
    if (m_lastProgress.exchange(percent) == percent)
        return;
    emit SignalUpdateProgress(percent);
    // Loaded once into a local, so the pointer tested is the one called, even if
    // SetUpdateCallback() sets null in between.
    if (void (*callback)(int) = m_progressCallback.load())
        callback(percent);
}
