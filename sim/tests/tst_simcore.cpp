// The probe core without any I/O: fragments, queued commands, control groups 4, 5 and 8,
// plugged-in adapter command handlers, the interface between links and the reply schedule.

#include "probesimcore.h"
#include "simcrc32.h"
#include "simpacketlog.h"
#include "simreplyqueue.h"
#include "simtestbytes.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Builds a whole control request: 8 header bytes, the payload and the end byte 0x45, so an empty
// payload gives 9 bytes. Bytes 3 and 4 hold the fixed sequence number 1, byte 5 is 0x0f in a
// request, and bytes 6 and 7 take the payload length, low byte first. For example, control(8, 2,
// hex("05")) gives a0 08 02 01 00 0f 01 00 05 45.
QByteArray control(quint8 group, quint8 command, const QByteArray &payload = {})
{
    QByteArray bytes = hex("a000000100"
                           "0f0000");
    bytes[1] = char(group);
    bytes[2] = char(command);
    // The length field has 16 bits, so a payload has to stay below 65536 bytes for the cast to
    // keep its size.
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 6);
    return bytes + payload + char(0x45);
}

// Differs from the request with the same group and command in byte 5, where the status replaces
// 0x0f, and in whatever payload is given. The sequence number therefore matches the one control()
// sent, as an echoed reply must.
QByteArray reply(quint8 group, quint8 command, quint8 status, const QByteArray &payload = {})
{
    QByteArray bytes = control(group, command, payload);
    bytes[5] = char(status);
    return bytes;
}

// Wraps a power request in its own 6-byte header: the code in byte 0, the payload length in bytes
// 2 and 3, low byte first, and zeros elsewhere. The result travels as the payload of control(5, 1,
// ...). In the answers compared below, byte 1 of the same header carries the inner status.
QByteArray innerPower(quint8 code, const QByteArray &payload)
{
    QByteArray bytes(6, '\0');
    bytes[0] = char(code);
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 2);
    return bytes + payload;
}

// Answers transfers (0x05) on the port it is installed for, as a target model will.
class FixedTransferModel : public SimAdapterCommandHandler
{
public:
    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &answer) override
    {
        // Returning false passes the command on to the next handler, so the model claims transfers
        // alone. Reading byte 0 requires a command that is not empty.
        if (command.at(0) != 0x05)
            return false;
        // Counted after the check above, so declined commands leave the number unchanged.
        ++calls;
        // Adding the connected port to the value lets a test see from the answer which port the
        // context reported: port 1 gives 0x2BA01478, port 3 gives 0x2BA0147A.
        answer = hex("050101") + u32(0x2BA01477 + quint32(context.connectedPort()));
        return true;
    }
    int calls = 0;
};

// Keeps nothing but the links it has been told are closed.
class ClosureRecorder : public SimAdapterCommandHandler
{
public:
    // Declines every command, so the ports it is installed on go on behaving as they would without
    // it.
    bool handleCommand(SimAdapterContext &, const QByteArray &, QByteArray &) override
    {
        return false;
    }
    void linkClosed(int linkId) override { closed.append(linkId); }
    // Appended to without looking for duplicates, so a link reported twice shows up twice.
    QList<int> closed;
};
} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table for
// the slot of the same name, so such a pair has to be renamed together. Every test builds its own
// core, queue or log, so no state passes from one test or row to the next.
class TestSimCore : public QObject
{
    Q_OBJECT

private slots:
    void fragmentSeries_data();
    void fragmentSeries();
    void replyLongerThanPacketIsFragmented();
    void adapterHandlersArePluggedPerPort();
    void dapInfoAndHostStatus_data();
    void dapInfoAndHostStatus();
    void closedLinkGivesUpTheInterface();
    void powerRequestsChangeModuleState();
    void targetSupplyFollowsOutput13();
    void powerModuleEraseClearsItsRange_data();
    void powerModuleEraseClearsItsRange();
    void bootloaderUpdateFlow();
    void group8Values();
    void repliesInFlightOverlap();
    void packetLogKeepsTheLatestWithinItsBounds_data();
    void packetLogKeepsTheLatestWithinItsBounds();
};

