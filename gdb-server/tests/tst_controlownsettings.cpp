// The control port's programming request over the real engine in this process, with the user's
// own settings (the suite's settings file holds the operation options): the simulated probe on
// loopback with the simulated STM32-like part behind it. Options that another user could have
// changed are not used: the request is refused with the reason before the probe is asked
// anything, and nothing is written back into the file.

#include "adapters/adapterbrisktapprogutiltiy.h"
#include "control/commandexecuteprogutility.h"
#include "controltestimage.h"
#include "fileowners.h"
#include "flathost.h"
#include "halvaneinterface.h"
#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simpartdescription.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Has to agree with the pack file written in initTestCase, as the adapter is given the part by
// this name.
const QString kMcu = QStringLiteral("STM32SIM64");
constexpr int kFlashSize = 0x10000;

// A file that can't be opened reads as empty, so callers can't tell a missing file from an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestControlOwnSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void optionsOthersCouldChangeRefuseTheProgramming_data();
    void optionsOthersCouldChangeRefuseTheProgramming();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Needs the simulated part that each row installs, so call it only after that step.
    QByteArray flash()
    {
        return m_arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
    }

    // Declared first and therefore destroyed last: the directory outlives the members below it.
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    SimPartDescription m_part;
    std::shared_ptr<SimArmAdapterCommands> m_arm;
};

void TestControlOwnSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    FlatHost::useDirectory(m_dir);
    QVERIFY(TestPacks::writePack(path(FlatHost::kPacks + "STM32SIM64.json"),
                                 readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                         "/packs/STM32SIM64.json"))));
    QVERIFY(TestPacks::copyFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"),
                                path(FlatHost::kPacks + "simstm32_algo.bin")));
    QString error;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), m_part,
                     &error),
             qPrintable(error));
    m_probe = FlatHost::startProbe(m_dir, m_host, "127.0.0.52", "127.0.0.53");
    QVERIFY(m_probe);
    DisconnectDevice();
}

void TestControlOwnSettings::cleanupTestCase()
{
    // A failed check returns from the test function at once, possibly with the engine still up;
    // this shuts it down in that case too.
    DelphiDeInitializeHalvane();
}

void TestControlOwnSettings::optionsOthersCouldChangeRefuseTheProgramming_data()
{
    // The remedy is text the refusal must contain. The first row leaves it empty, because that row
    // returns before the refusal checks.
    QTest::addColumn<QString>("grant"); // "none", "acl", a mode in octal, or "owner"
    QTest::addColumn<QString>("remedy");
    QTest::newRow("the user's own file") << "none" << QString();
    // The user number is the one named in the ACL text that the test passes to
    // letAnotherUserChange.
    QTest::newRow("writable by another user's ACL entry") << "acl" << "setfacl -x user:12345";
    QTest::newRow("writable by all") << "666" << "chmod go-w";
    QTest::newRow("of another user") << "owner" << "chown";
}

