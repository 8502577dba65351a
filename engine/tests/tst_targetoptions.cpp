/*
 * Checks how TargetOptions picks a value on load, what setValue() accepts and signals, and where
 * values are saved or refused. SampleOptions is a small concrete set: its constructor fills the
 * lists and maps and then loads, and its destructor saves, so a test ends the set's scope before
 * it looks at the file. Most tests use settings.ini in a folder that init() renews for each data
 * row. Tests that pass an empty path reach the native store instead, which initTestCase() has
 * first moved below a temporary home.
 */
#include "fileowners.h"
#include "targetoptions.h"

#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that is missing or cannot be opened reads as empty, so callers compare with or search for
// text that is not empty.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shared by loading, saving and store(); the INI text written by hand further down has to use the
// same group name.
const QString kGroup = QStringLiteral("SampleOptions");

// An option set with fixed lists: "Protocol" gets SWD 1 then JTAG 2, "Reset" gets Soft 5 then
// Hard 5 (one number for two values), "Mode" gets Only 0. The option numbers are 0, 1 and 3.
class SampleOptions : public TargetOptions
{
public:
    // The lists and maps must be filled before loadValues(), which chooses among the listed
    // values. The virtual calls are made here because a base constructor could not reach these
    // overrides.
    explicit SampleOptions(const QString &settingsFile)
        : TargetOptions(nullptr, settingsFile)
    {
        fillAvailableOptions();
        createOptionMap();
        createInfoMap();
        // Connected before loadValues() so that the signals sent during loading are caught.
        connect(this, &TargetOptions::signalOptionChanged, this,
                [this](const QString &name, const QString &value) {
                    loadSignals << name + QLatin1Char('=') + value;
                });
        loadValues(kGroup);
        // Ends the recording, so a later setValue() adds nothing to loadSignals.
        disconnect(this, &TargetOptions::signalOptionChanged, this, nullptr);
    }
    ~SampleOptions() override { saveValues(kGroup); }

    // The order of the calls decides the defaults: lists read back newest first, so with nothing
    // stored Protocol is JTAG, Reset is Hard and Mode is Only.
    void fillAvailableOptions() override
    {
        addValue(QStringLiteral("Protocol"), QStringLiteral("SWD"), 1);
        addValue(QStringLiteral("Protocol"), QStringLiteral("JTAG"), 2);
        addValue(QStringLiteral("Reset"), QStringLiteral("Soft"), 5);
        addValue(QStringLiteral("Reset"), QStringLiteral("Hard"), 5);
        addValue(QStringLiteral("Mode"), QStringLiteral("Only"), 0);
    }
    // The numbers are inserted out of order to show that options are listed by number, and 2 is
    // left free as a gap for the tests of unknown numbers.
    void createOptionMap() override
    {
        m_optionMap.insert(3, QStringLiteral("Reset"));
        m_optionMap.insert(0, QStringLiteral("Protocol"));
        m_optionMap.insert(1, QStringLiteral("Mode"));
    }
    // Mode and Reset get no text, which lets a test ask for the information of an option that has
    // none.
    void createInfoMap() override
    {
        m_infoMap.insert(QStringLiteral("Protocol"), QStringLiteral("Choose programming protocol"));
    }
    QString getOptionGroupName() override { return QStringLiteral("Sample"); }

    // One "name=value" entry for each signal sent while the constructor was loading, in the order
    // of arrival.
    QStringList loadSignals;
};

} // namespace

class TestTargetOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    // The home of the native settings store: the test-mode configuration location lies below it.
    QTemporaryDir m_home;

    // Has to be called before the SampleOptions under test is made, because the set reads its
    // values in its constructor.
    void store(const QString &key, const QVariant &value)
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue(kGroup + QLatin1Char('/') + key, value);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before any test opens the native store, so the settings of the person running the
        // tests are neither read nor overwritten.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ini = m_dir->filePath(QStringLiteral("settings.ini"));
    }

    void listsReadInReverseOrderOfAddition()
    {
        SampleOptions options(m_ini);
        QCOMPARE(options.getAllValuesForOption("Protocol"), QStringList({"JTAG", "SWD"}));
        // The numbers run in the same order as the texts, so equal indexes belong together: JTAG
        // with 2, SWD with 1.
        QCOMPARE(options.getAllIntValuesForOption("Protocol"), QList<int>({2, 1}));
        QCOMPARE(options.getAllIntValuesForOption(0), QList<int>({2, 1}));
        // Neither the order of insertion (Reset, Protocol, Mode) nor that of the names, but that
        // of the numbers 0, 1 and 3.
        QCOMPARE(options.getAllAvailableOptions(), QStringList({"Protocol", "Mode", "Reset"}));
        QCOMPARE(options.getInfo("Protocol"), QStringLiteral("Choose programming protocol"));
        QCOMPARE(options.getInfo("Mode"), QString());
    }

    // An invalid QVariant means that nothing is written to the file before the set is made.
    void storedTextOrFirstListedValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing stored") << QVariant() << "JTAG";
        QTest::newRow("value of the list") << QVariant("SWD") << "SWD";
        QTest::newRow("other letter case") << QVariant("jtag") << "JTAG";
        QTest::newRow("empty text") << QVariant("") << "JTAG";
        QTest::newRow("not in the list") << QVariant("ICSP") << "JTAG";
        // 1 is the number of SWD, yet the file is matched by text: "1" is not a listed value, so
        // the first one, JTAG, is used.
        QTest::newRow("number of a value") << QVariant(1) << "JTAG";
    }

    void storedTextOrFirstListedValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.isValid())
            store("Protocol", stored);

        SampleOptions options(m_ini);
        QCOMPARE(options.getStringValue("Protocol"), expected);
        QCOMPARE(options.getStringValue(0), expected);
        // The number has to follow the text chosen: 1 for SWD, otherwise the 2 of JTAG.
        QCOMPARE(options.getIntValue("Protocol"), expected == "SWD" ? 1 : 2);
    }

    // Options with nothing stored signal too, and the order is that of the names, not of the
    // option numbers, which would put Protocol first.
    void loadingSignalsEveryOptionInNameOrder()
    {
        store("Reset", "Soft");
        SampleOptions options(m_ini);
        QCOMPARE(options.loadSignals, QStringList({"Mode=Only", "Protocol=JTAG", "Reset=Soft"}));
    }

    void setValueByText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("other value") << "Protocol"
                                     << "SWD" << true;
        // Setting the value an option already has still counts as accepted and sends a signal.
        QTest::newRow("current value again") << "Protocol"
                                             << "JTAG" << true;
        QTest::newRow("not in the list") << "Protocol"
                                         << "ICSP" << false;
        // setValue() wants the exact spelling of the list and leaves the current value alone
        // otherwise.
        QTest::newRow("other letter case") << "Protocol"
                                           << "swd" << false;
        QTest::newRow("empty text") << "Protocol" << QString() << false;
        QTest::newRow("unknown option") << "Speed"
                                        << "SWD" << false;
    }

    void setValueByText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, accepted);

        SampleOptions options(m_ini);
        // For the unknown option this is an empty string, so the comparison after the call holds
        // for that row as well.
        const QString before = options.getStringValue(name);
        // Created after the set, so the three signals of loading are not counted.
        QSignalSpy spy(&options, &TargetOptions::signalOptionChanged);
        options.setValue(name, text);

        QCOMPARE(options.getStringValue(name), accepted ? text : before);
        QCOMPARE(spy.count(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(spy.at(0), QVariantList({name, text}));
    }

    void setValueByNumber_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("emitted");

        QTest::newRow("by number") << 0 << 1 << "Protocol"
                                   << "SWD" << 1;
        // Soft and Hard both have number 5. The lookup by number takes Soft, the first added,
        // although the list itself reads Hard first.
        QTest::newRow("shared number: first added wins") << 3 << 5 << "Reset"
                                                         << "Soft" << 1;
        QTest::newRow("number no value has") << 0 << 7 << "Protocol"
                                             << "JTAG" << 0;
        // Option 2 is the gap in the map; Protocol is just the option watched to show that nothing
        // changed.
        QTest::newRow("option number not in the map") << 2 << 1 << "Protocol"
                                                      << "JTAG" << 0;
    }

    void setValueByNumber()
    {
        QFETCH(int, option);
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(int, emitted);

        // Reset starts as Hard, so Soft can come from nothing but setValue() in the shared-number
        // row.
        store("Reset", "Hard");
        SampleOptions options(m_ini);
        QSignalSpy spy(&options, &TargetOptions::signalOptionChanged);
        options.setValue(option, number);
        QCOMPARE(options.getStringValue(name), expected);
        QCOMPARE(spy.count(), emitted);
    }

    void unknownOptions()
    {
        SampleOptions options(m_ini);
        // An unknown option answers 1, which is also the number of SWD, so the number alone does
        // not tell the two cases apart; the text does, as it is empty.
        QCOMPARE(options.getIntValue("Speed"), 1);
        QCOMPARE(options.getIntValue(99), 1);
        QCOMPARE(options.getStringValue("Speed"), QString());
        QCOMPARE(options.getStringValue(99), QString());
        QVERIFY(options.getAllValuesForOption("Speed").isEmpty());
        QVERIFY(options.getAllIntValuesForOption(99).isEmpty());
        // A gap between used numbers is treated like 99, which lies beyond them.
        QVERIFY(options.getAllIntValuesForOption(2).isEmpty());
    }

    void roundTripThroughIniFile()
    {
        {
            SampleOptions options(m_ini);
            options.setValue("Protocol", "SWD");
            options.setValue("Reset", "Soft");
        }
        {
            QSettings settings(m_ini, QSettings::IniFormat);
            // Saving must add no group besides the set's own.
            QCOMPARE(settings.childGroups(), QStringList{kGroup});
            settings.beginGroup(kGroup);
            QCOMPARE(settings.value("Protocol").toString(), QStringLiteral("SWD"));
            QCOMPARE(settings.value("Reset").toString(), QStringLiteral("Soft"));
            // Mode was not changed by the test, yet it is in the file: the save writes the
            // unchanged options too.
            QCOMPARE(settings.value("Mode").toString(), QStringLiteral("Only"));
        }
        // SWD and Soft are not the defaults, so the new set can have them from the file alone.
        SampleOptions again(m_ini);
        QCOMPARE(again.getStringValue("Protocol"), QStringLiteral("SWD"));
        QCOMPARE(again.getStringValue("Reset"), QStringLiteral("Soft"));
    }

    // Without a settings file the values go to the native store of the suite.
    void nativeStoreWithoutSettingsFile()
    {
        {
            // The braces matter: with parentheses around QString() this line would declare a
            // function instead of a set.
            SampleOptions options{QString()};
            options.setValue("Protocol", "SWD");
        }
        // The organization and application names select the file, so they have to be the ones
        // TargetOptions uses for its native store.
        QSettings native(QStringLiteral("Quillforge"), QStringLiteral("BRISKTAP Suite"));
        // Guards the redirection: a store outside the temporary home would be the real one of the
        // user.
        QVERIFY2(native.fileName().startsWith(m_home.path()), qPrintable(native.fileName()));
        QCOMPARE(native.value(kGroup + QStringLiteral("/Protocol")).toString(),
                 QStringLiteral("SWD"));
        QVERIFY(!QFile::exists(m_ini));

        SampleOptions again{QString()};
        QCOMPARE(again.getStringValue("Protocol"), QStringLiteral("SWD"));
    }

    // The suite's settings file, which the target and operation options share with the suite, is
    // read and written as the engine's own is: made for its owner alone at the first start, never
    // written through another user's link nor made in a folder another user owns, and written
    // through the user's own link.
    void suiteSettingsFileIsJudged_data()
    {
        QTest::addColumn<QString>("placed"); // what stands at the file's name before the set
        QTest::addColumn<bool>("written");
        QTest::newRow("first start") << "nothing" << true;
        QTest::newRow("the user's own link") << "own link" << true;
        QTest::newRow("another user's link") << "other's link" << false;
        QTest::newRow("a folder of another user") << "other's folder" << false;
    }
    void suiteSettingsFileIsJudged()
    {
        QFETCH(QString, placed);
        QFETCH(bool, written);
        // Any id other than that of the test's user will do; root can give a file to a number that
        // has no account.
        constexpr uid_t kOtherUser = 4242;
        if (placed != QLatin1String("nothing") && placed != QLatin1String("own link")
            && ::geteuid() != 0)
            QSKIP("a file of another user needs root");
        const QString folder
                = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/Quillforge");
        const QString path = folder + QStringLiteral("/BRISKTAP Suite.conf");
        // Clears what an earlier row or nativeStoreWithoutSettingsFile() left, so each row starts
        // from an empty folder owned by the test's user.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(folder));
        const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
        const QByteArray old = "[Kept]\nvalue=1\n";
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        const QByteArray name = QFile::encodeName(path);
        if (placed.endsWith(QLatin1String("link"))) {
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
            // lchown() changes the link itself; chown() would follow it and give away the victim
            // file. The group value -1 leaves the group as it is.
            if (placed == QLatin1String("other's link"))
                QCOMPARE(::lchown(name.constData(), kOtherUser, gid_t(-1)), 0);
        } else if (placed == QLatin1String("other's folder")) {
            // The test runs as root here, whom file permissions do not stop, so a refusal to write
            // must come from judging the folder's owner.
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUser, gid_t(-1)), 0);
        }

        // Under this mask an ordinary new file of mode 0666 would become 0644, so finding 0600
        // below shows that the narrower mode was asked for. The old mask is put back afterwards.
        const mode_t mask = ::umask(022);
        {
            SampleOptions options{QString()};
            options.setValue("Protocol", "SWD");
        }
        ::umask(mask);
        // A save that replaced the name with a new file would destroy the link, whoever owns it.
        if (placed.endsWith(QLatin1String("link")))
            QVERIFY(QFileInfo(path).isSymLink());
        if (placed == QLatin1String("own link")) {
            QVERIFY(contentsOf(victim).contains("Protocol=SWD"));
            // The victim was meant to change in this row, so the checks for an untouched victim
            // must not run.
            return;
        }
        QCOMPARE(contentsOf(victim), old);
        // The link still leads to the existing victim, so exists() would be true although nothing
        // was written.
        if (placed == QLatin1String("other's link"))
            return;
        QCOMPARE(QFileInfo::exists(path), written);
        if (!written)
            return;
        struct stat status = {};
        QCOMPARE(::stat(name.constData(), &status), 0);
        // The mask strips the file type bits that st_mode also holds.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QVERIFY(contentsOf(path).contains("Protocol=SWD"));
    }

    // A settings file that another user could change holds values that are not the user's: none
    // is taken (every option has its first listed value), the set says why, and its save writes
    // nothing there, neither to the file nor beside it in its folder.
    void settingsOthersCouldChangeAreNeitherTakenNorWritten_data()
    {
        QTest::addColumn<QString>("changed"); // "file" or "folder"
        QTest::addColumn<QString>("grant"); // "acl", a mode in octal, or "owner"
        QTest::addColumn<QString>("remedy");
        // The remedy is a piece of the command that readProblem() must suggest, with the user id
        // that the ACL texts below grant.
        QTest::newRow("file writable by another user's ACL entry") << "file" << "acl"
                                                                   << "setfacl -x user:12345";
        QTest::newRow("file writable by all") << "file" << "666" << "chmod go-w";
        QTest::newRow("file of another user") << "file" << "owner" << "chown";
        QTest::newRow("folder writable by another user's ACL entry") << "folder" << "acl"
                                                                     << "setfacl -x user:12345";
        QTest::newRow("folder writable by all") << "folder" << "777" << "chmod go-w";
    }
    void settingsOthersCouldChangeAreNeitherTakenNorWritten()
    {
        QFETCH(QString, changed);
        QFETCH(QString, grant);
        QFETCH(QString, remedy);
        if (grant == "owner" && !FileOwners::canGiveAway())
            QSKIP("giving a file to another user needs root");
        const QString folder = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        // Sets the modes apart from the umask, so that the grant under test is the sole reason for
        // a refusal.
        QVERIFY(FileOwners::setMode(folder, 0755));
        const QString path = folder + QStringLiteral("/settings.ini");
        // The other user's choices, in a file the user's set would otherwise read and rewrite.
        const QByteArray theirs = "[SampleOptions]\nProtocol=SWD\nReset=Soft\nMode=Only\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(theirs) == theirs.size());
        }
        QVERIFY(FileOwners::setMode(path, 0644));
        const QString target = changed == "file" ? path : folder;
        // Runs on every way out, including a skip or a failed check, and gives the owner and
        // folder mode back so that the temporary folder can be removed.
        const auto restore = qScopeGuard([&] {
            FileOwners::setOwner(path, ::geteuid());
            FileOwners::setMode(folder, 0755);
        });
        // The mask entry m:: limits what a named user gets, so it has to include w for the entry
        // of 12345 to take effect.
        const FileOwners::Grant given = FileOwners::letAnotherUserChange(
            grant, target, path,
            changed == "file" ? "u::rw-,u:12345:rw-,g::r--,m::rw-,o::r--"
                              : "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x");
        // Just the lack of ACL support skips the row; another failure to grant still fails at the
        // next check.
        if (given == FileOwners::Grant::NoAcls)
            QSKIP("the file system holds no ACLs");
        QCOMPARE(given, FileOwners::Grant::Given);

        {
            SampleOptions options(path);
            // The file says SWD and Soft, the opposite of the defaults, so JTAG and Hard show that
            // nothing was taken from it.
            QCOMPARE(options.getStringValue("Protocol"), QStringLiteral("JTAG"));
            QCOMPARE(options.getStringValue("Reset"), QStringLiteral("Hard"));
            const QString problem = options.readProblem();
            QVERIFY2(problem.startsWith(path + QStringLiteral(": ")), qPrintable(problem));
            // The message has to end with the path that needs the change: the folder when the
            // folder is open to others, even though it begins with the file's path.
            QVERIFY2(problem.contains(remedy) && problem.endsWith(' ' + target + ')'),
                     qPrintable(problem));
            // The set now holds JTAG and Soft, so a save would turn the file's Protocol=SWD into
            // JTAG and break the comparison below.
            options.setValue("Reset", "Soft");
        }
        QCOMPARE(contentsOf(path), theirs);
        // Hidden entries are listed too, so a temporary or lock file left beside the settings
        // would be found.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("settings.ini")});
    }

    // A thread without an event loop never runs deferred deletions: the values must be in the
    // file once the set is gone, before this thread's event loop runs again.
    void savedFromThreadWithoutEventLoop()
    {
        std::thread worker([this] {
            auto options = std::make_unique<SampleOptions>(m_ini);
            options->setValue("Protocol", "SWD");
            options.reset();
        });
        worker.join();

        // Read as plain bytes because QSettings objects on one file share their data within a
        // process and could show a value that is not yet on disk.
        QFile file(m_ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("Protocol=SWD"), text.constData());
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestTargetOptions)
#include "tst_targetoptions.moc"
