// The mailbox protocol of the PIC24EP/dsPIC33EP debug executive against the simulated mailbox
// executive over the network transport: the messages each operation sends, the memories they
// reach, and the answers that are refused with the caller's data untouched.

#include "logging.h"
#include "pic/debug/debug24ep.h"
#include "pic/common/pic16registers.h"
#include "picsimpart.h"
#include "simpicmailboxexecutive.h"

#include <QtTest>

namespace {
// The message one erase poll is expected to send. The erase test appends it once for each poll its
// row asks for, so the polled message is spelled out here alone.
const QString kPoll = QStringLiteral("0081321000000" "3ff00");
} // namespace

// Each test calls start() itself, often right before setting a fault or a forced value, and
// cleanup() drops the part after every data row, so no executive state passes from one row to the
// next. Operations go in through m_command. What they did is read back on the other side through
// with(), messages() and errors(), so a wrong message cannot be hidden by a matching mistake in
// the answer's handling.
class TestPicMailboxCommand : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PicSimPart> m_part;
    // Built on raw pointers to m_part's device and channel, so it must go before the part does.
    // Members are destroyed in reverse order of declaration, which makes its place after m_part
    // matter.
    std::unique_ptr<Debug24EP> m_command;

    void start()
    {
        m_part = std::make_unique<PicSimPart>();
        QString error;
        QVERIFY2(m_part->start(QStringLiteral("dsPIC33EP4SIM"), &error), qPrintable(error));
        QCOMPARE(m_part->channel().connect(3), 0);
        m_command = std::make_unique<Debug24EP>(&m_part->device());
        m_command->setProtocol(&m_part->channel());
        // Drops what connecting left in the log, since the tests compare whole message lists and
        // must see their own operation's traffic alone.
        with([](SimPicMailboxExecutive &e, SimPicMemory &) { e.clearLog(); });
    }

    // Runs f on the simulated executive and its memory. Results leave through variables the
    // callback captures by reference. The part hands out the base type, so the cast checks that
    // the mailbox kind is really behind the port before f sees it.
    void with(const std::function<void(SimPicMailboxExecutive &, SimPicMemory &)> &f)
    {
        QVERIFY(m_part->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
            auto *mailbox = dynamic_cast<SimPicMailboxExecutive *>(&e);
            QVERIFY(mailbox);
            f(*mailbox, memory);
        }));
    }

    QStringList messages()
    {
        QStringList out;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { out = e.messages(); });
        return out;
    }

    // Picks the log lines containing "error" (the match is case-sensitive). Round-trip tests
    // expect an empty list, because the data can come back right although the executive complained
    // on the way.
    QStringList errors()
    {
        QStringList out;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) {
            out = e.log().filter(QStringLiteral("error"));
        });
        return out;
    }

    // 4 bytes an instruction: low 16 bits, high 8 bits, the phantom byte.
    static QByteArray imageRow(int instructions, quint32 seed)
    {
        QByteArray row;
        for (int i = 0; i < instructions; ++i) {
            // Each instruction differs from its neighbour in all three bytes, so a shifted or
            // swapped one shows. With seed 0x123456 the first gives 56 34 12 00, and the second is
            // 0x133659, giving 59 36 13 00. The mask keeps the sum within 24 bits.
            const quint32 word = (seed + quint32(i) * 0x010203u) & 0xFFFFFF;
            row.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
            row.append(char((word >> 16) & 0xFF)).append('\0');
        }
        return row;
    }

