// The plain target model of ports 3 to 11: transfers and transfer blocks on its register file, the
// shift-engine configuration read by the probe's own firmware version, the pin sequences, and a
// family model taking over one port.

#include "probesimcore.h"
#include "simgenericportcommands.h"
#include "simtestbytes.h"

#include <QtTest>

namespace {

// A family's model of one port: it answers transfers itself and leaves everything else.
class FamilyTransferModel : public SimAdapterCommandHandler
{
public:
    // Returning false hands the command on, so the plain model installed on the core still answers
    // it. That is how the port keeps its configuration command while transfers are taken over.
    bool handleCommand(SimAdapterContext &, const QByteArray &command, QByteArray &answer) override
    {
        if (command.at(0) != 0x05)
            return false;
        // A fixed one-byte item of aa, whatever was asked. The plain model would return four zero
        // bytes for the same width 4 read, so the reply shows who answered.
        answer = hex("05 0100 aa");
        return true;
    }
};

SimProbeSettings withFirmware(const QByteArray &firmware)
{
    SimProbeSettings settings;
    settings.firmwareVersion = firmware;
    return settings;
}

// One probe core with the model installed and a debug link connected to a port.
class Probe
{
public:
    explicit Probe(int port, const QByteArray &firmware = "1.6.7")
        : m_core(withFirmware(firmware))
        , m_model(SimGenericPortCommands::install(m_core))
        , m_link(m_core.openLink(SimLinkKind::Debug))
    {
        // The connect succeeds when the probe echoes command and port. The result is stored
        // because QVERIFY here would only leave the constructor; each test checks isConnected()
        // before going on.
        m_connected = send(hex("02") + QByteArray(1, char(port)))
                == hex("02") + QByteArray(1, char(port));
    }

    bool isConnected() const { return m_connected; }
    // Returns the first reply packet, or an empty array when there is none, so a missing answer
    // fails the caller's comparison instead of indexing out of range.
    QByteArray send(const QByteArray &command)
    {
        return m_core.handlePacket(m_link, command).packets.value(0);
    }
    ProbeSimCore &core() { return m_core; }
    SimGenericPortCommands &model() { return *m_model; }

private:
    // Members are initialised in declaration order: the model is installed on the core and the
    // link opened from it, so the core has to stay first.
    ProbeSimCore m_core;
    std::shared_ptr<SimGenericPortCommands> m_model;
    int m_link;
    bool m_connected = false;
};

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own Probe, so registers, queues and logs never carry over.
class TestSimGenericPorts : public QObject
{
    Q_OBJECT

private slots:
    void transferWorksOnTheRegisterFile()
    {
        Probe probe(6);
        QVERIFY(probe.isConnected());
        probe.model().queueReadWords(6, 0x30, {0xBEEF, 0x1234});
        // Width 2: write 0x5678 to 0x10 and read it back; a command unit 0x99; a 32-bit write to
        // 0x20 read back through the 2-byte width; two reads of the words queued for 0x30.
        QCOMPARE(probe.send(hex("05 0700 02 00 00000000 0410 7856 0210 0899 0520 44332211 0220"
                                "0230 0230")),
                 hex("05 0400 7856 4433 efbe 3412"));
        QCOMPARE(probe.model().writtenWords(6, 0x10), QList<quint32>{0x5678});
        // The register keeps all 32 bits although the 2-byte read above returned only the low
        // half, 0x3344, sent as 4433.
        QCOMPARE(probe.model().registerValue(6, 0x20), 0x11223344u);
        QCOMPARE(probe.model().commands(6), QList<quint8>{0x99});
    }

    void transferBlockRepeatsItsCycle()
    {
        Probe probe(3);
        QVERIFY(probe.isConnected());
        // Two words for three cycles: the third read finds the queue empty and falls back to the
        // register, never written here, hence 000000 at the end of the reply.
        probe.model().queueReadWords(3, 0x02, {0xA1B2C3, 0x0F0E0D});
        // Three cycles of width 3: command 0x80, a write to 0x01, a read of 0x02.
        QCOMPARE(probe.send(hex("06 0300 03 03 00000000 0880 0401 0202"
                                "112233 445566 778899")),
                 hex("06 0300 c3b2a1 0d0e0f 000000"));
        QCOMPARE(probe.model().writtenWords(3, 0x01),
                 (QList<quint32>{0x332211, 0x665544, 0x998877}));
        QCOMPARE(probe.model().commands(3), (QList<quint8>{0x80, 0x80, 0x80}));
    }

