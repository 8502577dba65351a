// The control commands on a scripted engine: the procedure frame around a target operation and
// what it releases at each failure, the reply envelope, the security settings' validation and
// the reference voltage option.

#include "adapterbrisktapprogutiltiy.h"
#include "brisktaptargetoperations.h"
#include "commandexecuteprogutility.h"
#include "fakehalvane.h"
#include "link/tconfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const QString kMcu = QStringLiteral("STM32TEST");

QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray request(const QString &command, const QJsonObject &parameters = {})
{
    return QJsonDocument(QJsonObject{{"command", command}, {"parameters", parameters}}).toJson();
}

} // namespace

class TestControlCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void procedureReleasesWhatItTook_data();
    void procedureReleasesWhatItTook();
    void envelope_data();
    void envelope();
    void requestWithoutAdapterGetsTheBareText();
    void securitySettingsAreValidatedBeforeAnyProbeTraffic_data();
    void securitySettingsAreValidatedBeforeAnyProbeTraffic();
    void voltageReference_data();
    void voltageReference();

private:
    // The reply to one request body.
    QByteArray execute(const QByteArray &body);

    std::unique_ptr<FakeHalvane> m_engine;
    std::unique_ptr<CommandExecuteProgUtility> m_executor;
};

void TestControlCommands::init()
{
    m_engine = std::make_unique<FakeHalvane>();
    m_executor = std::make_unique<CommandExecuteProgUtility>(QString());
    m_executor->setAdapter(new AdapterBrisktapProgUtiltiy(m_engine.get(), kMcu));
    m_engine->clearCalls();
}

void TestControlCommands::cleanup()
{
    m_executor.reset();
    m_engine.reset();
}

QByteArray TestControlCommands::execute(const QByteArray &body)
{
    QSignalSpy replies(m_executor.get(), &CommandExecuteProgUtility::signalSendResponse);
    m_executor->slotExecuteCommand(body);
    return replies.isEmpty() ? QByteArray() : replies.constLast().at(0).toByteArray();
}

void TestControlCommands::procedureReleasesWhatItTook_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("all succeed")
            << QString() << 0
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(1)", "ConnectToTarget(1)",
                           "EraseChipMass()", "DisconnectFromTarget()", "LockTargetInterface(0)",
                           "DisconnectDevice()"};
    QTest::newRow("probe connect fails")
            << "ConnectDevice" << 33 << QStringList{"ConnectDevice(1)", "DisconnectDevice()"};
    QTest::newRow("interface lock fails")
            << "LockTargetInterface" << 55
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(1)", "DisconnectDevice()"};
    QTest::newRow("target connect fails")
            << "ConnectToTarget" << 53
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(1)", "ConnectToTarget(1)",
                           "LockTargetInterface(0)", "DisconnectDevice()"};
    QTest::newRow("operation fails")
            << "EraseChipMass" << 60
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(1)", "ConnectToTarget(1)",
                           "EraseChipMass()", "DisconnectFromTarget()", "LockTargetInterface(0)",
                           "DisconnectDevice()"};
    QTest::newRow("operation throws")
            << "throw" << 1
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(1)", "ConnectToTarget(1)",
                           "EraseChipMass(throws)", "DisconnectFromTarget()",
                           "LockTargetInterface(0)", "DisconnectDevice()"};
}

void TestControlCommands::procedureReleasesWhatItTook()
{
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QStringList, calls);
    if (failing == QLatin1String("throw"))
        m_engine->setThrowing(QStringLiteral("EraseChipMass"));
    else if (!failing.isEmpty())
        m_engine->setResult(failing, status);

    const QJsonObject reply = objectOf(execute(request("erase"))).value("response").toObject();
    QCOMPARE(m_engine->calls(), calls);
    QCOMPARE(reply.value("command").toString(), QStringLiteral("Erase"));
    QCOMPARE(reply.value("status").toInt(-1), status);
    QCOMPARE(reply.value("statusMsg").toString(), m_engine->GetStatusMsg(status));
}

void TestControlCommands::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonValue>("response");

    QTest::newRow("server version") << request("getServerVersion") << "getServerVersion"
                                    << QJsonValue("1.1.11");
    QTest::newRow("command in other case") << request("Scan") << "Scan"
                                           << QJsonValue("Not implemented");
    QTest::newRow("unknown command") << request("format") << "format"
                                     << QJsonValue("Not implemented");
    QTest::newRow("plain text") << QByteArray("hello") << ""
                                << QJsonValue("Not implemented");
    QTest::newRow("command not a string") << QByteArray("{\"command\": 7}") << ""
                                          << QJsonValue("Not implemented");
    QTest::newRow("parameters as an array are no parameters")
            << QByteArray("{\"command\": \"getOptionValue\", \"parameters\": "
                          "[\"Power options\", \"Voltage reference\"]}")
            << "getOptionValue" << QJsonValue(QJsonObject{{"", ""}});
    QTest::newRow("authenticate answers an object")
            << request("authenticate") << "authenticate" << QJsonValue(QJsonObject{{"status", "0"}});
}

