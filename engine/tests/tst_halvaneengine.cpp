// The engine as one object per process: its entry and exit, the serialisation of operations
// from several threads, and the device monitor's link-state poll, which never waits for a
// procedure that holds the probe.

#include "halvanefixture.h"
#include "devicepairedthread.h"
#include "link/transport/hidcontroller.h"
#include "link/transport/networkcontroller.h"
#include "link/commands/powercommands.h"
#include "link/records/tconfiguration.h"
#include "link/records/tpowerinfo.h"
#include "link/records/tscaninfo.h"
#include "link/records/tvccreading.h"
#include "logging.h"
#include "memorymanager.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "targetdescriptor.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

using namespace HalvaneFixture;

using EngineCall = std::function<int(Halvane &)>;
// The test table keeps each call in a QVariant, so QTest::addColumn and QFETCH need this type
// registered with the meta-type system.
Q_DECLARE_METATYPE(EngineCall)

class TestHalvaneEngine : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class: it holds the pack and the settings file that initTestCase
    // writes. A test that must start with no probe selected makes a temporary folder of its own
    // instead.
    QTemporaryDir m_dir;

    // A network probe selected in the engine, reachable on loopback.
    SimNetworkProbe *selectSimulatedProbe(Halvane &engine, SimNetworkHost &host)
    {
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        // Port 0 lets the system choose a free port, so the record for the engine is built from
        // the probe once it runs, not from this endpoint.
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        SimProbeSettings settings;
        settings.deviceName = "Bench";
        QString error;
        SimNetworkProbe *probe = host.startProbe(settings, endpoint, &error);
        if (!probe)
            return nullptr;
        TSelectedDevice device = recordFor(probe);
        // Six bytes are the five letters and the terminating NUL.
        std::memcpy(device.deviceName, "Bench", 6);
        device.productId = kProbeProductId;
        // SelectDevice answers 38 to a null feature list, as selectionSignals shows. A QByteArray
        // built from a literal is not null, whatever its length.
        engine.SelectDevice(device, QByteArray(""));
        return probe;
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_dir.isValid());
        // CreateTarget("FAKEMCU") in the later tests depends on this pack, and the pass phrase is
        // set before it is written.
        QVERIFY(writePack(m_dir, armPack("FAKEMCU")));
        writeNetworkSettings(m_dir);
    }

    void concurrentFirstCallsBuildOneEngine()
    {
        QThread first;
        QThread second;
        // A QThread object itself belongs to the thread that created it. These context objects are
        // moved into the new threads so that calls invoked on them run there, in each thread's
        // event loop.
        QObject firstContext;
        QObject secondContext;
        firstContext.moveToThread(&first);
        secondContext.moveToThread(&second);
        first.start();
        second.start();

        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<HalvaneInterface *> engines[2] = {nullptr, nullptr};
        const QString packs = m_dir.filePath(QStringLiteral("packs"));
        const QString otherSettings = m_dir.filePath(QStringLiteral("other.ini"));
        // Each racer counts itself in and then spins until the gate opens, so that both calls to
        // InitializeHalvane start as close together as possible. Queued calls alone could run one
        // after the other and never meet.
        auto race = [&](int index, const QString &settings) {
            ++ready;
            while (!go)
                std::this_thread::yield();
            engines[index] = InitializeHalvane(settings, packs);
        };
        // The contexts live in other threads, so both calls are queued and return at once. The
        // lambdas hold references to locals of this function, which therefore has to wait for them
        // before it ends.
        QMetaObject::invokeMethod(&firstContext, [&] { race(0, settingsFile(m_dir)); });
        QMetaObject::invokeMethod(&secondContext, [&] { race(1, otherSettings); });
        while (ready < 2)
            std::this_thread::yield();
        go = true;
        // The racers store their results at some later moment, so this polls for up to five
        // seconds until both pointers are set.
        QTRY_VERIFY_WITH_TIMEOUT(engines[0] && engines[1], 5000);
        QCOMPARE(engines[0].load(), engines[1].load());
        // A further call with empty paths gives back the engine that exists: the arguments matter
        // only to the call that builds it.
        QCOMPARE(InitializeHalvane(QString(), QString()), engines[0].load());

        // The engine goes on the thread that made it, like every QObject.
        QThread *owner = dynamic_cast<QObject *>(engines[0].load())->thread();
        // Either thread may have won the race, so the context is picked by the thread the engine
        // belongs to.
        QObject *context = owner == &first ? &firstContext : &secondContext;
        // The blocking call returns only when the engine is gone. It has to come before quit(),
        // because it needs the owner's event loop still running; with the loop ended it would wait
        // for ever.
        QMetaObject::invokeMethod(
                context, [] { DeInitializeHalvane(); }, Qt::BlockingQueuedConnection);
        first.quit();
        second.quit();
        QVERIFY(first.wait(5000));
        QVERIFY(second.wait(5000));
    }

    void deInitializeEndsTheEngineForEveryone()
    {
        HalvaneInterface *engine = InitializeHalvane(settingsFile(m_dir), QString());
        QVERIFY(engine);
        // A front end that still holds the descriptor keeps a live object.
        const QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
        DeInitializeHalvane();
        // A second call with no engine left has to do no harm.
        DeInitializeHalvane();
        // The shared pointer keeps the descriptor alive past its engine, but the descriptor no
        // longer names a part.
        QVERIFY(descriptor->getMcuName().isEmpty());
        QVERIFY(InitializeHalvane(settingsFile(m_dir), QString()));
        DeInitializeHalvane();
    }

    // Each engine reads its own settings file: the link time-outs of the last one apply.
    void reInitialisedEngineReadsTheNewSettingsFile()
    {
        const auto engineWith = [](const QTemporaryDir &dir, int usbMs, int networkMs) {
            writeNetworkSettings(dir);
            QSettings store(settingsFile(dir), QSettings::IniFormat);
            store.setValue(QStringLiteral("UsbLink/ExchangeTimeoutMs"), usbMs);
            store.setValue(QStringLiteral("UsbLink/ReadTimeoutMs"), usbMs / 2);
            store.setValue(QStringLiteral("NetworkLink/ExchangeTimeoutMs"), networkMs);
            // The store is still open while the engine is built in the return statement, so the
            // values have to be forced to disk here. Otherwise the engine could read the file
            // without them.
            store.sync();
            return InitializeHalvane(settingsFile(dir), QString());
        };
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(first.isValid() && second.isValid());
        // The tuples hold pointers because a QTemporaryDir cannot be copied. The second round
        // expects 2400 ms and 1200 ms for USB and 2600 ms for the network; figures left over from
        // the first round, 1200, 600 and 1300, would fail each comparison.
        for (const auto &[dir, usbMs, networkMs] :
             {std::tuple(&first, 1200, 1300), std::tuple(&second, 2400, 2600)}) {
            QVERIFY(engineWith(*dir, usbMs, networkMs));
            QCOMPARE(HidController::instance()->exchangeTimeoutMs(), usbMs);
            QCOMPARE(HidController::instance()->readTimeoutMs(), usbMs / 2);
            QCOMPARE(NetworkController::instance()->exchangeTimeoutMs(), networkMs);
            DeInitializeHalvane();
        }
    }

    void engineSwitchesItsLoggingOff()
    {
        // Debug output is switched on for every category before the engine is made, so the checks
        // below can pass only if making the engine switches it off again.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        auto engine = makeEngine(m_dir);
        QVERIFY(!coredllCategory().isDebugEnabled());
        QVERIFY(!debugAnalyzeCategory().isDebugEnabled());
        // A category outside the engine's own, created only now: it takes the filter rules in
        // force at this moment, so the engine's rule reaches it too.
        QVERIFY(!QLoggingCategory("test.other").isDebugEnabled());
    }

    void signalsConnectBySignature()
    {
        auto engine = makeEngine(m_dir);
        HalvaneInterface *interface = engine.get();
        // The interface is cast across to QObject at run time, which works because the object
        // behind it is both.
        QObject *object = dynamic_cast<QObject *>(interface);
        QVERIFY(object);
        // The leading 2 is the mark the SIGNAL() macro puts before a signature, so this connects
        // as a caller does that knows only the text. The slot merely has to exist: nothing emits
        // the signal before the disconnect below.
        QVERIFY(QObject::connect(object, "2SignalUpdateProgress(int)", this, SLOT(deleteLater()),
                                 Qt::QueuedConnection));
        QVERIFY(QObject::disconnect(object, "2SignalUpdateProgress(int)", this,
                                    SLOT(deleteLater())));
    }

    void operationsFromTwoThreadsRunOneAtATime()
    {
        auto engine = makeEngine(m_dir);
        QCOMPARE(engine->CreateTarget(QStringLiteral("FAKEMCU")), 0);
        FakeTargetAccess *target = FakeTargetAccess::last;
        // The hold is set before the writer starts, or the write could run through before anyone
        // waits for it.
        target->holdNext(QStringLiteral("writeChip"));

        MemoryManager image;
        std::thread writer([&] { engine->WriteChip(&image, 0); });
        // From here the writer is known to be inside writeChip, so the reader started next is
        // certainly the second operation.
        target->waitUntilHeld();
        std::atomic<bool> readDone{false};
        std::thread reader([&] {
            uint8_t bytes[4];
            engine->ReadMemory(0x20000000, bytes, sizeof bytes, 0);
            readDone = true;
        });
        // The read must not start while the write holds the target.
        QTest::qWait(200);
        QVERIFY(!readDone);
        QVERIFY(!target->calls().contains(QStringLiteral("readMemory")));
        // The release has to come before the joins: the writer waits for it, and the reader waits
        // for the writer.
        target->release();
        writer.join();
        reader.join();
        // The first three recorded calls come before the write and are skipped; what is left shows
        // the order, and the next line that the two never overlapped.
        QCOMPARE(target->calls().mid(3), QStringList({"writeChip", "readMemory"}));
        QCOMPARE(target->maxConcurrentCalls(), 1);
    }

    void pollWithoutSelectedProbe()
    {
        // Settings of its own: no probe selected by an earlier test.
        QTemporaryDir fresh;
        auto engine = makeEngine(fresh);
        QSignalSpy paired(engine.get(), &Halvane::SignalPairedStatus);
        QSignalSpy strength(engine.get(), &Halvane::SignalWifiSignalStrength);
        DEVICE_LINK_STATE state = DEVICE_LINK_AVAILABLE;
        // With no probe selected the poll answers 38 but still emits both signals, so a listener
        // is told of a closed link with an empty name, the USB HID link type and a signal strength
        // of 0.
        QCOMPARE(engine->UpdatePairedStatus(&state, nullptr), 38);
        QCOMPARE(paired.count(), 1);
        QCOMPARE(paired.at(0).at(0).value<DEVICE_LINK_STATE>(), DEVICE_LINK_CLOSED);
        QCOMPARE(paired.at(0).at(1).toString(), QString());
        QCOMPARE(paired.at(0).at(2).value<COMMUNICATION_TYPE>(), COMMUNICATION_USB_HID);
        QCOMPARE(strength.count(), 1);
        QCOMPARE(strength.at(0).at(1).value<int16_t>(), int16_t(0));
    }

    void pollSkipsWhileAProcedureHoldsTheProbe()
    {
        auto engine = makeEngine(m_dir);
        SimNetworkHost host;
        SimNetworkProbe *probe = selectSimulatedProbe(*engine, host);
        QVERIFY(probe);
        QCOMPARE(engine->CreateTarget(QStringLiteral("FAKEMCU")), 0);
        FakeTargetAccess *target = FakeTargetAccess::last;
        target->holdNext(QStringLiteral("writeChip"));
        MemoryManager image;
        std::thread procedure([&] { engine->WriteChip(&image, 0); });
        target->waitUntilHeld();

        // The spies are set up while the write is held, so they count only what the polls below
        // emit.
        QSignalSpy paired(engine.get(), &Halvane::SignalPairedStatus);
        QSignalSpy strength(engine.get(), &Halvane::SignalWifiSignalStrength);
        DevicePairedThread monitor(engine.get());
        // The slot is called directly on this thread. If it waited for the procedure the test
        // would hang, since the release comes later on this same thread.
        monitor.slotPaired();
        DEVICE_LINK_STATE state = DEVICE_LINK_BLOCKED;
        QCOMPARE(engine->UpdatePairedStatus(&state, nullptr), 0);
        // A skipped poll reports success and leaves the caller's variable as it was; the value put
        // in beforehand makes that visible.
        QCOMPARE(state, DEVICE_LINK_BLOCKED);
        QCOMPARE(paired.count(), 0);
        QCOMPARE(strength.count(), 0);

        target->release();
        procedure.join();
        // The same slot, with the probe free again, now emits each signal once, with the name
        // given to the selected record.
        monitor.slotPaired();
        QCOMPARE(paired.count(), 1);
        QCOMPARE(paired.at(0).at(0).value<DEVICE_LINK_STATE>(), DEVICE_LINK_AVAILABLE);
        QCOMPARE(paired.at(0).at(1).toString(), QStringLiteral("Bench"));
        QCOMPARE(paired.at(0).at(2).value<COMMUNICATION_TYPE>(), COMMUNICATION_NETWORK);
        QCOMPARE(strength.count(), 1);
        QCOMPARE(strength.at(0).at(1).value<int16_t>(), int16_t(-61));
    }

    void monitorRunsOnce()
    {
        // Settings of its own: no probe selected by an earlier test.
        QTemporaryDir fresh;
        auto engine = makeEngine(fresh);
        // The short interval is set before the start, so that a poll falls well within the 1500 ms
        // allowed below.
        engine->setDeviceMonitorIntervalMs(20);
        QSignalSpy selected(engine.get(), &Halvane::SignalSelectedDeviceExists);
        QSignalSpy configuration(engine.get(), &Halvane::SignalConfigurationOfDeviceExists);
        QSignalSpy paired(engine.get(), &Halvane::SignalPairedStatus);
        QCOMPARE(engine->StartDeviceMonitor(), 0);
        // A second start is refused with 40, yet it announces the selection and the configuration
        // again, hence two signals of each kind.
        QCOMPARE(engine->StartDeviceMonitor(), 40);
        QCOMPARE(selected.count(), 2);
        QCOMPARE(configuration.count(), 2);
        QCOMPARE(selected.at(1).at(0).toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(paired.count() >= 1, 1500);
        QCOMPARE(engine->StopDeviceMonitor(), 0);
        // After a stop the monitor can be started again. It is left running, so the engine is also
        // destroyed with its monitor active.
        QCOMPARE(engine->StartDeviceMonitor(), 0);
    }

    // Without a link to the probe every command fails; the engine reports each command group's
    // failure as the operation's own code.
    void probeOperationsFailWithTheirCodes_data()
    {
        QTest::addColumn<EngineCall>("call");
        QTest::addColumn<int>("code");
        // These are static because the calls run in the test function, after this one has
        // returned. The buffer has the length of the events block, as PowerGetEvents is given no
        // length of its own.
        static uint8_t bytes[PowerCommands::kEventsLength];
        static QByteArray info;
        static TPowerInfo powerInfo;
        static TVccReading vcc;
        static TConfiguration configuration;
        QTest::newRow("read configuration")
                << EngineCall([](Halvane &e) { return e.GetDeviceConfiguration(&configuration); })
                << 35;
        QTest::newRow("write configuration")
                << EngineCall([](Halvane &e) { return e.SetDeviceConfiguration(&configuration); })
                << 36;
        QTest::newRow("bootloader enter")
                << EngineCall([](Halvane &e) { return e.BootloaderEnter(); }) << 110;
        QTest::newRow("bootloader erase")
                << EngineCall([](Halvane &e) { return e.BootloaderErase(0x8000, 1); }) << 111;
        QTest::newRow("bootloader write")
                << EngineCall([](Halvane &e) { return e.BootloaderWrite(0x8000, 4, bytes); })
                << 112;
        QTest::newRow("bootloader verify")
                << EngineCall([](Halvane &e) { return e.BootloaderVerify(0, 4); }) << 113;
        QTest::newRow("bootloader info")
                << EngineCall([](Halvane &e) { return e.BootloaderGetInfo(&info); }) << 114;
        QTest::newRow("bootloader exit")
                << EngineCall([](Halvane &e) { return e.BootloaderExit(); }) << 115;
        QTest::newRow("power switch")
                << EngineCall([](Halvane &e) { return e.PowerSwitch(13, 1); }) << 120;
        QTest::newRow("power threshold")
                << EngineCall([](Halvane &e) { return e.PowerSetThreshold(1, 0.5f); }) << 121;
        QTest::newRow("power voltage")
                << EngineCall([](Halvane &e) { return e.PowerSetVoltage(13, 3.3f); }) << 122;
        QTest::newRow("power battery")
                << EngineCall([](Halvane &e) { return e.PowerSetBatteryOptions(1); }) << 123;
        QTest::newRow("power readings")
                << EngineCall([](Halvane &e) { return e.PowerGetReadings(bytes, 16); }) << 124;
        // 0x10000 is 65536, one more than a 16-bit length can express; the call fails with the
        // same code as a read of 16 bytes.
        QTest::newRow("power readings too long")
                << EngineCall([](Halvane &e) { return e.PowerGetReadings(bytes, 0x10000); }) << 124;
        QTest::newRow("power info")
                << EngineCall([](Halvane &e) { return e.PowerGetInfo(&powerInfo); }) << 125;
        QTest::newRow("power vcc")
                << EngineCall([](Halvane &e) { return e.PowerGetVccReadings(&vcc); }) << 126;
        QTest::newRow("power save")
                << EngineCall([](Halvane &e) { return e.PowerSaveConfiguration(); }) << 127;
        QTest::newRow("power bootloader")
                << EngineCall([](Halvane &e) { return e.PowerBootloaderActivate(); }) << 128;
        QTest::newRow("power transfer")
                << EngineCall([](Halvane &e) { return e.PowerTransfer(bytes, 6, bytes, 6); })
                << 129;
        QTest::newRow("power events")
                << EngineCall([](Halvane &e) { return e.PowerGetEvents(bytes); }) << 130;
    }

    void probeOperationsFailWithTheirCodes()
    {
        QFETCH(EngineCall, call);
        QFETCH(int, code);
        QTemporaryDir fresh;
        auto engine = makeEngine(fresh);
        // Only the link type is filled in, with no simulated probe behind it, so the engine takes
        // the network path and finds nothing to talk to. The fresh engine keeps each row
        // independent of the others.
        TSelectedDevice device;
        device.linkType = COMMUNICATION_NETWORK;
        engine->SelectDevice(device, QByteArray(""));
        QCOMPARE(call(*engine), code);
    }

    void selectionSignals()
    {
        // Settings of its own: no probe selected by an earlier test.
        QTemporaryDir fresh;
        auto engine = makeEngine(fresh);
        QSignalSpy selected(engine.get(), &Halvane::SignalSelectedDeviceExists);
        QSignalSpy configuration(engine.get(), &Halvane::SignalConfigurationOfDeviceExists);
        TSelectedDevice device;
        device.linkType = COMMUNICATION_NETWORK;
        // A null feature list is refused, yet the record is kept and announced.
        QCOMPARE(engine->SelectDevice(device, QByteArray()), 38);
        QCOMPARE(selected.count(), 1);
        QVERIFY(engine->CheckIfDeviceExists());
        QCOMPARE(engine->DeselectDevice(), 0);
        QVERIFY(!engine->CheckIfDeviceExists());
        // Index 1 is the signal from DeselectDevice; index 0 came from the refused selection
        // above.
        QCOMPARE(selected.at(1).at(0).toBool(), false);
        // The configuration signal came once over the selection and the deselection together,
        // while the selection signal came for each.
        QCOMPARE(configuration.count(), 1);
        // Connecting with nothing selected gives 38, the same code as the poll without a probe.
        QCOMPARE(engine->ConnectDevice(OPERATION_DEBUG_LINK), 38);
    }
};

// A QCoreApplication without a GUI is enough: the queued calls and the polling waits need an event
// loop, not a display.
QTEST_GUILESS_MAIN(TestHalvaneEngine)
#include "tst_halvaneengine.moc"
