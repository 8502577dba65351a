// The probe's firmware-update commands (control group 4) against the simulated probe in its
// bootloader mode: the requests as the probe received them, and what each command made of the
// probe's answer.

#include "link/commands/bootloadercommands.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testbytes.h"

#include <QtTest>
#include <functional>
#include <optional>

using BootloaderCommand = std::function<int(BootloaderCommands &, QByteArray &out)>;
// Qt needs the metatype before a std::function can sit in a QVariant, which is how a test table
// column stores it and QFETCH takes it out again.
Q_DECLARE_METATYPE(BootloaderCommand)

namespace {

// Builds the whole expected request for group 4, so a row compares header, payload and padding
// with what the probe logged, not just the payload.
QByteArray control(quint8 command, const QByteArray &payload = {})
{
    return SimTestClient::control(4, command, 0, payload);
}

// Two 32-bit values, low byte first, as the erase, write and verify payloads begin. words(0x8000,
// 2) gives 00 80 00 00 02 00 00 00.
QByteArray words(quint32 first, quint32 second)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(first, bytes.data());
    qToLittleEndian<quint32>(second, bytes.data() + 4);
    return bytes;
}

// The filter binds the fault to one command number of group 4, so a row disturbs the exchange it
// is about and no other command.
std::optional<SimFault> onCommand(SimFault::Kind kind, int value, int command)
{
    return SimFault{kind, value, SimRequestFilter::control(4, command), 1};
}

// Offset 0 of the simulated bootloader flash, as updateSequence shows; an erase below it, at
// 0x100, is refused.
constexpr quint32 kFlashBase = 0x8000;

} // namespace

// Each test gets a newly started probe in bootloader mode with an open link. The table-driven test
// checks one request and its result at a time; the others cover the length limit, a whole update,
// the way back into bootloader mode and a closed link.
class TestBootloaderCommands : public QObject
{
    Q_OBJECT
private slots:
    // The link is opened before the command object gets it. If a check here fails, Qt Test skips
    // the test function, so no command runs on a half-built setup.
    void init()
    {
        SimProbeSettings settings;
        settings.bootloaderMode = true;
        QString error;
        QVERIFY2(m_sim.start(settings, "127.0.0.2", &error), qPrintable(error));
        QVERIFY(m_sim.link().open(m_sim.device(), 0));
        m_commands.setCommunication(&m_sim.link());
    }

    void cleanup() { m_sim.stop(); }

    // A row holds the command, an optional fault, the exact request, the return value and the
    // output bytes. A 1 is the probe's own refusal passed on; a Status value means that the
    // command did not accept the answer.
    void commands_data()
    {
        addCommandColumns<BootloaderCommand>();

        const std::optional<SimFault> none;
        const auto erase = [](quint32 start, quint32 sectors) {
            return BootloaderCommand(
                    [=](BootloaderCommands &c, QByteArray &) { return c.erase(start, sectors); });
        };
        // The lambda keeps its own QByteArray, because the command runs after this data function
        // has returned and the pointer handed to write must still be valid then.
        const auto write = [](quint32 address, const QByteArray &data) {
            return BootloaderCommand([=](BootloaderCommands &c, QByteArray &) {
                return c.write(address, quint32(data.size()),
                               reinterpret_cast<const uint8_t *>(data.constData()));
            });
        };
        const BootloaderCommand info
                = [](BootloaderCommands &c, QByteArray &out) { return c.getInfo(out); };
        // The request carries the expected CRC first, then the length. This CRC does not match the
        // flash content, so the row gets 1.
        const BootloaderCommand verify
                = [](BootloaderCommands &c, QByteArray &) { return c.verify(0x12345678, 16); };
        const QByteArray block = pattern(992);
        const QByteArray shortBlock = pattern(100, 7, 3);

        QTest::newRow("erase") << erase(kFlashBase, 2) << none << control(3, words(kFlashBase, 2))
                               << 0 << QByteArray();
        // The address lies below kFlashBase. The probe's answer of 1 comes back unchanged, unlike
        // in the failed exchanges below.
        QTest::newRow("erase refused by the probe")
                << erase(0x100, 1) << none << control(3, words(0x100, 1)) << 1 << QByteArray();
        QTest::newRow("erase answered for another command")
                << erase(kFlashBase, 1) << onCommand(SimFault::Kind::WrongEcho, 0, 3)
                << control(3, words(kFlashBase, 1)) << int(Status::BootloaderEraseFailed)
                << QByteArray();
        QTest::newRow("write full block")
                << write(kFlashBase, block) << none << control(4, words(kFlashBase, 992) + block)
                << 0 << QByteArray();
        // The length field says 100, but the payload is filled with zeros to the size of a full
        // block: 8 + 100 + 892 = 1000 bytes, the same as 8 + 992.
        QTest::newRow("write short block")
                << write(kFlashBase + 992, shortBlock) << none
                << control(4, words(kFlashBase + 992, 100) + shortBlock + QByteArray(892, '\0'))
                << 0 << QByteArray();
        // The request still reaches the probe and is logged, so the frame is expected even though
        // the command fails.
        QTest::newRow("write unanswered")
                << write(kFlashBase, block) << onCommand(SimFault::Kind::DropReply, 0, 4)
                << control(4, words(kFlashBase, 992) + block) << int(Status::BootloaderWriteFailed)
                << QByteArray();
        QTest::newRow("write answered with a stale sequence")
                << write(kFlashBase, block) << onCommand(SimFault::Kind::WrongSequence, 0, 4)
                << control(4, words(kFlashBase, 992) + block) << int(Status::BootloaderWriteFailed)
                << QByteArray();
        QTest::newRow("verify mismatch")
                << verify << none << control(5, words(0x12345678, 16)) << 1 << QByteArray();
        // Only the first 130 bytes of the probe's information are handed out.
        QTest::newRow("info") << info << none << control(6) << 0
                              << SimProbeSettings::defaultBootloaderInfo().left(130);
        // 100 bytes are fewer than the 130 needed, so the command fails and leaves the output
        // empty instead of handing out a part.
        QTest::newRow("info reply short")
                << info << onCommand(SimFault::Kind::ShortenPayload, 100, 6) << control(6)
                << int(Status::BootloaderInfoFailed) << QByteArray();
        // Unlike erase, a refusal is not passed on as 1 here but becomes the command's own status.
        QTest::newRow("info refused")
                << info << onCommand(SimFault::Kind::ForceStatus, 1, 6) << control(6)
                << int(Status::BootloaderInfoFailed) << QByteArray();
    }

