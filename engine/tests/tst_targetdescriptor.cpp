/*
 * Checks which option sets a TargetDescriptor builds for an MCU, and that changed choices reach
 * the settings file when a set is replaced or the descriptor goes. init() gives each data row a
 * fresh folder, load() makes the MCU's data available, and updateDescriptor() then builds the
 * sets. The descriptor gets neither the packs folder nor the McuInfo from the test, so load() must
 * come before updateDescriptor(). Results are read through the getters or through a separate
 * QSettings on the same file.
 */
#include "targetdescriptor.h"
#include "targetoptionsconnectionarm.h"
#include "targetoptionsconnectionavr.h"
#include "targetoptionsconnectionpic.h"
#include "targetoptionsconnectionpic32.h"
#include "testpacks.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

class TestTargetDescriptor : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;

    // Valid once init() has run, since the path lies below the row's own folder.
    QString packs() const { return m_dir->filePath(QStringLiteral("packs")); }

    // Loads the MCU's pack, or its defaults when `architecture` is empty.
    void load(const QString &mcuName, const QString &architecture = QString())
    {
        McuInfo info(packs());
        if (!architecture.isEmpty()) {
            // A failed QVERIFY returns from load() alone: the failure is recorded, but the calling
            // test goes on to its next statement.
            QVERIFY(TestPacks::loadInformation(
                    packs(),
                    QJsonObject{{"Architecture", architecture}, {"Name", mcuName}, {"SWD", "1"}}));
        } else {
            info.loadMcuInfo(mcuName);
            // The defaults path counts on the folder holding no pack for this name, so the MCU
            // must be reported as unsupported.
            QVERIFY(!info.isMcuSupported());
        }
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    }

    void init()
    {
        // The assignment deletes the previous row's folder with its settings.ini, so no saved
        // choice can leak into the next row.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ini = m_dir->filePath(QStringLiteral("settings.ini"));
    }

    void emptyBeforeFirstUpdate()
    {
        TargetDescriptor descriptor(nullptr, m_ini);
        QVERIFY(descriptor.parent() == nullptr);
        QCOMPARE(descriptor.getConnectionOptions(), nullptr);
        QCOMPARE(descriptor.getOperationOptions(), nullptr);
        QCOMPARE(descriptor.getMemorySelection(), nullptr);
        QVERIFY(descriptor.getMcuName().isEmpty());
        // The segments exist from construction, unlike the three sets above, which wait for
        // updateDescriptor().
        QVERIFY(descriptor.getOptionSegments() != nullptr);
        QCOMPARE(descriptor.getUnlockType(), 0);
    }

    // An empty className expects no connection options, and an empty architecture sends load()
    // down its defaults path.
    void connectionOptionsByArchitecture_data()
    {
        QTest::addColumn<QString>("mcuName");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("className");

        QTest::newRow("ARM") << "STM32F407ZG"
                             << "ARM"
                             << "TargetOptionsConnectionArm";
        QTest::newRow("RISCV") << "GD32VF103CBT6"
                               << "RISCV"
                               << "TargetOptionsConnectionArm";
        QTest::newRow("PIC") << "PIC16F877A"
                             << "PIC"
                             << "TargetOptionsConnectionPic";
        QTest::newRow("dsPIC") << "dsPIC33EP512MU810"
                               << "dsPIC"
                               << "TargetOptionsConnectionPic";
        QTest::newRow("PIC32") << "PIC32MX795F512L"
                               << "PIC32"
                               << "TargetOptionsConnectionPic32";
        QTest::newRow("AVR") << "ATmega328P"
                             << "AVR"
                             << "TargetOptionsConnectionAvr";
        // An architecture outside the families still gets operation options and a memory
        // selection; the connection options alone stay null.
        QTest::newRow("no known architecture") << "MCU8051"
                                               << "8051" << QString();
        QTest::newRow("defaults matching no family are ARM")
                << "XYZ123" << QString() << "TargetOptionsConnectionArm";
        QTest::newRow("defaults of an AVR")
                << "ATtiny85" << QString() << "TargetOptionsConnectionAvr";
    }

    void connectionOptionsByArchitecture()
    {
        QFETCH(QString, mcuName);
        QFETCH(QString, architecture);
        QFETCH(QString, className);

        load(mcuName, architecture);
        TargetDescriptor descriptor(nullptr, m_ini);
        descriptor.updateDescriptor(mcuName);

        QCOMPARE(descriptor.getMcuName(), mcuName);
        QVERIFY(descriptor.getOperationOptions() != nullptr);
        QVERIFY(descriptor.getMemorySelection() != nullptr);
        // Parenting ties the set's life to the descriptor through Qt's object tree, so a caller
        // must not delete what a getter returns.
        QCOMPARE(descriptor.getOperationOptions()->parent(), &descriptor);
        if (className.isEmpty()) {
            QCOMPARE(descriptor.getConnectionOptions(), nullptr);
        } else {
            QVERIFY(descriptor.getConnectionOptions() != nullptr);
            QCOMPARE(descriptor.getConnectionOptions()->metaObject()->className(), className);
            QCOMPARE(descriptor.getConnectionOptions()->parent(), &descriptor);
        }
    }

    void changedSpeedSurvivesRebuild()
    {
        load("STM32F407ZG", "ARM");
        TargetDescriptor descriptor(nullptr, m_ini);
        descriptor.updateDescriptor("STM32F407ZG");
        descriptor.getConnectionOptions()->setValue("Speed", "1 MHz");
        descriptor.getOperationOptions()->setValue("Verify after Write", "Disabled");

        // The getters are called again afterwards because an update may delete the sets they
        // returned before.
        descriptor.updateDescriptor("STM32F407ZG");
        QCOMPARE(descriptor.getConnectionOptions()->getStringValue("Speed"),
                 QStringLiteral("1 MHz"));
        // The number is the same choice in hertz: 1 MHz reads as 1000000.
        QCOMPARE(descriptor.getConnectionOptions()->getIntValue(TargetOptionsConnection::SPEED),
                 1000000);
        QCOMPARE(descriptor.getOperationOptions()->getStringValue("Verify after Write"),
                 QStringLiteral("Disabled"));
    }

    void changingFamilyReplacesOptionSets()
    {
        load("STM32F407ZG", "ARM");
        TargetDescriptor descriptor(nullptr, m_ini);
        descriptor.updateDescriptor("STM32F407ZG");
        // QPointer turns null when its object is destroyed, so the test can look for the deletion
        // without touching a dead object.
        QPointer<TargetOptionsConnection> oldConnection = descriptor.getConnectionOptions();
        QPointer<TargetOptionsOperation> oldOperation = descriptor.getOperationOptions();
        QPointer<TargetMemorySelection> oldSelection = descriptor.getMemorySelection();
        oldConnection->setValue("Reset Type", "System reset");

        load("PIC16F877A", "PIC");
        descriptor.updateDescriptor("PIC16F877A");
        // No event loop runs in between, so null here means that updateDescriptor() deleted the
        // old sets directly; deleteLater() would leave them alive.
        QVERIFY(oldConnection.isNull());
        QVERIFY(oldOperation.isNull());
        QVERIFY(oldSelection.isNull());
        QVERIFY(qobject_cast<TargetOptionsConnectionPic *>(descriptor.getConnectionOptions()));
        QCOMPARE(QSettings(m_ini, QSettings::IniFormat)
                         .value("TargetOptionsConnectionArm/Reset Type")
                         .toString(),
                 QStringLiteral("System reset"));
    }

    void destructionSavesOptions()
    {
        load("ATmega328P", "AVR");
        {
            TargetDescriptor descriptor(nullptr, m_ini);
            descriptor.updateDescriptor("ATmega328P");
            descriptor.getOperationOptions()->setValue("Verify after Write", "Disabled");
        }
        QCOMPARE(QSettings(m_ini, QSettings::IniFormat)
                         .value("TargetOptionsOperationAVR/Verify after Write")
                         .toString(),
                 QStringLiteral("Disabled"));
    }

    // The engine's worker threads have no event loop; their choices must still reach the file.
    void usedFromThreadWithoutEventLoop()
    {
        load("STM32F407ZG", "ARM");
        std::thread worker([this] {
            TargetDescriptor descriptor(nullptr, m_ini);
            descriptor.updateDescriptor("STM32F407ZG");
            descriptor.getConnectionOptions()->setValue("Speed", "2 MHz");
            // This rebuild has to save 2 MHz and read it back, or the second set's save would
            // overwrite it with another speed. The later change to Halt on Connect is left to the
            // destructor.
            descriptor.updateDescriptor("STM32F407ZG");
            descriptor.getConnectionOptions()->setValue("Halt on Connect", "Disabled");
        });
        // Joining first makes sure the worker's descriptor is destroyed, and so its last choice
        // saved, before the file is read.
        worker.join();

        QSettings settings(m_ini, QSettings::IniFormat);
        settings.beginGroup("TargetOptionsConnectionArm");
        QCOMPARE(settings.value("Speed").toString(), QStringLiteral("2 MHz"));
        QCOMPARE(settings.value("Halt on Connect").toString(), QStringLiteral("Disabled"));
    }
};

QTEST_GUILESS_MAIN(TestTargetDescriptor)
#include "tst_targetdescriptor.moc"