// The user chose a mass erase and a verify after the write; the other user's sector erase
// without a verify is what the file holds. Only the user's own file is programmed, as it says.
void TestControlOwnSettings::optionsOthersCouldChangeRefuseTheProgramming()
{
    QFETCH(QString, grant);
    QFETCH(QString, remedy);
    if (grant == "owner" && !FileOwners::canGiveAway())
        QSKIP("giving a file to another user needs root");
    const QString suite = path(QStringLiteral("config/Quillforge/BRISKTAP Suite.conf"));
    // Starts each row without a file, so no value or permission carries over from an earlier one.
    QFile::remove(suite);
    {
        // The inner block matters: QSettings writes its values out at the latest when destroyed,
        // and the file must exist in full before its mode is set and its bytes are read.
        QSettings store(suite, QSettings::IniFormat);
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Erase Type"),
                       grant == "none" ? QStringLiteral("Mass erase")
                                       : QStringLiteral("Sector erase"));
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify Type"),
                       QStringLiteral("Readback"));
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify after Write"),
                       grant == "none" ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    }
    // Every row starts from a file only its owner can read or write, so the grant below is the
    // only difference in access.
    QVERIFY(FileOwners::setMode(suite, 0600));
    // Set up before the grant, so that a skip or a failed check further down also takes the file
    // back and removes it.
    const auto restore = qScopeGuard([&] {
        FileOwners::setOwner(suite, ::geteuid());
        QFile::remove(suite);
    });
    // The mask entry has to allow rw as well, since it limits what the named user's entry really
    // grants.
    const FileOwners::Grant given = FileOwners::letAnotherUserChange(
        grant, suite, suite, "u::rw-,u:12345:rw-,g::---,m::rw-,o::---");
    if (given == FileOwners::Grant::NoAcls)
        QSKIP("the file system holds no ACLs");
    QCOMPARE(given, FileOwners::Grant::Given);
    const QByteArray before = readFile(suite);

    // A fresh part, and an engine that reads the options as the request selects the part.
    m_arm = SimArmAdapterCommands::install(m_probe->core(), m_part);
    // An engine left from an earlier row would not read this row's file afresh, so it goes before
    // the new one is started.
    DelphiDeInitializeHalvane();
    QVERIFY(FlatHost::connectProbe(m_dir, *m_probe, "127.0.0.52", "127.0.0.53"));
    DisconnectDevice();
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    QVERIFY(engine);
    // Counted after the engine is up and just before the request, so any later increase comes from
    // the request itself.
    const int accepted = m_probe->acceptedCount();
    QJsonObject response;
    {
        // The block ends the executor's life before the engine is shut down, as its adapter was
        // built on the engine pointer.
        CommandExecuteProgUtility executor{QString()};
        executor.setAdapter(new AdapterBrisktapProgUtiltiy(engine, kMcu));
        QSignalSpy frames(&executor, &CommandExecuteProgUtility::signalSendResponse);
        executor.slotExecuteCommand(
                QJsonDocument(QJsonObject{{"command", "programming"},
                                          {"parameters",
                                           QJsonObject{{"hex", ControlTestImage::hexText()},
                                                       {"debugEnable", false}}}})
                        .toJson());
        QVERIFY(!frames.isEmpty());
        // Only the last frame is taken as the result. If it didn't parse, the object would be
        // empty and the status would read as -1, which matches neither expected value.
        response = QJsonDocument::fromJson(frames.constLast().at(0).toByteArray())
                           .object()
                           .value("response")
                           .toObject();
    }
    DelphiDeInitializeHalvane();

    if (grant == "none") {
        QCOMPARE(response.value("status").toInt(-1), 0);
        QCOMPARE(response.value("verification").toBool(), true);
        // Only the image's own length is compared; the rest of the flash isn't checked here.
        QCOMPARE(flash().left(ControlTestImage::kImage.size()), ControlTestImage::kImage);
        return;
    }
    QCOMPARE(response.value("status").toInt(-1), 33);
    QCOMPARE(response.value("verification").toBool(), false);
    const QString message = response.value("statusMsg").toString();
    // The message has to name the settings file right after the fixed text, so the user learns
    // which file is meant.
    QVERIFY2(message.startsWith(QStringLiteral("Connecting to device failed. (The target options "
                                               "cannot be used: ")
                                + suite + QStringLiteral(": ")),
             qPrintable(message));
    // The path must appear again directly before the closing parenthesis, as the last argument of
    // the suggested command.
    QVERIFY2(message.contains(remedy) && message.contains(' ' + suite + ')'), qPrintable(message));
    // An unchanged count shows that the refusal came without a new connection to the probe.
    QCOMPARE(m_probe->acceptedCount(), accepted);
    // All 65536 bytes must still be 0xFF, so a write of even part of the image would show.
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    QCOMPARE(readFile(suite), before);
}

QTEST_GUILESS_MAIN(TestControlOwnSettings)
#include "tst_controlownsettings.moc"
