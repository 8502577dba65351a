// The power commands (control group 5) against the simulated probe's power module: the requests
// as the probe received them, the module's state they change, and the module's records handed
// back byte for byte.

#include "link/commands/powercommands.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testbytes.h"

#include <QtTest>
#include <functional>
#include <optional>

using PowerCommand = std::function<int(PowerCommands &, QByteArray &out)>;
// The command column of the test table stores this std::function type in a QVariant, and QFETCH
// takes it out again; the declaration makes the type known to Qt's meta-type system and has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PowerCommand)

namespace {

// Command 1 carrying an inner power request: code, 0, u16 length, u16 0, payload.
QByteArray innerFrame(quint8 code, const QByteArray &payload = {})
{
    // Filling with zeros settles byte 1 and bytes 4 and 5, which stay 0; the code and the length
    // are then written over their places.
    QByteArray inner(6, '\0');
    inner[0] = char(code);
    // Little-endian on any host, and counting the payload without the six header bytes: a payload
    // of 8 bytes gives 08 00.
    qToLittleEndian<quint16>(quint16(payload.size()), inner.data() + 2);
    return SimTestClient::control(5, 1, 0, inner + payload);
}

// For the commands that are control commands of their own, such as 20 for the events, and travel
// without an inner request or payload.
QByteArray directFrame(quint8 command)
{
    return SimTestClient::control(5, command, 0);
}

// Wraps a call that writes into a caller's buffer. The buffer is filled with 0xEE first, so a byte
// the call leaves alone shows up in the comparison, and a refused call can be checked for not
// touching the output. Length and fill are captured by value because the command runs long after
// commands_data() has returned.
template<typename Fill> PowerCommand reading(int length, Fill fill)
{
    return [=](PowerCommands &commands, QByteArray &out) {
        out = QByteArray(length, '\xEE');
        return fill(commands, reinterpret_cast<uint8_t *>(out.data()));
    };
}

// Wraps a call that hands back a status alone; the output stays empty, which is why these rows
// expect an empty QByteArray.
PowerCommand plain(std::function<int(PowerCommands &)> call)
{
    return [=](PowerCommands &commands, QByteArray &) { return call(commands); };
}

// The sizes of these three records have to agree with the rows that read them whole: 24 bytes of
// readings, 48 of information and 1002 of events.
const QByteArray kReadings = pattern(24, 11, 2);
const QByteArray kInfo = pattern(48, 5, 9);
const QByteArray kEvents = pattern(1002, 3, 1);
// Target supply: state 1, 3.3 V.
const QByteArray kVccReading = hex("01000000 33335340");

} // namespace