private slots:
    // The rules hold for the whole process. They must leave the info lines of "coredll" enabled,
    // as versionMajorMustBe18() captures one.
    void initTestCase() { QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules)); }
    void cleanup()
    {
        // The command goes first because it still points into the part.
        m_command.reset();
        m_part.reset();
    }

    void eraseSendsItsAddressThenPolls_data()
    {
        QTest::addColumn<int>("doneAfter");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("polls");
        QTest::newRow("done on the second poll") << 2 << 0 << 2;
        // With -1 the executive never reports done, and the erase gives up after five polls.
        QTest::newRow("done withheld") << -1 << 1 << 5;
    }
    void eraseSendsItsAddressThenPolls()
    {
        QFETCH(int, doneAfter);
        QFETCH(int, result);
        QFETCH(int, polls);
        start();
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { e.setDoneAfterPolls(doneAfter); });
        // Just zero against non-zero is compared, so the 1 in the result column stands for any
        // failure code.
        QCOMPARE(m_command->eraseSector(0x001234) != 0, result != 0);
        // The address travels low byte first: 0x001234 appears as 34120000 in the first message.
        // Comparing the complete list also proves that no poll follows the one that reported done.
        QStringList expected{QStringLiteral("0080083810000034120000ff00"),
                             QStringLiteral("00830e00ff00")};
        for (int i = 0; i < polls; ++i)
            expected << kPoll;
        QCOMPARE(messages(), expected);
    }

    void statusByteGivesTheHaltState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("halted");
        QTest::newRow("halted 4B") << 0x4B << 1;
        // 0x4B and 0xCF share bit 0x40, which 0x0B lacks. The low nibble of 0xCF is F, not the B
        // that queryWord() insists on, so isHalted() must accept a status byte that would fail the
        // sync check.
        QTest::newRow("halted CF") << 0xCF << 1;
        QTest::newRow("running 0B") << 0x0B << 0;
    }
    void statusByteGivesTheHaltState()
    {
        QFETCH(int, status);
        QFETCH(int, halted);
        start();
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { e.forceStatusByte(status); });
        // Neither 0 nor 1, so a call that returns success without storing a state fails the
        // comparison.
        uint8_t state = 0xEE;
        QCOMPARE(m_command->isHalted(&state), 0);
        QCOMPARE(int(state), halted);
        QCOMPARE(messages(), QStringList{QStringLiteral("0085ff00")});
    }

    // Only the low four bits of the status byte are the sync.
    void syncIsTheLowNibble_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("passes");
        // Both rows have the same high nibble and differ in the low one, B against A, so nothing
        // else can decide the outcome.
        QTest::newRow("5B") << 0x5B << true;
        QTest::newRow("5A") << 0x5A << false;
    }
    void syncIsTheLowNibble()
    {
        QFETCH(int, status);
        QFETCH(bool, passes);
        start();
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { e.forceStatusByte(status); });
        uint16_t block = 0;
        QCOMPARE(m_command->queryWord(&block) == 0, passes);
        if (passes)
            QCOMPARE(block, uint16_t(0x1008));
    }

    void versionMajorMustBe18_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<bool>("passes");
        QTest::newRow("18.3") << 18 << true;
        QTest::newRow("17.3") << 17 << false;
    }
    void versionMajorMustBe18()
    {
        QFETCH(int, major);
        QFETCH(bool, passes);
        start();
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { e.setVersion(quint8(major), 3); });
        uint8_t gotMajor = 0;
        uint8_t gotMinor = 0;
        // Has to exist before the call, or the version line would be missed.
        LogCapture capture;
        QCOMPARE(m_command->readExecutiveVersion(&gotMajor, &gotMinor) == 0, passes);
        // Checked for the refused row too: 17.3 makes the call fail, yet both numbers are still
        // stored. This differs from the memory reads, which leave the caller's buffer alone on
        // failure.
        QCOMPARE(int(gotMajor), major);
        QCOMPARE(int(gotMinor), 3);
        // The version is told whether or not it is accepted.
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtInfoMsg),
                 QStringList{QStringLiteral("Major ID = %1 , Minor ID = 3").arg(major)});
    }

    void pcComesAsTwoWordsHighFirst()
    {
        start();
        // Four different bytes make the word order visible: with the halves exchanged the result
        // would be 0x56781234.
        with([](SimPicMailboxExecutive &e, SimPicMemory &) { e.setPc(0x12345678); });
        uint32_t pc = 0;
        QCOMPARE(m_command->readPC(&pc), 0);
        QCOMPARE(pc, 0x12345678u);
    }

    void ramWriteThenReadRoundTrips_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("20 bytes") << 20;
        QTest::newRow("300 bytes, in pieces") << 300;
    }
    void ramWriteThenReadRoundTrips()
    {
        QFETCH(int, length);
        start();
        QByteArray data;
        // The values run 3, 10, 17 and so on, and repeat only after 256 bytes because 7 is odd. In
        // the 300-byte row, a piece put at a wrong offset therefore shows unless it is off by
        // exactly 256.
        for (int i = 0; i < length; ++i)
            data.append(char((i * 7 + 3) & 0xFF));
        // Mind the argument order: writeMemory() takes the memory kind first, readMemory() takes
        // it last. Kind 0 is data RAM.
        QCOMPARE(m_command->writeMemory(0, 0x0800, data), 0);
        QByteArray ram;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { ram = e.dataMemory(); });
        // The simulated RAM is examined between the write and the read, so that an addressing
        // mistake made the same way in both directions cannot cancel out.
        QCOMPARE(ram.mid(0x0800, length), data);
        QByteArray back(length, '\0');
        QCOMPARE(m_command->readMemory(0x0800, reinterpret_cast<uint8_t *>(back.data()),
                                       uint32_t(length), 0),
                 0);
        QCOMPARE(back, data);
        QCOMPARE(errors(), QStringList());
    }

    void flashRowWrittenReadsBack()
    {
        start();
        // 32 instructions of 4 bytes make the 128-byte row that writeSector() is given.
        const QByteArray row = imageRow(32, 0x123456);
        QCOMPARE(m_command->writeSector(0x0100, row), 0);
        QByteArray flash;
        // Starts as true so that the test fails if the callback never gets to set it.
        bool overwritten = true;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &memory) {
            flash = e.flashBytes(0x0100, row.size(), memory);
            overwritten = e.overwrittenWithoutErase();
        });
        QCOMPARE(flash, row);
        QVERIFY(!overwritten);
        QCOMPARE(m_command->readSector(0x0100), row);
        QCOMPARE(errors(), QStringList());
    }

    void hardwareBreakpointHaltsTheRun()
    {
        start();
        // Slot 0 at 0x120 (halved 0x90, type 1), the debug control bit and slot 0's enable bit.
        QCOMPARE(m_command->writeMemory(3, 0x1000, QByteArray::fromHex("900010")), 0);
        QCOMPARE(m_command->writeMemory(3, 0x1010, QByteArray::fromHex("01000100")), 0);
        QList<SimPicByteExecutive::Decoded> decoded;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { decoded = e.decodedSlots(); });
        // The slot must decode back to the full address, 0x90 doubled to 0x120. Slot 1 stays
        // unarmed because its enable bit was not written.
        QVERIFY(decoded.at(0).armed);
        QCOMPARE(decoded.at(0).address, 0x120u);
        QVERIFY(!decoded.at(1).armed);
        QCOMPARE(m_command->run(0x40), 0);
        uint8_t halted = 0;
        // Bounded, so a part that never halts fails the check after the loop instead of hanging
        // the test.
        for (int i = 0; i < 50 && !halted; ++i)
            QCOMPARE(m_command->isHalted(&halted), 0);
        QCOMPARE(int(halted), 1);
        uint32_t pc = 0;
        QCOMPARE(m_command->readPC(&pc), 0);
        QCOMPARE(pc, 0x120u);
    }

    // A 16-bit core stops at the breakpoint word itself.
    void softwareBreakpointHaltsAtTheWord()
    {
        start();
        // The row is read first and written back with one word changed, which keeps the program
        // around the breakpoint intact.
        QByteArray row = m_command->readSector(0x0100);
        QCOMPARE(row.size(), 128);
        // An instruction takes two address units but four bytes in the image, so byte offsets are
        // twice the address offset: 0x10 becomes 32. Bytes 32 and 33 get the breakpoint word,
        // while the high byte and the phantom byte stay as read.
        const int at = (0x0110 - 0x0100) * 2;
        row[at] = char(0xE0);
        row[at + 1] = char(0x00);
        QCOMPARE(m_command->writeSector(0x0100, row), 0);
        QCOMPARE(m_command->run(0x40), 0);
        uint8_t halted = 0;
        for (int i = 0; i < 50 && !halted; ++i)
            QCOMPARE(m_command->isHalted(&halted), 0);
        QCOMPARE(int(halted), 1);
        uint32_t pc = 0;
        QCOMPARE(m_command->readPC(&pc), 0);
        QCOMPARE(pc, 0x110u);
    }

    void unservedKindsSendNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("result");
        // This kind is refused for reading only; hardwareBreakpointHaltsTheRun() writes its
        // breakpoint registers through the same kind 3. The two refusals carry different codes,
        // which the table pins down.
        QTest::newRow("debug RAM") << 3 << 251;
        QTest::newRow("EEPROM") << 1 << 1;
    }
    void unservedKindsSendNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, result);
        start();
        // Forgets the requests made while connecting, so that an empty list afterwards means the
        // refusal came before any exchange.
        m_part->clearRecords();
        uint8_t buffer[4] = {};
        QCOMPARE(m_command->readMemory(0x0800, buffer, 4, uint8_t(kind)), result);
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
    }

    void shortRamAnswerLeavesTheBuffer()
    {
        start();
        // The reply breaks off long before 20 bytes have arrived. The 0x5C filling then shows that
        // not even the part received was copied to the caller.
        m_part->port().cutTransferReplyAfter(5);
        QByteArray buffer(20, char(0x5C));
        QVERIFY(m_command->readMemory(0x0800, reinterpret_cast<uint8_t *>(buffer.data()), 20, 0)
                != 0);
        QCOMPARE(buffer, QByteArray(20, char(0x5C)));
    }

    // The saved registers come from the block the executive names; the PC cannot be written.
    void registersThroughTheBlock()
    {
        start();
        Pic16Registers registers(m_part->device().getRegistersDescriptionPath(), m_command.get());
        // Must precede the register accesses, which are placed relative to the address fetched
        // here.
        QCOMPARE(registers.updateBlockAddress(), 0);
        uint32_t w0 = 0;
        QCOMPARE(registers.readRegisterByName(QStringLiteral("W0"), &w0), 0);
        QCOMPARE(w0, 0xA001u);
        QCOMPARE(registers.writeRegisterByName(QStringLiteral("W1"), 0xBEEF), 0);
        QByteArray ram;
        with([&](SimPicMailboxExecutive &e, SimPicMemory &) { ram = e.dataMemory(); });
        // W1 lies one word after W0: the block starts at 0x1008, the value syncIsTheLowNibble()
        // expects from queryWord(), so W1 is at 0x100A. 0xBEEF is stored low byte first.
        QCOMPARE(ram.mid(0x100A, 2), QByteArray::fromHex("efbe"));
        m_part->clearRecords();
        QCOMPARE(registers.writeRegisterByName(QStringLiteral("pc"), 0x200), 1);
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
    }

    void flashReadWithoutItsMarkerFails()
    {
        start();
        with([](SimPicMailboxExecutive &e, SimPicMemory &) { e.withholdFlashMarker(true); });
        QByteArray buffer(16, char(0x5C));
        QCOMPARE(m_command->readMemory(0x0100, reinterpret_cast<uint8_t *>(buffer.data()), 16, 2),
                 int(Debug24EP::kFlashReadFailed));
        QCOMPARE(buffer, QByteArray(16, char(0x5C)));
    }

    void badSyncFailsTheRamRead_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("wrong") << false;
        QTest::newRow("missing") << true;
    }
    void badSyncFailsTheRamRead()
    {
        QFETCH(bool, missing);
        start();
        // A silent executive leaves the data line high: every byte reads 0xFF.
        with([missing](SimPicMailboxExecutive &e, SimPicMemory &) {
            if (missing)
                e.setPresent(false);
            else
                e.forceStatusByte(0x5A);
        });
        QByteArray buffer(4, char(0x5C));
        // Both rows fail through the same check and with the same code: 0x5A ends in A and the
        // silent line's 0xFF in F, where B is required.
        QCOMPARE(m_command->readMemory(0x0800, reinterpret_cast<uint8_t *>(buffer.data()), 4, 0), 1);
        QCOMPARE(buffer, QByteArray(4, char(0x5C)));
    }
};

// Supplies a QCoreApplication without any GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPicMailboxCommand)
#include "tst_picmailboxcommand.moc"
