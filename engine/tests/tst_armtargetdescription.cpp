// The ARM part of the MCU information: cores, default core, identity register and firmware
// acceleration, with the defaults of absent keys.

#include "arm/target/armtargetdescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Hands fromKeys() a lookup into the parsed object, held by value in the lambda. A key that is not
// there, or JSON that does not parse, gives an undefined value, which is how the tests present an
// absent key.
QSharedPointer<ArmTargetDescription> describe(const char *json)
{
    const QJsonObject information = QJsonDocument::fromJson(json).object();
    return ArmTargetDescription::fromKeys(
            [information](const QString &key) { return information.value(key); });
}

} // namespace

class TestArmTargetDescription : public QObject
{
    Q_OBJECT
private slots:
    // Both rows expect the same identity: a plain text, or the first entry of a list, with "419"
    // left out. The key is "MCU_ID" with an underscore, not the "MCU ID" object of the next test.
    void identityWithoutMcuIdComesFromTheIdentityList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text") << QByteArray(R"({"MCU_ID": "413"})");
        QTest::newRow("list") << QByteArray(R"({"MCU_ID": ["413", "419"]})");
    }
    void identityWithoutMcuIdComesFromTheIdentityList()
    {
        QFETCH(QByteArray, json);
        const auto d = describe(json.constData());
        QCOMPARE(d->identity.value, 0x413u);
        // Only the value comes from the list; address, access port and mask take their defaults.
        QCOMPARE(d->identity.address, 0u);
        QCOMPARE(d->identity.accessPort, quint8(0));
        QCOMPARE(d->identity.mask, 0xFFFu);
    }

    void identityFromMcuId()
    {
        // Numbers are hexadecimal text, with or without 0x. The value is kept whole, not cut down
        // to the 0x413 that the mask would leave.
        const auto d = describe(R"({"MCU ID": {"address": "E0042000", "value": "0x10016413",
                                    "access_port": "1", "mask": "FFF"}})");
        QCOMPARE(d->identity.address, 0xE0042000u);
        QCOMPARE(d->identity.value, 0x10016413u);
        QCOMPARE(d->identity.accessPort, quint8(1));
        QCOMPARE(d->identity.mask, 0xFFFu);
    }

    // "Core id" and "type" describe a single core, numbered 0, on access port 0; it is also the
    // default core.
    void withoutCoresOneCoreFromCoreId()
    {
        const auto d = describe(R"({"Core id": "0xC24", "type": "Cortex-M4"})");
        QCOMPARE(d->cores.keys(), QList<int>{0});
        QCOMPARE(d->cores.value(0).id, 0xC24u);
        QCOMPARE(d->cores.value(0).type, QStringLiteral("Cortex-M4"));
        QCOMPARE(d->cores.value(0).accessPort, 0u);
        QCOMPARE(d->defaultCore, 0);
        QVERIFY(d->firmwareAcceleration);
    }

    void coresAreHeldInNumberOrder()
    {
        // Listed as 1, 0, 1 to show that "number" decides the place and not the position in the
        // array.
        const auto d = describe(R"({"Cores": [
            {"id": "C27", "type": "M7", "access_port": "2", "number": 1},
            {"id": "C24", "type": "M4", "access_port": "0", "number": 0},
            {"id": "C60", "type": "M0+", "access_port": "3", "number": 1}],
            "Default Core": 1})");
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(d->cores.keys(), (QList<int>{0, 1}));
        QCOMPARE(d->cores.value(0).id, 0xC24u);
        // A later element with the same number replaces the earlier one.
        QCOMPARE(d->cores.value(1).id, 0xC60u);
        QCOMPARE(d->cores.value(1).accessPort, 3u);
        QCOMPARE(d->defaultCore, 1);
    }

    void firmwareAccelerationIsOnUnlessFalse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("acceleration");
        QTest::newRow("absent") << QByteArray("{}") << true;
        QTest::newRow("false") << QByteArray(R"({"Firmware acceleration": false})") << false;
        QTest::newRow("true") << QByteArray(R"({"Firmware acceleration": true})") << true;
        // The text "false" is not the JSON boolean, so acceleration stays on.
        QTest::newRow("text") << QByteArray(R"({"Firmware acceleration": "false"})") << true;
    }
    void firmwareAccelerationIsOnUnlessFalse()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, acceleration);
        QCOMPARE(describe(json.constData())->firmwareAcceleration, acceleration);
    }
};

QTEST_GUILESS_MAIN(TestArmTargetDescription)
#include "tst_armtargetdescription.moc"
