// The choice of the PIC10/12/16/18 programming algorithm and of the program-mode entry from the
// MCU information, with the warning that names the key when nothing fits.

#include "logcapture.h"
#include "logging.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/entry/programmingentryinterface.h"
#include "pic/common/programminginterfacepic8.h"
#include "testpacks.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

// Checks three factory functions by the class name, parent and log lines of what they return. The
// _data slots give rows of raw key values and the class name or log line expected. The matching
// test turns the values into a pack through device(), hands the resulting record to the factory
// and looks at the result. The log checks depend on the category rules that initTestCase sets for
// the whole run.
class TestPicProgrammingFactories : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Lays the given keys over a minimal pack and looks the record up by name, so the pack has to
    // be loaded first. A failed load comes back as null for the caller to QVERIFY, since that
    // macro returns without a value and cannot be used here.
    std::unique_ptr<PicDeviceInfo> device(const QJsonObject &keys)
    {
        QJsonObject pack{{"Architecture", "PIC"}, {"Name", "TESTPIC"}};
        for (auto it = keys.begin(); it != keys.end(); ++it)
            pack.insert(it.key(), it.value());
        if (!TestPacks::loadInformation(m_dir.path(), pack))
            return nullptr;
        return std::make_unique<PicDeviceInfo>(QStringLiteral("TESTPIC"));
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QLoggingCategory::setFilterRules(
                QStringLiteral("coreWarning.warning=true\ncoredll.debug=true"));
    }
    void cleanupTestCase()
    {
        // Filter rules hold for the whole process, so the engine's own are put back at the end.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    void algorithmByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className");
        // An empty class name means that no object is expected. The numbering is not regular: type
        // 6 gives the class ending in _2 and type 7 the one ending in _1.
        const QList<QPair<const char *, const char *>> rows = {
                {"1", "ProgInterfaceCommand"},
                {"2", "ProgInterfaceCommand_1"},
                {"3", "ProgInterfaceCommand_2"},
                {"4", "ProgInterfaceCoreInstruction"},
                {"5", "ProgInterfaceCommand_3"},
                {"6", "ProgInterfaceCoreInstruction_2"},
                {"7", "ProgInterfaceCoreInstruction_1"},
                {"8", "ProgInterfaceCommand_4"},
                {"9", "ProgInterfaceCommand_6"},
                {"10", "ProgInterfaceCommand_7"},
                {"11", ""},
                {"0", ""},
                {"", ""},
        };
        for (const auto &[type, className] : rows)
            QTest::addRow("type \"%s\"", type) << type << className;
    }
    void algorithmByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, className);
        const auto record = device({{"Programming Interface Type", type}});
        QVERIFY(record);
        // Declared after the record, so the owner and the object parented to it are destroyed
        // while the record still exists.
        QObject owner;
        // Starts after the pack is loaded, so messages from loading are not in the exact
        // comparison below.
        LogCapture capture;
        QPointer<ProgrammingInterfacePic8> pic
                = createProgrammingInterfacePic8(record.get(), &owner);
        if (className.isEmpty()) {
            QVERIFY(!pic);
            // Comparing the whole list also proves there was a single warning. An empty type
            // converts to 0, so the rows "" and "0" expect the same text.
            QCOMPARE(capture.texts(QStringLiteral("coreWarning"), QtWarningMsg),
                     QStringList{QStringLiteral("TESTPIC: no class for \"Programming Interface "
                                                "Type\" %1")
                                         .arg(type.toUInt())});
            return;
        }
        QVERIFY(pic);
        QCOMPARE(QString::fromLatin1(pic->metaObject()->className()), className);
        QCOMPARE(pic->parent(), &owner);
    }

    void entryByModeAndType_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className");
        // Indexed by mode, then by type - 1: mode 0 with type 4 reads classes[0][3],
        // ProgEntryInterfaceLow_2. Empty names mark types without a class in that mode.
        const char *const classes[3][5]
                = {{"ProgEntryInterfaceLow_1", "ProgEntryInterfaceLow", "ProgEntryInterfaceLow_3",
                    "ProgEntryInterfaceLow_2", "ProgEntryInterfaceLow_5"},
                   {"ProgEntryInterfaceVddFirst", "ProgEntryInterfaceVddFirst_2",
                    "ProgEntryInterfaceVddFirst_3", "ProgEntryInterfaceVddFirst_4",
                    "ProgEntryInterfaceVddFirst_5"},
                   {"ProgEntryInterfaceVppFirst", "ProgEntryInterfaceVppFirst_2",
                    "ProgEntryInterfaceVppFirst_3", "", ""}};
        for (int mode = 0; mode < 3; ++mode) {
            // Types 0 and 6 lie just outside the table; the range check below keeps them from
            // indexing it.
            for (int type = 0; type <= 6; ++type) {
                const QString className = type >= 1 && type <= 5 ? classes[mode][type - 1] : "";
                QTest::addRow("mode %d, type %d", mode, type)
                        << mode << QString::number(type) << className;
            }
        }
        // Type 1 has a class in modes 0 to 2, so here the mode alone leads to no entry.
        QTest::newRow("mode 3") << 3 << "1"
                                << "";
    }
    void entryByModeAndType()
    {
        QFETCH(int, mode);
        QFETCH(QString, type);
        QFETCH(QString, className);
        const auto record = device({{"Low-Voltage Programming Type", type},
                                    {"Vdd First Entry Programming Type", type},
                                    {"Vpp First Entry Programming Type", type}});
        QVERIFY(record);
        QObject owner;
        LogCapture capture;
        QPointer<ProgrammingEntryInterface> entry
                = createProgrammingEntry(mode, record.get(), &owner);
        // A null QString equals an empty one, so this also covers the rows that expect no entry.
        QCOMPARE(entry ? QString::fromLatin1(entry->metaObject()->className()) : QString(),
                 className);
        if (entry)
            QCOMPARE(entry->parent(), &owner);
        else
            QCOMPARE(capture.texts(QStringLiteral("coreWarning"), QtWarningMsg).size(), 1);
    }

    void pic32WithoutAClass_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        const QString with = QStringLiteral(
                "There is no INFO on type of programming interface with executive in MCU_Info!!!!");
        QTest::newRow("without executive") << 0
                                           << QStringLiteral("There is no INFO on type of "
                                                             "programming interface without "
                                                             "executive in MCU_Info!!!!");
        QTest::newRow("with executive") << 1 << with;
        // Any mode but 0 in these rows expects the "with executive" line.
        QTest::newRow("other mode") << 2 << with;
    }
    void pic32WithoutAClass()
    {
        QFETCH(int, mode);
        QFETCH(QString, line);
        const auto record = device({{"Programming Interface Type", "3"}});
        QVERIFY(record);
        QObject owner;
        LogCapture capture;
        QVERIFY(!createProgrammingInterfacePic32(mode, record.get(), nullptr, &owner));
        // This factory reports through a coredll debug message, not a coreWarning one, hence the
        // second rule in initTestCase.
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtDebugMsg), QStringList{line});
    }
};

QTEST_GUILESS_MAIN(TestPicProgrammingFactories)
#include "tst_picprogrammingfactories.moc"
