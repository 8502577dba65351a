// The control commands on a scripted engine: the procedure frame around a target operation and
// what it releases at each failure, the reply envelope, the security settings' validation and
// the reference voltage option.

#include "adapters/adapterbrisktapprogutiltiy.h"
#include "control/brisktaptargetoperations.h"
#include "control/commandexecuteprogutility.h"
#include "controltestimage.h"
#include "fakeengine.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tconfiguration.h"
#include "link/records/tselecteddevice.h"
#include "mcuinfo.h"
#include "targetdescriptor.h"
#include "testmaps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

using ControlTestImage::hexText;
using ControlTestImage::kImage;

// The part most tests run against: initTestCase() writes and loads its information, and init()
// gives its name to the target descriptor and to the adapter. Tests that select "OTHER" or
// "PICCFG" do so to leave this one.
const QString kMcu = QStringLiteral("STM32TEST");

// Text that is no JSON, or JSON whose top level is no object, gives an empty object rather than an
// error, and looking up a member of it then gives an undefined value. Several tests therefore read
// a status with toInt(-1): plain toInt() would turn a missing status into 0, which is the success
// code.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The "parameters" member is always written, as an empty object when the caller gives none. A test
// that needs parameters of another JSON type, or a body that is no JSON at all, has to spell out
// the bytes itself, as some rows of envelope_data() do.
QByteArray request(const QString &command, const QJsonObject &parameters = {})
{
    return QJsonDocument(QJsonObject{{"command", command}, {"parameters", parameters}}).toJson();
}

// The refusal of a link password under `key`: "setSecurity" gives its one text for every
// parameter.
QString noLinkPassword(const char *command, const char *key)
{
    // qstrcmp gives 0 for equal texts, so this branch takes every command but "authenticate" and
    // drops `key`. For "authenticate" and "linkPasswordDebug" the text goes on to name the field:
    // "linkPasswordDebug" is no link password.
    if (qstrcmp(command, "authenticate") != 0)
        return QStringLiteral("Not valid format of parameters.");
    return QStringLiteral("Not valid format of parameters: \"%1\" is no link password (at most 31 "
                          "printable ASCII characters).")
            .arg(QLatin1String(key));
}

} // namespace

// Qt Test pairs each slot with the "_data" slot of the same name and runs init() and cleanup()
// around every data row, so each row gets a new engine, descriptor and executor, and a status or
// an option set in one row is gone in the next. What initTestCase() loads lasts for the whole run.
// A typical test scripts a failure in the engine, sends one request body, and then compares both
// the JSON reply and the list of calls the engine recorded.
class TestControlCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void procedureReleasesWhatItTook_data();
    void procedureReleasesWhatItTook();
    void envelope_data();
    void envelope();
    void requestWithoutAdapterGetsTheBareText();
    void securitySettingsAreValidatedBeforeAnyProbeTraffic_data();
    void securitySettingsAreValidatedBeforeAnyProbeTraffic();
    void linkPasswordsAreCheckedAlikeBeforeAnyProbeTraffic_data();
    void linkPasswordsAreCheckedAlikeBeforeAnyProbeTraffic();
    void voltageReference_data();
    void voltageReference();
    void optionValueSaysWhetherItWasTaken_data();
    void optionValueSaysWhetherItWasTaken();
    void programming_data();
    void programming();
    void failedStepSaysTheEnginesReason_data();
    void failedStepSaysTheEnginesReason();
    void refusedImageSaysWhy_data();
    void refusedImageSaysWhy();
    void imageWithoutDataIsRefused_data();
    void imageWithoutDataIsRefused();
    void readAnswersThePartsProgramMemory();
    void targetCommandBodies_data();
    void targetCommandBodies();
    void failedMcuSelectionRefusesEveryTargetCommand();
    void targetCommandSelectsTheClientsMcuAgain_data();
    void targetCommandSelectsTheClientsMcuAgain();
    void scannedProbeSentBackSelectsTheSameProbe();
    void probeCommandReplies_data();
    void probeCommandReplies();
    void unusableProbeDescriptionIsRefusedBeforeAnyEngineCall_data();
    void unusableProbeDescriptionIsRefusedBeforeAnyEngineCall();
    void securitySettingsRestartTheProbeOnlyWhenTheFilterChanges_data();
    void securitySettingsRestartTheProbeOnlyWhenTheFilterChanges();

private:
    // The reply to one request body.
    QByteArray execute(const QByteArray &body);

    // Holds the packs written once by initTestCase() and the settings files init() names; the
    // folder is removed when the test object goes.
    QTemporaryDir m_dir;
    // Owned here and lent to the adapter as a bare pointer, so it has to outlive the executor that
    // the adapter was given to.
    std::unique_ptr<FakeEngine> m_engine;
    // Shared with the engine. The tests keep this handle to change operation options, such as
    // "Erase Type", directly and without sending a "setOptionValue" request.
    QSharedPointer<TargetDescriptor> m_descriptor;
    std::unique_ptr<CommandExecuteProgUtility> m_executor;
};

void TestControlCommands::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip every test function, so nothing runs against
    // packs that could not be written.
    QVERIFY(m_dir.isValid());
    TestPacks::useTestPassPhrase();
    // Switches off the warnings of this one logging category for the whole process; messages of
    // other categories still appear.
    QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    // A part whose images carry default configuration words of their own (written first: the
    // information loaded last stays the process's).
    QJsonObject pic = TestMaps::pic16();
    pic.insert("Name", "PICCFG");
    QVERIFY(TestPacks::loadInformation(m_dir.filePath("packs"), pic));
    // The ARM part has 0x1000 bytes of flash at 0x08000000. The size limit, the read length and
    // the out-of-range address expected in later tests all follow from these two numbers, so a
    // change here has to be carried into those rows.
    QJsonObject information = TestMaps::arm("08000000", "1000");
    information.insert("Name", kMcu);
    // Makes sector erase available, which then becomes this part's default erase type. That is why
    // tests expecting a mass erase first set "Erase Type" themselves.
    information.insert("Sector erase", "1");
    QVERIFY(TestPacks::loadInformation(m_dir.filePath("packs"), information));
    // The second selectable part differs from the first in its name only. It is loaded last, so
    // the process's information is that of "OTHER", with the same memory layout as the main part.
    information.insert("Name", "OTHER");
    QVERIFY(TestPacks::loadInformation(m_dir.filePath("packs"), information));
}

void TestControlCommands::init()
{
    // The build order follows the dependencies: the engine first, then the descriptor handed to
    // it, then the executor, and last the adapter that points to the engine.
    m_engine = std::make_unique<FakeEngine>();
    // The test function's name is part of the file name, which gives each function settings files
    // of its own. The hash stands for the data row; a function without rows has a null tag here.
    const QString ini = m_dir.filePath(QStringLiteral("%1-%2.ini")
                                               .arg(QTest::currentTestFunction())
                                               .arg(qHash(QTest::currentDataTag())));
    m_descriptor = QSharedPointer<TargetDescriptor>::create(nullptr, ini);
    m_descriptor->updateDescriptor(kMcu);
    m_engine->setTargetDescriptor(m_descriptor);
    // This restriction has to be in place before the adapter is built with kMcu below. The body of
    // a test function runs after init(), which would be too late to make that first selection
    // fail.
    if (QTest::currentTestFunction() == QByteArray("failedMcuSelectionRefusesEveryTargetCommand"))
        m_engine->setSupportedMcus({QStringLiteral("OTHER")});
    m_executor = std::make_unique<CommandExecuteProgUtility>(QString());
    m_executor->setAdapter(new AdapterBrisktapProgUtiltiy(m_engine.get(), kMcu));
    // Drops the calls made while the fixture was built, so that the lists the tests compare begin
    // with the first call of the request itself.
    m_engine->clearCalls();
}

void TestControlCommands::cleanup()
{
    // The executor goes first because its adapter holds a bare pointer to the engine. Resetting
    // the engine before it would leave that pointer dangling while the executor is torn down.
    m_executor.reset();
    m_engine.reset();
    m_descriptor.reset();
}

