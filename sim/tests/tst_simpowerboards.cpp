// The development boards behind the power group: their readings built from the module's state,
// the module type taken from the feature list, and the faults a test injects per inner request.

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simcrc32.h"
#include "simpowerboards.h"
#include "simtestbytes.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The six header bytes are the code, a zero byte, the payload length as a little-endian u16 and
// two zero bytes. The length counts the payload alone: code 7 with payload 0600 becomes 07 00 0200
// 0000 0600.
QByteArray innerRequest(quint8 code, const QByteArray &payload = {})
{
    QByteArray bytes(6, '\0');
    bytes[0] = char(code);
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 2);
    return bytes + payload;
}

// Same header as a request, but byte 1 carries the inner status. This status is separate from the
// one in the outer control reply: a refused inner request still travels in an outer reply of
// status 0.
QByteArray innerReply(quint8 code, quint8 status, const QByteArray &payload = {})
{
    QByteArray bytes(6, '\0');
    bytes[0] = char(code);
    bytes[1] = char(status);
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 2);
    return bytes + payload;
}

using Setup = std::function<void(ProbeSimCore &)>;

// Switch and set-voltage payloads: u32 output, then u32 state or the volts as a float.
QByteArray outputWord(quint32 output, quint32 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(output, bytes.data());
    qToLittleEndian<quint32>(value, bytes.data() + 4);
    return bytes;
}

QByteArray voltsWord(quint32 output, float volts)
{
    // The float's bit pattern goes out unconverted, so the four bytes are copied rather than cast:
    // 5.0f is 0x40A00000 and is sent as 0000a040.
    quint32 bits;
    std::memcpy(&bits, &volts, sizeof bits);
    return outputWord(output, bits);
}

// The Firboard's 126 bytes: zeros but for the given hex runs at their offsets.
QByteArray firboardBytes(const QList<QPair<int, const char *>> &runs)
{
    QByteArray bytes(SimFirboardReading::kLength, '\0');
    for (const auto &run : runs) {
        const QByteArray b = hex(run.second);
        // Replaces exactly as many bytes as the run holds, so the reading keeps its length as long
        // as every run ends inside it.
        bytes.replace(run.first, b.size(), b);
    }
    return bytes;
}

} // namespace

// Lets a setup function be stored in a test data column and fetched again. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestSimPowerBoards : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readingFollowsTheBoardState_data();
    void readingFollowsTheBoardState();
    void commandsChangeTheNextReading();
    void wrongReadingLengthFails();
    void faultsPerInnerCode();
    void firboardBootloaderFaults();
    void moduleTypeOfFeatureList_data();
    void moduleTypeOfFeatureList();

private:
    QByteArray exchange(const QByteArray &inner, quint16 sequence = 0x0101);

    std::unique_ptr<SimNetworkHost> m_host;
    // Handed out by the host in init() and not deleted here; it must not be used once cleanup()
    // has reset the host.
    SimNetworkProbe *m_probe = nullptr;
    std::unique_ptr<SimTestClient> m_client;
};

// Runs before every test function and every data row, so voltages, switches, faults and the
// reading count never carry over from one case to the next.
void TestSimPowerBoards::init()
{
    m_host = std::make_unique<SimNetworkHost>();
    QString error;
    m_probe = m_host->startProbe(SimProbeSettings(), loopback("127.0.0.1"), &error);
    QVERIFY2(m_probe, qPrintable(error));
    m_client = std::make_unique<SimTestClient>();
    QVERIFY(m_client->connectTo(m_probe->address(), m_probe->debugPort()));
}

void TestSimPowerBoards::cleanup()
{
    // The client goes first, so its connection is closed while the probe's host still exists.
    m_client.reset();
    m_host.reset();
}

// Wraps the inner request in group 5, command 1 and returns the whole outer reply. The default
// sequence 0x0101 is the one the expected replies repeat. An empty result means that no reply
// came.
QByteArray TestSimPowerBoards::exchange(const QByteArray &inner, quint16 sequence)
{
    m_client->send(SimTestClient::control(5, 1, sequence, inner));
    return m_client->receive();
}

