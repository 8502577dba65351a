/*
 * Serves enter, exit and update requests for probes one after another and tracks which probes are
 * held in bootloader mode. A public request is posted to the driver's thread, where queueRequest
 * drops duplicates, serveNext picks the next one and startRequest hands it to the runner. The
 * runner's completion arrives in procedureCompleted, which updates the held list and serves the
 * next request. An update works only on a probe that an earlier enter request has put in the list,
 * because its device id and sector size come from there. Separately, a change of the selected
 * device compares its firmware version with the carried image and posts or withdraws a
 * notification.
 */
#include "bootloaderdriver.h"

#include "halvaneinterface.h"
#include "link/records/tconfiguration.h"
#include "utilsbootloader.h"
#include "runners/utilshalvanethread.h"
#include "utilsnotifications.h"

#include <QMutexLocker>
#include <QThread>
#include <QVersionNumber>

#include <cstring>

// The carried images are the plug-in's own resources; in a static build they need this.
static void initImageResources()
{
    // Q_INIT_RESOURCE may not be used inside a namespace, so this function stands outside the
    // anonymous one.
    Q_INIT_RESOURCE(bootloaderimages);
}

namespace {
const QString kLargeMicrocontroller = QStringLiteral("MK66FX1M0XXX18");
const QString kSmallMicrocontroller = QStringLiteral("MK20DN128XXX5");
constexpr unsigned short kCarriedImageSectorSize = 4096;

// A text that is a version number and nothing else.
bool parseVersion(const QString &text, QVersionNumber &version)
{
    // fromString reports where parsing stopped: "1.2.3" stops at 5, its full length, and passes;
    // "1.2.3-rc" also stops at 5, but of 8, and fails. An empty text gives a null version and
    // fails too.
    qsizetype suffix = 0;
    version = QVersionNumber::fromString(text, &suffix);
    return !version.isNull() && suffix == text.size();
}
} // namespace

const QString BootloaderDriver::kNoVersionText = QStringLiteral("NO AVAILABLE VERSION FOUND");
// Built from the constants above during static initialisation, which follows the order of
// definition within a file; these lines must stay below them.
const QString BootloaderDriver::kLargeImageName = kLargeMicrocontroller + "_firmware_enc";
const QString BootloaderDriver::kSmallImageName = kSmallMicrocontroller + "_firmware_enc";
const QString BootloaderDriver::kInformationMissingText
        = QStringLiteral("Bootloader information not available.");
const QString BootloaderDriver::kNoImageText = QStringLiteral("No firmware image for this device.");

BootloaderDriver::BootloaderDriver(HalvaneInterface *engine_, QThread *driverThread)
    : QObject(nullptr)
    , engine(engine_)
    , imageLocation(QStringLiteral("://bin/"))
{
    initImageResources();
    // Queued signals between threads copy their arguments through the meta-type system, which
    // needs these types registered by name.
    qRegisterMetaType<LOGGER_MESSAGE_TYPE>("LOGGER_MESSAGE_TYPE");
    qRegisterMetaType<ScanListItem>("ScanListItem");
    halvaneThread = new UtilsHalvaneThread(engine, driverThread);
    halvaneThread->setObjectName(QStringLiteral("Bootloader Procedure"));
    moveToThread(driverThread);
    // The runner's signals come from the procedure's thread and are handled on the driver's.
    connect(halvaneThread, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &BootloaderDriver::procedureCompleted);
    connect(halvaneThread, &UtilsHalvaneThread::SignalOperationLogMessage, this,
            [this](const QString &text, LOGGER_MESSAGE_TYPE type) {
                // The runner also serves enter and exit requests; their log lines and progress are
                // dropped here, so the page sees those of an update only.
                if (isRunning(Request::Update))
                    emit signalUpdateLog(text, type);
            });
    connect(halvaneThread, &UtilsHalvaneThread::SignalOperationProgress, this,
            [this](int percent) {
                if (isRunning(Request::Update))
                    emit signalUpdateProgressbar(percent);
            });
    // The interface type itself offers no signals to connect to, hence the cast and the connection
    // by signature text. An engine that is not a QObject simply gives no notifications, and a
    // changed signature shows up only at run time.
    if (auto *source = dynamic_cast<QObject *>(engine)) {
        connect(source, SIGNAL(SignalConfigurationOfDeviceExists(bool)), this,
                SLOT(slotConfigurationOfDeviceChanged(bool)));
    }
}

