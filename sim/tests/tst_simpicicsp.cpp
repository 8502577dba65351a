// The simulated PIC on the ICSP port, driven by raw probe commands: the supply and Vpp it sees
// through the power module, the rules by which it enters program mode, the keys, the shift-engine
// framing, and the PIC8 command-set part behind it (address pointer, latches, programming that
// ANDs into cells, erases, the debug-executive access).

#include "simpic8commandmodel.h"
#include "simpicbench.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <cstring>
#include <functional>

using Kind = SimPicPartConfig::RegionKind;
class Part;
using Step = std::function<void(Part &)>;
Q_DECLARE_METATYPE(Step)

namespace {

// Codes of this test's command set, by role (never 14, the access code).
constexpr quint8 kLoad = 0x02, kRead = 0x04, kIncrement = 0x06, kProgram = 0x08, kErase = 0x09,
                 kRowErase = 0x11, kLoadConfiguration = 0x20, kResetAddress = 0x16, kLoadPc = 0x1D;
constexpr quint32 kKey = 0x4D434850;

QJsonObject region(const char *kind, int start, int cells, const char *mask, int rowCells = 0,
                   bool needsAccess = false)
{
    return {{"kind", kind}, {"start", start},       {"cells", cells},
            {"mask", mask}, {"rowCells", rowCells}, {"needsAccess", needsAccess}};
}

// A 14-bit part with 6-bit commands: program 0-0xFF, user IDs at 0x2000, device ID 0x2006,
// configuration 0x2007, EEPROM at 0x2100 and a debug-executive area above the user IDs.
SimPicPartConfig partConfig(const QJsonArray &rules)
{
    const QJsonObject json{
            {"name", "test"},
            {"entryRules", rules},
            {"vppThreshold", 8.0},
            {"keys", QJsonArray{"4D434850"}},
            {"commandBits", 6},
            {"commands",
             QJsonObject{{"0", kLoad},
                         {"1", kRead},
                         {"4", kIncrement},
                         {"5", kProgram},
                         {"8", kErase},
                         {"9", kRowErase},
                         {"10", kLoadConfiguration},
                         {"11", kResetAddress},
                         {"12", kLoadPc}}},
            {"accessCode", 14},
            {"accessWords", QJsonArray{"2D4C"}},
            {"deviceId", "1234"},
            {"regions",
             QJsonArray{region("program", 0, 0x100, "3FFF", 16),
                        region("user-id", 0x2000, 4, "3FFF"),
                        region("device-id", 0x2006, 1, "3FFF"), region("config", 0x2007, 2, "3FFF"),
                        region("data", 0x2100, 16, "FF"),
                        region("debug-executive", 0x2400, 0x40, "3FFF", 0x40, true)}},
    };
    SimPicPartConfig config;
    QString error;
    if (!SimPicPartConfig::fromJson(json, config, &error))
        qFatal("%s", qPrintable(error));
    return config;
}

} // namespace

// The part of this test's configuration on a bench.
class Part : public SimPicBench
{
public:
    explicit Part(const QJsonArray &rules = {"high-voltage", "key-while-held"})
        : SimPicBench(partConfig(rules), std::make_unique<SimPic8CommandModel>(partConfig(rules)))
    { }

