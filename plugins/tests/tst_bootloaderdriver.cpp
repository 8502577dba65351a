// The bootloader driver against the fake engine: the information block's readers, the image
// choice and the firmware notice, the one queue of enter, exit and update requests served on the
// driver's thread, and the update procedure as the engine sees it.

#include "bootloaderdriver.h"
#include "bootloadertestsupport.h"
#include "link/records/tconfiguration.h"
#include "testwaits.h"
#include "utilsbootloader.h"
#include "utilsnotifications.h"

#include <QSignalSpy>
#include <QThread>

#include <memory>

using namespace BootloaderTestSupport;

namespace {
// Name of the thread the engine calls are expected on. It differs from the name init() gives the
// driver's own thread, so a check against it also shows that the driver does not run engine
// operations on its queue thread.
const QString kProcedureThread = QStringLiteral("Bootloader Procedure");
const QString kLargeImage = QStringLiteral("://bin/MK66FX1M0XXX18_firmware_enc");
const QString kSmallImage = QStringLiteral("://bin/MK20DN128XXX5_firmware_enc");
} // namespace

// Fixture for the driver's tests. QtTest runs init() and cleanup() around each test function and
// data row, so the engine, thread and driver are fresh for each one. A test scripts the fake
// engine, makes requests from the GUI thread, waits for idle and then reads the engine's call log
// and the driver's list of held probes.
class TestBootloaderDriver : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<QThread> thread;
    // Works on raw pointers to the engine and the thread above, so it has to be destroyed before
    // both.
    std::unique_ptr<BootloaderDriver> driver;
    // Information each probe's bootloader gives, by probe name; none gives a short reply.
    QMap<QString, QByteArray> blocks;

    // The name of the probe the runner connected to last.
    QString connectedName() const
    {
        // Argument 0 of the connect call is the probe's name. Before the first connect the result
        // is an empty string, for which `blocks` normally has no entry.
        const QList<FakeEngine::Call> connects = engine->callsNamed("ConnectSelectedDevice");
        return connects.isEmpty() ? QString() : connects.last().arguments.value(0).toString();
    }
    QStringList namesOf(const QList<BootloaderListItem> &devices) const
    {
        QStringList names;
        for (const BootloaderListItem &device : devices)
            names << device.getItem().getDeviceName();
        return names;
    }
    // The probes the named engine operation was run for, in order.
    QStringList probesOf(const QString &operation) const
    {
        // Enter, exit and erase calls are matched to a probe by replaying the log: each connect
        // sets the current name and a matching operation records it. Connect PA, BootloaderEnter,
        // connect PB, BootloaderEnter gives PA, PB. Repeats are kept, so a request handled twice
        // shows up as a duplicate.
        QStringList names;
        QString connected;
        for (const FakeEngine::Call &call : engine->calls()) {
            if (call.name == QLatin1String("ConnectSelectedDevice"))
                connected = call.arguments.value(0).toString();
            else if (call.name == operation)
                names << connected;
        }
        return names;
    }
    // Waits while running the test thread's event loop, so signals queued to it are still
    // delivered. Gives false when the driver is still busy after the time limit.
    bool idle() const
    {
        return QTest::qWaitFor([this] { return driver->isIdle(); }, TestWaits::kAnswerMs);
    }
    // Brings the named probes into bootloader mode as a test's starting point. The names must
    // differ, as a held probe is not entered again and the count would fall short. Clearing the
    // log at the end leaves a test with just the calls its own requests cause. A failed check here
    // returns from this helper alone; the calling test goes on.
    void hold(const QList<QByteArray> &names)
    {
        for (const QByteArray &name : names)
            driver->requestEnterBootloader(probe(name));
        QVERIFY(idle());
        QCOMPARE(namesOf(driver->getBootloaderDevices()).size(), names.size());
        engine->clearCalls();
    }