void TestSimPowerBoards::readingFollowsTheBoardState_data()
{
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("reading");

    const Setup none = [](ProbeSimCore &) {};
    // Output 13 on at 3.3 V from the start: 3.3 x 4096 / 6.46 = 2092 (0x082c); 5.0 V gives 3170.
    QTest::newRow("own supply") << 2 << none << hex("2c08 0000 01 00");
    // The external 5.0 V takes the place of the probe's 3.3 V in the first word: 3170 is 0x0c62.
    // The Vpp word stands at 4095, the top of twelve bits.
    QTest::newRow("own supply, Vpp 13.889 V and external 5.0 V")
            << 2 << Setup([](ProbeSimCore &c) {
                   c.setPowerVppVolts(13.889f);
                   c.setExternalSupply(true, 5.0f);
               })
            << hex("620c ff0f 01 00");
    QTest::newRow("Elmboard idle") << 3 << none << hex("0000 00 00");
    // The second word holds whole volts: 3.3 V reads as 3 here, and 5.0 V reads as 5 in
    // commandsChangeTheNextReading().
    QTest::newRow("Alderboard at 3.3 V") << 4 << none << hex("0000 0300 0000 01 00 00 00");
    QTest::newRow("Alderboard type 9, Vpp 14.19 V")
            << 9 << Setup([](ProbeSimCore &c) { c.setPowerVppVolts(14.19f); })
            << hex("0000 0300 ffff 01 00 00 00");
    // 6.6 V is the full scale of this word, so it reads ffff, the largest value sixteen bits can
    // hold.
    QTest::newRow("Birchboard jumper 6.6 V")
            << 5 << Setup([](ProbeSimCore &c) { c.setPowerJumperVolts(6.6f); })
            << hex("ffff 0000 01 00");
    QTest::newRow("Cedarboard") << 8 << none << hex("0000 0300 0000 01") + QByteArray(25, '\0');
    // The override replaces the two bytes at offset 2, where 0300 would stand; the other bytes are
    // still built from the state.
    QTest::newRow("Alderboard with a field overridden")
            << 4 << Setup([](ProbeSimCore &c) { c.setPowerReadingOverride(2, hex("0400")); })
            << hex("0000 0400 0000 01 00 00 00");
    // Output 13 on at 3.3 V from the start: round(3.3 / 6.5536 x 4096) << 3 = 0x4070; 150.5 mA is
    // 301 half-milliamps (0x0968 after the shift); -1 A is the battery's most negative word.
    QTest::newRow("Firboard") << 1 << Setup([](ProbeSimCore &c) {
        SimFirboardReading::Measured m;
        // The reading opens with the number of conditions and then their codes, one u16 each: 0200
        // 0300 0d00.
        m.statusCodes = {3, 13};
        m.temperature = 0.0f;
        m.activeSources = 6;
        // Half of the 6.5536 V scale: 2048 shifted left by three is 0x4000, the bytes 0040 at
        // offset 0x32.
        m.rail3V3Volts = 3.2768f;
        m.rail5VVolts = 0.0f;
        m.socket5VMa[1] = 150.5f;
        m.usbVolts = 0.0f;
        m.usbAmps = 0.0f;
        m.batteryAmps = -1.0f;
        c.setPowerFirboard(m);
    }) << firboardBytes({{0x00, "0200 0300 0d00"}, {0x28, "0600 7040"}, {0x32, "0040"},
                         {0x46, "6809"}, {0x4E, "0100"}, {0x78, "0080"}});
    // Type 1 without measured values answers with the bytes set here, even though they are only
    // two and not 126.
    QTest::newRow("Firboard not modelled keeps the fixed readings")
            << 1 << Setup([](ProbeSimCore &c) { c.setPowerReadings(hex("0102")); })
            << hex("0102");
    QTest::newRow("Firboard, more than 15 conditions") << 1 << Setup([](ProbeSimCore &c) {
        SimFirboardReading::Measured m;
        // Sixteen codes for fifteen places: the count word still says 16 (1000), while code 16 is
        // left out of the list, which ends at offset 0x1F.
        for (quint16 code = 1; code <= 16; ++code)
            m.statusCodes << code;
        m.temperature = 0.0f;
        m.activeSources = 0;
        m.rail3V3Volts = 0.0f;
        m.rail5VVolts = 0.0f;
        m.usbVolts = 0.0f;
        m.usbAmps = 0.0f;
        c.setPowerFirboard(m);
    }) << firboardBytes({{0x00, "1000 0100 0200 0300 0400 0500 0600 0700 0800 0900 0a00 0b00 "
                                "0c00 0d00 0e00 0f00"},
                         {0x2A, "7040"}, {0x4E, "0100"}});
}