void TestSimCore::fragmentSeries_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<QByteArray>>("replies");

    // Packet size 16: a first fragment carries 13 bytes ("A1 0D 00").
    const QByteArray find = control(7, 3); // 9 bytes
    const QByteArray record = control(8, 2, hex("05")); // 10 bytes
    // The 6-byte inner header, 8 bytes of arguments and 9 bytes of framing make 23, which splits
    // at 13 bytes each into 13 and 10. Hence the second fragment announces 0x0a.
    const QByteArray longRequest = control(5, 1, innerPower(3, u32(2) + u32(1))); // 23 bytes
    QTest::newRow("two fragments and the close")
            << QList<QByteArray>{hex("a10d00") + longRequest.left(13),
                                 hex("a10a00") + longRequest.mid(13), hex("a20000")}
            << QList<QByteArray>{reply(5, 1, 0, hex("030000000000"))};
    // The second fragment announces 11 bytes and carries 10. The whole series then yields a single
    // ff, and the request after it is answered as usual, which shows that the core has left the
    // series behind.
    QTest::newRow("fragment announcing more than it carries spoils the series")
            << QList<QByteArray>{hex("a10d00") + longRequest.left(13),
                                 hex("a10b00") + longRequest.mid(13), hex("a20000"), find}
            << QList<QByteArray>{hex("ff"), reply(7, 3, 0)};
    // Begins with a genuine first fragment so that the series is accepted. The loop then adds full
    // fragments until their 13-byte loads together exceed the limit, by 13 bytes at most.
    QList<QByteArray> endless{hex("a10d00") + longRequest.left(13)};
    while (endless.size() * 13 <= ProbeSimCore::kMaxFragmentedRequest)
        endless << hex("a10d00") + QByteArray(13, '\x3c');
    QTest::newRow("series longer than any request is dropped")
            << endless + QList<QByteArray>{hex("a20000"), find}
            << QList<QByteArray>{hex("ff"), reply(7, 3, 0)};
    // No ff is expected here: the unfinished series disappears silently, unlike a spoiled one that
    // is closed with a20000.
    QTest::newRow("another packet abandons the series and stands for itself")
            << QList<QByteArray>{hex("a10d00") + longRequest.left(13), find}
            << QList<QByteArray>{reply(7, 3, 0)};
    // A queued command and a fragment both begin with a1. Read as a fragment, a1 03 00 would
    // announce 3 bytes and carry none; it has to be taken as command 03 with the argument 00
    // instead.
    QTest::newRow("queued command is not a first fragment")
            << QList<QByteArray>{hex("a10300"), hex("a1110a000000")}
            << QList<QByteArray>{hex("0300"), hex("1100")};
    // Announces 13 bytes but carries the 10 of record, so the packet is 13 bytes long instead of
    // 16. It gets no answer at all, not even ff.
    QTest::newRow("short first fragment is dropped")
            << QList<QByteArray>{hex("a10d00") + record, find} << QList<QByteArray>{reply(7, 3, 0)};
}

// Feeds the packets of a row through one link and joins all the replies into one list. The
// comparison covers their content and order, not which packet brought each of them out.
void TestSimCore::fragmentSeries()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<QByteArray>, replies);
    SimProbeSettings settings;
    settings.packetSize = 16;
    ProbeSimCore core(settings);
    const int link = core.openLink(SimLinkKind::Debug);
    QList<QByteArray> received;
    for (const QByteArray &packet : packets)
        received += core.handlePacket(link, packet).packets;
    QCOMPARE(received, replies);
}

