// The CEC family against the simulated probe's own programming of a CEC-like part (control
// group 2): the write cut into 256-byte requests and read back, the interface query's fallback,
// the blank check's range, and a lost reply failing the operation.

#include "arm/vendors/cec.h"
#include "armvendorsim.h"
#include "statustable.h"
#include "testbytes.h"

#include "simcecflash.h"

#include <QtTest>

using namespace ArmVendorSim;

namespace {

// Positions in the raw request: byte 2 is the operation, bytes 6 and 7 the payload length, and the
// payload starts at byte 8 with the interface, followed by address, length and data.
constexpr int kOperationAt = 2;
constexpr int kInterfaceAt = 8;

// The size is a hexadecimal string: 0x20000 is 131072 bytes, which the blank check test relies on
// for its number of reads.
QJsonObject cecPack()
{
    return pack(QStringLiteral("Microchip"), QStringLiteral("CEC1302SIM"),
                {{QStringLiteral("MCU_ID"), QJsonArray{"34"}},
                 {QStringLiteral("Flash Size"), "20000"}});
}

// (operation, interface) of each request.
using Operations = QList<QPair<int, int>>;

// Reduces each request to the two bytes that the fallback test compares. The casts to quint8 keep
// values above 0x7F from turning negative where char is signed.
Operations operations(const QList<QByteArray> &requests)
{
    Operations result;
    for (const QByteArray &request : requests)
        result.append({quint8(request.at(kOperationAt)), quint8(request.at(kInterfaceAt))});
    return result;
}

} // namespace

// Every test drives a CEC target through the link of a simulated probe whose flash model records
// the requests it gets. The tests then compare those requests, the flash content and the returned
// status. Faults are injected into the probe's core, below the target code.
class TestCecSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void init();
    void cleanup();

    void writeTravelsIn256ByteRequests();
    void interfaceQueryFallsBack_data();
    void interfaceQueryFallsBack();
    void blankCheckReadsTheWholeCec1302();
    void sectorEraseIsNotOffered();
    void lostReplyFailsTheOperation_data();
    void lostReplyFailsTheOperation();
    void shortReadReplyFailsTheOperation_data();
    void shortReadReplyFailsTheOperation();

private:
    // Keeps the order of arrival, so at(1) of the writes is the second block sent.
    QList<QByteArray> requestsOf(int operation)
    {
        QList<QByteArray> result;
        for (const QByteArray &request : m_cec->requests())
            if (quint8(request.at(kOperationAt)) == operation)
                result.append(request);
        return result;
    }

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
    std::shared_ptr<SimCecFlash> m_cec;
    std::unique_ptr<TargetProgrammingArm> m_target;
};

// The flash model is installed in the probe before the target connects, so it is there for the
// first CEC request. The inherits check makes sure that the pack entry led to the CEC class and
// not to another target.
void TestCecSim::init()
{
    m_packs = vendorPacks();
    m_bench = std::make_unique<coresightsim::SimArmBench>();
    const SimPartDescription description = part(QStringLiteral("simcec"));
    QVERIFY(m_bench->start(description, "127.0.0.17"));
    m_cec = SimCecFlash::install(m_bench->probe().core(), description);
    m_target = m_packs->target(cecPack(), &m_bench->link());
    QVERIFY(m_target->inherits("CEC"));
    QCOMPARE(m_target->connectTarget(1, QVersionNumber()), 0);
}

// Takes things down in reverse order of init: the target uses the bench's link and came from the
// packs, so it goes first.
void TestCecSim::cleanup()
{
    m_target.reset();
    m_cec.reset();
    m_bench.reset();
    m_packs.reset();
}

