// The simulated parts of the ARM vendor families: every part file builds a target, the PSoC-like
// system ROM checks its keys and answers as the device does (raw bus accesses), and the CEC-like
// flash of the probe's control group 2 answers only on its interface.
#include "simarmtarget.h"
#include "simbus.h"
#include "simcecflash.h"
#include "simpsocsrom.h"

#include <QTest>
#include <QtEndian>

namespace {

// A system ROM call puts its argument in the first register and its request in the second. The
// results come back in the same two registers.
constexpr quint32 kSysarg = 0x40100008;
constexpr quint32 kSysreq = 0x40100004;

SimPartDescription loadPart(const QString &name)
{
    SimPartDescription part;
    QString error;
    if (!SimPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/%1.json").arg(name), part, &error))
        qFatal("%s", qPrintable(error));
    return part;
}

// A0 02 op 00 00 00 len interface address length data, 1024 bytes.
QByteArray cecRequest(quint8 operation, quint8 interface, quint32 address = 0, quint32 length = 0,
                      const QByteArray &data = {})
{
    // The frame keeps its full 1024 bytes, with unused ones zero. data overwrites bytes from 17
    // on, so it may be at most 1007 bytes long if the frame is not to grow.
    QByteArray request(1024, '\0');
    request[0] = char(0xA0);
    request[1] = char(SimCecFlash::kGroup);
    request[2] = char(operation);
    // The length counts what follows the 8-byte header: 1 for the interface, 4 for the address and
    // 4 for the length make 9, and a write adds 256 bytes of data for 265.
    qToLittleEndian<quint16>(quint16(operation == SimCecFlash::Write ? 265 : 9),
                             request.data() + 6);
    request[8] = char(interface);
    qToLittleEndian(address, request.data() + 9);
    qToLittleEndian(length, request.data() + 13);
    request.replace(17, data.size(), data);
    return request;
}

} // namespace

class TestSimVendorParts : public QObject
{
    Q_OBJECT

private slots:
    void partBuildsATarget_data();
    void partBuildsATarget();
    void systemRomCalls_data();
    void systemRomCalls();
    void systemRomEraseTakesItsKeysFromRam();
    void cecFlashAnswersOnItsInterface();
};

// One row per part, named after its file, so that a broken part description fails alone.
void TestSimVendorParts::partBuildsATarget_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"simsam", "simtiva", "simmsp", "simxmc", "simgigadevice", "simsilabs", "simnuvoton",
          "simfm", "simrenesas", "simtoshiba", "simcec", "simpsoc"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSimVendorParts::partBuildsATarget()
{
    QFETCH(QString, name);
    SimArmTarget target(loadPart(name));
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    // The system ROM must exist for this one part and be absent for the others, so the caller can
    // use the pointer to tell them apart.
    QCOMPARE(target.psocSrom() != nullptr, name == QLatin1String("simpsoc"));
}

void TestSimVendorParts::systemRomCalls_data()
{
    QTest::addColumn<quint32>("argument");
    QTest::addColumn<quint32>("request");
    QTest::addColumn<quint32>("sysarg");
    QTest::addColumn<quint32>("sysreq");
    // Silicon id 0x04A60093 of family 1: id bits 31:16 in CPUSS_SYSARG, family and id bits
    // 7:0 in CPUSS_SYSREQ.
    QTest::newRow("silicon id") << 0x0000D3B6u << 0x80000000u << 0xA00004A6u << 0x00001093u;
    // The top four bits of the argument register carry the outcome: 0xA for success, 0xF for
    // failure. One changed key byte, D4 for D3, is enough to fail.
    QTest::newRow("silicon id, wrong key")
            << 0x0000D4B6u << 0x80000000u << 0xF0000000u << 0x00000000u;
    // Bit 31 starts the call and reads back clear once it is done, so 0x80000015 turns into 0x15.
    QTest::newRow("unlock") << 0x0000E8B6u << 0x80000015u << 0xA0000000u << 0x00000015u;
    QTest::newRow("family 2 erase on family 1")
            << 0x0001E0B6u << 0x8000000Du << 0xF0000000u << 0x0000000Du;
}

void TestSimVendorParts::systemRomCalls()
{
    QFETCH(quint32, argument);
    QFETCH(quint32, request);
    QFETCH(quint32, sysarg);
    QFETCH(quint32, sysreq);
    SimArmTarget target(loadPart(QStringLiteral("simpsoc")));
    SimBus &bus = target.bus();
    // The argument goes in first, because writing the request starts the call with whatever the
    // argument register holds.
    QVERIFY(bus.write(kSysarg, 4, argument, SimBusMaster::Debugger));
    QVERIFY(bus.write(kSysreq, 4, request, SimBusMaster::Debugger));
    quint32 value = 0;
    QVERIFY(bus.read(kSysarg, 4, value, SimBusMaster::Debugger));
    QCOMPARE(value, sysarg);
    QVERIFY(bus.read(kSysreq, 4, value, SimBusMaster::Debugger));
    QCOMPARE(value, sysreq);

    // A ROM knobbed to stay busy keeps bits 31 and 28 set.
    target.psocSrom()->setStaysBusy(true);
    // Only the request is written again; the check looks just at the two busy bits, not at a
    // result.
    QVERIFY(bus.write(kSysreq, 4, request, SimBusMaster::Debugger));
    QVERIFY(bus.read(kSysreq, 4, value, SimBusMaster::Debugger));
    QCOMPARE(value & 0x90000000u, 0x90000000u);
}

void TestSimVendorParts::systemRomEraseTakesItsKeysFromRam()
{
    SimArmTarget target(loadPart(QStringLiteral("simpsoc")));
    SimBus &bus = target.bus();
    // The wrong keys come first and the right ones second, so the single erase counted after the
    // loop must belong to the second call.
    for (const quint32 keys : {0x0000DDB5u, 0x0000DDB6u}) {
        QVERIFY(bus.write(0x20000100, 4, keys, SimBusMaster::Debugger));
        // Here the argument register holds the RAM address of the key word rather than the keys
        // themselves. The key word must therefore be in RAM before the request is written.
        QVERIFY(bus.write(kSysarg, 4, 0x20000100, SimBusMaster::Debugger));
        QVERIFY(bus.write(kSysreq, 4, 0x8000000A, SimBusMaster::Debugger));
        quint32 value = 0;
        QVERIFY(bus.read(kSysarg, 4, value, SimBusMaster::Debugger));
        QCOMPARE(value >> 28, keys == 0x0000DDB6u ? 0xAu : 0xFu);
    }
    QCOMPARE(target.psocSrom()->erases(), 1);
    // The record of a call holds the request, the argument and the key word found in RAM.
    QCOMPARE(target.psocSrom()->calls().last(),
             (SimPsocSrom::Call{0x8000000A, 0x20000100, 0x0000DDB6}));
}

void TestSimVendorParts::cecFlashAnswersOnItsInterface()
{
    SimCecFlash cec(loadPart(QStringLiteral("simcec")));
    QCOMPARE(cec.flash().size(), 0x20000);
    // The interface letter at reply byte 10: only on the part's interface.
    QCOMPARE(cec.handleControlRequest(cecRequest(SimCecFlash::QueryInterface, 1)),
             QByteArray::fromHex("a00204000000030000004145"));
    QCOMPARE(cec.handleControlRequest(cecRequest(SimCecFlash::QueryInterface, 2)),
             QByteArray::fromHex("a00204000000030000000045"));

    const QByteArray data(256, char(0x5A));
    // Byte 5 of the reply is the status: 0 here, and 1 for the write to another interface below.
    QCOMPARE(cec.handleControlRequest(cecRequest(SimCecFlash::Write, 1, 0x200, 256, data)),
             QByteArray::fromHex("a00202000000000045"));
    // Another interface changes nothing.
    QCOMPARE(quint8(cec.handleControlRequest(cecRequest(SimCecFlash::Write, 2, 0x300, 256, data))
                            .at(5)),
             quint8(1));
    // The read starts one block before the written data, so its first 256 bytes must be blank and
    // the next 256 the pattern. The reply wraps them in an 8-byte header and one closing byte.
    const QByteArray read = cec.handleControlRequest(cecRequest(SimCecFlash::Read, 1, 0x100, 512));
    QCOMPARE(read.size(), 8 + 512 + 1);
    QCOMPARE(read.mid(8, 512), QByteArray(256, char(0xFF)) + data);
    // The refused write was aimed at 0x300, and that block must still be blank.
    QCOMPARE(cec.flash().mid(0x300, 256), QByteArray(256, char(0xFF)));
    QCOMPARE(cec.handleControlRequest(cecRequest(SimCecFlash::MassErase, 1)).at(5), '\0');
    QCOMPARE(cec.flash(), QByteArray(0x20000, char(0xFF)));
}

QTEST_GUILESS_MAIN(TestSimVendorParts)
#include "tst_simvendorparts.moc"
