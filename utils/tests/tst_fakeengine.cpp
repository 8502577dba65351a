#include "fakeengine.h"

#include "targetoptionsoperation.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The fake engine that the front-end tests drive their runners against.
class TestFakeEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    }

    void recordsScriptsAndFills()
    {
        FakeEngine engine;
        engine.setStatus("ConnectDevice", 7);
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
        QCOMPARE(api->WriteChip(nullptr, 1), 0);
        QCOMPARE(progress.count(), 3);

        const QList<FakeEngine::Call> calls = engine.calls();
        QCOMPARE(engine.callNames(),
                 (QStringList{"ConnectDevice", "ConnectDevice", "ConnectDevice", "IsHalted",
                              "BootloaderGetInfo", "GetStatusMsg", "WriteChip"}));
        QCOMPARE(calls.at(1).arguments, QVariantList{qlonglong(OPERATION_CONFIGURATION_LINK)});
        QCOMPARE(calls.at(5).arguments, QVariantList{qlonglong(3)});
    }

    void recordsTheCallingThreadAndHolds()
    {
        FakeEngine engine;
        engine.setDelay("EraseChipMass", 50);
        std::unique_ptr<QThread> worker(QThread::create(
                [&engine] { static_cast<HalvaneInterface &>(engine).EraseChipMass(); }));
        worker->setObjectName("Power Op Thread");
        worker->start();
        QVERIFY(worker->wait(5000));
        QCOMPARE(engine.calls().value(0).threadName, QString("Power Op Thread"));
    }

    void signalsConnectBySignature()
    {
        FakeEngine engine;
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
        QVERIFY(!engine.setDescriptorOption("Verify after Write", "Sometimes"));
        QVERIFY(!engine.setDescriptorOption("No such option", "Enabled"));
        QCOMPARE(api->GetTargetDescriptor()->getOperationOptions()->getStringValue(
                         "Verify after Write"),
                 QString("Enabled"));
    }
};

QTEST_MAIN(TestFakeEngine)
#include "tst_fakeengine.moc"