// 300 bytes need two requests: 256 bytes, then the remaining 44 filled up with 212 bytes of 0xFF,
// the erased value.
void TestCecSim::writeTravelsIn256ByteRequests()
{
    const QByteArray data = pattern(300);
    MemoryManager image = Packs::image(data, 0);
    QSignalSpy progress(m_target.get(), &TargetAccess::signalProgress);
    QCOMPARE(m_target->writeChip(&image, 0), 0);

    const QList<QByteArray> writes = requestsOf(CEC::Write);
    QCOMPARE(writes.size(), 2);
    // A0 02 op 00 00 00, payload 265 bytes, interface 1, address 0x100, length 256.
    QByteArray second = QByteArray::fromHex("a00202000000090101"
                                            "00010000"
                                            "00010000");
    // 44 data bytes and 212 of 0xFF make the 256 announced in the length field. The 17 bytes
    // before them bring the used part to 273; the rest up to the fixed request length is zero.
    second += data.mid(256) + QByteArray(212, char(0xFF));
    second += QByteArray(CEC::kRequestLength - second.size(), '\0');
    QCOMPARE(writes.at(1), second);
    // Data starts at byte 17: 8 header bytes, 1 for the interface, 4 for the address and 4 for the
    // length.
    QCOMPARE(writes.at(0).mid(17, 256), data.left(256));
    QCOMPARE(m_cec->flash().left(512), data + QByteArray(212, char(0xFF)));
    QCOMPARE(progress.last().at(0).toInt(), 100);

    bool equal = false;
    QCOMPARE(m_target->verifyChip(&image, &equal, 0), 0);
    QVERIFY(equal);
    MemoryManager read(QSharedPointer<MemoryDescriptor>::create());
    QCOMPARE(m_target->readChip(&read), 0);
    QCOMPARE(read.getBuffer(CODE)->getData().left(300), data);

    // The changed byte is the last one, past the first 256-byte block, so a verify that stopped
    // after one block would miss it. A mismatch is no error: the call returns 0 and reports it
    // through the flag.
    QByteArray changed = data;
    changed[299] = char(~changed.at(299));
    MemoryManager other = Packs::image(changed, 0);
    QCOMPARE(m_target->verifyChip(&other, &equal, 1), 0);
    QVERIFY(!equal);
}

void TestCecSim::interfaceQueryFallsBack_data()
{
    // The target asks for interface 1 first and for 2 only if 1 is not confirmed; the erase then
    // carries the one found. If neither is, the erase goes out with interface 0.
    QTest::addColumn<int>("interface");
    QTest::addColumn<Operations>("expected");
    using Ops = Operations;
    QTest::newRow("'A'") << 1 << Ops{{CEC::QueryInterface, 1}, {CEC::MassErase, 1}};
    QTest::newRow("'I'") << 2
                         << Ops{{CEC::QueryInterface, 1},
                                {CEC::QueryInterface, 2},
                                {CEC::MassErase, 2}};
    QTest::newRow("none") << 0
                          << Ops{{CEC::QueryInterface, 1},
                                 {CEC::QueryInterface, 2},
                                 {CEC::MassErase, 0}};
}

void TestCecSim::interfaceQueryFallsBack()
{
    QFETCH(int, interface);
    QFETCH(Operations, expected);
    m_cec->setInterface(interface);
    // Drops the requests recorded so far, so the list compared below starts with the interface
    // query made for this erase.
    m_cec->clearRequests();
    QCOMPARE(m_target->eraseChipMass(), 0);
    QCOMPARE(operations(m_cec->requests()), expected);
    // With interface 0 the simulated part performs no erase, although the call itself returns 0.
    QCOMPARE(m_cec->massErases(), interface == 0 ? 0 : 1);
}