class TestPowerCommands : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so a row starts with a newly
    // started simulator and these known records. A failed check here keeps the test itself from
    // running.
    void init()
    {
        SimProbeSettings settings;
        settings.powerReadings = kReadings;
        settings.powerInfo = kInfo;
        settings.powerEvents = kEvents;
        settings.vccReading = kVccReading;
        // Returned as the status of bootloaderGetInfo() in the "module information" row, so the
        // two numbers must change together.
        settings.powerBootloaderInfo = 7;
        QString error;
        // The simulator has to be running before the link is opened, since the link is opened on
        // the device it provides.
        QVERIFY2(m_sim.start(settings, "127.0.0.2", &error), qPrintable(error));
        QVERIFY(m_sim.link().open(m_sim.device(), 1));
        PowerCommands::instance()->setCommunication(&m_sim.link());
        // The tests compare the complete list of requests, so packets logged while the link was
        // being opened must not remain.
        m_sim.probe().packetLog().clear();
    }

    void cleanup()
    {
        // The commands object holds a pointer to the simulator's link, so it goes before the
        // simulator stops. Destroying it also drops what a test changed, such as the null
        // transport, and the next init() sets up a new instance.
        PowerCommands::destroy();
        m_sim.stop();
    }

    // A row streams the command, the fault to inject, the one frame the probe should receive, the
    // expected status and the expected output, in this order. Qt checks the type of each value
    // against its column, hence the int() around the Status values.
    void commands_data()
    {
        addCommandColumns<PowerCommand>();

        const std::optional<SimFault> none;
        // The filter looks at the outer control command. For wrapped requests that is 1, whatever
        // the inner code: a fault for switchPower() is set on 1, not on its inner code 3, while
        // the direct events command is matched by 20.
        const auto onCommand = [](SimFault::Kind kind, int value, int command) {
            return std::optional(SimFault{kind, value, SimRequestFilter::control(5, command), 1});
        };

        // This frame is written out in full instead of using innerFrame(), so the helper's layout
        // is itself held against fixed bytes. The length 0e00 is 14: six bytes of inner header and
        // eight of payload, the output 2 and the state 1 as 32-bit values.
        QTest::newRow("switch power")
                << plain([](PowerCommands &c) { return c.switchPower(2, 1); }) << none
                << hex("a0 05 01 0000 0f 0e00 03 00 0800 0000 02000000 01000000 45") << 0
                << QByteArray();
        QTest::newRow("switch power answered for another command")
                << plain([](PowerCommands &c) { return c.switchPower(2, 1); })
                << onCommand(SimFault::Kind::WrongEcho, 0, 1)
                << innerFrame(3, hex("02000000 01000000")) << int(Status::PowerSwitchFailed)
                << QByteArray();
        // switchPower() replaces the probe's status 3 with its own failure status; the raw
        // transfer further down passes the same 3 through.
        QTest::newRow("switch power refused by the probe")
                << plain([](PowerCommands &c) { return c.switchPower(2, 1); })
                << onCommand(SimFault::Kind::ForceStatus, 3, 1)
                << innerFrame(3, hex("02000000 01000000")) << int(Status::PowerSwitchFailed)
                << QByteArray();
        // 3.3f is 0x40533333 as a 32-bit float, which goes out low byte first as 33 33 53 40.
        QTest::newRow("set voltage")
                << plain([](PowerCommands &c) { return c.setVoltage(0, 3.3f); }) << none
                << innerFrame(5, hex("00000000 33335340")) << 0 << QByteArray();
        QTest::newRow("set threshold")
                << plain([](PowerCommands &c) { return c.setThreshold(1, 0.5f); }) << none
                << innerFrame(0, hex("01000000 0000003f")) << 0 << QByteArray();
        // The option is a 16-bit value, so the payload is two bytes long, unlike the 32-bit fields
        // of the other setters.
        QTest::newRow("set battery option")
                << plain([](PowerCommands &c) { return c.setBatteryOption(0x1234); }) << none
                << innerFrame(6, hex("3412")) << 0 << QByteArray();
        QTest::newRow("save configuration")
                << plain([](PowerCommands &c) { return c.setConfiguration(); }) << none
                << innerFrame(19) << 0 << QByteArray();
        QTest::newRow("readings") << reading(
                24, [](PowerCommands &c, uint8_t *out) { return c.getReadings(out, 24); })
                                  << none << innerFrame(7) << 0 << kReadings;
        // The request is the same as for all 24 bytes: the wanted length is not sent, and the
        // reply is cut to what the caller asked for.
        QTest::newRow("first 6 readings")
                << reading(6, [](PowerCommands &c, uint8_t *out) { return c.getReadings(out, 6); })
                << none << innerFrame(7) << 0 << kReadings.left(6);
        QTest::newRow("information")
                << reading(48, [](PowerCommands &c, uint8_t *out) { return c.getInfo(out); })
                << none << innerFrame(18) << 0 << kInfo;
        QTest::newRow("target supply")
                << reading(8, [](PowerCommands &c, uint8_t *out) { return c.getVccReadings(out); })
                << none << innerFrame(22) << 0 << kVccReading;
        QTest::newRow("events") << reading(
                1002, [](PowerCommands &c, uint8_t *out) { return c.getEvents(out); })
                                << none << directFrame(20) << 0 << kEvents;
        // getEvents() takes no length and needs a buffer of kEventsLength bytes, so the lambda
        // uses one of its own instead of the two-byte output. The expected 0xEE pair is therefore
        // just the untouched fill.
        QTest::newRow("events unanswered")
                << reading(2,
                           [](PowerCommands &c, uint8_t *) {
                               uint8_t events[PowerCommands::kEventsLength];
                               return c.getEvents(events);
                           })
                << onCommand(SimFault::Kind::DropReply, 0, 20) << directFrame(20)
                << int(Status::PowerEventsFailed) << QByteArray(2, '\xEE');
        // transfer() takes a complete inner request, header included, and returns the inner reply
        // with its header: code 3 and a payload length of 0.
        QTest::newRow("raw transfer") << reading(
                6,
                [](PowerCommands &c, uint8_t *out) {
                    const QByteArray inner = hex("03 00 0800 0000 0d000000 01000000");
                    return c.transfer(reinterpret_cast<const uint8_t *>(inner.constData()),
                                      int(inner.size()), out, 6);
                }) << none << innerFrame(3, hex("0d000000 01000000"))
                                      << 0 << hex("03 00 0000 0000");
        // The probe's status 3 reaches the caller unchanged and nothing is copied to the output.
        // Code 0x13 in the request is the 19 given to innerFrame().
        QTest::newRow("raw transfer refused by the probe") << reading(
                6,
                [](PowerCommands &c, uint8_t *out) {
                    const QByteArray inner = hex("13 00 0000 0000");
                    return c.transfer(reinterpret_cast<const uint8_t *>(inner.constData()),
                                      int(inner.size()), out, 6);
                }) << onCommand(SimFault::Kind::ForceStatus, 3, 1)
                                                           << innerFrame(19) << 3
                                                           << QByteArray(6, '\xEE');
        // The caller passes just the 2; the address 0x10008000 in front of it is added by the
        // command.
        QTest::newRow("module erase")
                << plain([](PowerCommands &c) { return c.bootloaderErase(2); }) << none
                << innerFrame(14, hex("00800010 02000000")) << 0 << QByteArray();
        QTest::newRow("module write") << plain([](PowerCommands &c) {
            return c.bootloaderWrite(0x10008000, 4, reinterpret_cast<const uint8_t *>("abcd"));
        }) << none << innerFrame(15, hex("00800010 04000000 61626364"))
                                      << 0 << QByteArray();
        // No fault is injected: the simulated module itself turns down address 0x100, and its
        // status 1 is returned after the frame has gone out.
        QTest::newRow("module write refused by the module") << plain([](PowerCommands &c) {
            return c.bootloaderWrite(0x100, 4, reinterpret_cast<const uint8_t *>("abcd"));
        }) << none << innerFrame(15, hex("00010000 04000000 61626364"))
                                                            << 1 << QByteArray();
        // Status 0 says that the exchange worked, not that the contents match. The result of the
        // comparison is in the verdict byte, here 0x80, so a caller has to look at both.
        QTest::newRow("module verify mismatch")
                << reading(1,
                           [](PowerCommands &c, uint8_t *verdict) {
                               return c.bootloaderVerify(0x12345678, 16, *verdict);
                           })
                << none << innerFrame(16, hex("78563412 10000000")) << 0 << hex("80");
        QTest::newRow("module information")
                << plain([](PowerCommands &c) { return c.bootloaderGetInfo(); }) << none
                << innerFrame(17) << 7 << QByteArray();
        QTest::newRow("module bootloader activate")
                << plain([](PowerCommands &c) { return c.bootloaderActivate(); }) << none
                << directFrame(12) << 0 << QByteArray();
        QTest::newRow("module reset") << plain([](PowerCommands &c) { return c.bootloaderReset(); })
                                      << none << directFrame(13) << 0 << QByteArray();
    }

    void commands()
    {
        QFETCH(PowerCommand, command);
        QFETCH(std::optional<SimFault>, fault);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        // Must come before the call, as the fault has to be waiting when the request arrives.
        m_sim.inject(fault);

        QByteArray result;
        QCOMPARE(command(*PowerCommands::instance(), result), status);
        QCOMPARE(result, out);
        // Comparing the whole list also proves that a command sends exactly one request and does
        // not repeat it after a fault.
        QCOMPARE(m_sim.requests(), QList<QByteArray>{frame});
    }

    void moduleStateFollows()
    {
        PowerCommands &power = *PowerCommands::instance();
        QCOMPARE(power.switchPower(13, 1), 0);
        QCOMPARE(power.setVoltage(0, 3.3f), 0);
        QCOMPARE(power.setThreshold(1, 0.25f), 0);
        QCOMPARE(power.setBatteryOption(5), 0);
        QCOMPARE(power.setConfiguration(), 0);
        // This is a copy taken at this moment; later commands do not show in it, so the state is
        // fetched again after switching off.
        const SimPowerModule::State state = m_sim.probe().core().powerState();
        QCOMPARE(state.outputs.value(13), 1u);
        QCOMPARE(state.voltages.value(0), 3.3f);
        QCOMPARE(state.thresholds.value(1), 0.25f);
        QCOMPARE(state.batteryOption, quint16(5));
        QCOMPARE(state.saveCount, 1);

        QCOMPARE(power.switchPower(13, 0), 0);
        QCOMPARE(m_sim.probe().core().powerState().outputs.value(13), 0u);
    }

    // Both buffers are one byte longer than the limit, so the oversized lengths still describe
    // memory that exists, and the refusal is due to the limit alone.
    void callerLengthsAreCheckedBeforeSending()
    {
        PowerCommands &power = *PowerCommands::instance();
        const QByteArray request = pattern(PowerCommands::kMaxInnerRequest + 1);
        QByteArray reply(PowerCommands::kMaxInnerReply + 1, '\0');
        const auto *in = reinterpret_cast<const uint8_t *>(request.constData());
        auto *out = reinterpret_cast<uint8_t *>(reply.data());
        QCOMPARE(power.transfer(in, PowerCommands::kMaxInnerRequest + 1, out, 6),
                 int(Status::PowerTransferFailed));
        QCOMPARE(power.transfer(in, 6, out, PowerCommands::kMaxInnerReply + 1),
                 int(Status::PowerTransferFailed));
        QCOMPARE(power.transfer(in, -1, out, 6), int(Status::PowerTransferFailed));
        QCOMPARE(power.transfer(nullptr, 6, out, 6), int(Status::PowerTransferFailed));
        QCOMPARE(power.getReadings(out, PowerCommands::kMaxReadings + 1),
                 int(Status::PowerReadingsFailed));
        // Address and length take 8 bytes and the inner header 6, so 1385 data bytes already make
        // a request of 1399 bytes; one more is refused.
        QCOMPARE(power.bootloaderWrite(0x10008000, 1386, in), int(Status::PowerBootloaderFailed));
        // Has to be checked before the write below, which does reach the probe.
        QCOMPARE(m_sim.requests(), QList<QByteArray>());

        // The largest inner request still fits one control record (sent as fragments).
        QCOMPARE(power.bootloaderWrite(0x10008000, 1385, in), 0);
        QCOMPARE(m_sim.probe().core().powerState().flash.left(1385), request.left(1385));
    }

    void withoutTransportEveryCommandFails()
    {
        PowerCommands &power = *PowerCommands::instance();
        // The simulator keeps running, so the empty request list at the end shows that nothing was
        // sent over the former link either.
        power.setCommunication(nullptr);
        uint8_t buffer[PowerCommands::kEventsLength] = {};
        uint8_t verdict = 0;
        QCOMPARE(power.transfer(buffer, 6, buffer, 6), 15);
        QCOMPARE(power.switchPower(1, 1), int(Status::PowerSwitchFailed));
        QCOMPARE(power.getReadings(buffer, 6), int(Status::PowerReadingsFailed));
        QCOMPARE(power.bootloaderVerify(0, 0, verdict), int(Status::PowerBootloaderFailed));
        QCOMPARE(power.getVccReadings(buffer), int(Status::PowerVccReadingsFailed));
        QCOMPARE(power.getEvents(buffer), int(Status::PowerEventsFailed));
        QCOMPARE(m_sim.requests(), QList<QByteArray>());
    }

private:
    SimProbeLink m_sim;
};

// Provides a QCoreApplication without any GUI, so Qt's event handling is available to the
// simulated link.
QTEST_GUILESS_MAIN(TestPowerCommands)
#include "tst_powercommands.moc"