void TestSimPowerBoards::readingFollowsTheBoardState()
{
    QFETCH(int, moduleType);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, reading);

    // The type is set before the row's setup runs, so the setup acts on a module that already has
    // its type.
    m_probe->core().setPowerModuleType(moduleType);
    setup(m_probe->core());
    QCOMPARE(exchange(innerRequest(7)),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(7, 0, reading)));
}

void TestSimPowerBoards::commandsChangeTheNextReading()
{
    ProbeSimCore &core = m_probe->core();
    core.setPowerModuleType(4);
    const QByteArray ok3 = SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(3, 0));
    const QByteArray ok5 = SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(5, 0));
    QCOMPARE(exchange(innerRequest(5, voltsWord(13, 5.0f))), ok5);
    QCOMPARE(exchange(innerRequest(5, voltsWord(17, 3.3f))), ok5);
    QCOMPARE(exchange(innerRequest(5, voltsWord(16, 500.0f))), ok5);
    QCOMPARE(exchange(innerRequest(3, outputWord(16, 1))), ok3);
    // Switching output 13 off clears byte 6 of the reading, but the 5.0 V set above stays in the
    // second word.
    QCOMPARE(exchange(innerRequest(3, outputWord(13, 0))), ok3);
    // Vtref 3.3 V is half of the 6.6 V full scale: 32768.
    QCOMPARE(exchange(innerRequest(7)),
             SimTestClient::controlReply(5, 1, 0x0101, 0,
                                         innerReply(7, 0, hex("0080 0500 0000 00 00 01 01"))));
    // Only the reading is counted; the five set and switch commands before it are not.
    QCOMPARE(core.powerState().readingCount, 1);

    // The type changes while the probe runs; the next reading follows it.
    core.setPowerModuleType(3);
    // The Vtref word 0080 is the same as before: changing the type alters the layout, not the
    // stored state.
    QCOMPARE(exchange(innerRequest(7)),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(7, 0, hex("0080 01 01"))));
    QCOMPARE(core.powerState().readingCount, 2);
}

// A reading request may name the length it expects as a u16. Type 4 gives ten bytes, so 6 is
// refused with inner status 1 and no payload, while 10 is answered. Requests without a payload, as
// in the other tests, are answered too.
void TestSimPowerBoards::wrongReadingLengthFails()
{
    m_probe->core().setPowerModuleType(4);
    QCOMPARE(exchange(innerRequest(7, hex("0600"))),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(7, 1)));
    QCOMPARE(exchange(innerRequest(7, hex("0a00"))),
             SimTestClient::controlReply(5, 1, 0x0101, 0,
                                         innerReply(7, 0, hex("0000 0300 0000 01 00 00 00"))));
    // The refused request counts as a reading as well.
    QCOMPARE(m_probe->core().powerState().readingCount, 2);
}

void TestSimPowerBoards::faultsPerInnerCode()
{
    ProbeSimCore &core = m_probe->core();
    core.setPowerModuleType(4);
    core.setPowerForcedStatus(5, 3);
    QCOMPARE(exchange(innerRequest(5, voltsWord(13, 5.0f))),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(5, 3)));
    // A forced status also keeps the command from taking effect: output 13 is still at its initial
    // 3.3 V, not the 5.0 V requested.
    QCOMPARE(core.powerState().voltages.value(13), 3.3f);
    core.setPowerForcedStatus(5, -1);

    SimFault drop;
    drop.kind = SimFault::Kind::DropReply;
    // The filter looks at the inner code. Switch and reading share the same outer group and
    // command, so an outer match could not tell them apart.
    drop.filter = SimRequestFilter::powerRequest(7);
    core.injectFault(drop);
    // The switch is not a reading: it is answered; the reading is not.
    QCOMPARE(exchange(innerRequest(3, outputWord(5, 1))),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(3, 0)));
    QCOMPARE(exchange(innerRequest(7)), QByteArray());
    QCOMPARE(core.powerState().outputs.value(5), 1u);
}