    void commands()
    {
        QFETCH(BootloaderCommand, command);
        QFETCH(std::optional<SimFault>, fault);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        m_sim.inject(fault);
        // Clearing the log first lets the check below demand exactly one request, which also rules
        // out a silent retry.
        m_sim.probe().packetLog().clear();

        QByteArray result;
        QCOMPARE(command(m_commands, result), status);
        QCOMPARE(result, out);
        QCOMPARE(m_sim.requests(), QList<QByteArray>{frame});
        QCOMPARE(m_sim.requests().first().size(), frame.size());
    }

    // 992 bytes is the most one request holds, so 993 is the first length turned down. A null
    // pointer with a non-zero length is turned down as well, and in both cases nothing reaches the
    // probe.
    void blockLongerThan992BytesIsNeverSent()
    {
        m_sim.probe().packetLog().clear();
        const QByteArray data = pattern(993);
        QCOMPARE(m_commands.write(kFlashBase, 993,
                                  reinterpret_cast<const uint8_t *>(data.constData())),
                 int(Status::BootloaderWriteFailed));
        QCOMPARE(m_commands.write(kFlashBase, 10, nullptr), int(Status::BootloaderWriteFailed));
        QCOMPARE(m_sim.requests(), QList<QByteArray>());
    }

    // A whole update at command level: erase, two blocks, CRC verify (CRC-32, whose check
    // value for "123456789" is 0xCBF43926), then reset out of bootloader mode.
    void updateSequence()
    {
        QCOMPARE(m_commands.erase(kFlashBase, 1), 0);
        // The check string fills the first 9 bytes, so a verify of length 9 covers just those and
        // must give the known CRC.
        const QByteArray first = QByteArray("123456789").leftJustified(992, 'x');
        QCOMPARE(m_commands.write(kFlashBase, 992,
                                  reinterpret_cast<const uint8_t *>(first.constData())),
                 0);
        const QByteArray second = "tail";
        QCOMPARE(m_commands.write(kFlashBase + 992, 4,
                                  reinterpret_cast<const uint8_t *>(second.constData())),
                 0);
        QCOMPARE(m_sim.probe().core().bootloaderFlash().left(996), first + second);
        // Flash holds 992 + 4 = 996 bytes of data. The next byte is still erased, so the zero
        // padding of the short block was not programmed.
        QCOMPARE(m_sim.probe().core().bootloaderFlash().at(996), '\xFF');
        QCOMPARE(m_commands.verify(0xCBF43926, 9), 0);
        QCOMPARE(m_commands.verify(0xCBF43927, 9), 1);

        QCOMPARE(m_commands.reset(), 0);
        QVERIFY(!m_sim.probe().core().isBootloaderMode());
        // The connection goes away some time after the reply, so this has to poll.
        QTRY_COMPARE(m_sim.probe().connectionCount(), 0);
    }

    // The fixture starts in bootloader mode, so the probe is first reset into normal mode. The
    // connection ends with that reset; the link has to be closed and opened again before activate
    // can be sent.
    void activateFromNormalMode()
    {
        QCOMPARE(m_commands.reset(), 0);
        QTRY_COMPARE(m_sim.probe().connectionCount(), 0);
        m_commands.closeLink();
        QVERIFY(!m_sim.link().isOpen());
        QVERIFY(m_sim.link().open(m_sim.device(), 0));
        m_sim.probe().packetLog().clear();
        QCOMPARE(m_commands.activate(), 0);
        QCOMPARE(m_sim.requests(), QList<QByteArray>{control(1)});
        QVERIFY(m_sim.probe().core().isBootloaderMode());
    }

    // Without a link each command returns its own failure code, so a caller can tell which step
    // failed, and the information buffer stays empty.
    void closedLinkGivesEachCommandsCode()
    {
        m_commands.closeLink();
        QByteArray info;
        QCOMPARE(m_commands.activate(), int(Status::BootloaderActivateFailed));
        QCOMPARE(m_commands.reset(), int(Status::BootloaderResetFailed));
        QCOMPARE(m_commands.erase(kFlashBase, 1), int(Status::BootloaderEraseFailed));
        QCOMPARE(m_commands.write(kFlashBase, 0, nullptr), int(Status::BootloaderWriteFailed));
        QCOMPARE(m_commands.verify(0, 0), int(Status::BootloaderVerifyFailed));
        QCOMPARE(m_commands.getInfo(info), int(Status::BootloaderInfoFailed));
        QCOMPARE(info, QByteArray());
    }

private:
    // Declared before the command object, so it is destroyed after it and the link outlives its
    // user.
    SimProbeLink m_sim;
    BootloaderCommands m_commands;
};

QTEST_GUILESS_MAIN(TestBootloaderCommands)
#include "tst_bootloadercommands.moc"