// With packets of 256 bytes, 3 go to the fragment header and 253 (0xfd) to data. The second
// fragment carries 244 (0xf4), so the whole reply has 497 bytes, 488 of them configuration. The
// reply ends with the same a20000 that closes a request series.
void TestSimCore::replyLongerThanPacketIsFragmented()
{
    SimProbeSettings settings;
    settings.packetSize = 256;
    ProbeSimCore core(settings);
    const int link = core.openLink(SimLinkKind::Configuration);
    const SimReplyBatch batch = core.handlePacket(link, control(1, 2));
    const QByteArray whole = reply(1, 2, 0, core.configuration());
    QCOMPARE(batch.packets,
             (QList<QByteArray>{hex("a1fd00") + whole.left(253), hex("a1f400") + whole.mid(253),
                                hex("a20000")}));
}

void TestSimCore::adapterHandlersArePluggedPerPort()
{
    ProbeSimCore core;
    auto swdModel = std::make_shared<FixedTransferModel>();
    core.installAdapterHandler(1, swdModel);
    const int link = core.openLink(SimLinkKind::Debug);

    // Nothing is connected yet, so the handler waiting on port 1 is not asked and the transfer
    // ends in ff.
    QCOMPARE(core.handlePacket(link, hex("05000102")).packets, QList<QByteArray>{hex("ff")});
    QCOMPARE(core.handlePacket(link, hex("0201")).packets, QList<QByteArray>{hex("0201")});
    QCOMPARE(core.connectedPort(link), 1);
    // The same transfer behind the queue prefix a1 reaches the port's handler and is answered
    // without the prefix.
    QCOMPARE(core.handlePacket(link, hex("a105000102")).packets,
             QList<QByteArray>{hex("050101") + u32(0x2BA01478)});
    // The simple commands stay with the core on every port.
    QCOMPARE(core.handlePacket(link, hex("1600")).packets,
             QList<QByteArray>{hex("1600") + u32(0x4BA00477)});
    QCOMPARE(core.handlePacket(link, hex("0203")).packets, QList<QByteArray>{hex("0203")});
    // On port 3 the model of port 1 no longer takes part, so the transfer fails again.
    QCOMPARE(core.handlePacket(link, hex("05000102")).packets, QList<QByteArray>{hex("ff")});
    // Of the three transfers sent so far, just the one made on port 1 got to the model.
    QCOMPARE(swdModel->calls, 1);

    // A handler for every port is asked after the port's own and before the built-in ones.
    core.installAdapterHandler(ProbeSimCore::kAnyPort, std::make_shared<FixedTransferModel>());
    QCOMPARE(core.handlePacket(link, hex("05000102")).packets,
             QList<QByteArray>{hex("050101") + u32(0x2BA01477 + 3)});
}

void TestSimCore::dapInfoAndHostStatus_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // DAP_Info: 00 length data; strings end with a zero the length counts.
    QTest::newRow("serial number") << hex("0003") << hex("0009") + QByteArray("SIM00001", 9);
    QTest::newRow("protocol version") << hex("0004") << hex("0006") + QByteArray("2.1.0", 6);
    QTest::newRow("firmware version") << hex("0009") << hex("0006") + QByteArray("1.7.5", 6);
    QTest::newRow("capabilities: SWD and JTAG") << hex("00f0") << hex("000103");
    QTest::newRow("packet count") << hex("00fe") << hex("00010a");
    // Two data bytes, low byte first: 0x0578 is 1400.
    QTest::newRow("packet size") << hex("00ff") << hex("00027805");
    QTest::newRow("not available") << hex("0001") << hex("0000");
    QTest::newRow("queued") << hex("a100fe") << hex("00010a");
    // DAP_HostStatus: type, status.
    QTest::newRow("host status") << hex("010101") << hex("0100");
    QTest::newRow("host status too short") << hex("0101") << hex("01ff");
}

void TestSimCore::dapInfoAndHostStatus()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    ProbeSimCore core;
    const int link = core.openLink(SimLinkKind::Debug);
    QCOMPARE(core.handlePacket(link, request).packets, QList<QByteArray>{answer});
}