BootloaderDriver::~BootloaderDriver()
{
    // The runner's destructor awaits a procedure that is still running.
    delete halvaneThread;
}

void BootloaderDriver::setImageLocation(const QString &prefix)
{
    // The prefix is joined to the image name as it is, so it must end with its separator, as
    // "://bin/" does.
    QMutexLocker lock(&mutex);
    imageLocation = prefix;
}

bool BootloaderDriver::isIdle() const
{
    QMutexLocker lock(&mutex);
    // posted covers the gap between a request call and its arrival in the queue; without it the
    // driver would look idle during that time.
    return !running && requestQueue.isEmpty() && posted == 0;
}

bool BootloaderDriver::isRunning(Request::Kind kind) const
{
    QMutexLocker lock(&mutex);
    // current keeps the last request after it has ended, so its kind counts only while running is
    // set. The mutex is not recursive: do not call this with it held.
    return running && current.kind == kind;
}

QList<BootloaderListItem> BootloaderDriver::getBootloaderDevices() const
{
    QMutexLocker lock(&mutex);
    return bootloaderDevices;
}

QString BootloaderDriver::getAvailableFirmwareVersion() const
{
    QString path;
    {
        // Only the path is copied under the lock, so reading the image does not hold up other
        // threads.
        QMutexLocker lock(&mutex);
        path = imageLocation + kLargeImageName;
    }
    UtilsBootloader image(path, UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION,
                          BootloaderListItem::kLargeSectorDeviceId, kCarriedImageSectorSize);
    // The fallback text does not parse as a version number, so a missing image makes
    // isFirmwareOlder return false and no notification is posted.
    return image.openFile() ? image.getFirmwareVersion() : kNoVersionText;
}

QString BootloaderDriver::getFirmwareImagePath(const BootloaderListItem &device) const
{
    // Firmware built for another microcontroller can leave the probe unusable: nothing is guessed.
    const QString name = device.getMicrocontrollerText();
    QMutexLocker lock(&mutex);
    if (name.contains(kLargeMicrocontroller))
        return imageLocation + kLargeImageName;
    if (name.contains(kSmallMicrocontroller))
        return imageLocation + kSmallImageName;
    return QString();
}

bool BootloaderDriver::isFirmwareOlder(const QString &probeVersion, const QString &imageVersion)
{
    QVersionNumber probe;
    QVersionNumber image;
    if (!parseVersion(probeVersion, probe) || !parseVersion(imageVersion, image))
        return false;
    // Compares number by number, not as text: 1.9 is older than 1.10. Equal versions give false.
    return QVersionNumber::compare(probe, image) < 0;
}

void BootloaderDriver::requestEnterBootloader(ScanListItem item)
{
    post(Request::Enter, item);
}

void BootloaderDriver::requestExitBootloader(ScanListItem item)
{
    post(Request::Exit, item);
}

void BootloaderDriver::slotStartBootloadingProcess(ScanListItem device)
{
    post(Request::Update, device);
}

void BootloaderDriver::slotClearDeviceLists()
{
    // Posted like the requests, so that requests made before it are cleared and later ones kept.
    {
        // Counted before the call is posted, since the driver's thread could otherwise decrement
        // first.
        QMutexLocker lock(&mutex);
        ++posted;
    }
    QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    QMutexLocker lock(&mutex);
                    --posted;
                    // Only waiting requests are dropped. One that is running keeps running and
                    // current, and still ends in procedureCompleted.
                    requestQueue.clear();
                    bootloaderDevices.clear();
                }
                reportIfIdle();
            },
            Qt::QueuedConnection);
}