    void key(quint32 word)
    {
        configure(0, 32);
        send(hex("05 0100 04 00 00000000 04 00") + u32(word));
        configure(6, 16);
    }
    void enterByVpp() { SimPicBench::enterByVpp(6, 16); }
    // One extended transfer of two-byte units: each pair is (request, argument[, 14-bit word]).
    QByteArray units(const QList<QList<quint32>> &list, int width = 2)
    {
        QByteArray body;
        for (const QList<quint32> &unit : list) {
            body.append(char(unit.at(0)));
            body.append(char(unit.at(1)));
            if (unit.size() > 2 && (unit.at(0) & 0x01)) {
                body.append(u32(unit.at(2))); // a wait: four bytes as they are
            } else if (unit.size() > 2) {
                const quint32 framed = unit.at(2) << 1;
                for (int i = 0; i < width; ++i)
                    body.append(char((framed >> (8 * i)) & 0xFF));
            }
        }
        QByteArray header = hex("05 0000 00 00 00000000");
        qToLittleEndian<quint16>(quint16(list.size()), header.data() + 1);
        header[3] = char(width);
        return send(header + body);
    }
    // Reads n words from the PC on with a 24-bit block of (read, increment) pairs.
    QList<quint32> readWords(int n)
    {
        QByteArray request = hex("06 0000 03 02 00000000 0a") + QByteArray(1, char(kRead))
                + hex("08") + QByteArray(1, char(kIncrement));
        qToLittleEndian<quint16>(quint16(n), request.data() + 1);
        const QByteArray reply = send(request);
        QList<quint32> words;
        for (int i = 3; i + 3 <= reply.size(); i += 3)
            words << ((quint8(reply.at(i)) | quint8(reply.at(i + 1)) << 8
                       | quint8(reply.at(i + 2)) << 16)
                      >> 1);
        return words;
    }
    QVector<quint32> cells(Kind kind)
    {
        QVector<quint32> out;
        port().withModel(
                [&](SimIcspModel &m) { out = static_cast<SimPic8CommandModel &>(m).cells(kind); });
        return out;
    }
};

namespace {

float readingVolts(const QByteArray &reply, quint32 &flag)
{
    // Control reply: a0 group command seq16 status len16, inner: code status len16 u16 payload.
    const QByteArray payload = reply.mid(8 + 6, 8);
    flag = qFromLittleEndian<quint32>(payload.constData());
    const quint32 bits = qFromLittleEndian<quint32>(payload.constData() + 4);
    float volts;
    std::memcpy(&volts, &bits, sizeof volts);
    return volts;
}

} // namespace

class TestSimPicIcsp : public QObject
{
    Q_OBJECT
private slots:
    void entryRules_data()
    {
        QTest::addColumn<QJsonArray>("rules");
        QTest::addColumn<Step>("steps");
        QTest::addColumn<SimPicIcspPort::Mode>("mode");

        const Step vppFirst = [](Part &p) {
            p.reset(1);
            p.output(13, false);
            p.voltage(12, 9.0f);
            p.output(12, true);
            p.reset(0);
            p.output(13, true);
        };
        QTest::newRow("high voltage")
                << QJsonArray{"high-voltage"} << vppFirst << SimPicIcspPort::Mode::Program;
        QTest::newRow("high voltage, then Vpp off")
                << QJsonArray{"high-voltage"} << Step([=](Part &p) {
                       vppFirst(p);
                       p.output(12, false);
                   })
                << SimPicIcspPort::Mode::Run;
        QTest::newRow("Vpp below the threshold") << QJsonArray{"high-voltage"} << Step([](Part &p) {
            p.voltage(12, 5.0f);
            p.output(12, true);
        }) << SimPicIcspPort::Mode::Run;
        QTest::newRow("key while held") << QJsonArray{"key-while-held"} << Step([](Part &p) {
            p.reset(1);
            p.key(kKey);
        }) << SimPicIcspPort::Mode::Program;
        QTest::newRow("key while held, then released")
                << QJsonArray{"key-while-held"} << Step([](Part &p) {
                       p.reset(1);
                       p.key(kKey);
                       p.reset(0);
                   })
                << SimPicIcspPort::Mode::Run;
        QTest::newRow("a foreign key") << QJsonArray{"key-while-held"} << Step([](Part &p) {
            p.reset(1);
            p.key(0x12345678);
        }) << SimPicIcspPort::Mode::Reset;
        QTest::newRow("key without reset")
                << QJsonArray{"key-while-held"} << Step([](Part &p) { p.key(kKey); })
                << SimPicIcspPort::Mode::Run;
        QTest::newRow("release after power-up")
                << QJsonArray{"release-after-power-up"} << Step([](Part &p) {
                       p.reset(1);
                       p.output(13, false);
                       p.output(13, true);
                       p.reset(0);
                   })
                << SimPicIcspPort::Mode::Program;
        QTest::newRow("release without power-up")
                << QJsonArray{"release-after-power-up"} << Step([](Part &p) {
                       p.reset(1);
                       p.reset(0);
                   })
                << SimPicIcspPort::Mode::Run;
        QTest::newRow("key then release") << QJsonArray{"key-then-release"} << Step([](Part &p) {
            p.reset(1);
            p.key(kKey);
            p.reset(0);
        }) << SimPicIcspPort::Mode::Program;
        QTest::newRow("key then release, held again")
                << QJsonArray{"key-then-release"} << Step([](Part &p) {
                       p.reset(1);
                       p.key(kKey);
                       p.reset(0);
                       p.reset(1);
                   })
                << SimPicIcspPort::Mode::Reset;
        QTest::newRow("permissive takes the other family key")
                << QJsonArray{"permissive"} << Step([](Part &p) {
                       p.reset(1);
                       p.key(kKey + 1);
                       p.reset(0);
                   })
                << SimPicIcspPort::Mode::Program;
        QTest::newRow("power off ends program mode")
                << QJsonArray{"key-while-held"} << Step([](Part &p) {
                       p.reset(1);
                       p.key(kKey);
                       p.output(13, false);
                   })
                << SimPicIcspPort::Mode::Off;
    }
    void entryRules()
    {
        QFETCH(QJsonArray, rules);
        QFETCH(Step, steps);
        QFETCH(SimPicIcspPort::Mode, mode);
        Part part(rules);
        steps(part);
        QCOMPARE(part.port().mode(), mode);
    }