// Port and lock are held separately, each by one link at a time. The test follows both through
// refusal, unlocking and closing. For command 02 the answer 00 in place of the port means refused;
// for command 19 it is the other way round, 00 for success and 01 for refusal.
void TestSimCore::closedLinkGivesUpTheInterface()
{
    ProbeSimCore core;
    auto recorder = std::make_shared<ClosureRecorder>();
    core.installAdapterHandler(1, recorder);
    core.installAdapterHandler(2, recorder);
    const int first = core.openLink(SimLinkKind::Debug);
    const int second = core.openLink(SimLinkKind::Configuration);

    QCOMPARE(core.handlePacket(first, hex("0201")).packets, QList<QByteArray>{hex("0201")});
    QCOMPARE(core.handlePacket(first, hex("1901")).packets, QList<QByteArray>{hex("1900")});
    QCOMPARE(core.handlePacket(second, hex("0202")).packets, QList<QByteArray>{hex("0200")});
    QCOMPARE(core.handlePacket(second, hex("1901")).packets, QList<QByteArray>{hex("1901")});
    QCOMPARE(core.adapterState().portHolder, first);
    QCOMPARE(core.adapterState().lockHolder, first);
    // Unlocked, the first link still has its port connected.
    QCOMPARE(core.handlePacket(first, hex("1900")).packets, QList<QByteArray>{hex("1900")});
    // Giving up the lock does not give up the port, so the second link is still turned away.
    QCOMPARE(core.handlePacket(second, hex("0202")).packets, QList<QByteArray>{hex("0200")});
    // Locked again so that closing the link has both the port and the lock to release.
    QCOMPARE(core.handlePacket(first, hex("1901")).packets, QList<QByteArray>{hex("1900")});

    core.closeLink(first);
    // Told once, although installed on two ports.
    QCOMPARE(recorder->closed, QList<int>{first});
    QCOMPARE(core.handlePacket(second, hex("0202")).packets, QList<QByteArray>{hex("0202")});
    QCOMPARE(core.handlePacket(second, hex("1901")).packets, QList<QByteArray>{hex("1900")});
    QCOMPARE(core.connectedPort(second), 2);

    // A link closed twice is told once; the one that holds the interface now keeps it.
    core.closeLink(first);
    QCOMPARE(recorder->closed, QList<int>{first});
    QCOMPARE(core.adapterState().portHolder, second);
    QCOMPARE(core.adapterState().lockHolder, second);
}

// The supply reading (22): u32 external-supply flag, f32 volts; output 13 starts on at 3.3 V.
void TestSimCore::targetSupplyFollowsOutput13()
{
    ProbeSimCore core;
    const int link = core.openLink(SimLinkKind::Configuration);
    // Returns the inner answer alone by cutting off the 8 header bytes and the end byte, 9 in all.
    // It looks at the first packet only, so it suits answers that fit into one. The outer status
    // is cut off with the header and goes unchecked.
    auto exchange = [&](const QByteArray &inner) {
        const QList<QByteArray> packets = core.handlePacket(link, control(5, 1, inner)).packets;
        return packets.isEmpty() ? QByteArray()
                                 : packets.first().mid(8, packets.first().size() - 9);
    };
    const QByteArray reading = innerPower(22, {});
    QCOMPARE(exchange(reading), hex("160008000000 00000000 33335340"));
    QCOMPARE(core.adapterState().targetSupplyVolts, 3.3f);
    // Output 13 is switched off, and the reading must drop to zero volts with it.
    exchange(innerPower(3, u32(13) + u32(0)));
    QCOMPARE(exchange(reading), hex("160008000000 00000000 00000000"));
    QCOMPARE(core.adapterState().targetSupplyVolts, 0.0f);
    // Output 13 is still off at this point, so the 5 volts and the flag 1 can come from the
    // external supply alone.
    core.setExternalSupply(true, 5.0f);
    QCOMPARE(exchange(reading), hex("160008000000 01000000 0000a040"));
    QCOMPARE(core.adapterState().targetSupplyVolts, 5.0f);
}

