// The packet layer and the probe command packets end to end: the network transport against the
// simulated probe on loopback, with the probe's packet log showing what crossed the wire.

#include "link/packets/controlpacketlayer.h"
#include "link/packets/linkcounters.h"
#include "link/transport/networkcontroller.h"
#include "link/protocol/protocol_singlewiresequencecmsisdap.h"
#include "link/protocol/protocolconfigurejtag.h"
#include "link/protocol/protocolconfigureswd.h"
#include "link/protocol/protocoldelay.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferarm.h"
#include "link/protocol/protocoltransferblockcmsisdap.h"
#include "linkexchanges.h"
#include "statustable.h"
#include "testbytes.h"

#include "loopbackpeer.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "tcppacketframer.h"

#include <QThread>
#include <QtEndian>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

using CommandFactory = std::function<QSharedPointer<ProtocolCommand>()>;
// addColumn() and QFETCH need their types known to Qt's meta-type system, and the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(CommandFactory)
Q_DECLARE_METATYPE(std::optional<SimFault>)
Q_DECLARE_METATYPE(SimFault::Kind)

namespace {

// Returns a function that builds the command, with the arguments captured by copy. The command is
// made when its row runs, so no status or response of another row can cling to it.
template<typename Command, typename... Arguments> CommandFactory make(Arguments... arguments)
{
    return [=] {
        return QSharedPointer<Command>::create(arguments...).template staticCast<ProtocolCommand>();
    };
}

// A fault that meets requests starting with the byte commandId, so a fault for 0x09 in a batch of
// reset, delay and reset spoils the delay alone. What value means depends on the kind: the bytes
// left of a truncated reply, the milliseconds of a delay, the status byte to force.
SimFault fault(SimFault::Kind kind, int value, int commandId)
{
    return {kind, value, SimRequestFilter::adapterCommand(commandId), 1};
}

constexpr int kTestReadTimeoutMs = 150;
// Short, because several tests wait it out in full. Delayed replies are set to multiples of it,
// 800 or 1200 ms, so that they arrive after the exchange has given up.
constexpr int kTestExchangeTimeoutMs = 400;
// Waits for replies that must come.
constexpr int kLongExchangeTimeoutMs = 5000;

} // namespace