// Calls the slot directly and collects what it emits before it returns; no event loop runs, so a
// reply emitted later would be missed. The last message is taken because "programming" sends a
// progress message ahead of its reply. With no message at all the result is an empty array, which
// objectOf() turns into an empty object.
QByteArray TestControlCommands::execute(const QByteArray &body)
{
    QSignalSpy replies(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
    m_executor->slotExecuteCommand(body);
    return replies.isEmpty() ? QByteArray() : replies.constLast().at(0).toByteArray();
}

// An erase connects to write or erase (mode 3), the only connect that may open a secured part.
void TestControlCommands::procedureReleasesWhatItTook_data()
{
    // `failing` names the engine call that is to fail. It is empty when none does, and "throw"
    // stands for an exception out of the erase. `status` is both the status scripted for that call
    // and the one the reply must carry.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("calls");

    // The full frame: connect the probe, claim the interface, connect to the target, do the work,
    // and then release the three in reverse order. The rows below cut this sequence at each step.
    QTest::newRow("all succeed") << QString() << 0
                                 << QStringList{"ConnectDevice(1)",       "LockTargetInterface(true)",
                                                "ConnectToTarget(3)",     "EraseChipMass()",
                                                "DisconnectFromTarget()", "LockTargetInterface(false)",
                                                "DisconnectDevice()"};
    // The probe is disconnected even when connecting to it failed. The two inner steps behave
    // differently: a failed interface claim is not followed by LockTargetInterface(false), nor a
    // failed target connect by DisconnectFromTarget().
    QTest::newRow("probe connect fails")
            << "ConnectDevice" << 33 << QStringList{"ConnectDevice(1)", "DisconnectDevice()"};
    QTest::newRow("interface lock fails")
            << "LockTargetInterface" << 55
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(true)", "DisconnectDevice()"};
    QTest::newRow("target connect fails")
            << "ConnectToTarget" << 53
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(true)", "ConnectToTarget(3)",
                           "LockTargetInterface(false)", "DisconnectDevice()"};
    // Once the target is connected, a failed erase gives the same seven calls as a successful one.
    // Only the status in the reply tells them apart.
    QTest::newRow("operation fails")
            << "EraseChipMass" << 60
            << QStringList{"ConnectDevice(1)",  "LockTargetInterface(true)", "ConnectToTarget(3)",
                           "EraseChipMass()",   "DisconnectFromTarget()", "LockTargetInterface(false)",
                           "DisconnectDevice()"};
    // An exception has to leave the frame as an ordinary failure does, with everything released.
    // It carries no engine status, so the reply gives status 1.
    QTest::newRow("operation throws")
            << "throw" << 1 << QStringList{"ConnectDevice(1)",       "LockTargetInterface(true)",
                                           "ConnectToTarget(3)",     "EraseChipMass()",
                                           "DisconnectFromTarget()", "LockTargetInterface(false)",
                                           "DisconnectDevice()"};
}

// Sends one "erase" with the chosen step scripted to fail and checks the calls, the status and the
// text together.
void TestControlCommands::procedureReleasesWhatItTook()
{
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QStringList, calls);
    // In the "throw" row no status is scripted: the 1 expected in the reply has to come from the
    // handling of the exception.
    if (failing == QLatin1String("throw"))
        m_engine->setThrowing(QStringLiteral("EraseChipMass"));
    else if (!failing.isEmpty())
        m_engine->setStatus(failing, status);

    // The name in the reply is "Erase" although the request said "erase"; the inner reply of a
    // target operation carries its own spelling. The default of -1 keeps a missing status from
    // passing for success.
    const QJsonObject reply = objectOf(execute(request("erase"))).value("response").toObject();
    QCOMPARE(m_engine->describedCalls(), calls);
    QCOMPARE(reply.value("command").toString(), QStringLiteral("Erase"));
    QCOMPARE(reply.value("status").toInt(-1), status);
    QCOMPARE(reply.value("statusMsg").toString(), m_engine->GetStatusMsg(status));
}

// Rows on the outer reply object: what "command" echoes and what "response" holds for known,
// unknown and malformed requests. `response` is a QJsonValue because it can be a plain text or an
// object.
void TestControlCommands::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonValue>("response");

    QTest::newRow("server version")
            << request("getServerVersion") << "getServerVersion" << QJsonValue("1.1.11");
    // Command names are matched with their case: "scan" is a command and "Scan" is not. The name
    // is still echoed as it was sent.
    QTest::newRow("command in other case")
            << request("Scan") << "Scan" << QJsonValue("Not implemented");
    QTest::newRow("unknown command")
            << request("format") << "format" << QJsonValue("Not implemented");
    // A body that is no JSON still gets the full envelope, with an empty command name. The next
    // row gives the same result for a command that is a number, since 7 is no text.
    QTest::newRow("plain text") << QByteArray("hello") << "" << QJsonValue("Not implemented");
    QTest::newRow("command not a string")
            << QByteArray("{\"command\": 7}") << "" << QJsonValue("Not implemented");
    // An array is not searched for names: the group and the option both read as empty, so the
    // answer is an object whose one member has an empty name and an empty value.
    QTest::newRow("parameters as an array are no parameters")
            << QByteArray("{\"command\": \"getOptionValue\", \"parameters\": "
                          "[\"Power options\", \"Voltage reference\"]}")
            << "getOptionValue" << QJsonValue(QJsonObject{{"", ""}});
    QTest::newRow("authenticate with parameters that are a text")
            << QByteArray("{\"command\": \"authenticate\", \"parameters\": \"zz\"}")
            << "authenticate"
            << QJsonValue(QJsonObject{
                       {"status", "1"},
                       {"statusMsg",
                        "Not valid format of parameters: authenticate sets no link password (it "
                        "takes \"linkPasswordDebug\" and \"linkPasswordConfig\")."}});
    // The inner status is the text "0", not the number 0, and there is no "statusMsg" on success.
    // QJsonValue comparison is strict about the type, so a client that relies on the text form is
    // covered here.
    QTest::newRow("authenticate answers an object")
            << request("authenticate", QJsonObject{{"linkPasswordDebug", "d"}}) << "authenticate"
            << QJsonValue(QJsonObject{{"status", "0"}});
    // Once echoed whole: a request of 1 MiB got a reply of 1 MiB.
    QTest::newRow("huge unknown command")
            << request(QString(1 << 20, QLatin1Char('c'))) << QString(64, QLatin1Char('c')) + "..."
            << QJsonValue("Not implemented");
}

// Checks the envelope as an object and then as bytes, since the layout of the text is part of what
// is fixed.
void TestControlCommands::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, command);
    QFETCH(QJsonValue, response);
    const QByteArray reply = execute(body);
    const QJsonObject envelope = objectOf(reply);
    // Exactly "command", "response" and "type": a further member fails the test even if the three
    // known ones are right.
    QCOMPARE(envelope.size(), 3);
    QCOMPARE(envelope.value("type").toString(), QStringLiteral("cmdResponse"));
    QCOMPARE(envelope.value("command").toString(), command);
    QCOMPARE(envelope.value("response"), response);
    // Indented, members sorted by name.
    QVERIFY(reply.startsWith("{\n    \"command\": "));
    // Together with the check above this fixes the order "command", "response", "type", which is
    // the alphabetical order in which QJsonObject keeps its members.
    QVERIFY(reply.indexOf("\"response\"") < reply.indexOf("\"type\""));
}

// Uses an executor of its own that never gets an adapter, unlike the one init() prepares. The
// answer is then the bare text, not JSON and without the envelope, even for a command that is
// otherwise answered.
void TestControlCommands::requestWithoutAdapterGetsTheBareText()
{
    CommandExecuteProgUtility executor{QString()};
    QSignalSpy replies(&executor, &CommandExecuteProgUtility::signalSendResponse);
    executor.slotExecuteCommand(request("getServerVersion"));
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.at(0).at(0).toByteArray(), QByteArray("Not implemented"));
}

// Each invalid row changes one field of a valid request, so a refusal can only come from that
// field. Every refusal has the same text here, so the row's name alone tells which rule it covers.
void TestControlCommands::securitySettingsAreValidatedBeforeAnyProbeTraffic_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("valid");

    // The longest password that fits: the probe's field has 32 bytes and the last one is the
    // terminating zero. Adding one more 'p' gives the shortest password that is too long.
    const QString password31(31, QLatin1Char('p'));
    const QJsonObject base{{"linkPasswordDebugEnable", true},
                           {"linkPasswordDebug", "secret"},
                           {"macAddressFilterEnable", true},
                           {"macAddressFilter", "02-1a-2b-3c-4d-5e"}};
    // Copies `base`, then adds or replaces the one key in the copy, so the rows do not affect each
    // other.
    auto with = [&base](const char *key, const QJsonValue &value) {
        QJsonObject changed = base;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    QTest::newRow("valid") << base << true;
    QTest::newRow("password of 31 characters") << with("linkPasswordDebug", password31) << true;
    QTest::newRow("password of 32 characters")
            << with("linkPasswordDebug", password31 + 'p') << false;
    QTest::newRow("configuration password of 32 characters")
            << with("linkPasswordConfig", password31 + 'p') << false;
    // The two escaped bytes are one character in UTF-8, which makes this a text of six characters.
    // It is refused for the character and not for its length.
    QTest::newRow("non-ASCII password")
            << with("linkPasswordDebug", QString::fromUtf8("s\xc3\xa9same")) << false;
    // With "linkPasswordDebugEnable" set, an empty password is an error: the protection would be
    // on with nothing to ask for.
    QTest::newRow("enabled password empty") << with("linkPasswordDebug", "") << false;
    QTest::newRow("MAC of 5 parts") << with("macAddressFilter", "02-1a-2b-3c-4d") << false;
    // The parts are hexadecimal, so "100" is 256, one more than the 255 a byte of the address can
    // hold.
    QTest::newRow("MAC part 100") << with("macAddressFilter", "02-1a-2b-3c-4d-100") << false;
    QTest::newRow("MAC part not hexadecimal")
            << with("macAddressFilter", "02-1a-2b-3c-4d-zz") << false;
    // The same five-part address is refused above and accepted here, since it is checked only when
    // "macAddressFilterEnable" is set. This row sends no password either, so the test expects an
    // empty one in the stored record.
    QTest::newRow("MAC of 5 parts with the filter off")
            << QJsonObject{{"macAddressFilter", "02-1a-2b-3c-4d"}} << true;
}

