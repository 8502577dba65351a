#include "mcuinfo.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <sys/stat.h>

namespace {

QJsonObject armInformation(const QString &name)
{
    return {{"Architecture", "ARM"}, {"Name", name}, {"Vendor", "ST"}, {"Flash Size", "80000"}};
}

QByteArray armJson(const QString &name)
{
    return QJsonDocument(armInformation(name)).toJson(QJsonDocument::Compact);
}

} // namespace

class TestMcuInfo : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString packs() const { return m_dir->filePath(QStringLiteral("packs")); }
    QString packPath(const QString &relative) const
    {
        return packs() + QLatin1Char('/') + relative;
    }

    static bool setMode(const QString &path, int mode)
    {
        return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    }

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(packs()));
        McuInfo::m_dir.clear();
        McuInfo::m_information = {};
    }

    void findsPackByName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mcuName");
        QTest::addColumn<bool>("found");

        QTest::newRow("other letter case") << "STM32F407ZG.json"
                                           << "stm32f407zg" << true;
        QTest::newRow("base name up to the first dot") << "STM32F407ZG.backup.json"
                                                       << "STM32F407ZG" << true;
        QTest::newRow("no extension needed") << "STM32F407ZG"
                                             << "STM32F407ZG" << true;
        QTest::newRow("suffix is another name") << "STM32F407ZG_old.json"
                                                << "STM32F407ZG" << false;
        QTest::newRow("two levels down") << "st/f4/STM32F407ZG.json"
                                         << "Stm32F407zg" << true;
        QTest::newRow("hidden directory skipped") << ".hidden/STM32F407ZG.json"
                                                  << "STM32F407ZG" << false;
    }

    void findsPackByName()
    {
        QFETCH(QString, file);
        QFETCH(QString, mcuName);
        QFETCH(bool, found);

        const QString path = packPath(file);
        QVERIFY(TestPacks::writePack(path, armJson(QStringLiteral("STM32F407ZG"))));

        McuInfo info(packs());
        info.loadMcuInfo(mcuName);

        QCOMPARE(info.isMcuSupported(), found);
        if (found) {
            QCOMPARE(McuInfo::getValueString(QStringLiteral("Vendor")), QStringLiteral("ST"));
            QCOMPARE(McuInfo::getPackagePath(), QFileInfo(path).absolutePath() + QLatin1Char('/'));
        } else {
            // The defaults of the name.
            QCOMPARE(McuInfo::getValue(QStringLiteral("Supported")), QJsonValue(false));
            QCOMPARE(McuInfo::getValueString(QStringLiteral("Name")), mcuName);
        }
        QCOMPARE(McuInfo::getArchitecture(), ARM);
    }

    void missingRootLoadsDefaults()
    {
        McuInfo info(m_dir->filePath(QStringLiteral("absent")));
        info.loadMcuInfo(QStringLiteral("ATtiny85"));

        QVERIFY(!info.isMcuSupported());
        QCOMPARE(McuInfo::getArchitecture(), AVR);
        QCOMPARE(McuInfo::getValueList(QStringLiteral("Programming Protocol")),
                 QStringList({"ISP", "UPDI"}));
        QVERIFY(McuInfo::getPackagePath().isEmpty());
    }

    void emptyDirectoryArgumentUsesDataLocation()
    {
        McuInfo info(QString{});
        QCOMPARE(McuInfo::m_rootDir,
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Quillforge/BriskTap/resources/packs"));

        McuInfo given(packs());
        QCOMPARE(McuInfo::m_rootDir, packs());
    }

    void directoryArgumentReplacesRoot()
    {
        QVERIFY(TestPacks::writePack(packPath("elsewhere/MCU1.json"), armJson("MCU1")));
        McuInfo info(packs() + QStringLiteral("/empty"));
        info.loadMcuInfo(QStringLiteral("MCU1"), packs() + QStringLiteral("/elsewhere"));
        QVERIFY(info.isMcuSupported());
    }

    void damagedPackFallsBackWithMessage_data()
    {
        QTest::addColumn<QByteArray>("fileBytes");
        QTest::addColumn<QString>("cipherMessage");

        const QByteArray good = PackWriter::encrypt(armJson("MCU1"), TestPacks::kPassPhrase);
        QTest::newRow("other pass phrase")
                << PackWriter::encrypt(armJson("MCU1"), "Other-Phrase-999") << QString();
        QTest::newRow("not JSON") << PackWriter::encrypt("{\"Name\": ", TestPacks::kPassPhrase)
                                  << QString();
        QTest::newRow("IV only") << good.left(16) << QString();
        QTest::newRow("shorter than an IV")
                << good.left(15) << "Ciphertext is too short to contain an IV.";
        QTest::newRow("truncated block")
                << good.chopped(5) << "Ciphertext size is not a multiple of AES block size.";
        QTest::newRow("plain JSON, not enciphered") << armJson("MCU1") << QString();
    }

    void damagedPackFallsBackWithMessage()
    {
        QFETCH(QByteArray, fileBytes);
        QFETCH(QString, cipherMessage);
        QVERIFY(TestPacks::writeRaw(packPath("MCU1.json"), fileBytes));

        if (!cipherMessage.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, qPrintable(cipherMessage));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Failed to parse JSON file: "));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));

        QVERIFY(!info.isMcuSupported());
        QCOMPARE(McuInfo::getValue(QStringLiteral("Supported")), QJsonValue(false));
        // The directory of the failed file.
        QCOMPARE(McuInfo::getPackagePath(), packs() + QLatin1Char('/'));
    }

    // A pack that fails inside a subdirectory lets the search go on; one that fails in the root
    // ends it.
    void failedPackInSubdirectoryContinues()
    {
        QVERIFY(TestPacks::writeRaw(packPath("a/MCU1.json"), QByteArray(32, '\0')));
        QVERIFY(TestPacks::writePack(packPath("b/MCU1.json"), armJson("MCU1")));

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());
        QCOMPARE(McuInfo::getPackagePath(), packPath("b/"));
    }

    void failedPackInRootEndsSearch()
    {
        QVERIFY(TestPacks::writeRaw(packPath("MCU1.json"), QByteArray(32, '\0')));
        QVERIFY(TestPacks::writePack(packPath("z/MCU1.json"), armJson("MCU1")));

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(!info.isMcuSupported());
    }

    void symbolicLinkLoopEndsSearch()
    {
        QVERIFY(QDir().mkpath(packPath("a/b")));
        QVERIFY(QFile::link(packs(), packPath("a/b/up")));
        QVERIFY(QFile::link(packPath("a"), packPath("a/b/side")));
        QVERIFY(TestPacks::writePack(packPath("z/MCU2.json"), armJson("MCU2")));

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("absent"));
        QVERIFY(!info.isMcuSupported());

        info.loadMcuInfo(QStringLiteral("MCU2"));
        QVERIFY(info.isMcuSupported());
        QCOMPARE(McuInfo::getPackagePath(), packPath("z/"));
    }

    void packagePathKeptWhenNextMcuHasNoPack()
    {
        QVERIFY(TestPacks::writePack(packPath("x/MCU1.json"), armJson("MCU1")));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());

        info.loadMcuInfo(QStringLiteral("PIC16F877A"));
        QVERIFY(!info.isMcuSupported());
        QCOMPARE(McuInfo::getArchitecture(), PIC);
        QCOMPARE(McuInfo::getPackagePath(), packPath("x/"));
        // Nothing of the first MCU is kept.
        QVERIFY(McuInfo::getValue(QStringLiteral("Vendor")).isNull());
    }

    void topLevelArrayGivesEmptyInformation()
    {
        QVERIFY(TestPacks::writePack(packPath("MCU1.json"), QByteArray("[1, 2]")));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());
        QVERIFY(McuInfo::m_information.isEmpty());
        QCOMPARE(McuInfo::getArchitecture(), UNKNOWN_ARCHITECTURE);
    }

    void valueList_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("warns");

        QTest::newRow("array") << "Protocols" << QStringList{"ISP", "", "JTAG"} << false;
        QTest::newRow("string kept whole") << "Joined" << QStringList{"ISP;JTAG"} << false;
        QTest::newRow("absent") << "Absent" << QStringList{} << false;
        QTest::newRow("number") << "Number" << QStringList{} << true;
        QTest::newRow("object") << "Object" << QStringList{} << true;
    }

    void valueList()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        QFETCH(bool, warns);

        McuInfo::m_information = QJsonObject{
                {"Protocols", QJsonArray{"ISP", 7, "JTAG"}},
                {"Joined", "ISP;JTAG"},
                {"Number", 12},
                {"Object", QJsonObject{{"a", "b"}}},
        };
        const QString warning
                = QStringLiteral("The key: %1key was not found in mcu information").arg(key);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        else
            QTest::failOnWarning(QRegularExpression("not found"));
        QCOMPARE(McuInfo::getValueList(key), expected);
    }

    void absentKeyWarns()
    {
        McuInfo::m_information = QJsonObject{{"Name", 5}};
        QTest::ignoreMessage(QtWarningMsg, "The key: Vendorkey was not found in mcu information");
        QVERIFY(McuInfo::getValue(QStringLiteral("Vendor")).isNull());
        // A value that is not a string reads as an empty text, without a warning.
        QTest::failOnWarning(QRegularExpression("Name"));
        QCOMPARE(McuInfo::getValueString(QStringLiteral("Name")), QString());
    }

    void architectureKeepsLetterCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("architecture");

        QTest::newRow("ARM") << "ARM" << int(ARM);
        QTest::newRow("arm") << "arm" << int(UNKNOWN_ARCHITECTURE);
        QTest::newRow("PIC") << "PIC" << int(PIC);
        QTest::newRow("PIC32") << "PIC32" << int(PIC32);
        QTest::newRow("dsPIC") << "dsPIC" << int(dsPIC);
        QTest::newRow("DSPIC") << "DSPIC" << int(UNKNOWN_ARCHITECTURE);
        QTest::newRow("RISCV") << "RISCV" << int(RISCV);
        QTest::newRow("AVR") << "AVR" << int(AVR);
        QTest::newRow("empty") << "" << int(UNKNOWN_ARCHITECTURE);
    }

    void architectureKeepsLetterCase()
    {
        QFETCH(QString, text);
        QFETCH(int, architecture);
        McuInfo::m_information = QJsonObject{{"Architecture", text}};
        QCOMPARE(int(McuInfo::getArchitecture()), architecture);
    }

    void dataFileStaysInPackDirectory_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("plain name") << "STM32F4xx_1024.FLM" << true;
        QTest::newRow("dots inside a name") << "algo..v2.bin" << true;
        QTest::newRow("parent") << "../secret" << false;
        QTest::newRow("parent alone") << ".." << false;
        QTest::newRow("current alone") << "." << false;
        QTest::newRow("subdirectory") << "sub/algo.FLM" << false;
        QTest::newRow("backslash") << "..\\algo.FLM" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("drive") << "C:algo.FLM" << false;
        QTest::newRow("empty") << "" << false;
    }

    void dataFileStaysInPackDirectory()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);

        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), value);
        QVERIFY(TestPacks::writePack(packPath("st/MCU1.json"), information));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());

        if (!accepted && !value.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        const QString path = McuInfo::dataFilePath(QStringLiteral("Flash algorithm"));
        QCOMPARE(path, accepted ? packPath("st/") + value : QString());
    }

    // What the pack makes the engine run must be changeable by its owner alone: the pack, the
    // data files it names beside it, and the folders from the packs root down to the pack's own.
    // Every mode is set here, as the temporary folder and the umask would give others.
    void packOthersCanChangeIsRefused_data()
    {
        QTest::addColumn<QString>("pack"); // below the packs root
        QTest::addColumn<QString>("changed"); // the file or folder whose mode the row sets
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refused");

        QTest::newRow("pack writable by the group") << "MCU1.json" << "MCU1.json" << 0664 << true;
        QTest::newRow("pack writable by others") << "MCU1.json" << "MCU1.json" << 0646 << true;
        QTest::newRow("flash algorithm writable by all")
                << "MCU1.json" << "algo.bin" << 0666 << true;
        QTest::newRow("register description writable by the group")
                << "MCU1.json" << "regs.json" << 0660 << true;
        QTest::newRow("packs folder writable by all") << "MCU1.json" << "" << 0777 << true;
        QTest::newRow("packs folder writable by the group, sticky")
                << "MCU1.json" << "" << 01775 << true;
        QTest::newRow("sub-folder holding the pack writable by the group")
                << "st/MCU1.json" << "st" << 0775 << true;
        QTest::newRow("packs folder writable by all above the pack's sub-folder")
                << "st/MCU1.json" << "" << 0777 << true;
        QTest::newRow("pack readable by all") << "MCU1.json" << "MCU1.json" << 0644 << false;
        QTest::newRow("algorithm read-only") << "st/MCU1.json" << "st/algo.bin" << 0444 << false;
        QTest::newRow("packs folder for the owner alone") << "st/MCU1.json" << "" << 0700 << false;
    }

    void packOthersCanChangeIsRefused()
    {
        QFETCH(QString, pack);
        QFETCH(QString, changed);
        QFETCH(int, mode);
        QFETCH(bool, refused);

        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        information.insert(QStringLiteral("Registers description"), QStringLiteral("regs.json"));
        information.insert(QStringLiteral("Command Set File"), QStringLiteral("absent.json"));
        const QString folder = QFileInfo(packPath(pack)).absolutePath() + QLatin1Char('/');
        QVERIFY(TestPacks::writePack(packPath(pack), information));
        QVERIFY(TestPacks::writeRaw(folder + QStringLiteral("algo.bin"), "algorithm"));
        QVERIFY(TestPacks::writeRaw(folder + QStringLiteral("regs.json"), "{}"));
        for (const QString &file : {pack, QFileInfo(pack).path() + QStringLiteral("/algo.bin"),
                                    QFileInfo(pack).path() + QStringLiteral("/regs.json")})
            QVERIFY(setMode(packPath(file), 0644));
        QVERIFY(setMode(packs(), 0755));
        QVERIFY(setMode(folder, 0755));
        const QString changedPath = QDir::cleanPath(packPath(changed));
        QVERIFY(setMode(changedPath, mode));

        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("chmod go-w"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QCOMPARE(info.isMcuSupported(), !refused);
        QVERIFY(info.isPackFound());
        const QString problem = McuInfo::getLoadProblem();
        if (!refused) {
            QCOMPARE(problem, QString());
            return;
        }
        QVERIFY2(problem.startsWith(QStringLiteral("the ")), qPrintable(problem));
        QVERIFY2(problem.contains(QDir::cleanPath(packPath(pack))), qPrintable(problem));
        QVERIFY2(problem.contains(QStringLiteral("chmod go-w ") + changedPath), qPrintable(problem));
        QCOMPARE(McuInfo::getValueString(QStringLiteral("Flash algorithm")), QString());
    }

    // Folders above the packs root are not judged: a packs folder in a temporary folder that
    // everybody may write (sticky, as /tmp is) is used.
    void packsFolderInsideStickyTemporaryFolderIsUsed()
    {
        const QString temporary = m_dir->filePath(QStringLiteral("tmp"));
        const QString root = temporary + QStringLiteral("/packs");
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        QVERIFY(TestPacks::writePack(root + QStringLiteral("/MCU1.json"), information));
        QVERIFY(TestPacks::writeRaw(root + QStringLiteral("/algo.bin"), "algorithm"));
        QVERIFY(setMode(root + QStringLiteral("/MCU1.json"), 0644));
        QVERIFY(setMode(root + QStringLiteral("/algo.bin"), 0644));
        QVERIFY(setMode(root, 0755));
        QVERIFY(setMode(temporary, 01777));
        QVERIFY(setMode(m_dir->path(), 0777));

        McuInfo info(root);
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY2(info.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        QVERIFY(setMode(m_dir->path(), 0700));
    }

    void dataFileOfMcuWithoutPackIsNone()
    {
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("STM32F103C8"));
        McuInfo::m_information.insert(QStringLiteral("Flash algorithm"), "algo.FLM");
        QCOMPARE(McuInfo::dataFilePath(QStringLiteral("Flash algorithm")), QString());
    }

    // Two packs loaded in turn on one thread while others read: every read gives one of the two
    // whole informations.
    void loadWhileOthersRead()
    {
        QVERIFY(TestPacks::writePack(packPath("a/MCU1.json"), armJson("MCU1")));
        QVERIFY(TestPacks::writePack(packPath("b/MCU2.json"), armJson("MCU2")));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        const QStringList names{QStringLiteral("MCU1"), QStringLiteral("MCU2")};
        const QStringList paths{packPath("a/"), packPath("b/")};

        std::atomic<bool> loading{true};
        std::atomic<int> wrong{0};
        QList<QThread *> readers;
        for (int i = 0; i < 3; ++i) {
            readers << QThread::create([&] {
                while (loading) {
                    if (!names.contains(McuInfo::getValueString(QStringLiteral("Name")))
                        || !paths.contains(McuInfo::getPackagePath())
                        || McuInfo::getArchitecture() != ARM)
                        ++wrong;
                }
            });
            readers.last()->start();
        }
        for (int i = 0; i < 200; ++i)
            info.loadMcuInfo(names.at(i % 2));
        loading = false;
        for (QThread *reader : std::as_const(readers)) {
            reader->wait();
            delete reader;
        }
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMcuInfo)
#include "tst_mcuinfo.moc"
