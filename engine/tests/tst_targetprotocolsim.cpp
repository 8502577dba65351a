// The debug-adapter command channel end to end: a channel on the network transport against the
// simulated probe with its plain model of ports 3-11, the probe's packet log showing the bytes.

#include "enginedebuglines.h"
#include "link/protocol/dapexception.h"
#include "link/transport/networkcontroller.h"
#include "link/protocol/protocolconfigureavrjtag.h"
#include "link/protocol/protocolconfigureejtag.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocolconfigureriscvjtag.h"
#include "link/protocol/protocolconfigureupdi.h"
#include "link/protocol/protocoldelay.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/qforgedap.h"
#include "logging.h"
#include "logcapture.h"
#include "statustable.h"
#include "testbytes.h"

#include "simgenericportcommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "simtestclient.h"

#include <QtTest>
#include <functional>
#include <memory>

using Operation = std::function<int(Qforgedap &)>;
using ConfigurationFactory = std::function<std::shared_ptr<ProtocolConfigure>()>;
// The data columns carry these types, so Qt's metatype system has to know them. The macros must
// stand outside any namespace, and the aliases give them a plain name to work with.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(ConfigurationFactory)
Q_DECLARE_METATYPE(SimFault)

namespace {

// The probe's core-register commands as a halted core would answer them, with the reply a test
// sets for 0x81 (the set) and a fixed value per register for 0x80.
class RegisterReadModel : public SimAdapterCommandHandler
{
public:
    // Returning false means the command was not answered here; that happens for other ids and for
    // a 0x80 request too short to hold its register number.
    bool handleCommand(SimAdapterContext &, const QByteArray &command, QByteArray &reply) override
    {
        const auto id = quint8(command.at(0));
        // One id byte and a 32-bit little-endian register number make five bytes.
        if (id == 0x80 && command.size() >= 5) {
            const quint32 number = qFromLittleEndian<quint32>(command.constData() + 1);
            // Four header bytes come before the value, so a whole reply has eight. Register 0x7B1
            // gives 80 00 00 00 b1 17 00 00, that is 0x17B1, and each register has a value of its
            // own.
            reply = hex("80 00 0000");
            reply.append(u32(0x1000 + number));
            return true;
        }
        if (id == 0x81) {
            // A test replaces the reply from its own thread while the probe may be answering, so
            // both sides take the lock.
            QMutexLocker lock(&m_mutex);
            reply = m_setReply;
            return true;
        }
        return false;
    }
    void setRegisterSetReply(const QByteArray &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_setReply = reply;
    }

    // Little-endian, as the values travel on the wire; registerSet() builds its replies with it
    // too.
    static QByteArray u32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    }

private:
    QMutex m_mutex;
    // Guarded by m_mutex. The model lives as long as the whole run, so a reply stays in place
    // until a test sets another.
    QByteArray m_setReply;
};

// The fault is tied to one command id, so a test can disturb, say, 0x13 without touching the
// connect request 0x02.
SimFault fault(SimFault::Kind kind, int value, int commandId)
{
    return {kind, value, SimRequestFilter::adapterCommand(commandId), 1};
}

// A register-set reply: id, status, u16 count, then `held` values 0, 1, 2, ...
QByteArray registerSet(int count, int held)
{
    // The announced count and the number of values sent are separate, so a reply can promise more
    // than it holds. registerSet(33, 10) gives 81 00 21 00 and 40 bytes of values. As the values
    // count up from 0, the last one read tells how many were taken.
    QByteArray reply = hex("81 00");
    reply.append(char(count & 0xFF));
    reply.append(char(count >> 8));
    for (int i = 0; i < held; ++i)
        reply.append(RegisterReadModel::u32(quint32(i)));
    return reply;
}

// Applied to a network link in these tests, which exercises the splitting for this packet size
// without a USB device.
constexpr int kUsbPacketSize = 1024;
constexpr int kTestReadTimeoutMs = 2000;

} // namespace