void TestSimCore::powerRequestsChangeModuleState()
{
    ProbeSimCore core;
    const int link = core.openLink(SimLinkKind::Configuration);
    auto exchange = [&](const QByteArray &inner) {
        const QList<QByteArray> packets = core.handlePacket(link, control(5, 1, inner)).packets;
        return packets.isEmpty() ? QByteArray()
                                 : packets.first().mid(8, packets.first().size() - 9);
    };

    // The bytes are spelled out here instead of being built by innerPower(), which keeps this
    // check independent of that helper. They switch output 2 on.
    QCOMPARE(control(5, 1, hex("0300080000000200000001000000")).size(), 23);
    QCOMPARE(exchange(hex("0300080000000200000001000000")), hex("030000000000"));
    QCOMPARE(core.powerState().outputs.value(2), 1u);
    QCOMPARE(exchange(innerPower(5, u32(0) + hex("33335340"))), hex("050000000000"));
    QCOMPARE(core.powerState().voltages.value(0), 3.3f);

    const QByteArray image(100, char(0x5A));
    QCOMPARE(exchange(innerPower(14, u32(0x10008000) + u32(1))), hex("0e0000000000"));
    QCOMPARE(exchange(innerPower(15, u32(0x10008000) + u32(100) + image)), hex("0f0000000000"));
    QCOMPARE(exchange(innerPower(16, u32(simCrc32(image)) + u32(100))), hex("100000000000"));
    // One flipped bit in the checksum has to give the inner status 1, seen as the second byte of
    // the answer. The request names no address: checksum and length are all it carries.
    QCOMPARE(exchange(innerPower(16, u32(simCrc32(image) ^ 1) + u32(100))), hex("100100000000"));
    QCOMPARE(exchange(innerPower(17, {})), hex("110004000000") + u32(0));
    // A payload shorter than announced fails the whole control packet.
    QCOMPARE(core.handlePacket(link, control(5, 1, hex("0300080000000200"))).packets,
             QList<QByteArray>{reply(5, 1, 1)});
}

void TestSimCore::powerModuleEraseClearsItsRange_data()
{
    // Module flash of 0x10000 bytes at 0x10008000, 1 KiB sectors, 3 KiB of 0x5A written first.
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("sectors");
    QTest::addColumn<quint8>("status");
    QTest::addColumn<int>("erasedFrom");
    QTest::addColumn<int>("erasedTo");
    QTest::newRow("second sector") << 0x10008400u << 1u << quint8(0) << 0x400 << 0x800;
    QTest::newRow("first two") << 0x10008000u << 2u << quint8(0) << 0 << 0x800;
    QTest::newRow("whole flash") << 0x10008000u << 64u << quint8(0) << 0 << 0x10000;
    // The second of these two sectors lies inside the flash, yet nothing may be erased: a range is
    // refused as a whole. The refused rows give 0 and 0 as the erased range, which leaves the
    // expected contents untouched.
    QTest::newRow("before the flash") << 0x10007C00u << 2u << quint8(1) << 0 << 0;
    // The flash ends at 0x10018000, so 0x10017C00 is its last sector and the second one requested
    // falls outside.
    QTest::newRow("past its end") << 0x10017C00u << 2u << quint8(1) << 0 << 0;
    QTest::newRow("inside a sector") << 0x10008010u << 1u << quint8(1) << 0 << 0;
}