// For an invalid request the reply and an empty call list are compared; for a valid one, the first
// calls and the bytes that reached the probe's configuration.
void TestControlCommands::securitySettingsAreValidatedBeforeAnyProbeTraffic()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, valid);
    const QJsonObject reply
            = objectOf(execute(request("setSecurity", parameters))).value("response").toObject();
    if (!valid) {
        QCOMPARE(reply,
                 (QJsonObject{{"status", "1"}, {"statusMsg", "Not valid format of parameters."}}));
        // An empty list means that not even ConnectDevice was tried, so a bad request leaves the
        // probe's stored configuration as it was.
        QCOMPARE(m_engine->describedCalls(), QStringList());
        return;
    }
    QCOMPARE(reply.value("status").toString(), QStringLiteral("0"));
    // Only the first three calls and the last are compared, because a changed address filter puts
    // a ResetDevice() between them. The configuration is read before it is written.
    QCOMPARE(m_engine->describedCalls().mid(0, 3),
             (QStringList{"ConnectDevice(0)", "GetDeviceConfiguration(*)",
                          "SetDeviceConfiguration([488])"}));
    QCOMPARE(m_engine->describedCalls().constLast(), QStringLiteral("DisconnectDevice()"));
    // The size has to be checked before the bytes are viewed as a TConfiguration; with a shorter
    // array the reads below would run past its end.
    const QByteArray stored = m_engine->deviceConfiguration();
    QCOMPARE(stored.size(), int(sizeof(TConfiguration)));
    const auto *record = reinterpret_cast<const TConfiguration *>(stored.constData());
    const QString password = parameters.value("linkPasswordDebug").toString();
    QCOMPARE(QString::fromLatin1(record->debugLinkPassword), password);
    // The byte after the password must be the terminating zero. For the password of 31 characters
    // this is index 31, the last byte of the 32-byte field.
    QCOMPARE(record->debugLinkPassword[password.size()], '\0');
}

// "authenticate" and "setSecurity" refuse a link password the probe's 32-byte field cannot hold
// by one rule, before any engine call, rather than pass it on to be cut when the link opens.
void TestControlCommands::linkPasswordsAreCheckedAlikeBeforeAnyProbeTraffic_data()
{
    // `refusal` is filled in for valid rows too, but the test compares it only when the request is
    // to be refused.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("refusal"); // "authenticate" names the field it refuses

    // Crossed below with two commands and two keys, which makes 20 rows out of these five
    // passwords. The 4 MiB one covers a text far beyond any field, and the tab one a character
    // that is ASCII but not printable.
    const struct
    {
        const char *name;
        QString password;
        bool valid;
    } passwords[] = {{"31 characters", QString(31, QLatin1Char('p')), true},
                     {"32 characters", QString(32, QLatin1Char('p')), false},
                     {"4 MiB", QString(4 << 20, QLatin1Char('p')), false},
                     {"non-ASCII", QString::fromUtf8("s\xc3\xa9same"), false},
                     {"a control character", QStringLiteral("tab\there"), false}};
    // The "setSecurity" requests built here carry a password but no enable flag, so they also show
    // that a password is checked while its protection is not being switched on.
    for (const char *command : {"authenticate", "setSecurity"}) {
        for (const char *key : {"linkPasswordDebug", "linkPasswordConfig"}) {
            for (const auto &password : passwords) {
                QTest::newRow(QByteArray(command) + ", " + key + " of " + password.name)
                        << command << QJsonObject{{QLatin1String(key), password.password}}
                        << password.valid << noLinkPassword(command, key);
            }
        }
    }
    // A password "authenticate" cannot use, once answered status 0 and never used.
    for (const char *key : {"linkPasswordDebug", "linkPasswordConfig"}) {
        // A JSON number is refused and not read as an empty text or as "1234". This needs a check
        // of the value's type, since toString() on a number gives an empty text.
        QTest::addRow("authenticate, %s a number", key)
                << "authenticate" << QJsonObject{{QLatin1String(key), 1234}} << false
                << noLinkPassword("authenticate", key);
    }
    const QString takes = QStringLiteral(" is no parameter of authenticate (it takes "
                                         "\"linkPasswordDebug\" and \"linkPasswordConfig\").");
    // The request is refused as a whole: "linkPasswordDebug" is valid here, yet the test expects
    // no engine call, so that password must not be set either.
    QTest::newRow("authenticate, a misspelt password")
            << "authenticate"
            << QJsonObject{{"linkPasswordDebug", "debug-pass"}, {"linkPassword", "secret"}}
            << false << "Not valid format of parameters: \"linkPassword\"" + takes;
    // A request that sets nothing, parameters that are no object included (they read as none),
    // once answered status 0.
    const QString setsNothing = QStringLiteral(
            "Not valid format of parameters: authenticate sets no link password (it takes "
            "\"linkPasswordDebug\" and \"linkPasswordConfig\").");
    QTest::newRow("authenticate, no parameters")
            << "authenticate" << QJsonObject() << false << setsNothing;
    // Two empty texts count as no password at all and get the same answer as a request without
    // parameters.
    QTest::newRow("authenticate, both passwords empty")
            << "authenticate" << QJsonObject{{"linkPasswordDebug", ""}, {"linkPasswordConfig", ""}}
            << false << setsNothing;
    // The name sent has 1048576 characters; the reply quotes its first 64 and then "...", so the
    // size of a refusal does not grow with the request.
    QTest::newRow("authenticate, a huge parameter name")
            << "authenticate" << QJsonObject{{QString(1 << 20, QLatin1Char('k')), "secret"}}
            << false
            << "Not valid format of parameters: \"" + QString(64, QLatin1Char('k')) + "...\""
                    + takes;
}

// Takes both commands through one set of checks, which is what holds them to the same rule.
void TestControlCommands::linkPasswordsAreCheckedAlikeBeforeAnyProbeTraffic()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, valid);
    QFETCH(QString, refusal);
    const QJsonObject reply
            = objectOf(execute(request(command, parameters))).value("response").toObject();
    // The two commands reach the engine by different calls, so for an accepted password the test
    // asks only that there were some. The exact calls of "authenticate" are compared in
    // probeCommandReplies().
    if (valid) {
        QCOMPARE(reply.value("status").toString(), QStringLiteral("0"));
        QVERIFY(!m_engine->describedCalls().isEmpty());
        return;
    }
    QCOMPARE(reply, (QJsonObject{{"status", "1"}, {"statusMsg", refusal}}));
    QCOMPARE(m_engine->describedCalls(), QStringList());
}

// The reply gives the value back when it was taken and "-1" when it was refused or failed. The
// call list tells those two apart: a refused value never reaches the probe.
void TestControlCommands::voltageReference_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("3.3") << "Voltage reference" << "3.3"
                         << "3.3"
                         << QStringList{"ConnectDevice(1)", "PowerSetVoltage(17,3.3)",
                                        "DisconnectDevice()"};
    // Zero is the lower end of the accepted range and is passed on like any other voltage, not
    // treated as "no value".
    QTest::newRow("0") << "Voltage reference" << "0"
                       << "0"
                       << QStringList{"ConnectDevice(1)", "PowerSetVoltage(17,0)",
                                      "DisconnectDevice()"};
    QTest::newRow("not a number") << "Voltage reference" << "abc"
                                  << "-1" << QStringList{};
    // The range ends at 4.096 V, so 5.0 is refused before ConnectDevice is called, as are the text
    // above and the negative number below.
    QTest::newRow("above the range") << "Voltage reference" << "5.0"
                                     << "-1" << QStringList{};
    QTest::newRow("negative") << "Voltage reference" << "-1.0"
                              << "-1" << QStringList{};
    // The value 1.8 is valid and the probe is connected, but setting it fails. The answer is "-1"
    // again, and the probe still has to be disconnected.
    QTest::newRow("engine failure") << "Voltage reference" << "1.8" << "-1"
                                    << QStringList{"ConnectDevice(1)", "PowerSetVoltage(17,1.8)",
                                                   "DisconnectDevice()"};
    // The value of an option the group does not have is echoed, so the echo alone is no sign of
    // success. The status in the same reply says so, as optionValueSaysWhetherItWasTaken() checks.
    QTest::newRow("another option of the group") << "Current limit" << "0.5" << "0.5"
                                                 << QStringList{};
}

// Scripts the failing PowerSetVoltage by the row's name, so renaming the "engine failure" row
// means changing the comparison below as well.
void TestControlCommands::voltageReference()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, answer);
    QFETCH(QStringList, calls);
    if (QByteArray(QTest::currentDataTag()) == "engine failure")
        m_engine->setStatus(QStringLiteral("PowerSetVoltage"), 122);
    const QJsonObject reply = objectOf(execute(request(
            "setOptionValue", {{"group", "Power options"}, {"option", option}, {"value", value}})));
    QCOMPARE(reply.value("response").toObject().value(option).toString(), answer);
    QCOMPARE(m_engine->describedCalls(), calls);
}