void TestSimPowerBoards::firboardBootloaderFaults()
{
    ProbeSimCore &core = m_probe->core();
    SimPowerModule::BootloaderFaults faults;
    faults.refuseActivation = true;
    core.setPowerBootloaderFaults(faults);
    // Activation is an outer command of its own, 12, with no inner request, so the refusal shows
    // in the outer status and the activation count stays at 0.
    m_client->send(SimTestClient::control(5, 12, 0x0102, {}));
    QCOMPARE(m_client->receive(), SimTestClient::controlReply(5, 12, 0x0102, 1, {}));
    QCOMPARE(core.powerState().bootloaderActivations, 0);

    // Block 1 is stored with its first bit flipped: the CRC over both blocks no longer matches.
    faults = SimPowerModule::BootloaderFaults();
    faults.corruptBlock = 1;
    core.setPowerBootloaderFaults(faults);
    const QByteArray block(16, '\x5A');
    QByteArray erase(8, '\0');
    qToLittleEndian<quint32>(0x10008000, erase.data());
    qToLittleEndian<quint32>(1, erase.data() + 4);
    QCOMPARE(exchange(innerRequest(14, erase)),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(14, 0)));
    // Blocks are counted from 0 in the order written, so the fault hits the second one, at
    // 0x10008010. Both writes are answered with status 0; the damage only shows at the verify.
    for (quint32 k = 0; k < 2; ++k) {
        QByteArray write(8, '\0');
        qToLittleEndian<quint32>(0x10008000 + 16 * k, write.data());
        qToLittleEndian<quint32>(16, write.data() + 4);
        QCOMPARE(exchange(innerRequest(15, write + block)),
                 SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(15, 0)));
    }
    QByteArray verify(8, '\0');
    // The verify request carries the CRC of the data as sent, then the length of 32 bytes, and no
    // address.
    qToLittleEndian<quint32>(simCrc32(block + block), verify.data());
    qToLittleEndian<quint32>(32, verify.data() + 4);
    QCOMPARE(exchange(innerRequest(16, verify)),
             SimTestClient::controlReply(5, 1, 0x0101, 0, innerReply(16, 1)));
    // Offset 16 is the first byte of the second block: 5A with its lowest bit flipped is 5B.
    QCOMPARE(core.powerState().flash.mid(16, 1), QByteArray("\x5B"));
}

// A list is its total length as a u32, counting these four bytes, then records of group, token
// count and tokens. In the first row 4 + 3 + 3 gives 0x0a, and 02 01 04 is group 2 with the single
// token 4.
void TestSimPowerBoards::moduleTypeOfFeatureList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("type");
    QTest::newRow("one token") << hex("0a000000 010101 020104") << 4;
    QTest::newRow("no group 2") << hex("07000000 010101") << -1;
    // Two tokens give no type even when they are equal; exactly one is accepted.
    QTest::newRow("two tokens") << hex("0b000000 010101 02020404") << -1;
    QTest::newRow("group 2 twice") << hex("0d000000 010101 020104 020105") << -1;
    // The record announces three tokens and the list ends before the first.
    QTest::newRow("truncated record") << hex("0a000000 010101 0203") << -1;
}

void TestSimPowerBoards::moduleTypeOfFeatureList()
{
    QFETCH(QByteArray, list);
    QFETCH(int, type);
    QCOMPARE(SimPowerBoards::moduleTypeOf(list), type);
}

// Supplies a main() with a core application, so the test needs no display.
QTEST_GUILESS_MAIN(TestSimPowerBoards)
#include "tst_simpowerboards.moc"