void TestSimCore::powerModuleEraseClearsItsRange()
{
    QFETCH(quint32, first);
    QFETCH(quint32, sectors);
    QFETCH(quint8, status);
    QFETCH(int, erasedFrom);
    QFETCH(int, erasedTo);
    ProbeSimCore core;
    const int link = core.openLink(SimLinkKind::Configuration);
    const QByteArray image(0xC00, char(0x5A));
    // Bytes 8 and 9 of the packet are the inner code and status. Taking value(0) gives an empty
    // array when there is no reply, so the comparison fails instead of reading past the end of the
    // list.
    QCOMPARE(core.handlePacket(link, control(5, 1, innerPower(15, u32(0x10008000) + u32(0xC00)
                                                                       + image)))
                     .packets.value(0)
                     .mid(8, 2),
             hex("0f00"));

    // This local hides the helper function reply() for the rest of the test.
    const QByteArray reply
            = core.handlePacket(link, control(5, 1, innerPower(14, u32(first) + u32(sectors))))
                      .packets.value(0);
    QCOMPARE(reply.mid(8, 2), hex("0e") + char(status));

    // Compares the entire flash, not just the erased part, so a sector erased by mistake is caught
    // as well. Everything beyond the 0xC00 written bytes is expected to read 0xFF.
    QByteArray expected = image + QByteArray(0x10000 - image.size(), char(0xFF));
    expected.replace(erasedFrom, erasedTo - erasedFrom, QByteArray(erasedTo - erasedFrom, char(0xFF)));
    QCOMPARE(core.powerState().flash, expected);
}

void TestSimCore::bootloaderUpdateFlow()
{
    ProbeSimCore core;
    const int link = core.openLink(SimLinkKind::Usb);
    // Gives the outer status, byte 5 of the first reply, so it can be used only for requests that
    // are answered.
    auto status = [&](quint8 command, const QByteArray &payload) {
        return quint8(core.handlePacket(link, control(4, command, payload)).packets.value(0).at(5));
    };

    QCOMPARE(status(3, u32(0x8000) + u32(1)), quint8(1)); // normal mode
    QCOMPARE(status(1, {}), quint8(0));
    QVERIFY(core.isBootloaderMode());
    QCOMPARE(quint16(qFromLittleEndian<quint16>(core.scanInfo().constData() + 2)), quint16(0x3A1D));

    // The pattern repeats every 256 bytes, and 992 is not a multiple of 256, so neighbouring
    // blocks differ and one written to the wrong place would show.
    QByteArray image(2000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13);
    QCOMPARE(status(3, u32(0x8000) + u32(1)), quint8(0));
    // Offsets 0, 992 and 1984 give blocks of 992, 992 and 16 bytes. The data field is always 992
    // bytes long, so the last block is filled up with 0xFF while its length field still says 16.
    for (int offset = 0; offset < image.size(); offset += 992) {
        const QByteArray block = image.mid(offset, 992);
        const QByteArray field = block.leftJustified(992, char(0xFF));
        QCOMPARE(status(4, u32(0x8000 + quint32(offset)) + u32(quint32(block.size())) + field),
                 quint8(0));
    }
    QCOMPARE(core.bootloaderFlash().left(image.size()), image);
    QCOMPARE(status(5, u32(simCrc32(image)) + u32(2000)), quint8(0));
    QCOMPARE(status(5, u32(simCrc32(image) + 1) + u32(2000)), quint8(1));
    // A length of 993 exceeds the data field and must be refused. The next request is refused for
    // an address one byte off the accepted 0x8000.
    QCOMPARE(status(4, u32(0x8000) + u32(993) + QByteArray(992, '\0')), quint8(1));
    QCOMPARE(status(3, u32(0x8001) + u32(1)), quint8(1));

    // The reset is both answered and followed by the end of bootloader mode: the batch carries the
    // reply together with the request to close all links.
    const SimReplyBatch reset = core.handlePacket(link, control(4, 2));
    QCOMPARE(reset.packets, QList<QByteArray>{reply(4, 2, 0, QByteArray(5, '\0'))});
    QVERIFY(reset.closeAllLinks);
    QVERIFY(!core.isBootloaderMode());
}