void TestControlCommands::optionValueSaysWhetherItWasTaken_data()
{
    // The rows go through the three option groups with a value taken, a value refused and an
    // unknown option, and end with an unknown group.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("answer"); // the option's member of the reply; none when empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusMsg"); // what the text holds
    QTest::addColumn<QString>("kept"); // what getOptionValue then gives; not read when empty

    const QString success = QStringLiteral("Operation successful.");
    QTest::newRow("operation value taken") << "Target Operation"
                                           << "Erase Type"
                                           << "Mass erase"
                                           << "Mass erase" << 0 << success << "Mass erase";
    // The reply repeats the refused text, while a later read gives "Sector erase", the default of
    // a part that offers it. The message lists the values the option takes, so a client can
    // correct itself.
    QTest::newRow("operation value refused")
            << "Target Operation"
            << "Erase Type"
            << "Format everything"
            << "Format everything" << 1
            << "\"Format everything\" is not a value of \"Erase Type\"; it takes \"Sector "
               "erase\", \"Mass erase\""
            << "Sector erase";
    QTest::newRow("operation option unknown")
            << "Target Operation"
            << "Erase Speed"
            << "Fast"
            << "Fast" << 1 << "\"Target Operation\" has no option \"Erase Speed\"; its options are"
            << "";
    QTest::newRow("connection value taken") << "Target Connection"
                                            << "Reset Type"
                                            << "Hardware reset"
                                            << "Hardware reset" << 0 << success << "Hardware reset";
    // The connection options follow the same rule: the refused value is echoed and the default,
    // "Vector reset", is kept.
    QTest::newRow("connection value refused")
            << "Target Connection"
            << "Reset Type"
            << "Power cycle"
            << "Power cycle" << 1
            << "\"Power cycle\" is not a value of \"Reset Type\"; it takes \"Vector "
               "reset\", \"System reset\", \"Hardware reset\""
            << "Vector reset";
    QTest::newRow("power value taken") << "Power options"
                                       << "Voltage reference"
                                       << "3.3"
                                       << "3.3" << 0 << success << "";
    // Unlike the other two groups, a refused voltage is answered with "-1" and not with the text
    // that was sent. `kept` is empty, so the option is not read back.
    QTest::newRow("power value refused")
            << "Power options"
            << "Voltage reference"
            << "5.0"
            << "-1" << 1
            << "\"5.0\" is not a value of \"Voltage reference\"; it takes a decimal number "
               "of volts from 0.0 to 4.096"
            << "";
    // The value is in range, so the status is the engine's own 122 with its text, and not the 1
    // that stands for a refused value.
    QTest::newRow("power value failed") << "Power options"
                                        << "Voltage reference"
                                        << "1.8"
                                        << "-1" << 122 << "Power: Setting voltage failed."
                                        << "";
    QTest::newRow("power option unknown")
            << "Power options"
            << "Current limit"
            << "0.5"
            << "0.5" << 1
            << "\"Power options\" has no option \"Current limit\"; its options are "
               "\"Voltage reference\""
            << "";
    // Group names are compared with their case: "Target operation" is not "Target Operation". With
    // no group there is no option to echo, so the reply has no such member.
    QTest::newRow("group unknown")
            << "Target operation"
            << "Erase Type"
            << "Sector erase"
            << "" << 1
            << "there is no option group \"Target operation\"; the groups are \"Power "
               "options\", \"Target Operation\", \"Target Connection\""
            << "";
}

// Every option group answers a value it did not take with a non-zero status and a text that
// says what the option takes, and keeps the value it had; a value taken answers status 0.
void TestControlCommands::optionValueSaysWhetherItWasTaken()
{
    QFETCH(QString, group);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, statusMsg);
    QFETCH(QString, kept);
    if (QByteArray(QTest::currentDataTag()) == "power value failed")
        m_engine->setStatus(QStringLiteral("PowerSetVoltage"), 122);
    const QJsonObject reply
            = objectOf(execute(request("setOptionValue",
                                       {{"group", group}, {"option", option}, {"value", value}})))
                      .value("response")
                      .toObject();
    // An empty `answer` means that the member must be absent, which a lookup shows as Undefined.
    // An empty text under that name would fail here.
    QCOMPARE(reply.value(option),
             answer.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(answer));
    // In this reply the status is a JSON number; a status sent as the text "0" would not compare
    // equal.
    QCOMPARE(reply.value("status"), QJsonValue(status));
    const QString message = reply.value("statusMsg").toString();
    QVERIFY2(message.contains(statusMsg), qPrintable(message));
    if (kept.isEmpty())
        return;
    // A second request reads the option back through the protocol, which shows the value that is
    // really kept and not just the one echoed.
    const QJsonObject read
            = objectOf(execute(request("getOptionValue", {{"group", group}, {"option", option}})));
    QCOMPARE(read.value("response").toObject(), (QJsonObject{{option, kept}}));
}

void TestControlCommands::programming_data()
{
    // `setting` is split at its first '=', so "Erase Type=Sector erase" sets the option "Erase
    // Type" to "Sector erase". `verification` is the flag expected in the reply.
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("setting"); // an operation option set before, "name=value"
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("verification");
    QTest::addColumn<QStringList>("calls"); // erase, write, verify and reset calls
    QTest::addColumn<QByteArray>("written");

    // The calls of a request without "debugEnable", which counts as true: 1 for the write and true
    // for the reset. The mass erase comes from the option the test sets first, not from the part's
    // default.
    const QStringList defaultCalls{"EraseChipMass()", "WriteChip(*,1)", "VerifyChip(*,*,0)",
                                   "ResetTarget(true)"};
    QTest::newRow("Intel HEX, defaults")
            << QJsonObject{{"hex", hexText()}} << "" << 0 << true << defaultCalls << kImage;
    // Turning "debugEnable" off changes the write's argument to 0 and the reset's to false, and
    // leaves the erase and the verification as they are.
    QTest::newRow("debugEnable false")
            << QJsonObject{{"hex", hexText()}, {"debugEnable", false}} << "" << 0 << true
            << QStringList{"EraseChipMass()", "WriteChip(*,0)", "VerifyChip(*,*,0)",
                           "ResetTarget(false)"}
            << kImage;
    QTest::newRow("raw image as Base64")
            << QJsonObject{{"fileType", "bin"}, {"hex", QString::fromLatin1(kImage.toBase64())}}
            << "" << 0 << true << defaultCalls << kImage;
    // Broken into lines, as MIME writes it.
    QTest::newRow("raw image as Base64 in lines")
            << QJsonObject{{"fileType", "bin"},
                           {"hex", QString::fromLatin1(kImage.toBase64()).replace(
                                           QRegularExpression("(.{8})"), "\\1\r\n")}}
            << "" << 0 << true << defaultCalls << kImage;
    // Only the exact type "hex" means Intel HEX. The type "HEX" takes Base64 like any other, and
    // "3q2+7w==" decodes to the four bytes DE AD BE EF.
    QTest::newRow("file type HEX in other case is Base64")
            << QJsonObject{{"fileType", "HEX"}, {"hex", "3q2+7w=="}} << "" << 0 << true
            << defaultCalls << QByteArray::fromHex("deadbeef");
    QTest::newRow("sector erase") << QJsonObject{{"hex", hexText()}} << "Erase Type=Sector erase"
                                  << 0 << true
                                  << QStringList{"EraseChipBySector(*)", "WriteChip(*,1)",
                                                 "VerifyChip(*,*,0)", "ResetTarget(true)"}
                                  << kImage;
    // With the option disabled VerifyChip is not called at all, and the reply reports
    // `verification` as false although the status is 0.
    QTest::newRow("no verification after write")
            << QJsonObject{{"hex", hexText()}} << "Verify after Write=Disabled" << 0 << false
            << QStringList{"EraseChipMass()", "WriteChip(*,1)", "ResetTarget(true)"} << kImage;
}

// Runs one "programming" request and compares the whole reply, the number of messages, the calls
// that touch the part and the bytes that arrived in it.
void TestControlCommands::programming()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, setting);
    QFETCH(int, status);
    QFETCH(bool, verification);
    QFETCH(QStringList, calls);
    QFETCH(QByteArray, written);
    // This part offers sector erase, which is then its default.
    m_descriptor->getOperationOptions()->setValue(QStringLiteral("Erase Type"),
                                                  QStringLiteral("Mass erase"));
    // This comes after the mass erase is set above, so a row that chooses "Sector erase" replaces
    // that choice.
    if (!setting.isEmpty())
        m_descriptor->getOperationOptions()->setValue(setting.section('=', 0, 0),
                                                      setting.section('=', 1));
    QSignalSpy frames(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
    m_executor->slotExecuteCommand(request("programming", parameters));

    QCOMPARE(objectOf(frames.constLast().at(0).toByteArray()).value("response").toObject(),
             (QJsonObject{{"command", "Programming"},
                          {"status", status},
                          {"statusMsg", m_engine->GetStatusMsg(status)},
                          {"verification", verification}}));
    // The one progress message of a procedure that ran, none when the data did not load.
    QCOMPARE(frames.size(), status == 160 ? 1 : 2);
    // Keeps only the erase, write, verify and reset calls, in their order. The connecting and
    // releasing calls around them are the subject of procedureReleasesWhatItTook() and would only
    // lengthen each row.
    QStringList made;
    for (const QString &call : m_engine->describedCalls()) {
        if (call.contains(QRegularExpression("^(Erase|WriteChip|VerifyChip|ResetTarget)")))
            made << call;
    }
    QCOMPARE(made, calls);
    // Compares as many bytes as the image has, from the start of the simulated chip; what follows
    // the image is not looked at.
    QCOMPARE(m_engine->chipContent().left(written.size()), written);
}

