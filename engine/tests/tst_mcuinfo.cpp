/*
 * Tests how an MCU pack, an enciphered JSON file, is found by name, judged and served. Most tests
 * build a packs folder inside a temporary one, make an McuInfo on it, call loadMcuInfo() and then
 * ask isMcuSupported(), getLoadProblem() and the static getters. The loaded information, the
 * package path and the root are shared by all McuInfo objects, so init() clears the first two
 * between tests. An expected warning has to be announced before the load that logs it. Later tests
 * change the files after the load and check that the bytes read with the pack are still the ones
 * used.
 */
#include "fileowners.h"
#include "mcuinfo.h"
#include "target/flashalgo/flashalgorithm.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {

// The smallest information the tests use for an ARM part. It names algo.bin, so a pack made from
// it is refused unless that file lies beside it; writeArmPack() writes both.
QJsonObject armInformation(const QString &name)
{
    return {{"Architecture", "ARM"},
            {"Name", name},
            {"Vendor", "ST"},
            {"Flash Size", "80000"},
            {"Flash algorithm", "algo.bin"}};
}

// The JSON text before enciphering. The damaged pack test also writes it to disk as it is, to
// stand for a pack that was not enciphered.
QByteArray armJson(const QString &name)
{
    return QJsonDocument(armInformation(name)).toJson(QJsonDocument::Compact);
}

} // namespace

class TestMcuInfo : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The packs root lies one level below the temporary folder, which leaves room for tests to put
    // other folders beside or above it.
    QString packs() const { return m_dir->filePath(QStringLiteral("packs")); }
    QString packPath(const QString &relative) const
    {
        return packs() + QLatin1Char('/') + relative;
    }

    static bool setMode(const QString &path, int mode) { return FileOwners::setMode(path, mode); }

    // The pack at `path`, and the flash algorithm armInformation() names beside it.
    static bool writeArmPack(const QString &path, const QByteArray &json)
    {
        return TestPacks::writePack(path, json)
                && TestPacks::writeRaw(QFileInfo(path).path() + QStringLiteral("/algo.bin"),
                                       "algorithm");
    }

    // The user's name, as the way out of a file of another user names it.
    static QString userName()
    {
        // The effective user is the one whose files the engine accepts. A user without a passwd
        // entry, as in some containers, is named by number.
        const passwd *user = ::getpwuid(::geteuid());
        return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
    }