void TestSimCore::group8Values()
{
    SimProbeSettings settings;
    settings.group8Status = 0x21;
    // The key 5 is what the request further down sends as its payload byte, and 0x77 is what must
    // come back.
    settings.group8Values.insert(5, 0x77);
    settings.group8Record = QByteArray(28, char(0x3C));
    ProbeSimCore core(settings);
    const int link = core.openLink(SimLinkKind::Configuration);
    QCOMPARE(core.handlePacket(link, control(8, 1)).packets,
             QList<QByteArray>{reply(8, 1, 0, hex("21"))});
    QCOMPARE(core.handlePacket(link, control(8, 2, hex("05"))).packets,
             QList<QByteArray>{reply(8, 2, 0, hex("77"))});
    QCOMPARE(core.handlePacket(link, control(8, 3, hex("01"))).packets,
             QList<QByteArray>{reply(8, 3, 0, QByteArray(28, char(0x3C)))});
    // Without a payload there is no key to look up, so the status is 1 and no value follows.
    QCOMPARE(core.handlePacket(link, control(8, 2)).packets, QList<QByteArray>{reply(8, 2, 1)});
}

void TestSimCore::repliesInFlightOverlap()
{
    // Three requests arriving 1 ns apart under a latency of 100 ns all leave by 102 ns, in
    // order, instead of at 100, 200 and 300 ns.
    SimReplyQueue queue;
    for (int i = 0; i < 3; ++i) {
        SimReplyQueue::Item item;
        item.dueNs = i + 100;
        item.packet = QByteArray(1, char('a' + i));
        queue.push(item);
    }
    // An item is due once the time reaches its dueNs: nothing at 99, the first at exactly 100.
    QVERIFY(queue.takeDue(99).isEmpty());
    QCOMPARE(queue.takeDue(100).size(), 1);
    QCOMPARE(queue.nextDueNs(), qint64(101));
    const QList<SimReplyQueue::Item> rest = queue.takeDue(102);
    QCOMPARE(rest.size(), 2);
    QCOMPARE(rest.at(0).packet, QByteArray("b"));
    QCOMPARE(rest.at(1).packet, QByteArray("c"));
    QVERIFY(queue.isEmpty());
}

void TestSimCore::packetLogKeepsTheLatestWithinItsBounds_data()
{
    QTest::addColumn<int>("packetBytes");
    QTest::addColumn<int>("packets");
    // These come to 131072000 bytes in 2000 entries, the row below to just 320000 bytes in 40000
    // entries, so one row presses on the byte bound and the other on the packet bound.
    QTest::newRow("large frames nobody reads") << 64 * 1024 << 2000;
    QTest::newRow("many small packets") << 8 << 40000;
}

// The log holds the newest packets, in order, within its packet and byte bounds.
void TestSimCore::packetLogKeepsTheLatestWithinItsBounds()
{
    QFETCH(int, packetBytes);
    QFETCH(int, packets);
    SimPacketLog log;
    const QByteArray packet(packetBytes, char(0x5A));
    // The running number is passed as the link id, which lets the entries kept be recognised by
    // their position.
    for (int i = 0; i < packets; ++i)
        log.append(i, SimLinkKind::Udp, SimDirection::In, packet);
    const QList<SimPacketLogEntry> entries = log.entries();
    qint64 held = 0;
    for (const SimPacketLogEntry &entry : entries)
        held += entry.bytes.size();
    QVERIFY(held <= SimPacketLog::kDefaultMaxBytes);
    QVERIFY(entries.size() <= SimPacketLog::kDefaultMaxEntries);
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.constLast().linkId, packets - 1);
    // If n entries are left, the oldest must be number packets - n. Together with the check of the
    // last one, this shows that the old end was dropped.
    QCOMPARE(entries.constFirst().linkId, packets - int(entries.size()));

    // Tighter bounds have to trim what is already stored, without waiting for the next append.
    log.setBounds(3, SimPacketLog::kDefaultMaxBytes);
    QCOMPARE(log.count(SimDirection::In), 3);
}

// Starts the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimCore)
#include "tst_simcore.moc"