// A failed step of the procedure gives its status and, after the status text, the engine's
// reason, asked right after the call (the releasing calls after it start afresh): the target
// voltage and the part's range, a refused probe link; and for a step after the probe was
// connected whose link failed, that the probe stopped answering and what to do.
void TestControlCommands::failedStepSaysTheEnginesReason_data()
{
    // `problem` is what the engine is scripted to give as its reason, and `reason` what the reply
    // must add. The two differ where the reply has to work out by itself that the probe was lost.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem"); // the engine's reason for the failure; empty: none
    QTest::addColumn<QString>("reason"); // what the reply adds to the status text; empty: none

    const QString voltage = QStringLiteral(
            "the target voltage 5.00 V is outside the part's range of 1.60 V to 3.60 V");
    const QString refused = QStringLiteral(
            "The probe SIM00001 at 127.0.0.7 answered its discovery without TLS, but ...");
    const QString lost = QStringLiteral("the probe stopped answering: check that it is on and "
                                        "reachable, then send the request again");
    QTest::newRow("target supply outside the part's range")
            << "programming" << "ConnectToTarget" << 10 << voltage << voltage;
    QTest::newRow("probe link refused") << "programming" << "ConnectDevice" << 33 << refused
                                        << refused;
    // The same status 33 without a reason from the engine. The link was never open, so the reply
    // must not claim that the probe stopped answering.
    QTest::newRow("probe not there at the connect")
            << "programming" << "ConnectDevice" << 33 << "" << "";
    // Here status 33 comes after ConnectDevice succeeded, which means that a working link was
    // lost, and the reply adds what the user can do. The next row expects the same for status 41.
    QTest::newRow("probe's link closed under the write")
            << "programming" << "WriteChip" << 33 << "" << lost;
    QTest::newRow("probe silent in the erase")
            << "programming" << "EraseChipMass" << 41 << "" << lost;
    // Claiming the interface already counts as a step after the connect, so a failed link is
    // reported as a lost probe here too.
    QTest::newRow("probe's link closed under the interface claim")
            << "programming" << "LockTargetInterface" << 33 << "" << lost;
    // Status 59 is not one of the link failures, so the text stays bare even though the probe was
    // connected.
    QTest::newRow("the part's own failure") << "programming" << "WriteChip" << 59 << "" << "";
    QTest::newRow("erase, probe's link closed under it")
            << "erase" << "EraseChipMass" << 33 << "" << lost;
}

// Sends the request twice, first with the row's failure and then with another one that has no
// reason, to show that a reason is not carried over.
void TestControlCommands::failedStepSaysTheEnginesReason()
{
    QFETCH(QString, command);
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QString, problem);
    QFETCH(QString, reason);
    // Without this the part's default would be a sector erase, and a failure scripted for
    // EraseChipMass would never be met by "programming".
    m_descriptor->getOperationOptions()->setValue(QStringLiteral("Erase Type"),
                                                  QStringLiteral("Mass erase"));
    m_engine->setStatus(failing, status);
    if (!problem.isEmpty())
        m_engine->setProblem(failing, problem);
    const QJsonObject parameters = command == QLatin1String("programming")
            ? QJsonObject{{"hex", hexText()}}
            : QJsonObject();

    // Captures by reference, so both calls send the same command and parameters; only the engine's
    // script changes in between.
    const auto replyTo = [this, &command, &parameters] {
        return objectOf(execute(request(command, parameters))).value("response").toObject();
    };
    QJsonObject reply = replyTo();
    QCOMPARE(reply.value("status").toInt(-1), status);
    const QString text = m_engine->GetStatusMsg(status);
    QCOMPARE(reply.value("statusMsg").toString(),
             reason.isEmpty() ? text : text + " (" + reason + ")");

    // The reason belongs to that reply only: the next request that fails without one says none.
    m_engine->setStatus(failing, 0);
    // The order of these two settings matters for the row whose failing call is
    // LockTargetInterface itself: clearing it after this line would remove the 55 again. Status 55
    // is no link failure, so the bare text is expected.
    m_engine->setStatus(QStringLiteral("LockTargetInterface"), 55);
    reply = replyTo();
    QCOMPARE(reply.value("status").toInt(-1), 55);
    QCOMPARE(reply.value("statusMsg").toString(), m_engine->GetStatusMsg(55));
}

void TestControlCommands::refusedImageSaysWhy_data()
{
    // `reason` is the beginning of what follows the status text, not all of it, so a row can leave
    // out the exact wording of the parser's complaint.
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("reason");

    // The bytes before the checksum add up to 0x0E (04 + 01 + 02 + 03 + 04), and the checksum
    // brings the sum to 0x100: 0x100 - 0x0E = 0xF2. The record says F1.
    QTest::newRow("damaged record")
            << QJsonObject{{"hex", ":0400000001020304F1\n:00000001FF\n"}}
            << "Chosen source file can't be loaded (line 1: checksum 0xF1, expected 0xF2)";
    // The expected text stops at the opening bracket: there must be a reason, whichever one the
    // parser gives for this line.
    QTest::newRow("HEX text that is none")
            << QJsonObject{{"hex", ":10000000damaged\n"}} << "Chosen source file can't be loaded (";
    // A segment address places the data at 0x10000, far from the part's flash at 0x08000000.
    QTest::newRow("segment address outside the flash")
            << QJsonObject{{"hex", ":020000021000EC\n:0400000001020304F2\n:00000001FF\n"}}
            << "Chosen source file can't be loaded (line 2: the data at 0x00010000 (segment "
               "address 0x1000 of line 1) lie outside every memory section of the part)";
    // The record is well formed and carries four bytes, but they are a start address and not
    // contents of the memory. The file is refused as holding no data.
    QTest::newRow("start address records only")
            << QJsonObject{{"hex", ":0400000508000041AE\n:00000001FF\n"}}
            << "Chosen source file can't be loaded (line 1: a start address record, and the "
               "file holds no data records)";
    // The part's flash holds 0x1000 bytes.
    QTest::newRow("image larger than the flash")
            << QJsonObject{{"fileType", "bin"},
                           {"hex", QString::fromLatin1(QByteArray(0x1000 + 16, '\x5A').toBase64())}}
            << "Source file exceeded flash size (16 bytes of the file lie past the end of the "
               "program memory)";
    // Erased bytes among them count as well.
    QTest::newRow("image larger than the flash, erased bytes past its end")
            << QJsonObject{{"fileType", "bin"},
                           {"hex", QString::fromLatin1((QByteArray(0x1000, '\x5A')
                                                        + QByteArray::fromHex("FF5A").repeated(8))
                                                               .toBase64())}}
            << "Source file exceeded flash size (16 bytes of the file lie past the end of the "
               "program memory)";
    // Every file type but "hex" takes Base64: a HEX text, or Base64 with other characters
    // among it, is no image of that type.
    for (const char *fileType : {"HEX", "ihex", "", "bin"}) {
        // The three rows made for each type expect this one text, with the type quoted as it was
        // sent, the empty one as "". Four types give 12 rows.
        const QString reason = QStringLiteral("Chosen source file can't be loaded (file type "
                                              "\"%1\" takes a raw image in Base64, and the "
                                              "content is not valid Base64; an Intel HEX text "
                                              "takes file type \"hex\")")
                                       .arg(QLatin1String(fileType));
        QTest::newRow(QByteArray("HEX text as file type \"") + fileType + '"')
                << QJsonObject{{"fileType", fileType}, {"hex", hexText()}} << reason;
        // A lenient Base64 decoder skips characters outside its alphabet and would return the
        // intact image. This row holds the decoding to a strict check.
        QTest::newRow(QByteArray("Base64 and then other characters as file type \"") + fileType
                      + '"')
                << QJsonObject{{"fileType", fileType},
                               {"hex", QString::fromLatin1(kImage.toBase64()) + "@@@"}}
                << reason;
        // The inserted dash has no Latin-1 form. It must be noticed and not lost or replaced when
        // the text is turned into bytes for decoding.
        QTest::newRow(QByteArray("Base64 with a character outside Latin-1 as file type \"")
                      + fileType + '"')
                << QJsonObject{{"fileType", fileType},
                               {"hex", QString::fromLatin1(kImage.toBase64()).insert(
                                               4, QChar(0x2013))}}
                << reason;
    }
    // This content is valid Base64, so it is refused for what it decodes to: the bytes begin with
    // 7F 45 4C 46, the mark of an ELF file.
    QTest::newRow("ELF file as a raw image")
            << QJsonObject{{"fileType", "bin"},
                           {"hex", QString::fromLatin1(
                                           QByteArray::fromHex("7f454c4601010100").toBase64())}}
            << "Chosen source file can't be loaded (an ELF file, not a raw binary image: convert "
               "it, e.g. `objcopy -O ihex firmware.elf firmware.hex`)";
}