void TestControlCommands::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, command);
    QFETCH(QJsonValue, response);
    const QByteArray reply = execute(body);
    const QJsonObject envelope = objectOf(reply);
    QCOMPARE(envelope.size(), 3);
    QCOMPARE(envelope.value("type").toString(), QStringLiteral("cmdResponse"));
    QCOMPARE(envelope.value("command").toString(), command);
    QCOMPARE(envelope.value("response"), response);
    // Indented, members sorted by name.
    QVERIFY(reply.startsWith("{\n    \"command\": "));
    QVERIFY(reply.indexOf("\"response\"") < reply.indexOf("\"type\""));
}

void TestControlCommands::requestWithoutAdapterGetsTheBareText()
{
    CommandExecuteProgUtility executor{QString()};
    QSignalSpy replies(&executor, &CommandExecuteProgUtility::signalSendResponse);
    executor.slotExecuteCommand(request("getServerVersion"));
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.at(0).at(0).toByteArray(), QByteArray("Not implemented"));
}

void TestControlCommands::securitySettingsAreValidatedBeforeAnyProbeTraffic_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("valid");

    const QString password31(31, QLatin1Char('p'));
    const QJsonObject base{{"linkPasswordDebugEnable", true}, {"linkPasswordDebug", "secret"},
                           {"macAddressFilterEnable", true},
                           {"macAddressFilter", "02-1a-2b-3c-4d-5e"}};
    auto with = [&base](const char *key, const QJsonValue &value) {
        QJsonObject changed = base;
        changed.insert(QLatin1String(key), value);
        return changed;
    };
    QTest::newRow("valid") << base << true;
    QTest::newRow("password of 31 characters")
            << with("linkPasswordDebug", password31) << true;
    QTest::newRow("password of 32 characters")
            << with("linkPasswordDebug", password31 + 'p') << false;
    QTest::newRow("configuration password of 32 characters")
            << with("linkPasswordConfig", password31 + 'p') << false;
    QTest::newRow("non-ASCII password")
            << with("linkPasswordDebug", QString::fromUtf8("s\xc3\xa9same")) << false;
    QTest::newRow("enabled password empty") << with("linkPasswordDebug", "") << false;
    QTest::newRow("MAC of 5 parts") << with("macAddressFilter", "02-1a-2b-3c-4d") << false;
    QTest::newRow("MAC part 100") << with("macAddressFilter", "02-1a-2b-3c-4d-100") << false;
    QTest::newRow("MAC part not hexadecimal") << with("macAddressFilter", "02-1a-2b-3c-4d-zz")
                                              << false;
    QTest::newRow("MAC of 5 parts with the filter off")
            << QJsonObject{{"macAddressFilter", "02-1a-2b-3c-4d"}} << true;
}

void TestControlCommands::securitySettingsAreValidatedBeforeAnyProbeTraffic()
{
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, valid);
    const QJsonObject reply
            = objectOf(execute(request("setSecurity", parameters))).value("response").toObject();
    if (!valid) {
        QCOMPARE(reply, (QJsonObject{{"status", "1"},
                                     {"statusMsg", "Not valid format of parameters."}}));
        QCOMPARE(m_engine->calls(), QStringList());
        return;
    }
    QCOMPARE(reply.value("status").toString(), QStringLiteral("0"));
    QCOMPARE(m_engine->calls().mid(0, 3),
             (QStringList{"ConnectDevice(0)", "GetDeviceConfiguration()",
                          "SetDeviceConfiguration()"}));
    QCOMPARE(m_engine->calls().constLast(), QStringLiteral("DisconnectDevice()"));
    const QByteArray stored = m_engine->deviceConfiguration();
    QCOMPARE(stored.size(), int(sizeof(TConfiguration)));
    const auto *record = reinterpret_cast<const TConfiguration *>(stored.constData());
    const QString password = parameters.value("linkPasswordDebug").toString();
    QCOMPARE(QString::fromLatin1(record->debugLinkPassword), password);
    QCOMPARE(record->debugLinkPassword[password.size()], '\0');
}

void TestControlCommands::voltageReference_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("3.3") << "3.3" << "3.3"
                         << QStringList{"ConnectDevice(1)", "PowerSetVoltage(17,3.3)",
                                        "DisconnectDevice()"};
    QTest::newRow("0") << "0" << "0"
                       << QStringList{"ConnectDevice(1)", "PowerSetVoltage(17,0)",
                                      "DisconnectDevice()"};
    QTest::newRow("not a number") << "abc" << "-1" << QStringList{};
    QTest::newRow("above the range") << "5.0" << "-1" << QStringList{};
    QTest::newRow("negative") << "-1.0" << "-1" << QStringList{};
}

void TestControlCommands::voltageReference()
{
    QFETCH(QString, value);
    QFETCH(QString, answer);
    QFETCH(QStringList, calls);
    const QJsonObject reply = objectOf(execute(request(
            "setOptionValue",
            {{"group", "Power options"}, {"option", "Voltage reference"}, {"value", value}})));
    QCOMPARE(reply.value("response").toObject(), (QJsonObject{{"Voltage reference", answer}}));
    QCOMPARE(m_engine->calls(), calls);
}

QTEST_GUILESS_MAIN(TestControlCommands)
#include "tst_controlcommands.moc"