// One probe and one link object serve all tests, while the connection and the channel are new for
// each test and data row. Whatever a test changes on the probe itself therefore lasts beyond that
// test unless it is undone.
class TestTargetProtocolSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Debug lines off, as the engine sets them; the tests that read them turn them on.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        m_probe = startProbe(SimProbeSettings());
        QVERIFY(m_probe);
        m_ports = SimGenericPortCommands::install(m_probe->core());
        m_registers = std::make_shared<RegisterReadModel>();
        // Registered for any port, so the register commands are answered even in tests that do not
        // connect a port first.
        m_probe->core().installAdapterHandler(ProbeSimCore::kAnyPort, m_registers);
        // The link is created here but stays closed until init() opens it.
        m_link = makeLink(NetworkController::kPacketSize);
    }

    void init()
    {
        // A fault that its test did not use up would otherwise hit a command of the next one.
        m_probe->core().clearFaults();
        QVERIFY(m_link->open(recordFor(m_probe), OPERATION_DEBUG_LINK));
        // Cleared after the link is open, so requests() holds just what the test itself sends.
        m_probe->packetLog().clear();
        // Constructing the channel sends nothing; the tests that need an open port call connect().
        m_channel = std::make_unique<Qforgedap>(TargetProtocol::PortIcsp);
        m_channel->setCommunication(m_link.get());
        // The version selects the layout of the configure request; configureRequests() replaces it
        // row by row.
        m_channel->setFirmwareVersion(QVersionNumber(1, 6, 7));
    }

    void cleanup()
    {
        // The channel works on a plain pointer to the link, so it has to go before the link is
        // closed.
        m_channel.reset();
        m_link->close();
    }

    void cleanupTestCase()
    {
        // The link is destroyed while its probe still runs; after that, every probe started during
        // the run is stopped, including those of single data rows.
        m_link.reset();
        for (SimNetworkProbe *probe : std::as_const(m_probes))
            m_host.stopProbe(probe);
    }

    void connectOpensThePort()
    {
        // Debug lines are off by default, so they must be switched on before connect() for the
        // capture to see the text.
        EngineDebugLines debugLines;
        LogCapture capture;
        QCOMPARE(m_channel->connect(TargetProtocol::PortSwd), 0);
        QCOMPARE(requests(), QList<QByteArray>{hex("02 01")});
        QCOMPARE(capture.texts("coredll", QtDebugMsg),
                 QStringList{QStringLiteral("Dap swd mode initialised")});
        // Asks the probe's own side which ports its links hold, so the test does not rest on the
        // return value alone.
        QList<int> ports;
        for (const int link : m_probe->core().openLinks())
            ports.append(m_probe->core().connectedPort(link));
        QVERIFY(ports.contains(TargetProtocol::PortSwd));
    }

    void connectToAPortHeldByAnotherLink()
    {
        // A second link to the same probe takes the ICSP port first. The channel under test is
        // then refused with the result 1 and a debug line, not with an exception.
        std::unique_ptr<NetworkController> otherLink = makeLink(NetworkController::kPacketSize);
        QVERIFY(otherLink->open(recordFor(m_probe), OPERATION_DEBUG_LINK));
        Qforgedap other(TargetProtocol::PortIcsp);
        other.setCommunication(otherLink.get());
        QCOMPARE(other.connect(TargetProtocol::PortIcsp), 0);

        EngineDebugLines debugLines;
        LogCapture capture;
        QCOMPARE(m_channel->connect(TargetProtocol::PortIcsp), 1);
        QCOMPARE(capture.texts("coredll", QtDebugMsg),
                 QStringList{QStringLiteral("Dap port already in use.")});
        // Gives the port back, as the shared probe is used by the tests that follow.
        other.disconnect();
    }

    void directCommandsPutTheirBytesOnTheWire_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("result");

        // Each row pairs a call with the exact bytes it must send: the command id, then the
        // arguments, with multi-byte numbers low byte first.
        QTest::newRow("disconnect")
                << Operation([](Qforgedap &c) { return c.disconnect(); }) << hex("03") << 0;
        // 0x40 and 0x10 travel as 16-bit numbers, 40 00 and 10 00.
        QTest::newRow("transfer configure")
                << Operation([](Qforgedap &c) { return c.transferConfigure(2, 0x40, 0x10); })
                << hex("04 02 4000 1000") << 0;
        QTest::newRow("write abort")
                << Operation([](Qforgedap &c) { return c.writeAbort(0x1E, 0); })
                << hex("08 00 1e000000") << 0;
        // 1000000 is 0x000F4240, which goes out as 40 42 0f 00.
        QTest::newRow("clock") << Operation([](Qforgedap &c) { return c.swjClock(1000000); })
                               << hex("11 40420f00") << 0;
        // This call returns the id code itself and not a status, so the expected result is the
        // code the probe is set up with.
        QTest::newRow("id code") << Operation([](Qforgedap &c) { return int(c.idCode(0)); })
                                 << hex("16 00") << int(SimProbeSettings().jtagIdCode);
        QTest::newRow("interface lock")
                << Operation([](Qforgedap &c) { return c.command19(1); }) << hex("19 01") << 0;
        // The direct form carries three zero bytes after the line state; the queued ProtocolReset
        // in queueExecution() sends just the id and the state.
        QTest::newRow("reset line") << Operation([](Qforgedap &c) { return c.resetTarget(0); })
                                    << hex("0a 00 000000") << 0;
        QTest::newRow("write pins")
                << Operation([](Qforgedap &c) { return c.writePins(1, 0, 5, 0x12345678); })
                << hex("10 01 00 05 78563412") << 0;
        // The length byte counts 16-bit words: six bytes of data give 03. The next row shows the
        // same for 12, where two bytes give 01.
        QTest::newRow("icsp sequence")
                << Operation([](Qforgedap &c) { return c.icspSequence(hex("4d43 4850 0000")); })
                << hex("14 03 4d43 4850 0000") << 0;
        QTest::newRow("swj sequence")
                << Operation([](Qforgedap &c) { return c.swjSequence(hex("ff01")); })
                << hex("12 01 ff01") << 0;
        // A status other than 0 is returned negated, so a failure cannot be mistaken for the
        // expected register value.
        QTest::newRow("register read") << Operation([](Qforgedap &c) {
            uint32_t value = 0;
            const int status = c.vendorCommand80(0x7B1, value);
            return status == 0 ? int(value) : -status;
        }) << hex("80 b1070000") << 0x1000 + 0x7B1;
        QTest::newRow("raw exchange") << Operation([](Qforgedap &c) {
            const uint8_t request[] = {0x18, 0x00, 0xC2, 0x01, 0x00};
            // The reply buffer starts as 0xEE so that untouched bytes would show. The answer 18 00
            // fills two bytes and the other two must become zero, which read as a little-endian
            // number gives 0x18.
            uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            const int status = c.rawTransfer(request, reply, sizeof request, sizeof reply);
            // The two reply bytes, then the caller's buffer zeroed.
            return status == 0 ? qFromLittleEndian<int>(reply) : -status;
        }) << hex("18 00c20100") << 0x0018;
    }
    void directCommandsPutTheirBytesOnTheWire()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, request);
        QFETCH(int, result);
        // Connecting sends a request of its own, so the log is cleared afterwards and exactly one
        // request may remain.
        QCOMPARE(m_channel->connect(TargetProtocol::PortIcsp), 0);
        m_probe->packetLog().clear();
        QCOMPARE(operation(*m_channel), result);
        QCOMPARE(requests(), QList<QByteArray>{request});
        // Undoes the lock taken by the command19(1) row, since the probe is shared. It comes after
        // the comparison so that it does not appear among the compared requests.
        m_channel->command19(0);
    }

    void pinsAreRead()
    {
        QCOMPARE(m_channel->writePins(1, 0, 5, 0), 0);
        // The start value 9 equals none of the written pins, so a value that was not filled in
        // shows up.
        uint8_t a = 9, b = 9, c = 9;
        QCOMPARE(m_channel->readPins(a, b, c), 0);
        // A read is the same command 0x10 with four zero bytes, shorter than the seven argument
        // bytes of a write.
        QCOMPARE(requests().constLast(), hex("10 00000000"));
        QCOMPARE((QList<int>{a, b, c}), (QList<int>{1, 0, 5}));
    }

    void failedDirectCommandsRaise_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<SimFault>("injected");
        QTest::addColumn<QString>("message");

        const Operation clock = [](Qforgedap &c) { return c.swjClock(1000000); };
        // A refusal with a status is reported as "failed", while a reply with the wrong id or too
        // few bytes is a "response error"; the rows cover both kinds for several commands.
        QTest::newRow("clock refused") << clock << fault(SimFault::Kind::ForceStatus, 0xFF, 0x11)
                                       << "Dap swj clock failed.";
        QTest::newRow("clock not echoed") << clock << fault(SimFault::Kind::WrongEcho, 0, 0x11)
                                          << "Dap swj clock response error.";
        QTest::newRow("connect not echoed")
                << Operation([](Qforgedap &c) { return c.connect(3); })
                << fault(SimFault::Kind::WrongEcho, 0, 0x02) << "Dap connect response error.";
        QTest::newRow("connect reply cut")
                << Operation([](Qforgedap &c) { return c.connect(3); })
                << fault(SimFault::Kind::TruncateReply, 1, 0x02) << "Dap connect response error.";
        QTest::newRow("sequence refused")
                << Operation([](Qforgedap &c) { return c.icspSequence(hex("0102")); })
                << fault(SimFault::Kind::ForceStatus, 1, 0x14) << "Dap icsp sequence failed.";
        // Two bytes are left of the reply, so the id and the byte after it arrive but the code
        // itself does not.
        QTest::newRow("id code without its value")
                << Operation([](Qforgedap &c) { return int(c.idCode(0)); })
                << fault(SimFault::Kind::TruncateReply, 2, 0x16) << "Dap id code response error.";
        QTest::newRow("disconnect refused")
                << Operation([](Qforgedap &c) { return c.disconnect(); })
                << fault(SimFault::Kind::ForceStatus, 2, 0x03) << "Dap disconnect failed.";
    }
    void failedDirectCommandsRaise()
    {
        QFETCH(Operation, operation);
        QFETCH(SimFault, injected);
        QFETCH(QString, message);
        m_probe->core().injectFault(injected);
        // The channel logs the text as well as throwing it. The expectation must be set before the
        // call, and it also fails the test if the line does not appear.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        try {
            operation(*m_channel);
            QFAIL("no DapException");
        } catch (const DapException &error) {
            QCOMPARE(error.getMessage(), message);
            // All these failures share one code, so the message is what tells them apart.
            QCOMPARE(error.getCode(), DapException::kCommandFailed);
        }
    }

    void interfaceLockHeldElsewhere()
    {
        m_probe->core().setInterfaceLockHeldElsewhere(true);
        // A lock held by someone else is an ordinary result, 1, and does not raise.
        QCOMPARE(m_channel->command19(1), 1);
    }

    void queueExecution()
    {
        // With an open link an empty queue is a success; the end of this test shows the same call
        // on a closed link.
        QCOMPARE(m_channel->execute(), 0);
        // Without the second argument the command stays in the queue, so nothing has reached the
        // probe yet.
        QCOMPARE(m_channel->enqueue(QSharedPointer<ProtocolReset>::create(uint8_t(1))), 0);
        QCOMPARE(m_channel->queuedCommands(), 1);
        QVERIFY(requests().isEmpty());

        // The second of three commands is answered without its echo.
        m_probe->core().injectFault(fault(SimFault::Kind::WrongEcho, 0, 0x0A));
        QCOMPARE(m_channel->enqueue(QSharedPointer<ProtocolReset>::create(uint8_t(0))), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Command 0x0a failed"));
        // The last argument forces the queue out. One failed command makes the whole call return
        // 255, and the queue is emptied all the same, so nothing is sent again later.
        QCOMPARE(m_channel->enqueue(QSharedPointer<ProtocolReset>::create(uint8_t(1)), true), 255);
        QCOMPARE(m_channel->queuedCommands(), 0);
        // Every command but the last carries the prefix a1. The third one is on the wire too,
        // although the second failed.
        QCOMPARE(requests(), (QList<QByteArray>{hex("a1 0a 01"), hex("a1 0a 00"), hex("0a 01")}));

        m_link->close();
        // The queue is empty here, so the error shows that the link is checked even when there is
        // nothing to send.
        QCOMPARE(m_channel->execute(), int(Status::DeviceConnectFailed));
    }

    void configureRequests_data()
    {
        QTest::addColumn<ConfigurationFactory>("factory");
        // The engine version is what the channel is told and shapes the request; the probe version
        // is what the simulated probe runs. They differ in the rows that test a mismatch or an
        // unset version.
        QTest::addColumn<QByteArray>("engineFirmware");
        QTest::addColumn<QByteArray>("probeFirmware");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        const auto icsp = [] { return std::make_shared<ProtocolConfigureIcsp>(8, 8, 4, 7, 3, 1); };
        // The longest layout: id, the two bytes 08 08, six zero bytes, 4 and 7 as 16-bit numbers,
        // then 3 and 1 as single bytes.
        QTest::newRow("icsp 1.6.7")
                << ConfigurationFactory(icsp) << QByteArray("1.6.7") << QByteArray("1.6.7")
                << hex("13 08 08 000000000000 0400 0700 03 01") << 0;
        // For 1.5.0 the six zero bytes are absent; for 1.3.0 the two 16-bit numbers and the final
        // 1 are gone as well.
        QTest::newRow("icsp 1.5.0") << ConfigurationFactory(icsp) << QByteArray("1.5.0")
                                    << QByteArray("1.5.0") << hex("13 08 08 0400 0700 03 01") << 0;
        QTest::newRow("icsp 1.3.0") << ConfigurationFactory(icsp) << QByteArray("1.3.0")
                                    << QByteArray("1.3.0") << hex("13 08 08 03") << 0;
        // An unset version is treated like the oldest one and gives the shortest request.
        QTest::newRow("icsp, firmware never set") << ConfigurationFactory(icsp) << QByteArray()
                                                  << QByteArray("1.3.0") << hex("13 08 08 03") << 0;
        // The short request does not suit the newer probe, and the call reports 255 instead of
        // throwing.
        QTest::newRow("icsp 1.3.0 to a 1.6.7 probe")
                << ConfigurationFactory(icsp) << QByteArray("1.3.0") << QByteArray("1.6.7")
                << hex("13 08 08 03") << 255;
        // 200 and 100 share one byte on the wire: 2c equals the low byte of their sum, 300 or
        // 0x12C.
        QTest::newRow("ejtag") << ConfigurationFactory(
                [] { return std::make_shared<ProtocolConfigureEjtag>(5, 32, 0, 0, 200, 100); })
                               << QByteArray("1.6.7") << QByteArray("1.6.7")
                               << hex("13 05 20 000000000000 0000 0000 2c") << 0;
        QTest::newRow("updi") << ConfigurationFactory([] {
            return std::make_shared<ProtocolConfigureUpdi>(0, 8, 0, 0, 1, 2, 3, 0x0A0B0C0D);
        }) << QByteArray("1.6.7")
                              << QByteArray("1.6.7")
                              << hex("13 00 08 000000000000 0000 0000 01 02 03 0d0c0b0a") << 0;
        // Version 1.6.10 must count as newer than 1.6.7, which holds for a number-by-number
        // comparison but not for a comparison as text.
        QTest::newRow("avr jtag") << ConfigurationFactory([] {
            return std::make_shared<ProtocolConfigureAvrJtag>(4, 16, 0, 0, 1, 0);
        }) << QByteArray("1.6.10") << QByteArray("1.6.10")
                                  << hex("13 04 10 000000000000 0000 0000 01 00") << 0;
        QTest::newRow("riscv jtag") << ConfigurationFactory([] {
            return std::make_shared<ProtocolConfigureRiscvJtag>(5, 32, 0, 0, 0, 5);
        }) << QByteArray("1.6.7") << QByteArray("1.6.7")
                                    << hex("13 05 20 00 00 00 00 00 00 00 00 00 00 00 05") << 0;
        // The base class sends just the common part, with nothing after the two 16-bit numbers; 21
        // is 0x15.
        QTest::newRow("plain") << ConfigurationFactory(
                [] { return std::make_shared<ProtocolConfigure>(0, 21, 0, 0); })
                               << QByteArray("1.6.7") << QByteArray("1.6.7")
                               << hex("13 00 15 000000000000 0000 0000") << 0;
    }
    void configureRequests()
    {
        QFETCH(ConfigurationFactory, factory);
        QFETCH(QByteArray, engineFirmware);
        QFETCH(QByteArray, probeFirmware);
        QFETCH(QByteArray, request);
        QFETCH(int, status);

        SimNetworkProbe *probe = m_probe;
        // A different firmware needs a probe of its own. The same link object is closed and opened
        // again towards it, so the channel's pointer to the link stays valid.
        if (probeFirmware != "1.6.7") {
            SimProbeSettings settings;
            settings.firmwareVersion = probeFirmware;
            probe = startProbe(settings);
            QVERIFY(probe);
            SimGenericPortCommands::install(probe->core());
            m_link->close();
            QVERIFY(m_link->open(recordFor(probe), OPERATION_DEBUG_LINK));
        }
        // An empty string parses to a null version, which overrides the 1.6.7 set in init().
        m_channel->setFirmwareVersion(
                QVersionNumber::fromString(QString::fromLatin1(engineFirmware)));
        QCOMPARE(m_channel->connect(TargetProtocol::PortIcsp), 0);
        probe->packetLog().clear();

        const std::shared_ptr<ProtocolConfigure> configuration = factory();
        QCOMPARE(m_channel->configure(*configuration), status);
        // Reads the log of the local probe, because requests() looks at the shared one.
        QCOMPARE(probe->packetLog().packets(SimDirection::In), QList<QByteArray>{request});
        // The configuration still holds the bytes it sent after the exchange is over.
        QCOMPARE(configuration->getRequest(), request);
        m_channel->disconnect();
    }

    void configureFailures_data()
    {
        QTest::addColumn<SimFault>("injected");
        QTest::addColumn<int>("status");
        // Unlike the direct commands, configure() reports by its result: 255 for a wrong echo, the
        // probe's own status as it is, and 1 for a lost link.
        QTest::newRow("reply to another command")
                << fault(SimFault::Kind::WrongEcho, 0, 0x13) << 255;
        QTest::newRow("refused") << fault(SimFault::Kind::ForceStatus, 7, 0x13) << 7;
        QTest::newRow("link lost") << fault(SimFault::Kind::CloseConnection, 0, 0x13) << 1;
    }
    void configureFailures()
    {
        QFETCH(SimFault, injected);
        QFETCH(int, status);
        QCOMPARE(m_channel->connect(TargetProtocol::PortRiscvJtag), 0);
        m_probe->core().injectFault(injected);
        ProtocolConfigureRiscvJtag configuration(5, 32, 0, 0, 0, 5);
        QCOMPARE(m_channel->configure(configuration), status);
    }

    void blockWriteTravelsInPacketsOfTheLinksSize_data()
    {
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<QList<int>>("cycles");
        // 506 words take 1012 of the 1024 bytes, which leaves 12 for the prefix and the headers;
        // the other 94 words go in a second packet. With 1400-byte packets all 600 words, 1200
        // bytes, fit in one.
        QTest::newRow("1024-byte packets") << kUsbPacketSize << QList<int>{506, 94};
        QTest::newRow("1400-byte network packets")
                << int(NetworkController::kPacketSize) << QList<int>{600};
    }
    void blockWriteTravelsInPacketsOfTheLinksSize()
    {
        QFETCH(int, packetSize);
        QFETCH(QList<int>, cycles);

        SimProbeSettings settings;
        // The probe and the link are both given the same packet size, as the two ends have to
        // agree on it.
        settings.packetSize = packetSize;
        SimNetworkProbe *probe = startProbe(settings);
        QVERIFY(probe);
        const auto ports = SimGenericPortCommands::install(probe->core());
        std::unique_ptr<NetworkController> link = makeLink(packetSize);
        QVERIFY(link->open(recordFor(probe), OPERATION_DEBUG_LINK));
        Qforgedap channel(TargetProtocol::PortIcsp);
        channel.setCommunication(link.get());
        QCOMPARE(channel.connect(TargetProtocol::PortIcsp), 0);
        probe->packetLog().clear();

        QList<uint16_t> words;
        QList<quint32> expected;
        for (int i = 0; i < 600; ++i) {
            // Rising values from 0x3000 to 0x3257 make a lost, repeated or swapped word visible in
            // the final comparison.
            words.append(uint16_t(0x3000 + i));
            expected.append(quint32(0x3000 + i));
        }
        auto block = makeProtocolTransferBlock<uint16_t>(0, 600);
        block->addRequest(4, 0x21, words);
        QCOMPARE(channel.enqueue(block, true), 0);

        const QList<QByteArray> in = probe->packetLog().packets(SimDirection::In);
        QList<int> seen;
        for (const QByteArray &packet : in) {
            // A packet with more to follow starts with the prefix a1, which moves the command id
            // and the count one byte further.
            const int at = packet.startsWith('\xA1') ? 1 : 0;
            QCOMPARE(quint8(packet.at(at)), quint8(0x06));
            QVERIFY(packet.size() <= packetSize);
            // The count is a 16-bit number, low byte first: fa 01 is 506.
            seen.append(quint8(packet.at(at + 1)) | quint8(packet.at(at + 2)) << 8);
        }
        QCOMPARE(seen, cycles);
        // The probe's port model must have received the words as one unbroken run, wherever the
        // packets were divided.
        QCOMPARE(ports->writtenWords(TargetProtocol::PortIcsp, 0x21), expected);
    }

    void blockReadOf24BitWords()
    {
        QCOMPARE(m_channel->connect(TargetProtocol::PortIcsp), 0);
        m_probe->packetLog().clear();
        // The probe model hands out these words for reads at 0x30, so they must be queued before
        // the block is sent.
        m_ports->queueReadWords(TargetProtocol::PortIcsp, 0x30,
                                {0x0000FF, 0x123456, 0xFFFFFF, 0x000001});
        auto block = makeProtocolTransferBlock<DataType24>(1, 4);
        block->addRequest(2, 0x30);
        QCOMPARE(m_channel->enqueue(block, true), 0);
        QCOMPARE(requests(), QList<QByteArray>{hex("06 0400 03 01 00000000 0230")});
        // Each word comes back shifted right by one bit, as three bytes with the low one first:
        // 0x123456 becomes 0x091A2B, or 2b 1a 09, and 0x000001 becomes 0.
        QCOMPARE(block->getResponse(), hex("7f0000 2b1a09 ffff7f 000000"));
        m_channel->disconnect();
    }

    void registerSetIsBounded_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("values");
        // The number of values read is limited three ways: by the announced count, by what the
        // reply holds, and by the reply buffer, which has room for 23 of the 33 values.
        QTest::newRow("whole set") << registerSet(3, 3) << 3;
        QTest::newRow("count beyond the values sent") << registerSet(33, 10) << 10;
        QTest::newRow("count beyond the reply buffer") << registerSet(33, 33) << 23;
    }
    void registerSetIsBounded()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, values);
        m_registers->setRegisterSetReply(reply);
        // The list starts with one entry to show that the values are appended and the list is not
        // cleared, hence the size of values + 1 below.
        QList<uint32_t> read{0xAAAA};
        QCOMPARE(m_channel->vendorCommand81(read), 0);
        QCOMPARE(requests(), QList<QByteArray>{hex("81")});
        QCOMPARE(read.size(), values + 1);
        QCOMPARE(read.constLast(), uint32_t(values - 1));
    }

    // A reply that comes after its exchange gave up answers nobody: every later register read
    // gets its own values.
    void registerReadsNeverTakeALateReply_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("one register") << 0x80;
        QTest::newRow("register set") << 0x81;
    }
    void registerReadsNeverTakeALateReply()
    {
        QFETCH(int, command);
        const NetworkLinkSettings saved = m_link->settings();
        // The waits are shortened to keep the test quick; the delay below is twice the exchange
        // timeout, 800 ms against 400 ms, so the first call is sure to give up before its reply
        // arrives.
        NetworkLinkSettings shortWaits = saved;
        shortWaits.readTimeoutMs = 150;
        shortWaits.exchangeTimeoutMs = 400;
        m_link->applySettings(shortWaits);
        m_probe->core().injectFault(
                fault(SimFault::Kind::DelayReply, 2 * shortWaits.exchangeTimeoutMs, command));

        QList<int> statuses;
        QList<QList<uint32_t>> read;
        // The first call times out, and the other two run while its reply is still due or has just
        // arrived.
        for (int call = 1; call <= 3; ++call) {
            QList<uint32_t> values;
            if (command == 0x80) {
                uint32_t value = 0;
                statuses << m_channel->vendorCommand80(uint32_t(call), value);
                values << value;
            } else {
                // Each call gets a set of a different length, so a late set could not pass for the
                // right one.
                m_registers->setRegisterSetReply(registerSet(call, call));
                statuses << m_channel->vendorCommand81(values);
            }
            read << values;
        }
        // Put back before the comparisons, since a failed one returns at once and the link is
        // shared with later tests.
        m_link->applySettings(saved);

        const QList<QList<uint32_t>> own = command == 0x80
                ? QList<QList<uint32_t>>{{0x1002}, {0x1003}}
                : QList<QList<uint32_t>>{{0, 1}, {0, 1, 2}};
        // The first entry is left out, as a call that timed out has no value to compare; its
        // status is checked below.
        QCOMPARE(read.mid(1), own);
        QCOMPARE(statuses, (QList<int>{Status::Timeout, 0, 0}));
    }

    void registerReadWithoutItsValue()
    {
        // Four bytes are exactly the header of a register reply, so the status is good but the
        // value is missing.
        m_probe->core().injectFault(fault(SimFault::Kind::TruncateReply, 4, 0x80));
        uint32_t value = 0x55;
        QTest::ignoreMessage(QtWarningMsg, "Register read reply of 4 bytes carries no value");
        QCOMPARE(m_channel->vendorCommand80(1, value), int(Status::Failed));
        // The caller's variable keeps its old content when the read fails.
        QCOMPARE(value, 0x55u);
    }