void BootloaderDriver::post(Request::Kind kind, const ScanListItem &item)
{
    Request request;
    request.kind = kind;
    request.item = item;
    {
        QMutexLocker lock(&mutex);
        ++posted;
    }
    // Queued even when the caller is already on the driver's thread, so requests keep the order of
    // their calls. The request is captured by value because it outlives this function.
    QMetaObject::invokeMethod(
            this, [this, request] { queueRequest(request); }, Qt::QueuedConnection);
}

bool BootloaderDriver::isHeld(const ScanListItem &item) const
{
    // The caller must hold the mutex; locking it here again would deadlock.
    for (const BootloaderListItem &held : bootloaderDevices) {
        if (held == item)
            return true;
    }
    return false;
}

void BootloaderDriver::queueRequest(const Request &request)
{
    {
        QMutexLocker lock(&mutex);
        // The count drops under the same lock that appends the request, so isIdle() cannot see a
        // moment in which the request is in neither place.
        --posted;
        const auto sameRequest = [&request](const Request &other) {
            return other.kind == request.kind && other.item == request.item;
        };
        // A duplicate has the same kind and the same probe: a second exit for a probe is dropped
        // while the first waits or runs, but an exit is kept while an enter for that probe waits.
        const bool duplicate =
                std::any_of(requestQueue.cbegin(), requestQueue.cend(), sameRequest)
                || (running && sameRequest(current));
        // A probe held already, or being entered now, is not entered twice.
        if (!duplicate && (request.kind != Request::Enter || !isHeld(request.item)))
            requestQueue.append(request);
    }
    // Both calls take the mutex themselves, so the block above must have released it. Idle is also
    // reported after a dropped request, so signalIdle can come repeatedly.
    serveNext();
    reportIfIdle();
}

void BootloaderDriver::reportIfIdle()
{
    if (isIdle())
        emit signalIdle();
}

void BootloaderDriver::serveNext()
{
    // Loops over requests that end without a procedure. With an exit for a probe not held and then
    // an enter waiting, the exit returns false, running is cleared and the enter starts in the
    // next round. Once a procedure has started, running stays set until procedureCompleted.
    for (;;) {
        Request request;
        {
            QMutexLocker lock(&mutex);
            if (running || requestQueue.isEmpty())
                return;
            request = requestQueue.takeFirst();
            // Set before the start, because the handlers of the runner's signals consult running
            // and current.
            current = request;
            running = true;
        }
        if (startRequest(request))
            return;
        QMutexLocker lock(&mutex);
        running = false;
    }
}

bool BootloaderDriver::startRequest(const Request &request)
{
    const TSelectedDevice device = request.item.toSelectedDevice(COMMUNICATION_USB_HID);
    switch (request.kind) {
    case Request::Enter: {
        {
            QMutexLocker lock(&mutex);
            // Emptied so that bytes from the previous probe cannot end up in this one's entry.
            currentInformation.clear();
        }
        return halvaneThread->BootloaderEnter(device, &currentInformation) == 0;
    }
    case Request::Exit: {
        {
            QMutexLocker lock(&mutex);
            // A probe that was never held is not sent the exit command.
            if (!isHeld(request.item))
                return false;
        }
        return halvaneThread->BootloaderExit(device) == 0;
    }
    case Request::Update: {
        BootloaderListItem held;
        bool found = false;
        {
            QMutexLocker lock(&mutex);
            // Searches from the newest entry and copies it, so the checks and the start below work
            // without the lock.
            for (auto it = bootloaderDevices.crbegin(); it != bootloaderDevices.crend(); ++it) {
                if (*it == request.item) {
                    held = *it;
                    found = true;
                    break;
                }
            }
        }
        const uint32_t id = held.getDeviceId();
        const uint16_t sectorSize = held.getEraseSectorSize();
        // If nothing was found, held is a default item and its values mean nothing, hence the test
        // of found. A sector size of 0 is accepted for kLargeSectorDeviceId alone; an id of 0 is
        // always refused.
        if (!found || held.getInformation().size() < BootloaderListItem::kInformationLength
            || id == 0 || (sectorSize == 0 && id != BootloaderListItem::kLargeSectorDeviceId)) {
            updateRefused(kInformationMissingText);
            return false;
        }
        const QString path = getFirmwareImagePath(held);
        if (path.isEmpty()) {
            updateRefused(kNoImageText);
            return false;
        }
        if (halvaneThread->BootloaderProcess(device, path, id, sectorSize) != 0) {
            updateRefused(QStringLiteral("Operation failed."));
            return false;
        }
        return true;
    }
    }
    return false;
}