    void supplyReading_data()
    {
        QTest::addColumn<Step>("setUp");
        QTest::addColumn<quint32>("flag");
        QTest::addColumn<float>("volts");
        QTest::newRow("probe-powered") << Step([](Part &) {}) << 0u << 3.3f;
        QTest::newRow("probe supply set")
                << Step([](Part &p) { p.voltage(13, 5.0f); }) << 0u << 5.0f;
        QTest::newRow("probe supply off")
                << Step([](Part &p) { p.output(13, false); }) << 0u << 0.0f;
        QTest::newRow("external") << Step([](Part &p) {
            p.port().setExternalSupply(true, 4.5f);
            p.output(13, false);
        }) << 1u << 4.5f;
    }
    void supplyReading()
    {
        QFETCH(Step, setUp);
        QFETCH(quint32, flag);
        QFETCH(float, volts);
        Part part;
        setUp(part);
        quint32 readFlag = 99;
        QCOMPARE(readingVolts(part.power(22), readFlag), volts);
        QCOMPARE(readFlag, flag);
    }

    void failedSupplyReadingIsRefused()
    {
        Part part;
        part.port().setReadingFails(true);
        const QByteArray reply = part.power(22);
        // The inner reply's status byte.
        QCOMPARE(quint8(reply.at(8 + 1)), quint8(1));
    }

    void programmingAndsIntoCells()
    {
        Part part;
        part.enterByVpp();
        // Reset the address, load two words with a step between them, burn them in.
        part.units({{8, kResetAddress},
                    {12, kLoad, 0x1234},
                    {8, kIncrement},
                    {12, kLoad, 0x3F0F},
                    {8, kProgram},
                    {29, 0, 2500}});
        QCOMPARE(part.cells(Kind::Program).mid(0, 3), (QVector<quint32>{0x1234, 0x3F0F, 0x3FFF}));
        QVERIFY(part.eventsContain(QStringLiteral("wait 2500 us")));
        // A second write over cells that were not erased keeps only the common bits.
        part.units({{8, kResetAddress}, {12, kLoad, 0x00FF}, {8, kProgram}});
        QCOMPARE(part.cells(Kind::Program).at(0), 0x0034u);
        part.units({{8, kResetAddress}});
        QCOMPARE(part.readWords(3), (QList<quint32>{0x0034, 0x3F0F, 0x3FFF}));
    }