private slots:
    // Runs once, before the first pack is enciphered or loaded, so that writing and reading use
    // the same pass phrase.
    void initTestCase() { TestPacks::useTestPassPhrase(); }

    void init()
    {
        // Runs before each data row too, so every row gets an empty folder; replacing the pointer
        // removes the folder of the row before.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(TestPacks::makeFolder(packs()));
        // This state is static and outlives the McuInfo object of the previous test. Left in
        // place, an old package path or value could make a test pass that loaded nothing.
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
        // The name ends at the first dot, so STM32F407ZG.backup.json counts as STM32F407ZG. The
        // row with _old below differs, as the underscore belongs to the name.
        QTest::newRow("base name up to the first dot") << "STM32F407ZG.backup.json"
                                                       << "STM32F407ZG" << true;
        QTest::newRow("no extension needed") << "STM32F407ZG"
                                             << "STM32F407ZG" << true;
        QTest::newRow("suffix is another name") << "STM32F407ZG_old.json"
                                                << "STM32F407ZG" << false;
        QTest::newRow("two levels down") << "st/f4/STM32F407ZG.json"
                                         << "Stm32F407zg" << true;
        // The name matches here, so it is the leading dot of the folder alone that keeps the pack
        // from being found.
        QTest::newRow("hidden directory skipped") << ".hidden/STM32F407ZG.json"
                                                  << "STM32F407ZG" << false;
    }

    void findsPackByName()
    {
        QFETCH(QString, file);
        QFETCH(QString, mcuName);
        QFETCH(bool, found);

        const QString path = packPath(file);
        // The Name inside the pack is the same in all rows, so what decides whether it is found is
        // the name of the file.
        QVERIFY(writeArmPack(path, armJson(QStringLiteral("STM32F407ZG"))));

        McuInfo info(packs());
        info.loadMcuInfo(mcuName);

        QCOMPARE(info.isMcuSupported(), found);
        if (found) {
            // The vendor can come from the pack alone: the defaults made from a name carry no
            // Vendor.
            QCOMPARE(McuInfo::getValueString(QStringLiteral("Vendor")), QStringLiteral("ST"));
            QCOMPARE(McuInfo::getPackagePath(), QFileInfo(path).absolutePath() + QLatin1Char('/'));
        } else {
            // The defaults of the name.
            QCOMPARE(McuInfo::getValue(QStringLiteral("Supported")), QJsonValue(false));
            QCOMPARE(McuInfo::getValueString(QStringLiteral("Name")), mcuName);
        }
        // Holds in both cases. Without a pack the architecture is worked out from the STM32 name.
        QCOMPARE(McuInfo::getArchitecture(), ARM);
    }

    void missingRootLoadsDefaults()
    {
        McuInfo info(m_dir->filePath(QStringLiteral("absent")));
        // No folder to search is treated like no pack found: the defaults are derived from the
        // name, here an AVR with its two possible protocols.
        info.loadMcuInfo(QStringLiteral("ATtiny85"));

        QVERIFY(!info.isMcuSupported());
        QCOMPARE(McuInfo::getArchitecture(), AVR);
        QCOMPARE(McuInfo::getValueList(QStringLiteral("Programming Protocol")),
                 QStringList({"ISP", "UPDI"}));
        QVERIFY(McuInfo::getPackagePath().isEmpty());
    }

    void emptyDirectoryArgumentUsesDataLocation()
    {
        // The braces matter: with QString() in their place this line would declare a function
        // instead of making an object.
        McuInfo info(QString{});
        QCOMPARE(McuInfo::m_rootDir,
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Quillforge/BriskTap/resources/packs"));

        // The root is static, so constructing a second object moves it for the first one as well.
        McuInfo given(packs());
        QCOMPARE(McuInfo::m_rootDir, packs());
    }

    void directoryArgumentReplacesRoot()
    {
        QVERIFY(writeArmPack(packPath("elsewhere/MCU1.json"), armJson("MCU1")));
        // The constructor's folder does not exist, so the pack can be found only through the
        // folder given to loadMcuInfo().
        McuInfo info(packs() + QStringLiteral("/empty"));
        info.loadMcuInfo(QStringLiteral("MCU1"), packs() + QStringLiteral("/elsewhere"));
        QVERIFY(info.isMcuSupported());
    }

    void damagedPackFallsBackWithMessage_data()
    {
        QTest::addColumn<QByteArray>("fileBytes");
        QTest::addColumn<QString>("cipherMessage");

        // An enciphered pack starts with an IV of 16 bytes, followed by whole AES blocks of 16.
        // The rows cut this good one at different places.
        const QByteArray good = PackWriter::encrypt(armJson("MCU1"), TestPacks::kPassPhrase);
        QTest::newRow("other pass phrase")
                << PackWriter::encrypt(armJson("MCU1"), "Other-Phrase-999") << QString();
        QTest::newRow("not JSON") << PackWriter::encrypt("{\"Name\": ", TestPacks::kPassPhrase)
                                  << QString();
        // Exactly 16 bytes: the IV is complete and nothing follows it. The cipher has no complaint
        // about the length, and the failure comes when the empty text is parsed.
        QTest::newRow("IV only") << good.left(16) << QString();
        // One byte less than the IV, so the cipher's own message is expected besides the parse
        // failure.
        QTest::newRow("shorter than an IV")
                << good.left(15) << "Ciphertext is too short to contain an IV.";
        // Five bytes off the end leave a last block of 11, which is no multiple of 16.
        QTest::newRow("truncated block")
                << good.chopped(5) << "Ciphertext size is not a multiple of AES block size.";
        QTest::newRow("plain JSON, not enciphered") << armJson("MCU1") << QString();
    }

    void damagedPackFallsBackWithMessage()
    {
        QFETCH(QByteArray, fileBytes);
        QFETCH(QString, cipherMessage);
        QVERIFY(TestPacks::writeRaw(packPath("MCU1.json"), fileBytes));

        // An announced message that does not come fails the test. A row with an empty
        // cipherMessage makes no demand on the cipher, and an extra debug message would not fail
        // it.
        if (!cipherMessage.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, qPrintable(cipherMessage));
        // Whatever went wrong in the cipher, the load ends in the same parse failure. The pattern
        // fixes its beginning and leaves the path after it open.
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
        // 32 zero bytes have the length of an IV and one block, so the pack fails by its content
        // and not by its size.
        QVERIFY(TestPacks::writeRaw(packPath("a/MCU1.json"), QByteArray(32, '\0')));
        QVERIFY(writeArmPack(packPath("b/MCU1.json"), armJson("MCU1")));

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());
        // The path must be that of the pack in use, not a/, where the failed one lies.
        QCOMPARE(McuInfo::getPackagePath(), packPath("b/"));
    }

    void failedPackInRootEndsSearch()
    {
        QVERIFY(TestPacks::writeRaw(packPath("MCU1.json"), QByteArray(32, '\0')));
        // This pack is good and would be found if the search went on below the root.
        QVERIFY(writeArmPack(packPath("z/MCU1.json"), armJson("MCU1")));

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(!info.isMcuSupported());
    }

    void symbolicLinkLoopEndsSearch()
    {
        QVERIFY(QDir().mkpath(packPath("a/b")));
        // Two loops of different kinds: one link leads back to the packs root, the other to a
        // folder on the way down. A search that followed them without keeping track would not end.
        QVERIFY(QFile::link(packs(), packPath("a/b/up")));
        QVERIFY(QFile::link(packPath("a"), packPath("a/b/side")));
        QVERIFY(writeArmPack(packPath("z/MCU2.json"), armJson("MCU2")));

        McuInfo info(packs());
        // A name that matches nothing forces the search through the whole tree, loops included.
        // With a name that exists, it might stop before reaching a link.
        info.loadMcuInfo(QStringLiteral("absent"));
        QVERIFY(!info.isMcuSupported());

        // The loops must not cost the search the folders beside them either.
        info.loadMcuInfo(QStringLiteral("MCU2"));
        QVERIFY(info.isMcuSupported());
        QCOMPARE(McuInfo::getPackagePath(), packPath("z/"));
    }

    void packagePathKeptWhenNextMcuHasNoPack()
    {
        QVERIFY(writeArmPack(packPath("x/MCU1.json"), armJson("MCU1")));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isMcuSupported());

        // A second load on the same object. The information is replaced by the defaults of the new
        // name, while the package path stays that of the last pack found.
        info.loadMcuInfo(QStringLiteral("PIC16F877A"));
        QVERIFY(!info.isMcuSupported());
        QCOMPARE(McuInfo::getArchitecture(), PIC);
        QCOMPARE(McuInfo::getPackagePath(), packPath("x/"));
        // Nothing of the first MCU is kept.
        QVERIFY(McuInfo::getValue(QStringLiteral("Vendor")).isNull());
    }

    void topLevelArrayGivesEmptyInformation()
    {
        // Valid JSON, so the pack counts as loaded, but an array holds no keys. The information is
        // empty and, without an Architecture key, the architecture is unknown.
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

        // The 7 in the array is no string and becomes an empty text. It is not dropped, so the
        // entries after it keep their positions.
        QTest::newRow("array") << "Protocols" << QStringList{"ISP", "", "JTAG"} << false;
        // A string gives a list of one entry; the semicolon does not split it.
        QTest::newRow("string kept whole") << "Joined" << QStringList{"ISP;JTAG"} << false;
        // An absent key gives an empty list in silence, while a number or an object gives an empty
        // list and a warning, although the key is there.
        QTest::newRow("absent") << "Absent" << QStringList{} << false;
        QTest::newRow("number") << "Number" << QStringList{} << true;
        QTest::newRow("object") << "Object" << QStringList{} << true;
    }

    void valueList()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        QFETCH(bool, warns);

        // The information is set directly, without a pack, as this test is about the reading of
        // values alone.
        McuInfo::m_information = QJsonObject{
                {"Protocols", QJsonArray{"ISP", 7, "JTAG"}},
                {"Joined", "ISP;JTAG"},
                {"Number", 12},
                {"Object", QJsonObject{{"a", "b"}}},
        };
        // The text is matched exactly, and it has no space after the key: for Number it reads "The
        // key: Numberkey was not found".
        const QString warning
                = QStringLiteral("The key: %1key was not found in mcu information").arg(key);
        // Each row is checked in both directions: a warning that is due must come, and one that is
        // not due fails the test.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        else
            QTest::failOnWarning(QRegularExpression("not found"));
        QCOMPARE(McuInfo::getValueList(key), expected);
    }

    void absentKeyWarns()
    {
        McuInfo::m_information = QJsonObject{{"Name", 5}};
        // getValue() warns about an absent key, unlike getValueList() above, which passes over it.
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

        // Only the exact spelling counts: arm and DSPIC are unknown, although ARM and dsPIC are
        // valid. The int casts let the test print the values when they differ.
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

    // A pack names the files beside it by their names alone: any other value, and a flash
    // algorithm that is not there, refuse the pack when it is loaded, before a probe is asked
    // anything (they were found only at the first erase). ARM and RISC-V parts both load one.
    void dataFileStaysInPackDirectory_data()
    {
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written"); // a file of that name lies beside the pack
        QTest::addColumn<QString>("problem"); // empty: the pack is used

        const QString algorithm = QStringLiteral("Flash algorithm");
        // The key and the value are filled in per row, so the expected message shows the value
        // exactly as the pack gave it.
        const QString notBeside = QStringLiteral("\"%1\" \"%2\" is not the name of a file beside "
                                                 "the pack");
        QTest::newRow("plain name") << "ARM" << algorithm << "STM32F4xx_1024.FLM" << true
                                    << QString();
        QTest::newRow("dots inside a name") << "ARM" << algorithm << "algo..v2.bin" << true
                                            << QString();
        // An empty value and an absent key are separate cases: this row stores an empty text,
        // while the null QString in the loop below makes the test remove the key.
        QTest::newRow("empty: names none") << "ARM" << algorithm << "" << false << QString();
        for (const char *architecture : {"ARM", "RISCV", "PIC", "PIC32", "dsPIC", "AVR"}) {
            QTest::addRow("%s algorithm absent", architecture)
                    << architecture << algorithm << QString() << false << QString();
        }
        // Paths with a folder in them, the two dot names, and also a backslash and a drive letter,
        // which could be part of an ordinary file name on this system but are refused all the
        // same.
        for (const char *value : {"../secret", "..", ".", "sub/algo.FLM", "..\\algo.FLM",
                                  "/etc/passwd", "C:algo.FLM"}) {
            QTest::addRow("ARM %s", value) << "ARM" << algorithm << value << false
                                           << notBeside.arg(algorithm, QLatin1String(value));
        }
        QTest::newRow("RISC-V outside the pack folder")
                << "RISCV" << algorithm << "../../etc/passwd" << false
                << notBeside.arg(algorithm, QStringLiteral("../../etc/passwd"));
        QTest::newRow("register descriptions outside the pack folder")
                << "ARM" << "Registers description" << "/etc/passwd" << false
                << notBeside.arg(QStringLiteral("Registers description"),
                                 QStringLiteral("/etc/passwd"));
        // The %1 stays open here. The full path depends on the temporary folder, and init() makes
        // a new one for each row after these rows were built; the test fills it in.
        for (const char *architecture : {"ARM", "RISCV"}) {
            QTest::addRow("%s algorithm missing", architecture)
                    << architecture << algorithm << "absent.bin" << false
                    << QStringLiteral("its \"Flash algorithm\" file %1 is missing");
        }
    }

    void dataFileStaysInPackDirectory()
    {
        QFETCH(QString, architecture);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, written);
        QFETCH(QString, problem);

        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Architecture"), architecture);
        // A null value stands for a pack without the key, an empty one for a key with no text.
        if (value.isNull())
            information.remove(key);
        else
            information.insert(key, value);
        QVERIFY(TestPacks::writePack(packPath("st/MCU1.json"), information));
        if (written)
            QVERIFY(TestPacks::writeRaw(packPath("st/") + value, "algorithm"));
        if (problem.contains(QLatin1String("%1")))
            problem = problem.arg(packPath("st/absent.bin"));
        // The complete refusal: the path of the pack, then the reason. The same text is expected
        // in the log and from getLoadProblem().
        const QString refusal = QStringLiteral("the MCU pack %1 cannot be used: %2")
                                        .arg(packPath("st/MCU1.json"), problem);
        if (!problem.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(refusal));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        // Found and supported are different things: a refused pack still counts as found, so a
        // caller can tell it from an MCU that has none.
        QVERIFY(info.isPackFound());
        QCOMPARE(info.isMcuSupported(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QCOMPARE(McuInfo::getLoadProblem(), refusal);
            return;
        }
        // For an accepted pack the path is that of the file beside it, or empty when the pack
        // names no file.
        const QString path = McuInfo::dataFilePath(key);
        QCOMPARE(path, written ? packPath("st/") + value : QString());
    }

    // What the pack makes the engine run must be changeable by the user or root alone: the pack,
    // the data files it names beside it, and the folders from the packs root down to the pack's
    // own. Every mode is set here, as the temporary folder and the umask would give others.
    // Group write is the owner's alone where the group is the owner's private group.
    void packOthersCanChangeIsRefused_data()
    {
        QTest::addColumn<QString>("pack"); // below the packs root
        QTest::addColumn<QString>("changed"); // the file or folder whose mode the row sets
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("owner"); // "user", or "other": another user's
        QTest::addColumn<QString>("group"); // "own" (the user's primary group), or "shared"
        QTest::addColumn<bool>("refused");

        QTest::newRow("pack writable by a shared group")
                << "MCU1.json" << "MCU1.json" << 0664 << "user" << "shared" << true;
        // 0646 gives write access to others (002) and not to the group (020), so the bit for
        // others alone must refuse the pack.
        QTest::newRow("pack writable by others")
                << "MCU1.json" << "MCU1.json" << 0646 << "user" << "own" << true;
        QTest::newRow("flash algorithm writable by all")
                << "MCU1.json" << "algo.bin" << 0666 << "user" << "own" << true;
        QTest::newRow("register description writable by a shared group")
                << "MCU1.json" << "regs.json" << 0660 << "user" << "shared" << true;
        QTest::newRow("packs folder writable by all")
                << "MCU1.json" << "" << 0777 << "user" << "own" << true;
        // The sticky bit does not excuse the packs folder itself: members of the group could still
        // add files to it, even if they could not replace those of the user.
        QTest::newRow("packs folder writable by a shared group, sticky")
                << "MCU1.json" << "" << 01775 << "user" << "shared" << true;
        QTest::newRow("sub-folder holding the pack writable by a shared group")
                << "st/MCU1.json" << "st" << 0775 << "user" << "shared" << true;
        // The pack lies in st, whose mode is fine. The folder above it must be judged as well,
        // since whoever may write there could put another st in its place.
        QTest::newRow("packs folder writable by all above the pack's sub-folder")
                << "st/MCU1.json" << "" << 0777 << "user" << "own" << true;
        QTest::newRow("pack of another user")
                << "MCU1.json" << "MCU1.json" << 0644 << "other" << "own" << true;
        QTest::newRow("flash algorithm of another user")
                << "st/MCU1.json" << "st/algo.bin" << 0644 << "other" << "own" << true;
        QTest::newRow("sub-folder of another user")
                << "st/MCU1.json" << "st" << 0755 << "other" << "own" << true;
        QTest::newRow("packs folder of another user")
                << "MCU1.json" << "" << 0755 << "other" << "own" << true;
        // Here the owner counts, not the group write bit: the remedy expected further down is
        // chown, not chmod.
        QTest::newRow("pack of another user writable by the user's group")
                << "MCU1.json" << "MCU1.json" << 0664 << "other" << "own" << true;
        // The same 0664 as in the first row, where it is refused. What differs is the group: the
        // user's own group has no other members who could use the write bit.
        QTest::newRow("pack writable by the owner's private group")
                << "MCU1.json" << "MCU1.json" << 0664 << "user" << "own" << false;
        QTest::newRow("flash algorithm writable by the owner's private group")
                << "st/MCU1.json" << "st/algo.bin" << 0664 << "user" << "own" << false;
        QTest::newRow("folders writable by the owner's private group")
                << "st/MCU1.json" << "st" << 0775 << "user" << "own" << false;
        QTest::newRow("pack readable by all")
                << "MCU1.json" << "MCU1.json" << 0644 << "user" << "own" << false;
        QTest::newRow("algorithm read-only")
                << "st/MCU1.json" << "st/algo.bin" << 0444 << "user" << "own" << false;
        QTest::newRow("packs folder for the owner alone")
                << "st/MCU1.json" << "" << 0700 << "user" << "own" << false;
    }

    void packOthersCanChangeIsRefused()
    {
        QFETCH(QString, pack);
        QFETCH(QString, changed);
        QFETCH(int, mode);
        QFETCH(QString, owner);
        QFETCH(QString, group);
        QFETCH(bool, refused);
        // Octal 020 is the group's write bit: 0664 has it, 0646 and 0644 do not.
        const bool groupWrite = (mode & 020) != 0;
        // Changing the owner or handing a file to a foreign group takes root, so these rows are
        // skipped for an ordinary user instead of failing.
        if ((owner == "other" || group == "shared") && !FileOwners::canGiveAway())
            QSKIP("giving a file to another user or group needs root");
        // Where the primary group is shared by several users, group write is a real risk and the
        // rows that expect it to be accepted would not hold.
        if (group == "own" && groupWrite && !FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");

        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        information.insert(QStringLiteral("Registers description"), QStringLiteral("regs.json"));
        // This file is not written. The accepted rows load all the same, so a missing command set
        // file does not refuse a pack, unlike a missing flash algorithm.
        information.insert(QStringLiteral("Command Set File"), QStringLiteral("absent.json"));
        const QString folder = QFileInfo(packPath(pack)).absolutePath() + QLatin1Char('/');
        QVERIFY(TestPacks::writePack(packPath(pack), information));
        QVERIFY(TestPacks::writeRaw(folder + QStringLiteral("algo.bin"), "algorithm"));
        QVERIFY(TestPacks::writeRaw(folder + QStringLiteral("regs.json"), "{}"));
        // Everything first gets a mode that is accepted, and then the one entry of the row is
        // changed. A refusal can then come from that entry alone, whatever the umask is.
        for (const QString &file : {pack, QFileInfo(pack).path() + QStringLiteral("/algo.bin"),
                                    QFileInfo(pack).path() + QStringLiteral("/regs.json")})
            QVERIFY(setMode(packPath(file), 0644));
        QVERIFY(setMode(packs(), 0755));
        QVERIFY(setMode(folder, 0755));
        // For the packs folder `changed` is empty and the path would end in a slash. cleanPath()
        // removes it, so the path matches the one in the message.
        const QString changedPath = QDir::cleanPath(packPath(changed));
        QVERIFY(setMode(changedPath, mode));
        if (owner == "other")
            QVERIFY(FileOwners::setOwner(changedPath, FileOwners::kOtherUser));
        // An owner of -1 tells chown to leave the owner as it is, so the group alone changes.
        if (group == "shared")
            QVERIFY(FileOwners::setOwner(changedPath, uid_t(-1), FileOwners::kSharedGroup));

        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("chmod go-w|chown"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QCOMPARE(info.isMcuSupported(), !refused);
        QVERIFY(info.isPackFound());
        const QString problem = McuInfo::getLoadProblem();
        if (!refused) {
            QCOMPARE(problem, QString());
            return;
        }
        // The reason has to name the pack, which may be a different path from the entry at fault,
        // and give the command that puts that entry right.
        QVERIFY2(problem.startsWith(QStringLiteral("the ")), qPrintable(problem));
        QVERIFY2(problem.contains(QDir::cleanPath(packPath(pack))), qPrintable(problem));
        const QString remedy = owner == "other"
                ? QStringLiteral("chown %1 %2").arg(userName(), changedPath)
                : QStringLiteral("chmod go-w ") + changedPath;
        QVERIFY2(problem.contains(remedy), qPrintable(problem));
        // A refused pack leaves none of its values behind, so later code cannot pick up the name
        // of its algorithm.
        QCOMPARE(McuInfo::getValueString(QStringLiteral("Flash algorithm")), QString());
    }

    // A file the pack names that is larger than any file of a pack can be refuses the pack at
    // the load, with its size and the bound, before it is read. The file is sparse.
    void packFilePastItsBoundRefusesThePack()
    {
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Registers description"), QStringLiteral("regs.json"));
        QVERIFY(writeArmPack(packPath(QStringLiteral("MCU1.json")),
                             QJsonDocument(information).toJson(QJsonDocument::Compact)));
        const QString registers = packPath(QStringLiteral("regs.json"));
        // 256 MiB are 268435456 bytes; one more is the smallest size that must be refused.
        const qint64 size = (qint64(256) << 20) + 1;
        QVERIFY(TestPacks::writeRaw(registers, "{}"));
        QVERIFY(QFile::resize(registers, size));

        // The two paths are filled in by one call, so a percent sign in the first is not taken for
        // a place marker. The two numbers then fill %3 and %4 in turn.
        const QString problem
                = QStringLiteral("the \"Registers description\" file of the MCU pack %1: %2 is %3 "
                                 "bytes long, larger than the %4 bytes a file of its kind may "
                                 "hold; it is not used")
                          .arg(packPath(QStringLiteral("MCU1.json")), registers)
                          .arg(size)
                          .arg(qint64(256) << 20);
        // The path and the quotes are escaped to be matched literally. A pattern is used because
        // the logged warning may say more than this reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(problem)));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(!info.isMcuSupported());
        QVERIFY(McuInfo::getLoadProblem().contains(problem));
    }

    // An access ACL that lets another user write the flash algorithm, or the folder that holds
    // the pack, lets that user change what runs on the probe as a mode would: the pack is
    // refused at the load, and the reason names the ACL's grant.
    void aclGrantToAnotherUserIsRefused_data()
    {
        QTest::addColumn<QString>("changed"); // below the packs root; "" the packs folder
        QTest::addColumn<QString>("acl");
        // The entry for user 12345 grants rw- and the mask rwx does not reduce it. With such an
        // ACL the group bits of the mode show the mask, so a file set to 0755 is listed as
        // rwxrwxr-x.
        QTest::newRow("flash algorithm -rwxrwxr-x+ with user:12345:rw-")
                << "algo.bin" << "u::rwx,u:12345:rw-,g::r-x,m::rwx,o::r-x";
        QTest::newRow("packs folder 0755 with user:12345:rwx")
                << "" << "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x";
    }
    void aclGrantToAnotherUserIsRefused()
    {
        QFETCH(QString, changed);
        QFETCH(QString, acl);
        // The mask makes the mode look group-writable. Where the group is not private to the user,
        // that alone could be the reason given, and the test would not reach the ACL.
        if (!FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        QVERIFY(TestPacks::writePack(packPath(QStringLiteral("MCU1.json")), information));
        QVERIFY(TestPacks::writeRaw(packPath(QStringLiteral("algo.bin")), "algorithm"));
        QVERIFY(setMode(packPath(QStringLiteral("MCU1.json")), 0644));
        QVERIFY(setMode(packPath(QStringLiteral("algo.bin")), 0755));
        QVERIFY(setMode(packs(), 0755));
        const QString changedPath = QDir::cleanPath(packPath(changed));
        bool unsupported = false;
        const bool set
                = FileOwners::setAccessAcl(changedPath, acl.toLatin1().constData(), &unsupported);
        // A file system without ACLs skips the test, while a failure for another reason goes on to
        // the check below and fails it.
        if (!set && unsupported)
            QSKIP("the file system of the temporary folder holds no ACLs");
        QVERIFY(set);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setfacl -x user:12345"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isPackFound());
        QVERIFY(!info.isMcuSupported());
        const QString problem = McuInfo::getLoadProblem();
        // The reason names the user by number, the entry concerned and what the grant would allow;
        // the end of the text, checked next, gives the command that removes it.
        QVERIFY2(problem.contains(QStringLiteral("an access ACL lets user 12345 write ")
                                  + changedPath + QStringLiteral(", so other users could change "
                                                                 "what runs on the probe")),
                 qPrintable(problem));
        QVERIFY2(problem.endsWith(QStringLiteral("(take the ACL's grant away: setfacl -x "
                                                 "user:12345 %1)")
                                          .arg(changedPath)),
                 qPrintable(problem));
    }

    // A pack that is a FIFO (or another entry that is no regular file) is found and refused
    // with what it is, as other unusable packs are, rather than passed over as no pack at all.
    // It is never opened: a FIFO would hold the load until someone writes it.
    void packThatIsNoRegularFileSaysWhatItIs()
    {
        QVERIFY(TestPacks::makeFolder(packs()));
        const QString fifo = packPath(QStringLiteral("MCU1.json"));
        // Nobody opens this FIFO for writing, so a load that tried to read it would hang here
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is a FIFO"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY(info.isPackFound());
        QVERIFY(!info.isMcuSupported());
        // The marker %1 stands twice in the text, and one arg() fills both: the pack is itself the
        // entry that cannot be used.
        QCOMPARE(McuInfo::getLoadProblem(),
                 QStringLiteral("the MCU pack %1: %1 is a FIFO, not a regular file; it is not "
                                "used")
                         .arg(fifo));
    }

    // An entry of the packs that is a symbolic link is judged at its target, with every folder on
    // the target's way: whoever may write one of them could put another file in the target's
    // place before the next start. A sticky folder of root's, as /tmp is, keeps the user's
    // entries the user's, and does not make them untrusted.
    void packLinkIsJudgedAtItsTarget_data()
    {
        QTest::addColumn<QString>("link"); // "MCU1.json", "algo.bin", or the sub-folder "st"
        QTest::addColumn<int>("placeMode"); // the folder the link points into
        QTest::addColumn<QString>("placeOwner"); // "user" or "other"
        QTest::addColumn<QString>("targetOwner");
        QTest::addColumn<QString>("blamed"); // "place", "target", or "" when accepted

        QTest::newRow("pack linked into a folder all may write")
                << "MCU1.json" << 0777 << "user" << "user" << "place";
        QTest::newRow("pack linked into a folder of the user's")
                << "MCU1.json" << 0755 << "user" << "user" << "";
        QTest::newRow("algorithm linked into a folder all may write")
                << "algo.bin" << 0777 << "user" << "user" << "place";
        // With the sticky bit, an entry can be renamed or removed by its owner, the folder's owner
        // or root. With root as the folder's owner, no other user can replace the algorithm.
        QTest::newRow("algorithm linked into a sticky folder of root's")
                << "algo.bin" << 01777 << "user" << "user" << "";
        // The sticky bit does not bind the owner of the folder, who could still replace the file.
        // The folder is therefore blamed, although its mode is that of the accepted row above.
        QTest::newRow("algorithm linked into a sticky folder of another user's")
                << "algo.bin" << 01777 << "other" << "user" << "place";
        QTest::newRow("algorithm linked into a folder of another user's")
                << "algo.bin" << 0755 << "other" << "user" << "place";
        QTest::newRow("algorithm linked to another user's file")
                << "algo.bin" << 0755 << "user" << "other" << "target";
        // The folder is acceptable this time, but the file belongs to another user, who can
        // rewrite it in place. The sticky bit has no bearing on that.
        QTest::newRow("algorithm linked to another user's file in a sticky folder")
                << "algo.bin" << 01777 << "user" << "other" << "target";
        QTest::newRow("sub-folder linked into a folder all may write")
                << "st" << 0777 << "user" << "user" << "place";
        QTest::newRow("sub-folder linked to a folder of the user's")
                << "st" << 0755 << "user" << "user" << "";
    }

    void packLinkIsJudgedAtItsTarget()
    {
        QFETCH(QString, link);
        QFETCH(int, placeMode);
        QFETCH(QString, placeOwner);
        QFETCH(QString, targetOwner);
        QFETCH(QString, blamed);
        // The sticky rows need root as well: their folder has to belong to root, and "user" is
        // root only when the test runs as root.
        const bool sticky = (placeMode & 01000) != 0;
        if ((placeOwner == "other" || targetOwner == "other" || sticky)
            && !FileOwners::canGiveAway())
            QSKIP("a folder of root's or another user's needs root");

        // The pack and its algorithm in the sub-folder "st" of the packs root; the entry `link`
        // of them is a link to its namesake in elsewhere/place.
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        const QString place = elsewhere + QStringLiteral("/place");
        const QString st = packPath(QStringLiteral("st"));
        const QString target = place + QLatin1Char('/') + link;
        // The real folder of the pack. With the sub-folder itself as the link, it is
        // elsewhere/place/st, and packs/st must not be made, since the link takes that name.
        const QString folder = link == "st" ? target : st;
        QVERIFY(QDir().mkpath(place));
        QVERIFY(QDir().mkpath(folder));
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        // Where a file really lies. For the link algo.bin, the algorithm is in elsewhere/place and
        // MCU1.json in packs/st; for the link st, both are in elsewhere/place/st.
        const auto fileIn = [&](const QString &name) {
            return (link == name ? place : folder) + QLatin1Char('/') + name;
        };
        QVERIFY(TestPacks::writePack(fileIn(QStringLiteral("MCU1.json")), information));
        QVERIFY(TestPacks::writeRaw(fileIn(QStringLiteral("algo.bin")), "algorithm"));
        QVERIFY(QFile::link(target, packPath(link == "st" ? link : "st/" + link)));
        for (const QString &name : {QStringLiteral("MCU1.json"), QStringLiteral("algo.bin")})
            QVERIFY(setMode(fileIn(name), 0644));
        // As above, accepted modes come first, so that the place or the target of the row is the
        // one thing left to blame.
        for (const QString &path : {packs(), folder, elsewhere})
            QVERIFY(setMode(path, 0755));
        QVERIFY(setMode(place, placeMode));
        if (placeOwner == "other")
            QVERIFY(FileOwners::setOwner(place, FileOwners::kOtherUser));
        // With `targetOwner` "other" the file behind the link changes hands, not the link, because
        // setOwner() is given the target's own path.
        if (targetOwner == "other")
            QVERIFY(FileOwners::setOwner(target, FileOwners::kOtherUser));

        if (!blamed.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("symbolic link"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        const QString problem = McuInfo::getLoadProblem();
        // The reason is printed when the outcome is not the expected one, which tells which entry
        // was judged differently.
        QVERIFY2(info.isMcuSupported() == blamed.isEmpty(), qPrintable(problem));
        if (blamed.isEmpty())
            return;
        const QString at = blamed == "place" ? place : target;
        // Ownership decides the remedy even if the mode is loose too: the sticky folder of another
        // user has mode 01777, yet the expected advice is chown.
        const bool owned = (blamed == "place" ? placeOwner : targetOwner) == "other";
        const QString remedy = owned ? QStringLiteral("chown %1 %2").arg(userName(), at)
                                     : QStringLiteral("chmod go-w ") + at;
        QVERIFY2(problem.contains(QStringLiteral("symbolic link")), qPrintable(problem));
        QVERIFY2(problem.contains(remedy), qPrintable(problem));
    }

    // Every folder from the pack and from each link's target up to the root is judged, not only
    // those up to the first folder of the user's: another user who owns or may write a folder
    // above the user's could put a folder of their own in its place. The pack is then refused
    // when it is loaded, naming that folder, before anything reaches a probe. A sticky folder of
    // root's above lets no one replace the user's folder.
    void packBehindAFolderOthersMayChangeIsRefused_data()
    {
        QTest::addColumn<QString>("reached"); // "algorithm" (a link into above/v) or "packs"
        QTest::addColumn<int>("aboveMode");
        QTest::addColumn<QString>("aboveOwner"); // "user" or "other"
        QTest::addColumn<bool>("refused");

        QTest::newRow("algorithm linked into the user's folder in another user's folder")
                << "algorithm" << 0755 << "other" << true;
        QTest::newRow("algorithm linked into the user's folder in a folder all may write")
                << "algorithm" << 0777 << "user" << true;
        // A folder above that everybody may write is accepted with the sticky bit and refused
        // without it, as the 0777 row shows.
        QTest::newRow("algorithm linked into the user's folder in a sticky folder of root's")
                << "algorithm" << 01777 << "user" << false;
        QTest::newRow("packs folder in another user's folder")
                << "packs" << 0755 << "other" << true;
        QTest::newRow("packs folder in a folder all may write")
                << "packs" << 0777 << "user" << true;
        QTest::newRow("packs folder in a sticky folder of root's")
                << "packs" << 01777 << "user" << false;
    }
    void packBehindAFolderOthersMayChangeIsRefused()
    {
        QFETCH(QString, reached);
        QFETCH(int, aboveMode);
        QFETCH(QString, aboveOwner);
        QFETCH(bool, refused);
        // The other rows run for an ordinary user too; the sticky folder then belongs to that user
        // instead of root.
        if (aboveOwner == "other" && !FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");

        const QString above = m_dir->filePath(QStringLiteral("ad"));
        // For "packs" the whole root moves below ad/v. For "algorithm" the root stays in its usual
        // place, and a link leads from it to ad/v/algo.bin.
        const QString root = reached == "packs" ? above + QStringLiteral("/v/packs") : packs();
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        QVERIFY(TestPacks::writePack(root + QStringLiteral("/MCU1.json"), information));
        if (reached == "algorithm") {
            QVERIFY(TestPacks::writeRaw(above + QStringLiteral("/v/algo.bin"), "algorithm"));
            QVERIFY(QFile::link(above + QStringLiteral("/v/algo.bin"),
                                root + QStringLiteral("/algo.bin")));
        } else {
            QVERIFY(TestPacks::writeRaw(root + QStringLiteral("/algo.bin"), "algorithm"));
        }
        // The mode is set once the files are in place, and the owner after that, so the folder has
        // its final state when the load begins.
        QVERIFY(setMode(above, aboveMode));
        if (aboveOwner == "other")
            QVERIFY(FileOwners::setOwner(above, FileOwners::kOtherUser));

        if (refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("chmod go-w|chown"));
        McuInfo info(root);
        info.loadMcuInfo(QStringLiteral("MCU1"));
        const QString problem = McuInfo::getLoadProblem();
        QVERIFY2(info.isMcuSupported() == !refused, qPrintable(problem));
        if (!refused)
            return;
        const QString remedy = aboveOwner == "other"
                ? QStringLiteral("chown %1 %2").arg(userName(), above)
                : QStringLiteral("chmod go-w ") + above;
        QVERIFY2(problem.contains(remedy), qPrintable(problem));
        // The fault lies in a folder above, but the message must still name the pack that cannot
        // be used because of it.
        QVERIFY2(problem.contains(root + QStringLiteral("/MCU1.json")), qPrintable(problem));
    }

    // The flash algorithm is read long after its pack was loaded, when the erase begins. Another
    // user who gets a folder above the algorithm's meanwhile, and swaps the user's folder there
    // with one of their own (renameat2 RENAME_EXCHANGE), gets nothing run: the reader judges
    // the file again as it reads it, and refuses it, naming the folder.
    void algorithmSwappedAfterItsPackWasLoadedIsNotRead()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");
        const QString above = m_dir->filePath(QStringLiteral("ad"));
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        QVERIFY(TestPacks::writePack(packPath(QStringLiteral("MCU1.json")), information));
        // Two files with the same name and different contents, so the bytes that come back tell
        // which of the two was read.
        QVERIFY(TestPacks::writeRaw(above + QStringLiteral("/v/algo.bin"), "the user's"));
        QVERIFY(TestPacks::writeRaw(above + QStringLiteral("/x/algo.bin"), "the other's"));
        QVERIFY(QFile::link(above + QStringLiteral("/v/algo.bin"),
                            packPath(QStringLiteral("algo.bin"))));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY2(info.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        // Loads the algorithm once before the swap, to show that the link leads to the user's file
        // and that its bytes are the expected ones.
        FlashAlgorithm trusted;
        QCOMPARE(trusted.load(McuInfo::dataFilePath(QStringLiteral("Flash algorithm"))), 0);
        QCOMPARE(trusted.image(), QByteArray("the user's"));

        // From here on the folder above belongs to another user, which would refuse the pack if it
        // were loaded now. The second load of the algorithm still succeeds, because it takes the
        // bytes that were read along with the pack.
        QVERIFY(FileOwners::setOwner(above, FileOwners::kOtherUser));
        QVERIFY(FileOwners::setOwner(above + QStringLiteral("/x"), FileOwners::kOtherUser));
        // The exchange swaps the two folders in one step. The link in the packs folder has not
        // changed, but ad/v/algo.bin is now the other user's file.
        QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(above + "/v").constData(), AT_FDCWD,
                             QFile::encodeName(above + "/x").constData(), RENAME_EXCHANGE),
                 0);
        // The bytes judged with the pack run: the other user's file is not read.
        FlashAlgorithm swapped;
        QCOMPARE(swapped.load(McuInfo::dataFilePath(QStringLiteral("Flash algorithm"))), 0);
        QCOMPARE(swapped.image(), QByteArray("the user's"));
    }

    // Every file a run needs is read and judged with its pack, and those bytes are what the run
    // uses: however the folder changes after the load (a file rewritten, replaced, made
    // writable by others, removed, or the folder put aside for another), nothing about the files
    // can fail, or change, once the probe is touched.
    void dataFilesChangedAfterTheLoadAreNotRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("change");
        // Six keys with five changes each make 30 rows, so no kind of data file can be left out of
        // what is read at the load.
        for (const char *key : {"Flash algorithm", "Registers description", "Command Set File",
                                "Breakpoints", "ICD Executive", "Programming Executive"}) {
            for (const char *change : {"rewritten", "replaced", "writable by all", "removed",
                                       "folder swapped"}) {
                QTest::addRow("%s %s", key, change) << key << change;
            }
        }
    }

    void dataFilesChangedAfterTheLoadAreNotRead()
    {
        QFETCH(QString, key);
        QFETCH(QString, change);
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        // For the key "Flash algorithm" this replaces the algo.bin of the line before, and
        // data.bin is the algorithm. For the other keys the pack names both files.
        information.insert(key, QStringLiteral("data.bin"));
        QVERIFY(TestPacks::writePack(packPath(QStringLiteral("st/MCU1.json")), information));
        QVERIFY(TestPacks::writeRaw(packPath(QStringLiteral("st/algo.bin")), "algorithm"));
        QVERIFY(TestPacks::writeRaw(packPath(QStringLiteral("st/data.bin")), "as loaded"));
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY2(info.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        const QString path = McuInfo::dataFilePath(key);
        QCOMPARE(path, packPath(QStringLiteral("st/data.bin")));

        if (change == QLatin1String("rewritten")) {
            // Written in place, so the file stays the same one with new contents. The QFile is
            // closed at the end of this block, before the bytes are asked for, so the change is on
            // disk by then.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write("rewritten") > 0);
        } else if (change == QLatin1String("replaced")) {
            QVERIFY(TestPacks::writeRaw(packPath(QStringLiteral("st/other.bin")), "replaced"));
            // rename() puts a different file under the old name in one step. QFile::rename() would
            // refuse, because the name is taken.
            QVERIFY(::rename(QFile::encodeName(packPath(QStringLiteral("st/other.bin"))).constData(),
                             QFile::encodeName(path).constData())
                    == 0);
        } else if (change == QLatin1String("writable by all")) {
            QVERIFY(setMode(path, 0666));
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else {
            // The original folder lives on as old, and a new st with a data.bin of its own takes
            // its place. The path is the same, yet the folder, its mode and the bytes are not.
            QVERIFY(QDir().rename(packPath(QStringLiteral("st")), packPath(QStringLiteral("old"))));
            QVERIFY(TestPacks::writeRaw(path, "another folder's"));
            QVERIFY(setMode(packPath(QStringLiteral("st")), 0777));
        }

        QByteArray bytes;
        QString problem;
        // The path now serves as the key to the bytes kept from the load. In the "removed" rows
        // there is no file under it any more, and the read must still succeed.
        QVERIFY2(McuInfo::readDataFile(path, &bytes, &problem), qPrintable(problem));
        QCOMPARE(bytes, QByteArray("as loaded"));
        // The algorithm has a reader of its own, which must use the kept bytes too.
        if (key == QLatin1String("Flash algorithm")) {
            FlashAlgorithm algorithm;
            QCOMPARE(algorithm.load(path), 0);
            QCOMPARE(algorithm.image(), QByteArray("as loaded"));
        }
    }

    // Sources unpacked from a release archive are 0664 and the umask may be 002: what the tests
    // write and copy into a packs folder gets the packs' mode all the same, so the engine takes
    // it whatever group it has.
    void fixturesWrittenAndCopiedUnderLooseMaskAreUsed()
    {
        // With this mask new files would get 0664 and new folders 0775. The old mask is put back
        // before the first QVERIFY, because a failed check leaves the function at once and the
        // loose mask would carry over to later tests.
        const mode_t mask = ::umask(002);
        const QString source = m_dir->filePath(QStringLiteral("source/algo.bin"));
        // The copied source has the loose modes as well, so a copy that took over its mode would
        // be group-writable.
        const bool written = TestPacks::writeRaw(source, "algorithm")
                && setMode(source, 0664) && setMode(QFileInfo(source).path(), 0775);
        QJsonObject information = armInformation(QStringLiteral("MCU1"));
        information.insert(QStringLiteral("Flash algorithm"), QStringLiteral("algo.bin"));
        const QString pack = packPath(QStringLiteral("st/MCU1.json"));
        const QString copy = packPath(QStringLiteral("st/algo.bin"));
        const bool placed
                = TestPacks::writePack(pack, information) && TestPacks::copyFile(source, copy);
        ::umask(mask);
        QVERIFY(written && placed);
        // Given to a group that is not the user's own, as where users share one.
        if (FileOwners::canGiveAway()) {
            // In a shared group the group write bit would refuse the pack, so the load below
            // succeeds only if the helpers wrote stricter modes. Without root this step is left
            // out and the group stays the user's.
            for (const QString &path : {packs(), packPath(QStringLiteral("st")), pack, copy})
                QVERIFY(FileOwners::setOwner(path, uid_t(-1), FileOwners::kSharedGroup));
        }

        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY2(info.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        QCOMPARE(McuInfo::dataFilePath(QStringLiteral("Flash algorithm")), copy);
    }

    // A packs folder of the user's in a temporary folder that everybody may write, sticky as /tmp
    // is, is used: the sticky bit keeps others from replacing it. (A folder above that others may
    // write without the sticky bit refuses it: packBehindAFolderOthersMayChangeIsRefused.)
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
        // The sticky bit is what makes this acceptable: others may create entries beside the packs
        // folder but cannot rename or remove it.
        QVERIFY(setMode(temporary, 01777));

        McuInfo info(root);
        info.loadMcuInfo(QStringLiteral("MCU1"));
        QVERIFY2(info.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
    }

    void dataFileOfMcuWithoutPackIsNone()
    {
        McuInfo info(packs());
        info.loadMcuInfo(QStringLiteral("STM32F103C8"));
        // The value is put in by hand after the load, as the defaults of a name come with no pack
        // folder. A plain file name is not enough then: without a pack there is no place for the
        // file, so the path is empty.
        McuInfo::m_information.insert(QStringLiteral("Flash algorithm"), "algo.FLM");
        QCOMPARE(McuInfo::dataFilePath(QStringLiteral("Flash algorithm")), QString());
    }

    // Two packs loaded in turn on one thread while others read: every read gives one of the two
    // whole informations.
    void loadWhileOthersRead()
    {
        QVERIFY(writeArmPack(packPath("a/MCU1.json"), armJson("MCU1")));
        QVERIFY(writeArmPack(packPath("b/MCU2.json"), armJson("MCU2")));
        McuInfo info(packs());
        // The first load comes before the readers start, so they have no chance to see the empty
        // information that init() left.
        info.loadMcuInfo(QStringLiteral("MCU1"));
        const QStringList names{QStringLiteral("MCU1"), QStringLiteral("MCU2")};
        const QStringList paths{packPath("a/"), packPath("b/")};

        std::atomic<bool> loading{true};
        std::atomic<int> wrong{0};
        QList<QThread *> readers;
        for (int i = 0; i < 3; ++i) {
            // The threads use the local variables by reference, so they must have ended before
            // this function returns.
            readers << QThread::create([&] {
                while (loading) {
                    // Each getter may see either MCU, and a load may come between two of them. The
                    // values are therefore checked one by one and not against each other: the name
                    // of MCU1 with the path of MCU2 is not an error.
                    if (!names.contains(McuInfo::getValueString(QStringLiteral("Name")))
                        || !paths.contains(McuInfo::getPackagePath())
                        || McuInfo::getArchitecture() != ARM)
                        ++wrong;
                }
            });
            readers.last()->start();
        }
        // 200 loads that switch between the two packs, so a reader that could see a half-replaced
        // state has many chances to do so.
        for (int i = 0; i < 200; ++i)
            info.loadMcuInfo(names.at(i % 2));
        // Must come before the waiting below, as the readers loop until it is false.
        loading = false;
        for (QThread *reader : std::as_const(readers)) {
            // A QThread must not be deleted while it runs, so each reader is waited for first.
            reader->wait();
            delete reader;
        }
        // Checked last, with all readers gone: a failing QCOMPARE returns from the function, and
        // running threads would be left with references to variables that no longer exist.
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMcuInfo)
#include "tst_mcuinfo.moc"