// One transport and two simulated probes serve all the tests. QtTest calls init() and cleanup()
// around every data row, so each row begins on a newly opened link, with no fault pending and an
// empty packet log.
class TestPacketLayerSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        // Port 0 lets the system choose a free port, so a port in use elsewhere cannot make the
        // start fail.
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        SimProbeSettings withValues;
        // Arguments 1 to 15 get a value each; the control exchanges of the thread test stay within
        // this range.
        for (int argument = 1; argument < 16; ++argument)
            withValues.group8Values.insert(quint8(argument), valueFor(quint8(argument)));
        m_probe = m_host.startProbe(withValues, endpoint, &error);
        QVERIFY2(m_probe, qPrintable(error));
        // The handler answers the data commands on whichever port is connected. The second probe
        // gets none, as it is asked for nothing but its configuration.
        m_probe->core().installAdapterHandler(ProbeSimCore::kAnyPort,
                                              std::make_shared<DataCommandHandler>());

        // A probe whose link packets are small, so that its replies come back as fragments.
        SimProbeSettings smallPackets;
        // Of 256 bytes a fragment's 3-byte header takes its share, which leaves 253 for data.
        smallPackets.packetSize = 256;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.3"));
        m_smallPacketProbe = m_host.startProbe(smallPackets, endpoint, &error);
        QVERIFY2(m_smallPacketProbe, qPrintable(error));

        NetworkLinkSettings settings;
        settings.readTimeoutMs = kTestReadTimeoutMs;
        settings.connectTimeoutMs = 2000;
        m_link = std::make_unique<NetworkController>(settings);
    }

    void init()
    {
        // A fault that no request of the previous row met would still be waiting and would strike
        // this row.
        m_probe->core().clearFaults();
        // The time-out belongs to the transport, which lives on from row to row, so a short one
        // set by an earlier test has to be undone.
        m_link->setExchangeTimeoutMs(ControlPacketLayer::kExchangeTimeoutMs);
        QVERIFY(m_link->open(recordFor(m_probe), OPERATION_DEBUG_LINK));
        // Cleared after opening, so that packets from opening the link are not counted as the
        // test's own.
        m_probe->packetLog().clear();
    }

    // Runs after a failed row as well, and after tests whose link was closed already, so init()
    // starts from a closed link.
    void cleanup() { m_link->close(); }

    void cleanupTestCase()
    {
        // The transport goes first, while the probes it may be linked to are still running.
        m_link.reset();
        m_host.stopProbe(m_probe);
        m_host.stopProbe(m_smallPacketProbe);
    }

    // One queued command alone in a batch: its packet as the probe received it, and what the
    // command made of the probe's reply, possibly spoiled by an injected fault.
    void commandPackets_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<CommandFactory>("factory");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<std::optional<SimFault>>("injected");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");

        const auto transfer1 = [] {
            auto command = makeProtocolTransfer1(0, 2);
            command->addRequest(4, 0x10, 0x1234);
            command->addRequest(2, 0x11, 0);
            return command.staticCast<ProtocolCommand>();
        };
        // Both requests travel in one packet: 0410 with 0x1234 low byte first, then 0211, whose
        // data argument is not sent. That second request brings back the two data bytes 7714.
        const QByteArray transfer1Frame = hex("05 0200 02 00 00000000 0410 3412 0211");
        QTest::newRow("transfer1") << 3 << CommandFactory(transfer1) << transfer1Frame
                                   << std::optional<SimFault>() << 0 << hex("7714") << QString();
        // A whole reply has 5 bytes: 3 in front and 2 of data. Cut to 2 it lacks part of its
        // front, which is reported before any data is looked at.
        QTest::newRow("transfer1 reply cut to 2 bytes")
                << 3 << CommandFactory(transfer1) << transfer1Frame
                << std::optional(fault(SimFault::Kind::TruncateReply, 2, 0x05)) << 255
                << QByteArray() << "reply of 2 bytes, expected at least 3";
        // 4 bytes less the 3 in front leave one data byte of two. Half a value is not handed out,
        // so the response stays empty.
        QTest::newRow("transfer1 reply cut inside its data")
                << 3 << CommandFactory(transfer1) << transfer1Frame
                << std::optional(fault(SimFault::Kind::TruncateReply, 4, 0x05)) << 255
                << QByteArray()
                << "reply of 4 bytes holds 1 of the 2 data bytes its count of 1 announces";

        const auto armTransfer = [] {
            auto command = QSharedPointer<ProtocolTransferArm>::create();
            command->addRequest(0x08, 0x000000F0);
            command->addRequest(0x02, 0);
            return command.staticCast<ProtocolCommand>();
        };
        // Data is sent for the first request alone, as f0000000 low byte first; the second is the
        // single byte 02 and brings back a word of four bytes.
        const QByteArray armFrame = hex("05 00 02 08 f0000000 02");
        QTest::newRow("arm transfer")
                << 1 << CommandFactory(armTransfer) << armFrame << std::optional<SimFault>() << 0
                << hex("7714a02b") << QString();
        QTest::newRow("arm transfer without response byte")
                << 1 << CommandFactory(armTransfer) << armFrame
                << std::optional(fault(SimFault::Kind::TruncateReply, 2, 0x05)) << 255
                << QByteArray() << "reply of 2 bytes, expected at least 3";
        // The spoilt echo is 0xfa, which is 0x05 with all its bits turned. The error text names
        // both the command sent and the byte that came.
        QTest::newRow("arm transfer with another echo")
                << 1 << CommandFactory(armTransfer) << armFrame
                << std::optional(fault(SimFault::Kind::WrongEcho, 0, 0x05)) << 255 << QByteArray()
                << "reply to command 0x05 starts with 0xfa";

        const auto blockRead = [] {
            auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
            command->setRead(0x0F, 3);
            return command.staticCast<ProtocolCommand>();
        };
        const QByteArray blockFrame = hex("06 00 0300 0f");
        // The three words rise by one, so a word lost, doubled or swapped would show in the
        // comparison.
        QTest::newRow("block read")
                << 1 << CommandFactory(blockRead) << blockFrame << std::optional<SimFault>() << 0
                << hex("7714a02b 7814a02b 7914a02b") << QString();
        // 10 bytes less the 4 in front leave 6, one whole word and half of the next. Unlike the
        // short transfer above, the whole word is kept in the response although the status is 255.
        QTest::newRow("block read cut short")
                << 1 << CommandFactory(blockRead) << blockFrame
                << std::optional(fault(SimFault::Kind::TruncateReply, 10, 0x06)) << 255
                << hex("7714a02b") << "reply of 10 bytes holds 6 of the 12 bytes of its 3 words";

        // Eight bytes are 64 bits, and the packet gives the length in bits: 0x40.
        const QByteArray ones(8, '\xFF');
        QTest::newRow("swj sequence")
                << 1 << make<Protocol_SingleWireSequenceCmsisdap>(ones) << hex("12 40") + ones
                << std::optional<SimFault>() << 0 << QByteArray() << QString();
        // The reply is complete and well formed and merely says no. The command takes over its
        // status, and the error text stays empty because nothing was wrong with the packet.
        QTest::newRow("swj sequence refused")
                << 1 << make<Protocol_SingleWireSequenceCmsisdap>(ones) << hex("12 40") + ones
                << std::optional(fault(SimFault::Kind::ForceStatus, 0xFF, 0x12)) << 255
                << QByteArray() << QString();
        QTest::newRow("reset line") << 3 << make<ProtocolReset>(uint8_t(1)) << hex("0a 01")
                                    << std::optional<SimFault>() << 0 << QByteArray() << QString();
        QTest::newRow("delay") << 3 << make<ProtocolDelay>(uint32_t(10)) << hex("09 0a000000")
                               << std::optional<SimFault>() << 0 << QByteArray() << QString();
        QTest::newRow("configure swd")
                << 1 << make<ProtocolConfigureSwd>(uint8_t(0)) << hex("13 00")
                << std::optional<SimFault>() << 0 << QByteArray() << QString();
        // The bytes 01 04 are the number of entries and then the one entry passed in.
        QTest::newRow("configure jtag")
                << 2 << make<ProtocolConfigureJtag>(hex("04")) << hex("15 01 04")
                << std::optional<SimFault>() << 0 << QByteArray() << QString();
        // One byte is the echo without the status byte after it, so success cannot be assumed.
        QTest::newRow("configure jtag echo only")
                << 2 << make<ProtocolConfigureJtag>(hex("04")) << hex("15 01 04")
                << std::optional(fault(SimFault::Kind::TruncateReply, 1, 0x15)) << 255
                << QByteArray() << "reply of 1 byte, expected at least 2";
    }
    void commandPackets()
    {
        QFETCH(int, port);
        QFETCH(CommandFactory, factory);
        QFETCH(QByteArray, frame);
        QFETCH(std::optional<SimFault>, injected);
        QFETCH(int, status);
        QFETCH(QByteArray, data);
        QFETCH(QString, error);

        Communication &layer = *m_link;
        QByteArray reply;
        // The port is chosen in an exchange of its own, and the log is cleared after it, so that
        // the tested command is the one packet left in the log.
        QCOMPARE(layer.transfer(hex("02") + QByteArray(1, char(port)), reply), 0);
        QCOMPARE(reply, hex("02") + QByteArray(1, char(port)));
        m_probe->packetLog().clear();
        // Injected after the port is chosen, so that the fault is still unspent when the tested
        // command is sent.
        if (injected)
            m_probe->core().injectFault(*injected);

        const QSharedPointer<ProtocolCommand> command = factory();
        QList<QSharedPointer<ProtocolCommand>> batch{command};
        // ignoreMessage() also demands the warning: the row fails if none comes. It is therefore
        // set for the failing rows alone.
        if (status != 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Command 0x.. failed"));
        QCOMPARE(layer.transferCommands(batch), status);
        // Comparing the whole list proves both the bytes and that the command was sent once, with
        // no packet beside it.
        QCOMPARE(m_probe->packetLog().packets(SimDirection::In), QList<QByteArray>{frame});
        QCOMPARE(command->getStatus(), status);
        QCOMPARE(command->getResponse(), data);
        QCOMPARE(command->errorString(), error);
    }

    void controlExchangeRoundTrip()
    {
        Communication &layer = *m_link;
        uint8_t record[PacketTransaction::kControlRecordLength];
        readConfiguration(layer, record, 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record + 8), 488),
                 m_probe->core().configuration());
        const QList<QByteArray> in = m_probe->packetLog().packets(SimDirection::In);
        QCOMPARE(in.size(), 1);
        // The request fits in one packet, so it crosses as its own 9 bytes with no fragment
        // header.
        QCOMPARE(in.at(0).size(), 9);
    }

    void longRequestTravelsAsFragments()
    {
        Communication &layer = *m_link;
        // A control packet of a group the probe does not know, 1509 bytes long: the probe
        // reassembles it and echoes it with status 1.
        QByteArray request = hex("a0 09 01 0000 0f dc05") + QByteArray(1500, '\x3c') + hex("45");
        uint8_t record[PacketTransaction::kControlRecordLength];
        PacketTransaction::prefillReplyRecord(record);
        // The exchange itself succeeds and returns 0 although the probe refuses the request; the
        // refusal is found in the status byte of the record, so a caller has to look at both.
        QCOMPARE(layer.transact(reinterpret_cast<uint8_t *>(request.data()), request.size(), record,
                                9),
                 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), 3), hex("a0 09 01"));
        QCOMPARE(record[PacketTransaction::kControlStatusOffset], uint8_t(1));

        const QList<QByteArray> in = m_probe->packetLog().packets(SimDirection::In);
        QCOMPARE(in.size(), 3);
        // A link packet holds 1400 bytes, 3 of them the fragment header, so the first fragment
        // carries 1397 bytes, 0x0575, written low byte first as 7505. The other 1509 - 1397 = 112
        // bytes, 0x70, go in the second.
        QCOMPARE(in.at(0), hex("a1 7505") + request.left(1397));
        QCOMPARE(in.at(1), hex("a1 7000") + request.mid(1397));
        // The end is marked by a separate fragment of another type and length 0, not by the last
        // one with data.
        QCOMPARE(in.at(2), hex("a2 0000"));
    }

    void longReplyIsReassembled()
    {
        // init() has linked the transport to the other probe, so that link is given up first.
        m_link->close();
        QVERIFY(m_link->open(recordFor(m_smallPacketProbe), OPERATION_CONFIGURATION_LINK));
        m_smallPacketProbe->packetLog().clear();
        Communication &layer = *m_link;
        uint8_t record[PacketTransaction::kControlRecordLength];
        readConfiguration(layer, record, 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record + 8), 488),
                 m_smallPacketProbe->core().configuration());
        // 497 reply bytes in 253-byte fragments, then the closing fragment.
        const QList<QByteArray> out = m_smallPacketProbe->packetLog().packets(SimDirection::Out);
        // 497 bytes are 253 + 244, two fragments with data, and the closing one makes three. The
        // 497 are 8 bytes in front of the configuration, its 488 bytes and one at the end.
        QCOMPARE(out.size(), 3);
        QVERIFY(out.at(0).startsWith(hex("a1 fd00")));
        QCOMPARE(out.at(2), hex("a2 0000"));
    }

    void exchangeFailures_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<SimFault>("injected");
        QTest::addColumn<int>("status");

        // The sequence fault is tried on a control exchange because adapter replies carry no
        // sequence number to compare.
        QTest::newRow("stale sequence")
                << true
                << SimFault{SimFault::Kind::WrongSequence, 0, SimRequestFilter::control(), 1}
                << int(ControlPacketLayer::kStatusBadReply);
        QTest::newRow("wrong echo") << false << fault(SimFault::Kind::WrongEcho, 0, 0x11)
                                    << int(ControlPacketLayer::kStatusBadReply);
        QTest::newRow("closed link")
                << true
                << SimFault{SimFault::Kind::CloseConnection, 0, SimRequestFilter::control(), 1}
                << int(Status::DeviceConnectFailed);
        QTest::newRow("silent probe")
                << false << fault(SimFault::Kind::DropReply, 0, 0x11) << int(Status::Timeout);
    }
    void exchangeFailures()
    {
        QFETCH(bool, control);
        QFETCH(SimFault, injected);
        QFETCH(int, status);

        m_probe->core().injectFault(injected);
        // Keeps the row with the silent probe to 400 ms in place of the default time-out.
        m_link->setExchangeTimeoutMs(kTestExchangeTimeoutMs);
        Communication &layer = *m_link;
        // A failed exchange must count exactly once, so the difference is checked after each kind
        // of failure.
        const int transfersBefore = LinkCounters::transferCount();
        if (control) {
            QByteArray request = hex("a0 01 02 0000 0f 0000 45");
            uint8_t record[PacketTransaction::kControlRecordLength];
            PacketTransaction::prefillReplyRecord(record);
            // Of the control rows, the one with a bad reply is expected to log. On the closed link
            // an expected message that never came would itself fail the row.
            if (status == ControlPacketLayer::kStatusBadReply)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Control packet"));
            QCOMPARE(layer.transact(reinterpret_cast<uint8_t *>(request.data()), request.size(),
                                    record, 498),
                     status);
        } else {
            QByteArray reply;
            QCOMPARE(layer.transfer(hex("11 40420f00"), reply), status);
        }
        QCOMPARE(LinkCounters::transferCount(), transfersBefore + 1);
    }

    void batchKeepsTenPacketsInFlight()
    {
        Communication &layer = *m_link;
        QList<QSharedPointer<ProtocolCommand>> batch;
        for (int i = 0; i < 25; ++i)
            batch << QSharedPointer<ProtocolReset>::create(uint8_t(i & 1));
        // A window of 9 means ten packets in flight: the count is one less than the packets that
        // may be unanswered.
        QCOMPARE(m_link->getWindow(), uint8_t(9));
        QCOMPARE(layer.transferCommands(batch), 0);

        const QList<QByteArray> in = m_probe->packetLog().packets(SimDirection::In);
        QCOMPARE(in.size(), 25);
        QList<int> sliding;
        for (int i = 1; i <= 16; ++i)
            sliding << i;
        // Expected are packets 1 to 16 and then 25: 16 is the 25 packets less the window of 9, and
        // 25 is the last of the batch.
        QCOMPARE(windowClosingPackets(in), sliding + QList<int>{25});
        QCOMPARE(m_probe->packetLog().count(SimDirection::Out), 25);
    }

    void failedBatchLeavesNoStaleReply()
    {
        Communication &layer = *m_link;
        // Spoils the middle command of three. The third is then already sent or about to be, and
        // its reply must not be taken for the answer to the next exchange.
        m_probe->core().injectFault(fault(SimFault::Kind::WrongEcho, 0, 0x09));
        QList<QSharedPointer<ProtocolCommand>> batch{
                QSharedPointer<ProtocolReset>::create(uint8_t(1)),
                QSharedPointer<ProtocolDelay>::create(uint32_t(1)),
                QSharedPointer<ProtocolReset>::create(uint8_t(0))};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Command 0x09 failed"));
        QCOMPARE(layer.transferCommands(batch), 255);

        QByteArray reply;
        QCOMPARE(layer.transfer(hex("11 40420f00"), reply), 0);
        // The echo 0x11 shows that this is the transfer's own reply; one left over from the batch
        // would begin with 0x0a.
        QCOMPARE(reply, hex("11 00"));
    }

    // Every fault the probe can inject, on each kind of exchange: the exchange reports a status
    // and never 0 with wrong data, and the next exchange gets its own reply.
    void faultsNeverShiftReplies_data()
    {
        QTest::addColumn<ExchangeKind>("kind");
        QTest::addColumn<SimFault::Kind>("faultKind");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("statuses");

        const int bad = ControlPacketLayer::kStatusBadReply;
        const int lost = Status::DeviceConnectFailed;
        const int late = Status::Timeout;
        // Used for batches alone. There a cut reply or a wrong echo is the failure of one command,
        // while for a single exchange the same fault is a bad reply.
        const int failed = Status::ProbeCommandFailed;
        const int delay = kTestExchangeTimeoutMs * 2;
        for (const NamedExchangeKind &k : kExchangeKinds) {
            const bool control = k.kind == ExchangeKind::Transact;
            const bool batch = k.kind == ExchangeKind::Batch;
            // Names the row after exchange and fault and fills the first column; what is streamed
            // into the returned QTestData then has to follow the order of the remaining three
            // columns.
            const auto row = [&](const char *fault) -> QTestData & {
                return QTest::addRow("%s, %s", k.name, fault) << k.kind;
            };
            row("drop") << SimFault::Kind::DropReply << 0 << QList<int>{late};
            row("delay past the time-out")
                    << SimFault::Kind::DelayReply << delay << QList<int>{late};
            // Four bytes are too few for the reply of every kind of exchange tried here, so no row
            // may end with 0.
            row("truncate") << SimFault::Kind::TruncateReply << 4
                            << QList<int>{batch ? failed : bad};
            // The first reply is good and its double answers nothing.
            row("duplicate") << SimFault::Kind::DuplicateReply << 0 << QList<int>{batch ? bad : 0};
            // Only control replies carry a sequence number.
            row("wrong sequence") << SimFault::Kind::WrongSequence << 0
                                  << QList<int>{control ? bad : 0};
            row("wrong echo") << SimFault::Kind::WrongEcho << 0 << QList<int>{batch ? failed : bad};
            // Closing the connection is a fault of the link and not of a reply, so the status is
            // the same for every kind of exchange.
            row("close") << SimFault::Kind::CloseConnection << 0 << QList<int>{lost};
        }
    }
    void faultsNeverShiftReplies()
    {
        QFETCH(ExchangeKind, kind);
        QFETCH(SimFault::Kind, faultKind);
        QFETCH(int, value);
        QFETCH(QList<int>, statuses);

        // Control exchanges do not go through a port, so they need none connected.
        if (kind != ExchangeKind::Transact)
            connectPort(1);
        // The filter has to match the request that runExchange() sends for this kind. If it did
        // not, the fault would never strike, and the rows that expect a failure would get 0.
        const SimRequestFilter filter = kind == ExchangeKind::Transact
                ? SimRequestFilter::control(8, 2)
                : SimRequestFilter::adapterCommand(0x05);
        m_probe->core().injectFault({faultKind, value, filter, 1});
        m_link->setExchangeTimeoutMs(kTestExchangeTimeoutMs);
        bool rightData = false;
        const int status = runExchange(*m_link, kind, 1, rightData);
        QVERIFY2(statuses.contains(status), qPrintable(QString::number(status)));
        // A failure may leave any data behind, but status 0 must come with the right data.
        QVERIFY(status != 0 || rightData);

        // The next exchange, with all the time it needs, gets its own reply.
        m_link->setExchangeTimeoutMs(kLongExchangeTimeoutMs);
        // Some faults cost the link itself. It is opened again here, and the port has to be chosen
        // anew on the new connection.
        if (!m_link->isOpen()) {
            QVERIFY(m_link->open(recordFor(m_probe), OPERATION_DEBUG_LINK));
            if (kind != ExchangeKind::Transact)
                connectPort(1);
        }
        // Round 2 asks for other data than round 1, so a late or doubled reply from round 1 would
        // show as wrong data and not pass by chance.
        QCOMPARE(runExchange(*m_link, kind, 2, rightData), 0);
        QVERIFY(rightData);
    }

    // A reply that comes after its exchange gave up: the next exchanges, with the same time-out,
    // bring the link back in step and get their own replies.
    void exchangesAfterALateReplySucceed_data()
    {
        QTest::addColumn<ExchangeKind>("kind");
        for (const NamedExchangeKind &k : kExchangeKinds)
            QTest::newRow(k.name) << k.kind;
    }
    void exchangesAfterALateReplySucceed()
    {
        QFETCH(ExchangeKind, kind);
        if (kind != ExchangeKind::Transact)
            connectPort(1);
        const SimRequestFilter filter = kind == ExchangeKind::Transact
                ? SimRequestFilter::control(8, 2)
                : SimRequestFilter::adapterCommand(0x05);
        // The reply comes after 3 * 400 = 1200 ms. The first exchange gives up at 400 ms, so the
        // reply is still some 800 ms away when round 2 starts.
        m_probe->core().injectFault(
                {SimFault::Kind::DelayReply, 3 * kTestExchangeTimeoutMs, filter, 1});
        m_link->setExchangeTimeoutMs(kTestExchangeTimeoutMs);
        bool rightData = false;
        QCOMPARE(runExchange(*m_link, kind, 1, rightData), int(Status::Timeout));
        for (int round = 2; round <= 3; ++round) {
            QCOMPARE(runExchange(*m_link, kind, round, rightData), 0);
            QVERIFY(rightData);
        }
        // The rounds above must have succeeded on the link as it was: this test does not open it
        // again.
        QVERIFY(m_link->isOpen());
    }

    // Two threads that share the link each get the replies to their own requests.
    void threadsSharingALinkGetTheirOwnReplies()
    {
        connectPort(1);
        m_link->setExchangeTimeoutMs(kLongExchangeTimeoutMs);
        constexpr int kRounds = 40;
        // Runs in both threads. Faults are gathered in a list because a failing QCOMPARE in here
        // would merely leave the lambda; each thread has its own list, which is read after the
        // thread has ended, so no lock is needed.
        const auto work = [this](quint32 base, bool alsoControl, QStringList *faults) {
            for (int i = 0; i < kRounds; ++i) {
                // The ranges start at 0x10000000 and 0x20000000 and are 40 long, so no value
                // occurs in both threads and a reply given to the wrong one is recognised.
                const quint32 value = base + quint32(i);
                QByteArray reply(7, '\0');
                // The value is written and read back within a single request, so the other
                // thread's value cannot slip in between the two steps.
                const QByteArray request = writeAndReadBack(value);
                const int status = m_link->transfer(request.constData(), int(request.size()),
                                                    reply.data(), int(reply.size()));
                if (status != 0 || reply != hex("05 02 01") + u32(value))
                    *faults << QStringLiteral("transfer %1: status %2, reply %3")
                                       .arg(value, 0, 16)
                                       .arg(status)
                                       .arg(QString::fromLatin1(reply.toHex()));
                bool rightData = false;
                // 1 + i % 15 stays within 1 to 15, the arguments that initTestCase() gave values.
                // One thread alone adds these, so that control and adapter exchanges mix on the
                // link.
                if (alsoControl
                    && (transactValue(*m_link, quint8(1 + i % 15), rightData) != 0 || !rightData))
                    *faults << QStringLiteral("control exchange %1 failed").arg(i);
            }
        };
        QStringList firstFaults;
        QStringList secondFaults;
        std::unique_ptr<QThread> first(
                QThread::create(work, quint32(0x10000000), false, &firstFaults));
        std::unique_ptr<QThread> second(
                QThread::create(work, quint32(0x20000000), true, &secondFaults));
        first->start();
        second->start();
        QVERIFY(first->wait(60000));
        QVERIFY(second->wait(60000));
        QCOMPARE(firstFaults, QStringList());
        QCOMPARE(secondFaults, QStringList());
    }

    // A peer that answers with fragments without end, or with frames longer than any packet of
    // the link, costs a bounded amount of memory and ends the exchange with a status.
    void hostilePeerEndsTheExchange_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        // A whole packet of 1400 bytes: 3 of header, where 7505 is 1397 low byte first, and 1397
        // of data. No closing fragment ever follows it.
        const QByteArray fragment
                = TcpPacketFramer::frame(hex("a1 7505") + QByteArray(1397, '\x3c'));
        // 46 fragments hold 64262 bytes and 47 hold 65659, so the 47th passes the limit of 65536
        // and the rest of the 100 is more than enough.
        QTest::newRow("fragments without end")
                << fragment.repeated(100) << int(ControlPacketLayer::kStatusBadReply)
                << "^Malformed reply: fragments add up to more than 65536 bytes";
        // 0x4000 is 16384 bytes against the 1400 a packet may have. Here the link is dropped, so
        // the status is that of a lost link and not of a bad reply.
        QTest::newRow("frames longer than the link's packets")
                << TcpPacketFramer::frame(QByteArray(0x4000, '\x11')).repeated(4)
                << int(Status::DeviceConnectFailed)
                << "^Peer 127.0.0.4:\\d+ sent a packet longer than 1400 bytes; link dropped$";
    }
    void hostilePeerEndsTheExchange()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, warning);

        LoopbackPeer peer;
        const QHostAddress address(QStringLiteral("127.0.0.4"));
        TSelectedDevice device;
        device.linkType = COMMUNICATION_NETWORK;
        device.ipAddress = address.toIPv4Address();
        device.debugPort = peer.listenTcp(address);
        m_link->close();
        QVERIFY(m_link->open(device, OPERATION_DEBUG_LINK));
        // open() may return before the peer has taken the connection, and the peer needs a client
        // before it can send.
        QVERIFY(peer.waitForClient(kLongExchangeTimeoutMs));

        const QByteArray request = hex("11 40420f00");
        // transfer() blocks the test's own thread, so the peer has to answer from another one. It
        // waits for the whole request first, so that its bytes arrive during the exchange and not
        // before it.
        std::unique_ptr<QThread> answering(QThread::create([&] {
            if (peer.waitForReceived(TcpPacketFramer::kHeaderSize + request.size(),
                                     kLongExchangeTimeoutMs))
                peer.sendRaw(answer);
        }));
        answering->start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        m_link->setExchangeTimeoutMs(kLongExchangeTimeoutMs);
        QByteArray reply;
        QCOMPARE(m_link->transfer(request, reply), status);
        QVERIFY(answering->wait(kLongExchangeTimeoutMs));
    }

    // Replies still owed when a peer starts streaming fragments that never end: the resync
    // that the next exchange runs ends within its deadline or its byte budget, whichever the
    // peer reaches first, and closes the link.
    void resyncEndsWhateverThePeerSends_data()
    {
        // The peer sends far longer than the resync may last, and far more bytes than it may
        // drop.
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("fragments");
        QTest::addColumn<int>("exchangeTimeoutMs");
        QTest::addColumn<QString>("warning");
        // 1500 fragments with 20 ms between them last about 30 seconds, far past the 500 ms
        // allowed. The deadline ends this row, and no warning about bytes is expected.
        QTest::newRow("slow fragments") << 20 << 1500 << 500 << QString();
        // 20000 fragments of 1400 bytes are 28 million bytes and take at least 20 seconds. With
        // 3000 ms to go, the byte budget is used up before the deadline and gives the warning.
        QTest::newRow("fast fragments")
                << 1 << 20000 << 3000
                << "^More than \\d+ bytes arrived while the link was brought back in step$";
    }
    void resyncEndsWhateverThePeerSends()
    {
        QFETCH(int, pauseMs);
        QFETCH(int, fragments);
        QFETCH(int, exchangeTimeoutMs);
        QFETCH(QString, warning);

        LoopbackPeer peer;
        const QHostAddress address(QStringLiteral("127.0.0.4"));
        TSelectedDevice device;
        device.linkType = COMMUNICATION_NETWORK;
        device.ipAddress = address.toIPv4Address();
        device.debugPort = peer.listenTcp(address);
        m_link->close();
        QVERIFY(m_link->open(device, OPERATION_DEBUG_LINK));
        QVERIFY(peer.waitForClient(kLongExchangeTimeoutMs));

        // A batch the peer never answers leaves a full window of replies owed: one of window + 1
        // packets, which all leave together.
        m_link->setExchangeTimeoutMs(kTestExchangeTimeoutMs);
        QList<QSharedPointer<ProtocolCommand>> batch;
        for (int i = 0; i < 10; ++i)
            batch << QSharedPointer<ProtocolReset>::create(uint8_t(i & 1));
        // The time-out leaves ten replies owed, and so the next exchange has to bring the link
        // back in step before it can send its own request.
        QCOMPARE(m_link->transferCommands(batch), int(Status::Timeout));

        const QByteArray fragment
                = TcpPacketFramer::frame(hex("a1 7505") + QByteArray(1397, '\x3c'));
        // Both flags are shared with the streaming thread: stop asks it to end, and ranOut tells
        // that it had sent its last fragment without being asked.
        std::atomic<bool> stop{false};
        std::atomic<bool> ranOut{false};
        std::unique_ptr<QThread> streaming(QThread::create([&] {
            for (int i = 0; i < fragments && !stop; ++i) {
                peer.sendRaw(fragment);
                QThread::msleep(pauseMs);
            }
            ranOut = !stop;
        }));
        streaming->start();

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QTest::ignoreMessage(QtWarningMsg,
                             "Link out of step and not coming back in step; closing it");
        // This time-out also limits the resync, so it is set after the batch and before the
        // exchange that starts one.
        m_link->setExchangeTimeoutMs(exchangeTimeoutMs);
        bool rightData = false;
        QCOMPARE(transactValue(*m_link, 1, rightData), int(Status::DeviceConnectFailed));
        // Read before stop is set. It shows that the link gave up while fragments were still
        // coming, and not because the peer had run out of them.
        const bool peerStillSending = !ranOut;
        stop = true;
        QVERIFY(streaming->wait(kLongExchangeTimeoutMs));
        // Checked after the thread has ended, because a failing check returns at once and the
        // thread uses variables of this function.
        QVERIFY(peerStillSending);
        QVERIFY(!m_link->isOpen());
    }