    void addressesAndErases()
    {
        Part part;
        part.enterByVpp();
        part.port().withModel([](SimIcspModel &m) {
            auto &model = static_cast<SimPic8CommandModel &>(m);
            model.setCells(Kind::Program, QVector<quint32>(0x100, 0));
            model.setCells(Kind::Config, {0, 0});
            model.setCells(Kind::Data, QVector<quint32>(16, 0));
        });
        // The load configuration points at the user IDs: six steps reach the device ID.
        part.units({{12, kLoadConfiguration, 0x3FFF},
                    {8, kIncrement},
                    {8, kIncrement},
                    {8, kIncrement},
                    {8, kIncrement},
                    {8, kIncrement},
                    {8, kIncrement}});
        QCOMPARE(part.readWords(1), QList<quint32>{0x1234});
        // A row erase clears the 16-cell row that holds the PC.
        part.units({{12, kLoadPc, 0x0011}, {8, kRowErase}}, 2);
        QCOMPARE(part.cells(Kind::Program).mid(15, 3), (QVector<quint32>{0, 0x3FFF, 0x3FFF}));
        QCOMPARE(part.cells(Kind::Program).at(32), 0u);
        // A bulk erase from the configuration space clears program memory, configuration and
        // user IDs, never the data memory or the device ID.
        part.units({{12, kLoadConfiguration, 0x3FFF}, {8, kErase}});
        QCOMPARE(part.cells(Kind::Program), QVector<quint32>(0x100, 0x3FFF));
        QCOMPARE(part.cells(Kind::Config), (QVector<quint32>{0x3FFF, 0x3FFF}));
        QCOMPARE(part.cells(Kind::Data), QVector<quint32>(16, 0));
        QCOMPARE(part.cells(Kind::DeviceId), QVector<quint32>{0x1234});
    }

    void debugExecutiveAreaNeedsTheAccessRequest()
    {
        Part part;
        part.enterByVpp();
        part.port().withModel([](SimIcspModel &m) {
            static_cast<SimPic8CommandModel &>(m).setCells(Kind::DebugExecutive,
                                                           QVector<quint32>(0x40, 0));
        });
        part.configure(6, 24);
        part.units({{12, kLoadPc, 0x2400}}, 3);
        part.configure(6, 16);
        part.units({{8, kErase}});
        QVERIFY(part.eventsContain(QStringLiteral("error refused erase at 0x2400: no access")));
        QCOMPARE(part.cells(Kind::DebugExecutive), QVector<quint32>(0x40, 0));
        // The access word goes as it is (no start bit) in the 6-bit family.
        part.send(hex("05 0200 02 00 00000000 0c 0e 4c2d 08") + QByteArray(1, char(kErase)));
        QCOMPARE(part.cells(Kind::DebugExecutive), QVector<quint32>(0x40, 0x3FFF));
    }

    void framingAndModeAreChecked()
    {
        Part part;
        // Outside program mode a command has no effect and reads return zeros.
        part.units({{8, kResetAddress}});
        QVERIFY(part.eventsContain(QStringLiteral("error command 0x16 outside program mode")));
        part.enterByVpp();
        // A 24-bit data unit under the 16-bit data configuration is dropped.
        part.units({{8, kResetAddress}, {12, kLoad, 0x0001}, {8, kProgram}}, 3);
        QVERIFY(part.eventsContain(QStringLiteral(
                "error framing: request 12 of 3 bytes under configuration (6, 16)")));
        QCOMPARE(part.cells(Kind::Program).at(0), 0x3FFFu);
    }
};

QTEST_GUILESS_MAIN(TestSimPicIcsp)
#include "tst_simpicicsp.moc"