void TestCecSim::blankCheckReadsTheWholeCec1302()
{
    // The data fills the last 16 bytes, 0x1FFF0 to 0x1FFFF, so the check finds the part not blank
    // only if it reads to the very end.
    MemoryManager image = Packs::image(pattern(16), 0x1FFF0);
    QCOMPARE(m_target->writeChip(&image, 0), 0);
    m_cec->clearRequests();
    // Preset to the opposite of the expected result, so a check that left the flag alone would
    // fail the test.
    bool blank = true;
    QCOMPARE(m_target->checkChipBlank(&blank, 0), 0);
    QVERIFY(!blank);
    // 0x20000 bytes in reads of 512 make 256 requests.
    QCOMPARE(requestsOf(CEC::Read).size(), 256);
    QCOMPARE(m_target->eraseChipMass(), 0);
    QCOMPARE(m_target->checkChipBlank(&blank, 0), 0);
    QVERIFY(blank);
}

// The refusal comes from the host side: the status says not implemented and no request is sent, so
// the flash cannot be half erased.
void TestCecSim::sectorEraseIsNotOffered()
{
    MemoryManager image = Packs::image(pattern(16), 0);
    m_cec->clearRequests();
    QCOMPARE(m_target->eraseChipBySector(&image), int(Status::NotImplemented));
    QVERIFY(m_cec->requests().isEmpty());
}

// A missing reply and one that names another operation must look the same to the caller: the write
// failed.
void TestCecSim::lostReplyFailsTheOperation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("dropped") << int(SimFault::Kind::DropReply) << int(Status::WriteFailed);
    QTest::newRow("wrong operation echo")
            << int(SimFault::Kind::WrongEcho) << int(Status::WriteFailed);
}

void TestCecSim::lostReplyFailsTheOperation()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    // Long enough for the replies that come, so the dropped one costs this much.
    m_bench->link().setExchangeTimeoutMs(1500);
    // Filtered to the write operation, so the requests that come before it, such as an interface
    // query, are still answered and the failure belongs to the write.
    m_bench->probe().core().injectFault({SimFault::Kind(kind), 0,
                                         SimRequestFilter::control(SimCecFlash::kGroup, CEC::Write),
                                         1});
    MemoryManager image = Packs::image(pattern(300), 0);
    QCOMPARE(m_target->writeChip(&image, 0), status);
}

using CecOperation = std::function<int(TargetProgrammingArm &)>;
// Lets the table below store the operations as values, in the same way as any other column type.
Q_DECLARE_METATYPE(CecOperation)

void TestCecSim::shortReadReplyFailsTheOperation_data()
{
    QTest::addColumn<CecOperation>("operation");
    QTest::addColumn<int>("status");
    QTest::newRow("read") << CecOperation([](TargetProgrammingArm &target) {
        MemoryManager image = Packs::image(pattern(16), 0);
        return target.readChip(&image);
    }) << int(Status::ReadFailed);
    // Returns -1 if the flag is still true, which matches no expected status. The row thus demands
    // both the failure code and a flag that does not claim equality after a failed read.
    QTest::newRow("verify") << CecOperation([](TargetProgrammingArm &target) {
        MemoryManager image = Packs::image(pattern(16), 0);
        bool equal = true;
        const int status = target.verifyChip(&image, &equal, 1);
        return equal ? -1 : status;
    }) << int(Status::VerifyFailed);
    // The same trick as for verify: a part whose read failed must not be reported as blank.
    QTest::newRow("blank check") << CecOperation([](TargetProgrammingArm &target) {
        bool blank = true;
        const int status = target.checkChipBlank(&blank, 0);
        return blank ? -1 : status;
    }) << int(Status::BlankCheckFailed);
}

// A well-formed reply that carries 100 of the 512 bytes asked for: nothing of it is taken.
void TestCecSim::shortReadReplyFailsTheOperation()
{
    QFETCH(CecOperation, operation);
    QFETCH(int, status);
    m_bench->probe().core().injectFault({SimFault::Kind::ShortenPayload, 100,
                                         SimRequestFilter::control(SimCecFlash::kGroup, CEC::Read),
                                         1});
    QCOMPARE(operation(*m_target), status);
}

QTEST_GUILESS_MAIN(TestCecSim)
#include "tst_cecsim.moc"