// Both refusals keep status 160 and its text, and add which cause it was, as the suite does;
// nothing reaches the part.
void TestControlCommands::refusedImageSaysWhy()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, reason);
    QSignalSpy frames(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
    m_executor->slotExecuteCommand(request("programming", parameters));

    // A single message is the reply itself; the progress message of a procedure that ran must not
    // appear.
    QCOMPARE(frames.size(), 1);
    const QJsonObject reply
            = objectOf(frames.constLast().at(0).toByteArray()).value("response").toObject();
    QCOMPARE(reply.value("status").toInt(), 160);
    // The default of true makes a reply without this member fail as well.
    QCOMPARE(reply.value("verification").toBool(true), false);
    const QString text = reply.value("statusMsg").toString();
    QVERIFY2(text.startsWith(m_engine->GetStatusMsg(160) + ' ' + reason), qPrintable(text));
    // Calls that do not reach the part may be made while the image is loaded. A connect, an erase
    // or a write may not.
    for (const QString &call : m_engine->describedCalls())
        QVERIFY2(!call.contains(QRegularExpression("^(Connect|Erase|WriteChip)")),
                 qPrintable(call));
}

void TestControlCommands::imageWithoutDataIsRefused_data()
{
    // One part of each kind: for "PICCFG" the default configuration words could make an image look
    // filled although the file brought no bytes.
    QTest::addColumn<QString>("mcu");
    QTest::newRow("ARM part") << QString(kMcu);
    QTest::newRow("part with default configuration words") << QStringLiteral("PICCFG");
}

// A HEX text with no bytes for the part is refused as not loadable before anything reaches the
// part, on every family alike.
void TestControlCommands::imageWithoutDataIsRefused()
{
    QFETCH(QString, mcu);
    // The part's information is the engine's when the control port selects it; the other
    // tests' part is the engine's again afterwards.
    McuInfo information(m_dir.filePath("packs"));
    information.loadMcuInfo(mcu);
    // QCOMPARE leaves the function on a failure, so the restoring cannot be the last statement.
    // The guard runs on every way out and, being declared after `information`, while that object
    // still exists.
    const auto restore = qScopeGuard([&information] { information.loadMcuInfo(kMcu); });
    QCOMPARE(objectOf(execute(request("setMcu", {{"mcu", mcu}})))
                     .value("response")
                     .toObject()
                     .value("status")
                     .toInt(),
             0);
    // Removes what "setMcu" recorded, so the loop at the end looks at the programming request
    // only.
    m_engine->clearCalls();
    // The text consists of nothing but the end-of-file record, a valid HEX file without a single
    // data byte.
    const QJsonObject reply
            = objectOf(execute(request("programming", {{"hex", ":00000001FF\n"}})))
                      .value("response")
                      .toObject();
    QCOMPARE(reply.value("status").toInt(), 160);
    // Compared whole and not by its beginning: for an empty image no reason in brackets follows
    // the text.
    QCOMPARE(reply.value("statusMsg").toString(),
             m_engine->GetStatusMsg(160) + QStringLiteral(" Chosen source file can't be loaded"));
    for (const QString &call : m_engine->describedCalls())
        QVERIFY2(!call.contains(QRegularExpression("^(Connect|Erase|WriteChip)")),
                 qPrintable(call));
}

// "read" answers the part's program memory as read, its whole size, whatever an earlier
// "programming" loaded.
void TestControlCommands::readAnswersThePartsProgramMemory()
{
    m_descriptor->getOperationOptions()->setValue(QStringLiteral("Erase Type"),
                                                  QStringLiteral("Mass erase"));
    // Loads an image of 0x800 bytes of 0x11 first. If "read" answered from the loaded image, its
    // size or those bytes would give it away below.
    execute(request("programming",
                    {{"fileType", "bin"},
                     {"hex", QString::fromLatin1(QByteArray(0x800, '\x11').toBase64())}}));
    const QByteArray held = QByteArray::fromHex("0010002041000008");
    // Sets what the chip holds after the programming, so the chip and the last image differ from
    // the first byte on.
    m_engine->setChipContent(0x08000000, held);

    const QJsonObject reply = objectOf(execute(request("read"))).value("response").toObject();
    QCOMPARE(reply.value("status").toInt(), 0);
    const QByteArray content
            = QByteArray::fromBase64(reply.value("flashContent").toString().toLatin1());
    // The whole flash is expected: the 8 bytes set above and then 0x1000 - 8 = 4088 bytes of 0xFF,
    // the erased state.
    QCOMPARE(content.size(), 0x1000);
    QCOMPARE(content.left(held.size()), held);
    QCOMPARE(content.mid(held.size()), QByteArray(0x1000 - held.size(), char(0xFF)));

    // A read that fails answers no bytes.
    m_engine->setStatus("ReadChip", 56);
    const QJsonObject failed = objectOf(execute(request("read"))).value("response").toObject();
    QCOMPARE(failed.value("status").toInt(), 56);
    QCOMPARE(failed.value("flashContent").toString(), QString());
}

// `body` is the one engine call that does the command's work, and `member` the name of the result
// it adds to the reply, empty when it adds none.
void TestControlCommands::targetCommandBodies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("member");

    // Leaving "crc" out and sending it as false are two different requests: the first passes 0 to
    // the check and the second 1.
    QTest::newRow("blank without crc") << "blank" << QJsonObject() << "CheckChipBlank(*,0)"
                                       << "blank";
    QTest::newRow("blank with crc false")
            << "blank" << QJsonObject{{"crc", false}} << "CheckChipBlank(*,1)"
            << "blank";
    QTest::newRow("detect") << "detect" << QJsonObject() << "DetectTarget(*)"
                            << "detect";
    // The test sets "Erase Type" to a sector erase before each row, and "erase" still has to make
    // a mass erase; the option applies to "programming".
    QTest::newRow("erase ignores the erase type") << "erase" << QJsonObject() << "EraseChipMass()"
                                                  << "";
    QTest::newRow("read") << "read" << QJsonObject() << "ReadChip(*)"
                          << "flashContent";
}

// Checks for each target command which engine call does its work and which members its reply has.
void TestControlCommands::targetCommandBodies()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, body);
    QFETCH(QString, member);
    m_descriptor->getOperationOptions()->setValue(QStringLiteral("Erase Type"),
                                                  QStringLiteral("Sector erase"));
    const QJsonObject reply
            = objectOf(execute(request(command, parameters))).value("response").toObject();
    // Index 3 is the place right after ConnectDevice, LockTargetInterface and ConnectToTarget, so
    // this also requires the frame to have made exactly three calls before the work.
    QCOMPARE(m_engine->describedCalls().at(3), body);
    QCOMPARE(reply.value("status").toInt(-1), 0);
    // The three members are "command", "status" and "statusMsg"; a command with a result adds one
    // more.
    QCOMPARE(reply.size(), member.isEmpty() ? 3 : 4);
    if (!member.isEmpty())
        QVERIFY(reply.contains(member));
}

// init() leaves the engine supporting only "OTHER" for this function, so the adapter starts
// without a usable part. All five commands must answer 63, and a later successful "setMcu" must
// still be possible.
void TestControlCommands::failedMcuSelectionRefusesEveryTargetCommand()
{
    for (const char *command : {"programming", "erase", "read", "blank", "detect"}) {
        QSignalSpy frames(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
        m_executor->slotExecuteCommand(request(command, {{"hex", hexText()}}));
        const QJsonObject reply
                = objectOf(frames.constLast().at(0).toByteArray()).value("response").toObject();
        QCOMPARE(reply.value("status").toInt(), 63);
        QCOMPARE(reply.value("statusMsg").toString(), m_engine->GetStatusMsg(63));
    }
    // Checked after the loop, so it covers all five commands: none of them may even connect to the
    // probe while no part is selected.
    QCOMPARE(m_engine->describedCalls(), QStringList());
    // The earlier failure does not stick: choosing a part the engine supports answers status 0 on
    // the same executor.
    const QJsonObject selected = objectOf(execute(request("setMcu", {{"mcu", "OTHER"}})));
    QCOMPARE(selected.value("response").toObject(),
             (QJsonObject{{"command", "setMcu"},
                          {"status", 0},
                          {"statusMsg", m_engine->GetStatusMsg(0)}}));
}

// Ten rows: each of the five target commands, once with the client's part still selectable and
// once without.
void TestControlCommands::targetCommandSelectsTheClientsMcuAgain_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("stillSupported");
    for (const char *command : {"programming", "erase", "read", "blank", "detect"}) {
        QTest::addRow("%s", command) << QByteArray(command) << true;
        QTest::addRow("%s, the MCU no longer selectable", command) << QByteArray(command) << false;
    }
}