private:
    // The probe answers the connect command by repeating the port, and a port it refused would
    // differ. A comparison that fails in here leaves this helper alone: the test is marked as
    // failed but runs on in the caller.
    void connectPort(int port)
    {
        QByteArray reply;
        QCOMPARE(m_link->transfer(hex("02") + QByteArray(1, char(port)), reply), 0);
        QCOMPARE(reply, hex("02") + QByteArray(1, char(port)));
    }

    // Group 1 command 2: the 488-byte configuration record.
    static void readConfiguration(Communication &layer, uint8_t *record, int expectedStatus)
    {
        // The caller's record must have room for kControlRecordLength bytes. After the call the
        // configuration starts at its byte 8.
        QByteArray request = hex("a0 01 02 0000 0f 0000 45");
        PacketTransaction::prefillReplyRecord(record);
        QCOMPARE(layer.transact(reinterpret_cast<uint8_t *>(request.data()), request.size(), record,
                                498),
                 expectedStatus);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), 3), hex("a0 01 02"));
        QCOMPARE(record[PacketTransaction::kControlStatusOffset], uint8_t(0));
        // e801 is 488 with the low byte first, the length of the data that follows.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record + 6), 2), hex("e801"));
    }

    // The probes are started and stopped through the host, so the plain pointers below are not
    // deleted here.
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    SimNetworkProbe *m_smallPacketProbe = nullptr;
    // Declared last and so destroyed first, before the host, should cleanupTestCase() not have
    // reset it.
    std::unique_ptr<NetworkController> m_link;
};

// Gives the tests a QCoreApplication but no GUI, so they run on a machine without a display.
QTEST_GUILESS_MAIN(TestPacketLayerSim)
#include "tst_packetlayersim.moc"
