/*
 * Checks the fake engine itself, so that tests built on it can rely on its scripted answers. A
 * test sets statuses, outputs, memory, delays or progress by operation name, then calls the
 * operation through the HalvaneInterface base as a runner would. The engine answers from that
 * script and records the calls with their arguments and thread, which the tests read back as
 * names, as text or as raw entries. Each test builds its own engine, so no script or record
 * carries over.
 */
#include "fakeengine.h"

#include "link/records/tselecteddevice.h"
#include "targetoptionsoperation.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>

// The fake engine that the front-end tests drive their runners against.
class TestFakeEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Runs once before the other tests and sends settings to a temporary directory. It has to come
    // first because QSettings::setPath does not affect QSettings objects that already exist.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    }

    void recordsScriptsAndFills()
    {
        FakeEngine engine;
        engine.setStatus("ConnectDevice", 7);
        // The third argument limits a status to one call, here the second. The other calls keep
        // the general status, so three calls return 7, 0 and 7.
        engine.setStatus("ConnectDevice", 0, 2);
        engine.setOutput<bool>("IsHalted", true);
        engine.setOutput<QByteArray>("BootloaderGetInfo", QByteArray("\x01\x02", 2));
        engine.setStringResult("GetStatusMsg", "Chip is blank.");
        QSignalSpy progress(&engine, SIGNAL(SignalUpdateProgress(int)));
        engine.setProgress("WriteChip", {10, 60, 100});

        HalvaneInterface *api = &engine;
        QCOMPARE(api->ConnectDevice(OPERATION_DEBUG_LINK), 7);
        QCOMPARE(api->ConnectDevice(OPERATION_CONFIGURATION_LINK), 0);
        QCOMPARE(api->ConnectDevice(OPERATION_DEBUG_LINK), 7);
        bool halted = false;
        QCOMPARE(api->IsHalted(&halted), 0);
        QVERIFY(halted);
        QByteArray info;
        api->BootloaderGetInfo(&info);
        QCOMPARE(info, QByteArray("\x01\x02", 2));
        QCOMPARE(api->GetStatusMsg(3), QString("Chip is blank."));
        // No status was set for this operation, so it returns 0. All three progress values have
        // been emitted by the time it returns, so they are counted without waiting.
        QCOMPARE(api->WriteChip(nullptr, 1), 0);
        QCOMPARE(progress.count(), 3);

        const QList<FakeEngine::Call> calls = engine.calls();
        // The information queries stay out of the record.
        QCOMPARE(engine.callNames(),
                 (QStringList{"ConnectDevice", "ConnectDevice", "ConnectDevice", "IsHalted",
                              "BootloaderGetInfo", "WriteChip"}));
        // Enum arguments are recorded as qlonglong, so the expected value needs the same cast to
        // compare equal as a QVariant.
        QCOMPARE(calls.at(1).arguments, QVariantList{qlonglong(OPERATION_CONFIGURATION_LINK)});
        // Pointers are described as "*", even the null one given to WriteChip, while numbers keep
        // their value. mid(3) skips the three ConnectDevice calls.
        QCOMPARE(FakeEngine::describe(calls.mid(3)),
                 (QStringList{"IsHalted(*)", "BootloaderGetInfo(*)", "WriteChip(*,1)"}));
    }

    // Without a filler the engine's memory answers: scripted bytes, written bytes, the pattern
    // elsewhere; a filler answers instead, and a failed read leaves the buffer alone.
    void memoryAnswersUnlessFilled_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("expected");

        // Bytes 0x100 and 0x101 between two pattern bytes.
        const auto around = [](const char *held) {
            // The held bytes are appended as a C string, which ends at the first zero byte, so
            // they must not contain one.
            return QByteArray(1, char(FakeEngine::patternByte(0xFF))) + held
                    + char(FakeEngine::patternByte(0x102));
        };
        QTest::newRow("scripted bytes amid the pattern") << "" << around("\x01\x02");
        QTest::newRow("written bytes read back") << "write" << around("\x05\x06");
        QTest::newRow("a filler answers instead") << "filler" << QByteArray(4, char(0xAA));
        // The buffer starts out as zeros, so four zeros show that status 90 kept the engine from
        // writing, although memory was scripted.
        QTest::newRow("a failed read fills nothing") << "fail" << QByteArray(4, char(0x00));
    }

    void memoryAnswersUnlessFilled()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, expected);

        FakeEngine engine;
        HalvaneInterface *api = &engine;
        engine.setMemory(0x100, QByteArray("\x01\x02", 2));
        if (script == "write") {
            const uint8_t bytes[] = {0x05, 0x06};
            QCOMPARE(api->WriteMemory(0x100, bytes, 2, 0), 0);
        } else if (script == "filler") {
            engine.setFiller("ReadMemory", [](void *out) { std::memset(out, 0xAA, 4); });
        } else if (script == "fail") {
            engine.setStatus("ReadMemory", 90);
        }
        QByteArray buffer(4, char(0x00));
        // Four bytes from 0xFF cover 0xFF to 0x102, so the two held bytes lie in the middle. The
        // record shows the address in decimal, as 255.
        QCOMPARE(api->ReadMemory(0xFF, reinterpret_cast<uint8_t *>(buffer.data()), 4, 0),
                 script == "fail" ? 90 : 0);
        QCOMPARE(buffer, expected);
        QCOMPARE(engine.describedCalls().constLast(), QString("ReadMemory(255,*,4,0)"));
    }

    // An operation with two outputs fills each from its own key.
    void eachOutputHasItsOwnFiller()
    {
        FakeEngine engine;
        TSelectedDevice scripted{};
        qstrcpy(scripted.deviceName, "Bench probe");
        engine.setOutput("GetSelectedDevice", scripted);
        // The first output uses the plain operation name as its key; the second adds the
        // parameter's name after a space.
        engine.setOutput("GetSelectedDevice featureList", QByteArray("\x05\x01", 2));
        TSelectedDevice device{};
        QByteArray features;
        QCOMPARE(static_cast<HalvaneInterface &>(engine).GetSelectedDevice(&device, &features), 0);
        QCOMPARE(QByteArray(device.deviceName), QByteArray("Bench probe"));
        QCOMPARE(features, QByteArray("\x05\x01", 2));
    }

    void recordsTheCallingThreadAndHolds()
    {
        FakeEngine engine;
        engine.setDelay("EraseChipMass", 50);
        std::unique_ptr<QThread> worker(QThread::create(
                [&engine] { static_cast<HalvaneInterface &>(engine).EraseChipMass(); }));
        worker->setObjectName("Power Op Thread");
        worker->start();
        // Waiting for the thread makes the record complete before it is read. value(0) gives an
        // empty entry if nothing was recorded, so the comparison fails instead of going out of
        // range.
        QVERIFY(worker->wait(5000));
        QCOMPARE(engine.calls().value(0).threadName, QString("Power Op Thread"));
    }

    void signalsConnectBySignature()
    {
        FakeEngine engine;
        // The spy finds the signal by its text, as string-based connections do. A signature that
        // did not match would leave the count at 0.
        QSignalSpy mcu(&engine, SIGNAL(SignalMcuChanged(QString, QString)));
        emit engine.SignalMcuChanged("ST", "STM32F103C8");
        QCOMPARE(mcu.count(), 1);
    }

    void descriptorOptionsAreSetByTheTest()
    {
        FakeEngine engine;
        HalvaneInterface *api = &engine;
        engine.prepareDescriptor("STM32F103C8");
        QVERIFY(engine.setDescriptorOption("Verify after Write", "Enabled"));
        // An unknown value and an unknown option are both refused with false, and the refused
        // "Sometimes" must leave the earlier "Enabled" in place.
        QVERIFY(!engine.setDescriptorOption("Verify after Write", "Sometimes"));
        QVERIFY(!engine.setDescriptorOption("No such option", "Enabled"));
        QCOMPARE(api->GetTargetDescriptor()->getOperationOptions()->getStringValue(
                         "Verify after Write"),
                 QString("Enabled"));
    }
};

QTEST_MAIN(TestFakeEngine)
#include "tst_fakeengine.moc"