// The client's choice has to win over what the engine was last set to. The test selects "OTHER"
// through the protocol, switches the engine back behind the executor's back and expects the next
// command to select "OTHER" again.
void TestControlCommands::targetCommandSelectsTheClientsMcuAgain()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, stillSupported);
    execute(request("setMcu", {{"mcu", "OTHER"}}));
    // A GDB session came and went: the engine's target is the configured MCU again.
    QCOMPARE(m_engine->CreateTarget(kMcu), 0);
    // Done only now, because the "setMcu" above had to succeed for the executor to have a choice
    // to restore.
    if (!stillSupported)
        m_engine->setSupportedMcus({kMcu});
    m_engine->clearCalls();

    QSignalSpy frames(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
    m_executor->slotExecuteCommand(request(command, {{"hex", hexText()}}));
    QVERIFY(!frames.isEmpty());
    // value(0) gives an empty text when no call was recorded, so the comparison fails cleanly
    // where at(0) would be out of range. The selection has to be the very first call.
    QCOMPARE(m_engine->describedCalls().value(0), QStringLiteral("CreateTarget(OTHER)"));
    if (stillSupported) {
        QCOMPARE(m_engine->currentMcu(), QStringLiteral("OTHER"));
    } else {
        // When the part cannot be selected again, the command ends there with status 63: working
        // on the engine's current part instead would mean erasing or writing as the wrong part.
        QCOMPARE(m_engine->describedCalls().size(), 1);
        const QJsonObject reply
                = objectOf(frames.constLast().at(0).toByteArray()).value("response").toObject();
        QCOMPARE(reply.value("status").toInt(), 63);
    }
}

// A round trip: the object "scan" returns for a probe is sent back unchanged as the parameters of
// "selectDevice", and the record the engine receives must have the values the scan gave it.
void TestControlCommands::scannedProbeSentBackSelectsTheSameProbe()
{
    // Zeroed first, so the texts copied in below without their terminators still end in a zero.
    TScanInfo scan{};
    scan.productId = 0x5E8B;
    std::memcpy(scan.serialNumber, "SN-0001", 7);
    std::memcpy(scan.deviceName, "bench probe", 11);
    // The four bytes in this order are expected as the number 0x7F000001 under "registeredDevice",
    // with the first byte as the highest.
    const uint8_t host[4] = {127, 0, 0, 1};
    std::memcpy(scan.registeredHost, host, 4);
    scan.sslFlag = 1;
    // A negative strength checks that the sign survives both directions: the reply gives -61 and
    // the selected record holds -61 as a signed 16-bit number.
    scan.signalStrength = -61;
    ProgDeviceListItem probe(scan);
    probe.setIp(0x7F000002);
    // The first number is the configuration port and the second the debug port. In the reply
    // "port" repeats the debug port and "portConfig" the configuration port, so mixing up the two
    // would show.
    probe.setPorts(49002, 49012);
    // The reply's "hwTokens" shows only the last four of these eight bytes, "02-02-01-aa".
    // Selecting the probe has to put the first four back, which the comparison at the end checks.
    const QByteArray featureList = QByteArray::fromHex("08000000020201aa");
    probe.setHardwareFeatureList(featureList);
    m_engine->setScanResult({probe});

    const QJsonObject found = objectOf(execute(request(
            "scan", {{"communication_type", "wifi"}, {"addresses", QJsonArray{"127.0.0.2"}}})));
    // The address is configured before the scan starts. The product number 0x5E8B appears in the
    // call as 24203.
    QCOMPARE(m_engine->describedCalls(),
             (QStringList{"ConfigureCommunication(1,0,127.0.0.2)", "ScanDevices(*,1,24203)"}));
    const QJsonObject device
            = found.value("response").toObject().value("devices").toArray().at(0).toObject();
    QCOMPARE(device,
             (QJsonObject{{"ip", "127.0.0.2"},
                          {"serialNumber", "SN-0001"},
                          {"deviceName", "bench probe"},
                          {"signalStrength", -61},
                          {"registeredDevice", 0x7F000001},
                          {"sslEnable", true},
                          {"port", 49012},
                          {"portConfig", 49002},
                          {"linkPortDebug", 49012},
                          {"linkPortConfig", 49002},
                          {"pid", 0x5E8B},
                          {"hwTokens", "02-02-01-aa"},
                          {"communicationType", "wifi"}}));

    m_engine->clearCalls();
    QCOMPARE(objectOf(execute(request("selectDevice", device))).value("response").toObject(),
             (QJsonObject{{"status", "0"}}));
    // The last 1 of the first call goes with "sslEnable": selections of probes described without
    // it are recorded with 0 there. The [8] is the size of the rebuilt feature list.
    QCOMPARE(m_engine->describedCalls(),
             (QStringList{"ConfigureCommunication(1,3,1)", "SelectDevice(*,[8])"}));
    const TSelectedDevice selected = m_engine->selectedDevice();
    QCOMPARE(selected.productId, uint16_t(0x5E8B));
    // Compares 16 bytes of the field and not just the text, so anything left behind the terminator
    // would be found.
    QCOMPARE(QByteArray(selected.serialNumber, 16), QByteArray("SN-0001").leftJustified(16, '\0'));
    QCOMPARE(QByteArray(selected.deviceName), QByteArray("bench probe"));
    QCOMPARE(selected.ipAddress, 0x7F000002u);
    // The record carries the registered host in this field, in the same number form as
    // "registeredDevice" in the reply.
    QCOMPARE(selected.reserved, 0x7F000001u);
    QCOMPARE(selected.debugPort, uint16_t(49012));
    QCOMPARE(selected.configurationPort, uint16_t(49002));
    QCOMPARE(selected.sslFlag, uint8_t(1));
    QCOMPARE(selected.signalStrength, int16_t(-61));
    QCOMPARE(selected.linkType, COMMUNICATION_NETWORK);
    QCOMPARE(m_engine->selectedFeatureList(), featureList);
}

// `withText` says whether the reply has a "statusMsg". The commands differ in this, so it cannot
// be derived from the status.
void TestControlCommands::probeCommandReplies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<QStringList>("calls");

    // One engine call per password, told apart by the second argument: 1 for the debug link and 0
    // for the configuration link.
    QTest::newRow("authenticate with both passwords")
            << "authenticate"
            << QJsonObject{{"linkPasswordDebug", "d"}, {"linkPasswordConfig", "c"}} << "" << 0
            << false << QStringList{"SetLinkPassword(d,1)", "SetLinkPassword(c,0)"};
    const QJsonObject networkProbe{
            {"ip", "127.0.0.2"}, {"port", 49012}, {"communicationType", "wifi"}};
    QTest::newRow("selectDevice refused by the engine")
            << "selectDevice" << networkProbe << "SelectDevice" << 38 << false
            << QStringList{"ConfigureCommunication(1,3,0)", "SelectDevice(*,[4])"};
    // 65535 and 1 are the outermost ports allowed. The 0 under "port" counts as not given, so it
    // neither causes a refusal nor competes with "linkPortDebug".
    QTest::newRow("selectDevice with the ports at the ends of their range")
            << "selectDevice"
            << QJsonObject{{"ip", "127.0.0.2"},
                           {"linkPortDebug", 65535},
                           {"linkPortConfig", 1},
                           {"port", 0},
                           {"communicationType", "wifi"}}
            << "" << 0 << false
            << QStringList{"ConfigureCommunication(1,3,0)", "SelectDevice(*,[4])"};
    // No call is scripted to fail in the two ping rows: 40 is the answer for a probe that can be
    // selected but has no link.
    QTest::newRow("ping of a probe without link")
            << "ping" << networkProbe << "" << 40 << false
            << QStringList{"SelectScannedDevice(*,[4])", "UpdatePairedStatus(*,*)"};
    QTest::newRow("ping of a USB probe without link")
            << "ping" << QJsonObject{{"serialNumber", "SN-0001"}, {"communicationType", "usb"}}
            << "" << 40 << false
            << QStringList{"SelectScannedDevice(*,[4])", "UpdatePairedStatus(*,*)"};
    QTest::newRow("getConfiguration whose read fails")
            << "getConfiguration" << QJsonObject() << "GetDeviceConfiguration" << 35 << true
            << QStringList{"ConnectDevice(0)", "GetDeviceConfiguration(*)", "DisconnectDevice()"};
    QTest::newRow("resetDevice whose connect fails")
            << "resetDevice" << QJsonObject() << "ConnectDevice" << 33 << true
            << QStringList{"ConnectDevice(0)", "DisconnectDevice()"};
    QTest::newRow("setSecurity whose connect fails")
            << "setSecurity" << QJsonObject() << "ConnectDevice" << 33 << false
            << QStringList{"ConnectDevice(0)", "DisconnectDevice()"};
}