void BootloaderDriver::updateRefused(const QString &text)
{
    // An update that never started ends with the same signal as one that ran, so listeners need
    // only one way to learn of the end. The probe stays in the held list.
    emit signalUpdateLog(text, LOGGER_ERROR);
    emit signalProcedureCompleted(1, QStringLiteral("Operation failed."));
}

void BootloaderDriver::procedureCompleted(int status, const QString &text)
{
    bool updated = false;
    {
        QMutexLocker lock(&mutex);
        // A completion with no request running has nothing to apply to, and current would be
        // stale.
        if (!running)
            return;
        running = false;
        switch (current.kind) {
        case Request::Enter:
            if (status == 0 && !isHeld(current.item))
                bootloaderDevices.append(BootloaderListItem(current.item, currentInformation));
            break;
        case Request::Exit:
            // A failed exit leaves the probe in the list, so it can be requested again.
            if (status == 0) {
                for (int i = 0; i < bootloaderDevices.size(); ++i) {
                    if (bootloaderDevices.at(i) == current.item) {
                        bootloaderDevices.removeAt(i);
                        break;
                    }
                }
            }
            break;
        case Request::Update:
            // The entry is removed whatever the status; a further update of this probe needs a new
            // enter request first.
            updated = true;
            // The updated probe restarts by itself; it is not sent the exit command.
            for (int i = 0; i < bootloaderDevices.size(); ++i) {
                if (bootloaderDevices.at(i) == current.item) {
                    bootloaderDevices.removeAt(i);
                    break;
                }
            }
            // One further probe goes back to normal mode next.
            if (!bootloaderDevices.isEmpty()) {
                Request exit;
                exit.kind = Request::Exit;
                exit.item = bootloaderDevices.first().getItem();
                // Goes ahead of the waiting requests and past the duplicate test. If an exit for
                // the same probe already waits, that later one ends at once in startRequest after
                // this one has succeeded.
                requestQueue.prepend(exit);
            }
            break;
        }
    }
    // Emitted after the lock is released, as a directly connected slot may call
    // getBootloaderDevices(), which locks. Enter and exit results are not signalled.
    if (updated)
        emit signalProcedureCompleted(status, text);
    serveNext();
    reportIfIdle();
}

void BootloaderDriver::postNotification(bool add)
{
    // The lambda captures just the centre and the flag, so it does not depend on the driver still
    // existing when it runs.
    UtilsNotifications *centre = &UtilsNotifications::getInstance();
    // The notification centre is a GUI-thread object.
    QMetaObject::invokeMethod(
            centre,
            [centre, add] {
                if (add)
                    centre->addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
                else
                    centre->removeNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
            },
            Qt::QueuedConnection);
}

void BootloaderDriver::slotConfigurationOfDeviceChanged(bool exist)
{
    // Withdrawn first on every change, so a notice about the previous device does not remain.
    // Queued calls keep their order, so an add posted below takes effect after this removal.
    postNotification(false);
    if (!exist)
        return;
    TConfiguration configuration;
    if (engine->GetCachedDeviceConfiguration(&configuration) != 0) {
        std::memset(&configuration, 0, sizeof configuration);
        return;
    }
    // Bounded by the field's size, since a version that fills the array has no terminating NUL.
    // fromLatin1 copies the text, so the record can be wiped next.
    const QString probeVersion = QString::fromLatin1(
            configuration.firmwareVersion,
            int(qstrnlen(configuration.firmwareVersion, sizeof configuration.firmwareVersion)));
    // The record carries the probe's link and Wi-Fi passwords: this copy is not kept.
    std::memset(&configuration, 0, sizeof configuration);
    if (isFirmwareOlder(probeVersion, getAvailableFirmwareVersion()))
        postNotification(true);
}