private:
    // Returns null if the probe does not start, so callers check the result. Started probes are
    // noted in m_probes and run until cleanupTestCase().
    SimNetworkProbe *startProbe(const SimProbeSettings &settings)
    {
        QString error;
        SimNetworkProbe *probe = m_host.startProbe(settings, loopback("127.0.0.2"), &error);
        if (!probe)
            qWarning() << error;
        else
            m_probes.append(probe);
        return probe;
    }

    // Returns a link that is not open yet. The packet size has to match that of the probe it will
    // be opened to.
    static std::unique_ptr<NetworkController> makeLink(int packetSize)
    {
        NetworkLinkSettings settings;
        settings.readTimeoutMs = kTestReadTimeoutMs;
        settings.connectTimeoutMs = 2000;
        settings.packetSize = packetSize;
        return std::make_unique<NetworkController>(settings);
    }

    // In is the direction towards the probe, so these are the packets the shared probe received
    // since its log was last cleared.
    QList<QByteArray> requests() const { return m_probe->packetLog().packets(SimDirection::In); }

    // Declared first and thus destroyed last: members go in reverse order, so the channel goes
    // before the link and the link before the host with its probes.
    SimNetworkHost m_host;
    QList<SimNetworkProbe *> m_probes;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimGenericPortCommands> m_ports;
    // Kept besides the probe's own reference so that tests can change the register-set reply.
    std::shared_ptr<RegisterReadModel> m_registers;
    std::unique_ptr<NetworkController> m_link;
    std::unique_ptr<Qforgedap> m_channel;
};

QTEST_GUILESS_MAIN(TestTargetProtocolSim)
#include "tst_targetprotocolsim.moc"