// Builds the expected reply from the row and compares it whole, so a member too many is found as
// well as a missing one.
void TestControlCommands::probeCommandReplies()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(bool, withText);
    QFETCH(QStringList, calls);
    if (!failing.isEmpty())
        m_engine->setStatus(failing, status);
    // These commands give the status as text, unlike the target operations, whose status is a
    // number.
    QJsonObject expected{{"status", QString::number(status)}};
    if (withText)
        expected.insert("statusMsg", m_engine->GetStatusMsg(status));
    if (command == QLatin1String("getConfiguration"))
        expected.insert("data",
                        QJsonObject{{"Serial Number", ""},
                                    {"Firmware Version", ""},
                                    {"IP Address", "0.0.0.0"}});
    QCOMPARE(objectOf(execute(request(command, parameters))).value("response").toObject(),
             expected);
    QCOMPARE(m_engine->describedCalls(), calls);
}

// `reason` is the middle of the refusal; the test puts the fixed words and the full stop around
// it. Both commands go through the same rows, since they take the same description of a probe.
void TestControlCommands::unusableProbeDescriptionIsRefusedBeforeAnyEngineCall_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QString>("reason");

    const QString noAddress = QStringLiteral("a network probe needs an IPv4 address in \"ip\"");
    const QString noPort = QStringLiteral(
            "a network probe needs its debug port in \"linkPortDebug\" or \"port\"");
    const QString noSerial
            = QStringLiteral("a USB probe needs its serial number in \"serialNumber\"");
    for (const char *command : {"ping", "selectDevice"}) {
        const QByteArray name(command);
        QTest::newRow(name + " without parameters")
                << command << QJsonObject() << QStringLiteral("no probe description");
        QTest::newRow(name + " of a network probe without address")
                << command << QJsonObject{{"communicationType", "wifi"}, {"port", 49012}}
                << noAddress;
        QTest::newRow(name + " of a network probe with a host name")
                << command
                << QJsonObject{{"communicationType", "wifi"}, {"ip", "probe"}, {"port", 49012}}
                << noAddress;
        QTest::newRow(name + " of a network probe without port")
                << command << QJsonObject{{"communicationType", "wifi"}, {"ip", "127.0.0.2"}}
                << noPort;
        // Without "communicationType" the description is taken as that of a USB probe, so the
        // address does not help and the serial number is what is missing.
        QTest::newRow(name + " of a USB probe without serial number")
                << command << QJsonObject{{"ip", "127.0.0.2"}} << noSerial;
        // An address in any other form than four decimal numbers is no IPv4 address here.
        for (const char *address : {"::ffff:127.0.0.2", "2130706434", "127.1", "0x7f.0.0.2",
                                    "127.0.0.02", "127.0.0.256", " 127.0.0.2"})
            QTest::newRow(name + " of a network probe at " + address)
                    << command
                    << QJsonObject{{"communicationType", "wifi"}, {"ip", address}, {"port", 49012}}
                    << noAddress;
        // A port is a number from 1 to 65535 (0 or none: the key is not given); nothing else
        // may be cut to 16 bits.
        const QJsonObject networkProbe{{"communicationType", "wifi"}, {"ip", "127.0.0.2"}};
        // The values are doubles because that is what a JSON number is. Several would look valid
        // once cut: 114538 - 65536 = 49002, and 4294967296 + 49002 leaves 49002 in 32 bits. Others
        // are negative or have a fraction.
        const struct
        {
            const char *key;
            double value;
        } ports[] = {{"linkPortDebug", 114538},  {"linkPortDebug", 65536},
                     {"linkPortDebug", -1},      {"linkPortDebug", 4294967296.0 + 49002},
                     {"linkPortDebug", 49002.5}, {"linkPortConfig", 114537},
                     {"linkPortConfig", -49001}, {"port", 114538},
                     {"portConfig", 70000}};
        for (const auto &port : ports) {
            QJsonObject description = networkProbe;
            // A valid debug port is added so that the request is refused for the key under test.
            // Without it the rows for "linkPortConfig" and "portConfig" could fail for a missing
            // debug port instead.
            if (QByteArray(port.key) != "port")
                description.insert("port", 49012);
            description.insert(port.key, port.value);
            // Written with one decimal and no exponent, which keeps 49002.5 and the value above 32
            // bits readable in the row's name.
            QTest::newRow(name + " with " + port.key + " " + QByteArray::number(port.value, 'f', 1))
                    << command << description
                    << QStringLiteral("\"%1\" is no port from 1 to 65535").arg(port.key);
        }
        // A link password the probe's field cannot hold, as "authenticate" refuses it.
        for (const char *key : {"linkPasswordDebug", "linkPasswordConfig"}) {
            QJsonObject description{
                    {"communicationType", "wifi"}, {"ip", "127.0.0.2"}, {"port", 49012}};
            // One character more than fits. The description is otherwise complete, with address
            // and port, so only the password can be the cause.
            description.insert(QLatin1String(key), QString(32, QLatin1Char('p')));
            QTest::newRow(name + " with a " + key + " of 32 characters")
                    << command << description
                    << QStringLiteral("\"%1\" is no link password (at most 31 printable ASCII "
                                      "characters)")
                               .arg(QLatin1String(key));
        }
        // Ports are checked for a USB probe too, although the serial number alone would be enough
        // to find it.
        QTest::newRow(name + " of a USB probe with a port above 65535")
                << command
                << QJsonObject{{"communicationType", "usb"},
                               {"serialNumber", "SN-0001"},
                               {"linkPortDebug", 114538}}
                << QStringLiteral("\"linkPortDebug\" is no port from 1 to 65535");
    }
}

// Shows that a refused description changes nothing: not the reply's form, not the engine's calls
// and not the probe that was selected before.
void TestControlCommands::unusableProbeDescriptionIsRefusedBeforeAnyEngineCall()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(QString, reason);
    TSelectedDevice configured{};
    configured.ipAddress = 0x7F000002;
    configured.debugPort = 49012;
    configured.linkType = COMMUNICATION_NETWORK;
    // Selects a probe directly in the engine, past the protocol, to have something that a refused
    // request could wrongly replace.
    QCOMPARE(m_engine->SelectDevice(configured, QByteArray::fromHex("04000000")), 0);
    m_engine->clearCalls();

    QCOMPARE(objectOf(execute(request(command, parameters))).value("response").toObject(),
             (QJsonObject{{"status", "1"},
                          {"statusMsg",
                           QStringLiteral("Not valid probe description: %1.").arg(reason)}}));
    QCOMPARE(m_engine->describedCalls(), QStringList());
    // The probe selected at the start is still the engine's, so a client can go on working after a
    // rejected request.
    QCOMPARE(m_engine->selectedDevice().ipAddress, 0x7F000002u);
    QCOMPARE(m_engine->selectedDevice().debugPort, uint16_t(49012));
}

// Each row is compared with a probe whose filter is on for 02-1a-2b-3c-4d-5e. Only a difference in
// the switch or in the address calls for a restart.
void TestControlCommands::securitySettingsRestartTheProbeOnlyWhenTheFilterChanges_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("restart");

    QTest::newRow("filter and MAC unchanged")
            << QJsonObject{{"macAddressFilterEnable", true},
                           {"macAddressFilter", "02-1a-2b-3c-4d-5e"}}
            << false;
    // The address differs in its last byte only, 5f instead of 5e, so all six bytes have to be
    // compared.
    QTest::newRow("MAC changed") << QJsonObject{{"macAddressFilterEnable", true},
                                                {"macAddressFilter", "02-1a-2b-3c-4d-5f"}}
                                 << true;
    // The address is the stored one, but a missing "macAddressFilterEnable" counts as off. The
    // change of the switch alone is enough for a restart.
    QTest::newRow("filter switched off")
            << QJsonObject{{"macAddressFilter", "02-1a-2b-3c-4d-5e"}} << true;
}

// Stores a known configuration in the engine first, because the decision depends on what the probe
// had before the request.
void TestControlCommands::securitySettingsRestartTheProbeOnlyWhenTheFilterChanges()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, restart);
    TConfiguration stored{};
    stored.macFilterEnabled = 1;
    const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    std::memcpy(stored.macFilterAddress, mac, sizeof mac);
    // The record is handed over as its raw bytes, in the form in which the engine returns and
    // takes it; the call list shows the same size, 488.
    m_engine->setDeviceConfiguration(
            QByteArray(reinterpret_cast<const char *>(&stored), sizeof stored));

    const QJsonObject reply
            = objectOf(execute(request("setSecurity", parameters))).value("response").toObject();
    QCOMPARE(reply, (QJsonObject{{"status", "0"}, {"statusMsg", m_engine->GetStatusMsg(0)}}));
    // The configuration is written in every row, changed or not; only the restart depends on the
    // comparison.
    QStringList expected{"ConnectDevice(0)", "GetDeviceConfiguration(*)",
                         "SetDeviceConfiguration([488])"};
    // The restart comes after the new configuration is stored and before the disconnect, while the
    // probe can still be told to do it.
    if (restart)
        expected << "ResetDevice()";
    expected << "DisconnectDevice()";
    QCOMPARE(m_engine->describedCalls(), expected);
}

// Supplies a main() with a core application and no window system. The include after it brings in
// the meta-object code, which a Q_OBJECT class defined in a source file needs there.
QTEST_GUILESS_MAIN(TestControlCommands)
#include "tst_controlcommands.moc"