    void malformedDataRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("transfer header cut") << hex("05 0100 02 00 0000");
        QTest::newRow("transfer width 0") << hex("05 0100 00 00 00000000 0210");
        // The first unit is complete and would write 0x5678 to 0x10; only the second lacks its
        // register byte.
        QTest::newRow("transfer unit cut") << hex("05 0200 02 00 00000000 0410 7856 04");
        QTest::newRow("transfer value cut") << hex("05 0100 04 00 00000000 0410 785634");
        QTest::newRow("block items cut") << hex("06 0100 02 02 00000000 0410");
        // Three cycles of one 2-byte write need six data bytes, but only four follow.
        QTest::newRow("block words cut") << hex("06 0300 02 01 00000000 0410 1111 2222");
        QTest::newRow("block width 5") << hex("06 0100 05 01 00000000 0210");
    }
    void malformedDataRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        Probe probe(4);
        QVERIFY(probe.isConnected());
        QCOMPARE(probe.send(request), hex("ff"));
        // Rows whose leading writes are complete must leave no trace either: a request is checked
        // as a whole before any of it runs.
        QVERIFY(probe.model().writtenWords(4, 0x10).isEmpty());
    }

    // After the two lengths, 1.6.x has six more bytes and two 16-bit little-endian parameters,
    // 1.5.0 only the parameters, and 1.3.0 or an unknown version neither. What remains becomes the
    // extras.
    void configurationIsReadByTheProbesFirmware_data()
    {
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("parameter1");
        QTest::addColumn<int>("parameter2");
        QTest::addColumn<QByteArray>("extras");

        QTest::newRow("1.6.7") << QByteArray("1.6.7")
                               << hex("13 08 08 000000000000 0400 0700 03 01") << hex("13 00") << 4
                               << 7 << hex("0301");
        // As text "1.6.10" sorts before "1.6.7", yet it takes the same long layout. Read by the
        // 1.5.0 layout, the request would leave six zero bytes in the extras instead of none.
        QTest::newRow("1.6.10 without extras")
                << QByteArray("1.6.10") << hex("13 05 20 000000000000 0000 0000") << hex("13 00")
                << 0 << 0 << QByteArray();
        QTest::newRow("1.5.0") << QByteArray("1.5.0") << hex("13 08 08 0400 0700 03 01")
                               << hex("13 00") << 4 << 7 << hex("0301");
        QTest::newRow("1.3.0") << QByteArray("1.3.0") << hex("13 08 08 03") << hex("13 00") << 0
                               << 0 << hex("03");
        QTest::newRow("unknown firmware")
                << QByteArray("") << hex("13 04 10 2c") << hex("13 00") << 0 << 0 << hex("2c");
        // Four bytes cannot hold the long layout, so the request is refused rather than retried as
        // a shorter one.
        QTest::newRow("1.6.7 given a 1.3.0 request") << QByteArray("1.6.7") << hex("13 08 08 03")
                                                     << hex("13 ff") << 0 << 0 << QByteArray();
    }
    void configurationIsReadByTheProbesFirmware()
    {
        QFETCH(QByteArray, firmware);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, parameter1);
        QFETCH(int, parameter2);
        QFETCH(QByteArray, extras);

        Probe probe(9, firmware);
        QVERIFY(probe.isConnected());
        QCOMPARE(probe.send(request), reply);
        const auto configurations = probe.model().configurations(9);
        // Byte 1 of the reply is the status. A refused request must record nothing, and returning
        // here keeps at(0) below from reading an empty list.
        if (reply.at(1) != 0) {
            QVERIFY(configurations.isEmpty());
            return;
        }
        QCOMPARE(configurations.size(), 1);
        QCOMPARE(configurations.at(0).instructionLength, quint8(request.at(1)));
        QCOMPARE(configurations.at(0).dataLength, quint8(request.at(2)));
        QCOMPARE(int(configurations.at(0).parameter1), parameter1);
        QCOMPARE(int(configurations.at(0).parameter2), parameter2);
        QCOMPARE(configurations.at(0).extras, extras);
    }

    void sequencesCarryPairs()
    {
        Probe probe(3);
        QVERIFY(probe.isConnected());
        QCOMPARE(probe.send(hex("14 03 4d43 4850 0000")), hex("14 00"));
        QCOMPARE(probe.send(hex("12 01 ff01")), hex("12 00"));
        // Two pairs are announced but only three bytes follow, so the sequence is refused and is
        // absent from the list below.
        QCOMPARE(probe.send(hex("12 02 ff01 00")), hex("12 ff"));
        // Both commands append to one list in order of arrival, storing the pairs without command
        // byte and count.
        QCOMPARE(probe.model().sequences(3),
                 (QList<QByteArray>{hex("4d43 4850 0000"), hex("ff01")}));
    }

    void familyModelTakesOverItsPort()
    {
        Probe family(10);
        QVERIFY(family.isConnected());
        // The handler is installed after the port was connected and takes effect on the next
        // command.
        family.core().installAdapterHandler(10, std::make_shared<FamilyTransferModel>());
        QCOMPARE(family.send(hex("05 0100 04 00 00000000 0211")), hex("05 0100 aa"));
        // What the family leaves to the plain model still works on its port.
        QCOMPARE(family.send(hex("13 05 20 000000000000 0000 0000 00 05")), hex("13 00"));
        QCOMPARE(family.model().configurations(10).size(), 1);

        Probe other(8);
        QVERIFY(other.isConnected());
        // Same handler on port 10, but this link is connected to port 8, so the plain model
        // answers with the unwritten register's zeros.
        other.core().installAdapterHandler(10, std::make_shared<FamilyTransferModel>());
        QCOMPARE(other.send(hex("05 0100 04 00 00000000 0211")), hex("05 0100 00000000"));
    }

    // Port 1 accepts the connect, but the generic model does not answer its data command, which
    // comes back as ff.
    void armPortsAreNotServed()
    {
        Probe probe(1);
        QVERIFY(probe.isConnected());
        QCOMPARE(probe.send(hex("05 00 01 02")), hex("ff"));
    }
};

// Runs under QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimGenericPorts)
#include "tst_simgenericports.moc"