private slots:
    void init()
    {
        engine = std::make_unique<FakeEngine>();
        blocks.clear();
        // Runs during the information read, after the connect has been logged, so connectedName()
        // gives the probe being asked. It reads `blocks` without a lock, which is why tests fill
        // the map before making requests.
        engine->setFiller("BootloaderGetInfo", [this](void *out) {
            static_cast<QByteArray *>(out)->append(blocks.value(connectedName()));
        });
        thread = std::make_unique<QThread>();
        thread->setObjectName("Bootloader Driver Thread");
        driver = std::make_unique<BootloaderDriver>(engine.get(), thread.get());
        thread->start();
        // Drops whatever was logged while the driver was set up, so counts and orders start from
        // nothing.
        engine->clearCalls();
        // A procedure started off the driver's thread or on a busy runner is refused with this.
        QTest::failOnWarning(QRegularExpression("started only from the home thread"));
    }
    void cleanup()
    {
        // The thread's event loop must have ended before the driver is deleted from this thread;
        // otherwise the driver could still be handling an event there. The engine goes last
        // because the driver points to it.
        thread->quit();
        thread->wait();
        driver.reset();
        thread.reset();
        engine.reset();
        // The notification centre is one object for the whole process, so a notice left by one
        // test would still be there in the next.
        UtilsNotifications::getInstance().clearAllNotifications();
    }

    void readsFieldsWithinTheBlock_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("sectorSize");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("hardware");

        QTest::newRow("whole block") << block({}) << 0x1002u << 2048 << "BT-0001" << "1.6.7"
                                     << "2.1";
        // Sixteen characters fill the serial's field with no terminator, so the reader has to stop
        // at the field's end instead of running on into the next one.
        Information full;
        full.serial = QByteArray(16, 'S');
        full.firmware = "1.7.5";
        QTest::newRow("serial filling its field")
                << block(full) << 0x1002u << 2048 << QString(16, 'S') << "1.7.5" << "2.1";
        // Bytes outside ASCII replace the whole text with "Not detected", not just the bad
        // characters, and do so per field: the firmware version between the two still reads
        // normally.
        Information odd;
        odd.serial = "BT\xC3\xA9";
        odd.hardware = "\x80";
        QTest::newRow("bytes outside ASCII") << block(odd) << 0x1002u << 2048 << "Not detected"
                                             << "1.6.7" << "Not detected";
        // Cutting at 45 bytes leaves four characters of "BT-0001", so the serial's field starts at
        // offset 41. The id lies before the cut and still reads; the sector size and both versions
        // lie beyond it and come out as 0 and empty, not as "Not detected".
        QTest::newRow("cut within the serial")
                << block({}).left(45) << 0x1002u << 0 << "BT-0" << "" << "";
        QTest::newRow("empty") << QByteArray() << 0u << 0 << "" << "" << "";
    }
    void readsFieldsWithinTheBlock()
    {
        QFETCH(QByteArray, bytes);
        const BootloaderListItem device(probe("P1"), bytes);
        QTEST(device.getDeviceId(), "id");
        // QTEST looks the column up by the type of the actual value, so the cast has to match the
        // int column.
        QTEST(int(device.getEraseSectorSize()), "sectorSize");
        QTEST(device.getSerialNumberText(), "serial");
        QTEST(device.getFirmwareVersionText(), "firmware");
        QTEST(device.getHardwareVersionText(), "hardware");
    }

    void choosesTheImageOfTheProbesMicrocontroller_data()
    {
        QTest::addColumn<QByteArray>("microcontroller");
        QTest::addColumn<QString>("path");
        QTest::newRow("large") << QByteArray("MK66FX1M0XXX18") << kLargeImage;
        QTest::newRow("small") << QByteArray("MK20DN128XXX5") << kSmallImage;
        // The microcontroller's name is searched for within the text, so a prefix or suffix around
        // it does no harm. The match is case-sensitive, and no match gives an empty path.
        QTest::newRow("within other text") << QByteArray("rev2 MK20DN128XXX5 B") << kSmallImage;
        QTest::newRow("letter case counts") << QByteArray("mk66fx1m0xxx18") << QString();
        QTest::newRow("neither") << QByteArray("SIMCORE-M4") << QString();
    }
    void choosesTheImageOfTheProbesMicrocontroller()
    {
        QFETCH(QByteArray, microcontroller);
        Information info;
        info.microcontroller = microcontroller;
        QTEST(driver->getFirmwareImagePath(BootloaderListItem(probe("P1"), block(info))), "path");
    }

    void carriesImagesOfOneVersion()
    {
        // The driver reports one version for both images, so the two files must carry the same
        // one. Replacing one image alone makes the loop below fail.
        QCOMPARE(driver->getAvailableFirmwareVersion(), QStringLiteral("1.7.5"));
        for (const QString &path : {kLargeImage, kSmallImage}) {
            UtilsBootloader image(path, UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0x1002, 0);
            QVERIFY(image.openFile());
            QCOMPARE(image.getFirmwareVersion(), QStringLiteral("1.7.5"));
        }
        // With no image to read, the driver answers with a fixed text instead of a version.
        // comparesVersionsAsNumbers feeds that same text in as the image's version.
        driver->setImageLocation(QDir::tempPath() + "/no-such-folder/");
        QCOMPARE(driver->getAvailableFirmwareVersion(), QStringLiteral("NO AVAILABLE VERSION FOUND"));
    }

    void comparesVersionsAsNumbers_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("older");
        // Compared part by part as numbers, 10 is above 9; compared as text, "1.10.0" would sort
        // before "1.9.0" and count as older.
        QTest::newRow("1.10.0 against 1.9.0") << "1.10.0" << "1.9.0" << false;
        QTest::newRow("1.9.0 against 1.10.0") << "1.9.0" << "1.10.0" << true;
        QTest::newRow("shorter is older") << "1.7" << "1.7.5" << true;
        QTest::newRow("equal") << "1.7.5" << "1.7.5" << false;
        // When either side is not a version the answer is false, so an unreadable version does not
        // lead to an update notice.
        QTest::newRow("image not a version") << "1.6.7" << "NO AVAILABLE VERSION FOUND" << false;
        QTest::newRow("empty probe text") << "" << "1.7.5" << false;
    }
    void comparesVersionsAsNumbers()
    {
        QFETCH(QString, probe);
        QFETCH(QString, image);
        QTEST(BootloaderDriver::isFirmwareOlder(probe, image), "older");
    }

    void noticesOlderProbeFirmware_data()
    {
        QTest::addColumn<QByteArray>("probeVersion");
        QTest::addColumn<int>("cachedStatus");
        QTest::addColumn<bool>("notice");
        // The carried image is 1.7.5.
        QTest::newRow("older") << QByteArray("1.6.7") << 0 << true;
        QTest::newRow("same") << QByteArray("1.7.5") << 0 << false;
        // As text "1.10.0" sorts before "1.7.5", so this row would raise a notice if the versions
        // were compared as strings.
        QTest::newRow("newer by number, older by text") << QByteArray("1.10.0") << 0 << false;
        QTest::newRow("not a version") << QByteArray("beta") << 0 << false;
        // The leading 1.6.7 is older than the image, yet the tail makes the whole text no version,
        // so there is no notice.
        QTest::newRow("version with a tail") << QByteArray("1.6.7-rc") << 0 << false;
        // Sixteen digits fill the record's field without a terminator; the version has to be read
        // within the field's length.
        QTest::newRow("field without terminator") << QByteArray(16, '1') << 0 << false;
        // The record holds an old version, but the failed status of the cached read means it must
        // not be used.
        QTest::newRow("nothing cached") << QByteArray("1.6.7") << 35 << false;
    }
    void noticesOlderProbeFirmware()
    {
        QFETCH(QByteArray, probeVersion);
        QFETCH(int, cachedStatus);
        QFETCH(bool, notice);
        engine->setStatus("GetCachedDeviceConfiguration", cachedStatus);
        engine->setFiller("GetCachedDeviceConfiguration", [probeVersion](void *out) {
            auto *config = static_cast<TConfiguration *>(out);
            std::memset(config->firmwareVersion, 0, sizeof config->firmwareVersion);
            std::memcpy(config->firmwareVersion, probeVersion.constData(),
                        size_t(qMin<qsizetype>(probeVersion.size(), 16)));
        });
        UtilsNotifications &centre = UtilsNotifications::getInstance();
        // A notice is put in place first so that its removal can be seen in the rows that expect
        // none. The spy is created afterwards and does not count this addition.
        centre.addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
        QSignalSpy updated(&centre, &UtilsNotifications::signalNotificationsUpdated);
        emit engine->SignalConfigurationOfDeviceExists(true);
        // The notice is first removed, then added again when the probe's firmware is older.
        QVERIFY(QTest::qWaitFor([&] { return updated.size() >= (notice ? 2 : 1); },
                                TestWaits::kAnswerMs));
        // Gives a wrongly added notice time to appear. Without the pause, a row expecting none
        // could pass right after the removal.
        QTest::qWait(100);
        QCOMPARE(centre.getNotificationTypes().contains(NOTIFICATION_NEW_FIRMWARE_VERSION), notice);

        // A deselection only removes it.
        emit engine->SignalConfigurationOfDeviceExists(false);
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return !centre.getNotificationTypes().contains(
                            NOTIFICATION_NEW_FIRMWARE_VERSION);
                },
                TestWaits::kAnswerMs));
    }

    void entersProbesOneAfterAnotherOnItsThread()
    {
        Information a;
        a.serial = "A-SERIAL";
        Information b;
        b.serial = "B-SERIAL";
        blocks = {{"PA", block(a)}, {"PB", block(b)}, {"PC", QByteArray()}};
        // Keeps the first enter running while the later requests arrive, so the repeats meet a
        // probe that is still queued or being entered.
        engine->setDelay("BootloaderEnter", 50);
        // PC's reply is short: the engine reports it as a failed information read.
        engine->setStatus("BootloaderGetInfo", 114, 3);
        for (const char *name : {"PA", "PB", "PA", "PC", "PB"})
            driver->requestEnterBootloader(probe(name));
        QVERIFY(idle());

        // Five requests give three enters: the second PA and the second PB are dropped. PC is
        // entered but not held, because its information read fails; that read is the third one, as
        // the dropped requests cause none.
        QCOMPARE(probesOf("BootloaderEnter"), QStringList({"PA", "PB", "PC"}));
        const QList<BootloaderListItem> held = driver->getBootloaderDevices();
        QCOMPARE(namesOf(held), QStringList({"PA", "PB"}));
        QCOMPARE(held.at(0).getInformation(), block(a));
        QCOMPARE(held.at(1).getSerialNumberText(), QStringLiteral("B-SERIAL"));
        // Requests made from the GUI thread; every procedure started by the driver's thread.
        QCOMPARE(engine->callsOn(kProcedureThread).size(), engine->calls().size());

        // Held probes are not entered again.
        engine->clearCalls();
        driver->requestEnterBootloader(probe("PA"));
        QVERIFY(idle());
        QVERIFY(engine->callsNamed("BootloaderEnter").isEmpty());
    }

    void aFailedEnterLeavesTheProbeOut()
    {
        blocks = {{"PA", block({})}, {"PB", block({})}};
        // The last argument picks the call that fails, here the first. PA's enter fails, PB's
        // succeeds, and the failure does not stop the queue.
        engine->setStatus("BootloaderEnter", 110, 1);
        driver->requestEnterBootloader(probe("PA"));
        driver->requestEnterBootloader(probe("PB"));
        QVERIFY(idle());
        QCOMPARE(namesOf(driver->getBootloaderDevices()), QStringList({"PB"}));
    }

    void exitsOnlyHeldProbes()
    {
        blocks = {{"PA", block({})}, {"PB", block({})}};
        hold({"PA", "PB"});
        // PX was not held, and PA has already left by the time its second request is served, so
        // four requests give two exits.
        for (const char *name : {"PA", "PX", "PB", "PA"})
            driver->requestExitBootloader(probe(name));
        QVERIFY(idle());
        QCOMPARE(probesOf("BootloaderExit"), QStringList({"PA", "PB"}));
        QVERIFY(driver->getBootloaderDevices().isEmpty());
    }

    void anExitDuringAnEnterChainIsHandledOnce()
    {
        blocks = {{"PA", block({})}, {"PB", block({})}};
        // The slow enters let both exit requests for PA arrive before the enters have ended. The
        // exit still has to be carried out once PA is held, and the second request must find
        // nothing left to do.
        engine->setDelay("BootloaderEnter", 100);
        driver->requestEnterBootloader(probe("PA"));
        driver->requestEnterBootloader(probe("PB"));
        driver->requestExitBootloader(probe("PA"));
        driver->requestExitBootloader(probe("PA"));
        QVERIFY(idle());
        QCOMPARE(probesOf("BootloaderEnter"), QStringList({"PA", "PB"}));
        QCOMPARE(probesOf("BootloaderExit"), QStringList({"PA"}));
        QCOMPARE(namesOf(driver->getBootloaderDevices()), QStringList({"PB"}));
    }

    void reportsIdleOnlyOnceEveryRequestHasEnded()
    {
        blocks = {{"PA", block({})}, {"PB", block({})}};
        hold({"PA", "PB"});
        engine->setDelay("BootloaderExit", 100);
        // Connected before the spy, so the exits are taken before the spy sees the signal.
        QStringList exitsAtIdle;
        // The direct connection runs the lambda on the emitting thread at the moment of the
        // signal. A queued one would look at the log later, when an idle reported too early, after
        // PA's exit alone, could already be hidden by PB's.
        connect(driver.get(), &BootloaderDriver::signalIdle, this,
                [&] { exitsAtIdle = probesOf("BootloaderExit"); }, Qt::DirectConnection);
        QSignalSpy idleSeen(driver.get(), &BootloaderDriver::signalIdle);
        driver->requestExitBootloader(probe("PA"));
        driver->requestExitBootloader(probe("PB"));
        QVERIFY(idleSeen.wait(TestWaits::kAnswerMs));
        QCOMPARE(exitsAtIdle, QStringList({"PA", "PB"}));
        QVERIFY(driver->getBootloaderDevices().isEmpty());
    }

    void aFailedExitKeepsTheProbe()
    {
        blocks = {{"PA", block({})}};
        hold({"PA"});
        engine->setStatus("BootloaderExit", 115);
        driver->requestExitBootloader(probe("PA"));
        QVERIFY(idle());
        // The probe is still in bootloader mode after a failed exit, so it has to stay listed for
        // another request to reach it.
        QCOMPARE(namesOf(driver->getBootloaderDevices()), QStringList({"PA"}));
    }

    void updatesTheChosenProbe_data()
    {
        QTest::addColumn<QByteArray>("microcontroller");
        QTest::addColumn<quint32>("deviceId");
        QTest::addColumn<int>("sectorSize");
        QTest::addColumn<QString>("image");
        QTest::addColumn<qlonglong>("sectors");
        // The carried images hold 12000 bytes.
        QTest::newRow("large, 4096-byte sectors whatever the block says")
                << QByteArray("MK66FX1M0XXX18") << 0x1002u << 0 << kLargeImage << 3ll;
        // 12000 / 2048 is 5.86, rounded up to 6 sectors. With the 4096-byte sectors of the row
        // above it is 2.93, rounded up to 3.
        QTest::newRow("small, sectors of the block")
                << QByteArray("MK20DN128XXX5") << 0x0413u << 2048 << kSmallImage << 6ll;
    }
    void updatesTheChosenProbe()
    {
        QFETCH(QByteArray, microcontroller);
        QFETCH(quint32, deviceId);
        QFETCH(int, sectorSize);
        QFETCH(QString, image);
        QFETCH(qlonglong, sectors);
        Information info;
        info.microcontroller = microcontroller;
        info.deviceId = deviceId;
        info.sectorSize = quint16(sectorSize);
        blocks = {{"PA", block(info)}, {"PB", block({})}};
        hold({"PA", "PB"});

        // The spies have to exist before the update starts, or its first signals would be missed.
        QSignalSpy log(driver.get(), &BootloaderDriver::signalUpdateLog);
        QSignalSpy progress(driver.get(), &BootloaderDriver::signalUpdateProgressbar);
        QSignalSpy completed(driver.get(), &BootloaderDriver::signalProcedureCompleted);
        // Called directly, so the slot runs on the test's thread and has to hand the work over to
        // the driver's thread. Starting the procedure right here would give the warning that
        // init() turns into a failure.
        driver->slotStartBootloadingProcess(probe("PA"));
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, TestWaits::kAnswerMs));
        // Completion reports the update's result; waiting for idle as well covers the exit of PB
        // checked at the end.
        QVERIFY(idle());
        QCOMPARE(completed.first().first().toInt(), 0);

        // The test opens the same image itself to get the bytes and the checksum that the engine
        // should have been given.
        UtilsBootloader file(image, UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0, 0);
        QVERIFY(file.openFile());
        QCOMPARE(probesOf("BootloaderErase"), QStringList({"PA"}));
        const FakeEngine::Call erase = engine->callsNamed("BootloaderErase").first();
        QCOMPARE(erase.arguments, QVariantList({qlonglong(0x8000), sectors}));
        const QList<FakeEngine::Call> writes = engine->callsNamed("BootloaderWrite");
        // The image is sent in blocks of 992 bytes: 12000 / 992 is 12.1, so 13 writes. The last
        // starts 12 * 992 = 11904 bytes after 0x8000 and carries the remaining 96 bytes, filled up
        // to 992 with 896 bytes of 0xFF.
        QCOMPARE(writes.size(), 13);
        QCOMPARE(writes.first().arguments.value(2).toByteArray(), file.getImageBuffer().left(992));
        QCOMPARE(writes.last().arguments.value(0).toLongLong(), qlonglong(0x8000 + 12 * 992));
        QCOMPARE(writes.last().arguments.value(2).toByteArray(),
                 file.getImageBuffer().mid(12 * 992) + QByteArray(13 * 992 - 12000, '\xFF'));
        // The checksum covers the image's own 12000 bytes, not the 12896 written with the filling.
        const FakeEngine::Call verify = engine->callsNamed("BootloaderVerify").first();
        QCOMPARE(verify.arguments, QVariantList({qlonglong(file.getCrc()), qlonglong(12000)}));
        QCOMPARE(progress.last().first().toInt(), 100);
        QCOMPARE(log.last().first().toString(),
                 QStringLiteral("Bootloading successful.\nPlease restore link with your device."));

        // The updated probe restarts by itself; the other one is sent back to normal mode.
        QCOMPARE(probesOf("BootloaderExit"), QStringList({"PB"}));
        QVERIFY(driver->getBootloaderDevices().isEmpty());
    }

    void refusesAnUpdateWithoutUsableInformation_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString missing = QStringLiteral("Bootloader information not available.");
        Information noId;
        noId.deviceId = 0;
        // A sector size of 0 is accepted with id 0x1002, as the first row of
        // updatesTheChosenProbe_data shows, so this row also changes the id to one whose sector
        // size is taken from the block.
        Information noSector;
        noSector.deviceId = 0x0413;
        noSector.sectorSize = 0;
        Information unknown;
        unknown.microcontroller = "SIMCORE-M4";
        QTest::newRow("short") << block({}).left(129) << missing;
        QTest::newRow("device id 0") << block(noId) << missing;
        QTest::newRow("no sector size") << block(noSector) << missing;
        QTest::newRow("unknown microcontroller")
                << block(unknown) << QStringLiteral("No firmware image for this device.");
    }
    void refusesAnUpdateWithoutUsableInformation()
    {
        QFETCH(QByteArray, bytes);
        blocks = {{"PA", bytes}};
        // Even a cut block lets the probe be held, since the engine reports the read as successful
        // here. The information is judged when an update is asked for.
        hold({"PA"});
        QSignalSpy log(driver.get(), &BootloaderDriver::signalUpdateLog);
        QSignalSpy completed(driver.get(), &BootloaderDriver::signalProcedureCompleted);
        driver->slotStartBootloadingProcess(probe("PA"));
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, TestWaits::kAnswerMs));
        QCOMPARE(completed.first().first().toInt(), 1);
        QTEST(log.first().first().toString(), "text");
        // The refusal comes before any connection, so the probe is left untouched. hold() emptied
        // the log, so a connect found here would belong to the update.
        QVERIFY(engine->callsNamed("ConnectSelectedDevice").isEmpty());
        // Still in bootloader mode, for another try.
        QCOMPARE(namesOf(driver->getBootloaderDevices()), QStringList({"PA"}));
    }

    void aFailedUpdateEndsWithItsText()
    {
        blocks = {{"PA", block({})}};
        hold({"PA"});
        // The fourth write fails. Exactly four writes in the log then show that the update stopped
        // there, without a retry or further blocks.
        engine->setStatus("BootloaderWrite", 112, 4);
        QSignalSpy log(driver.get(), &BootloaderDriver::signalUpdateLog);
        QSignalSpy completed(driver.get(), &BootloaderDriver::signalProcedureCompleted);
        driver->slotStartBootloadingProcess(probe("PA"));
        QVERIFY(QTest::qWaitFor([&] { return !completed.isEmpty(); }, TestWaits::kAnswerMs));
        // The engine's own status is passed on as the result, unlike the 1 given when an update is
        // refused beforehand.
        QCOMPARE(completed.first().first().toInt(), 112);
        QStringList lines;
        for (const QList<QVariant> &line : log)
            lines << line.first().toString();
        QVERIFY2(lines.contains(QStringLiteral("Firmware write error.")), qPrintable(lines.join('|')));
        QCOMPARE(engine->callsNamed("BootloaderWrite").size(), 4);
        QVERIFY(engine->callsNamed("BootloaderExit").isEmpty());
    }

    void aNewScanClearsTheLists()
    {
        blocks = {{"PA", block({})}};
        hold({"PA"});
        driver->slotClearDeviceLists();
        // The list is polled because the clearing need not have taken effect when the slot
        // returns.
        QVERIFY(QTest::qWaitFor([this] { return driver->getBootloaderDevices().isEmpty(); },
                                TestWaits::kAnswerMs));
        // A held probe would not be entered again, so this new enter shows that the clearing
        // really made the driver forget PA.
        driver->requestEnterBootloader(probe("PA"));
        QVERIFY(idle());
        QCOMPARE(probesOf("BootloaderEnter"), QStringList({"PA"}));
    }
};

// The main function this expands to redirects the settings to a temporary folder before it creates
// the application object. The moc file has to be included after the class, as the class with
// Q_OBJECT is defined in this source file.
SCAN_TEST_MAIN(TestBootloaderDriver)
#include "tst_bootloaderdriver.moc"
