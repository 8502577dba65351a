// The byte protocol of the PIC debug executive against the simulated executive over the network
// transport: the bytes each command puts on the wire, the memory spaces they reach, and the
// requests refused before anything is sent.

#include "logcapture.h"
#include "logging.h"
#include "picdebugpart.h"

#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;

// Each test calls start() first: it brings up a fresh simulated part, connects its channel and
// builds the command object over it. The test then drives the command object and judges it from
// the other end, by the units recorded at the adapter and the state or log of the executive. The
// command calls answer 0 on success and 1 on refusal or failure.
class TestPicDebugCommand : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PicSimPart> m_part;
    // Built over *m_part, so it has to go first; declared last, it is also destroyed first.
    std::unique_ptr<DebugCommand> m_command;

    void start(const QString &mcu)
    {
        m_part = std::make_unique<PicSimPart>();
        QString error;
        QVERIFY2(m_part->start(mcu, &error), qPrintable(error));
        QCOMPARE(m_part->channel().connect(3), 0);
        m_command = PicDebugTest::commandFor(*m_part);
        // Connecting sends requests of its own. Without clearing them, the exact lists compared
        // below, some of them empty, would never match.
        m_part->clearRecords();
        m_part->port().withExecutive([](SimPicByteExecutive &e, SimPicMemory &) { e.clearLog(); });
    }

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules)); }
    void cleanup()
    {
        m_command.reset();
        m_part.reset();
    }

    void setPcGoesHighByteFirst_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QByteArray>("units");
        // The address 0x1234 travels as 00, 12, 34 here and as 12, 34 on the 16F, each byte led by
        // 08. The fourth byte differs too: 0d against 0b.
        QTest::newRow("18FK") << "PIC18F2SIM" << QByteArray::fromHex("0aa5080d08000812" "0834");
        QTest::newRow("16F") << "PIC16F1SIM" << QByteArray::fromHex("0aa5080b08120834");
    }
    void setPcGoesHighByteFirst()
    {
        QFETCH(QString, mcu);
        QFETCH(QByteArray, units);
        start(mcu);
        QCOMPARE(m_command->setPC(0x001234), 0);
        // Compared before readPC, whose own transfer would be added to the list.
        QCOMPARE(PicDebugTest::transferUnits(*m_part), QList<QByteArray>{units});
        quint32 simPc = 0;
        PicDebugTest::withExecutive(*m_part,
                                    [&](SimPicByteExecutive &e, SimPicMemory &) { simPc = e.pc(); });
        // The executive's own PC proves the bytes were taken in the right order; reading it back
        // through the command then proves the answer path.
        QCOMPARE(simPc, 0x1234u);
        uint32_t pc = 0;
        QCOMPARE(m_command->readPC(&pc), 0);
        QCOMPARE(pc, 0x1234u);
    }

    // 32 words a row: the erase of 0x0107 takes the row at 0x0100 and nothing else.
    void eraseTakesTheWholeRow()
    {
        start(QStringLiteral("PIC16F1SIM"));
        QCOMPARE(m_command->eraseRowWords(), 32u);
        // The fill differs from the erased value 0x3FFF, so a cell that was erased and one that
        // was spared can be told apart.
        PicDebugTest::withExecutive(*m_part, [](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(Kind::Program);
            for (int i = 0; i < 0x200; ++i)
                cells[i] = 0x1234;
            memory.setCells(Kind::Program, cells);
        });
        QCOMPARE(m_command->eraseSector(0x0107), 0);
        // The address is rounded down before it is sent: 0x0107 goes out as 00, 01, the start of
        // its row. The low byte comes first here, unlike in setPC.
        QCOMPARE(PicDebugTest::transferUnits(*m_part),
                 QList<QByteArray>{QByteArray::fromHex("0aa5080a08000801")});
        const QVector<quint32> cells = m_part->cells(Kind::Program);
        // 0xFF and 0x120 are the neighbours on either side of the row 0x100 to 0x11F.
        QCOMPARE(cells.at(0xFF), 0x1234u);
        for (int i = 0x100; i < 0x120; ++i)
            QCOMPARE(cells.at(i), 0x3FFFu);
        QCOMPARE(cells.at(0x120), 0x1234u);
    }

    // The header is the unit expected for the read: the address low byte first, then the length 4
    // as 04, 00. For 0x2E40 that gives 40, 2e, 04, 00, each led by 08. The fourth byte depends on
    // both the part and the memory kind.
    void memoryRoundTrips_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("16F data") << "PIC16F1SIM" << 0 << 0x0020u
                                  << QByteArray::fromHex("0aa5080108200800080408" "00");
        QTest::newRow("16F debug RAM") << "PIC16F1SIM" << 3 << 0x2E40u
                                       << QByteArray::fromHex("0aa50801084008" "2e080408" "00");
        QTest::newRow("16F EEPROM") << "PIC16F1SIM" << 1 << 0x0010u
                                    << QByteArray::fromHex("0aa5080708100800080408" "00");
        QTest::newRow("16F flash") << "PIC16F1SIM" << 2 << 0x0300u
                                   << QByteArray::fromHex("0aa5080808000803080408" "00");
        QTest::newRow("18FK data") << "PIC18F2SIM" << 0 << 0x0020u
                                   << QByteArray::fromHex("0aa5080408200800080408" "00");
        QTest::newRow("18FK debug RAM") << "PIC18F2SIM" << 3 << 0x0300u
                                        << QByteArray::fromHex("0aa5080508000803080408" "00");
        QTest::newRow("18FK EEPROM") << "PIC18F2SIM" << 1 << 0x0010u
                                     << QByteArray::fromHex("0aa5080908100800080408" "00");
        // Flash addresses carry a third byte on these parts.
        QTest::newRow("18FK flash") << "PIC18F2SIM" << 2 << 0x000300u
                                    << QByteArray::fromHex("0aa5080b0800080308000804" "0800");
    }
    void memoryRoundTrips()
    {
        QFETCH(QString, mcu);
        QFETCH(int, kind);
        QFETCH(quint32, address);
        QFETCH(QByteArray, header);
        start(mcu);
        // Flash bytes of 14-bit words keep their top two bits clear.
        const QByteArray data = QByteArray::fromHex("5a25c323");
        QCOMPARE(m_command->writeMemory(uint8_t(kind), address, data), 0);
        QByteArray back(4, '\0');
        QCOMPARE(m_command->readMemory(address, reinterpret_cast<uint8_t *>(back.data()), 4,
                                       uint8_t(kind)),
                 0);
        QCOMPARE(back, data);
        const QList<QByteArray> units = PicDebugTest::transferUnits(*m_part);
        // One unit for the write and one for the read, so index 1 is the read.
        QCOMPARE(units.size(), 2);
        QCOMPARE(units.at(1), header);
        // Starts as true, so the check fails if the callback never runs.
        bool overwritten = true;
        PicDebugTest::withExecutive(*m_part, [&](SimPicByteExecutive &e, SimPicMemory &) {
            overwritten = e.overwrittenWithoutErase();
        });
        QVERIFY(!overwritten);
    }

    void refusedRequestsSendNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("length");
        QTest::newRow("peripheral") << 4 << 4u;
        QTest::newRow("coprocessor") << 5 << 4u;
        // The length has two bytes on the wire, so 65535 is the most it can carry; 70000 cut to 16
        // bits would ask for 4464. Kind 0 itself is accepted on this part, which leaves the length
        // as the reason for the refusal.
        QTest::newRow("70000 bytes") << 0 << 70000u;
    }
    void refusedRequestsSendNothing()
    {
        QFETCH(int, kind);
        QFETCH(quint32, length);
        start(QStringLiteral("PIC18F2SIM"));
        // The fill pattern shows whether a refused read touched the caller's buffer.
        QByteArray buffer(int(length), '\x11');
        QCOMPARE(m_command->readMemory(0, reinterpret_cast<uint8_t *>(buffer.data()), length,
                                       uint8_t(kind)),
                 1);
        QCOMPARE(m_command->writeMemory(uint8_t(kind), 0, buffer), 1);
        QCOMPARE(buffer, QByteArray(int(length), '\x11'));
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
    }

    // A row write is one whole row or nothing: a shorter one would erase the rest of the row.
    void writeSectorTakesWholeRowsOnly()
    {
        start(QStringLiteral("PIC18F2SIM"));
        // 32 bytes are half of this part's 64-byte row.
        QCOMPARE(m_command->writeSector(0x100, QByteArray(32, '\0')), 1);
        QCOMPARE(m_command->writeSector(0x100, QByteArray()), 1);
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
        const QByteArray row = QByteArray::fromHex(QByteArray("0102030405060708").repeated(8));
        // Any address within the row will do: 0x105 and 0x13F both lie in 0x100 to 0x13F, and both
        // calls work on the row from its start.
        QCOMPARE(m_command->writeSector(0x105, row), 0);
        QCOMPARE(m_command->readSector(0x13F), row);
        QStringList log = PicDebugTest::executiveLog(*m_part);
        // The erase must come before the write. Only the first two entries count, as the read
        // follows them.
        QCOMPARE(log.mid(0, 2), (QStringList{QStringLiteral("erase row 100"),
                                             QStringLiteral("write flash 100 64")}));
    }

    void wrongSyncFails()
    {
        start(QStringLiteral("PIC18F2SIM"));
        PicDebugTest::withExecutive(*m_part, [](SimPicByteExecutive &e, SimPicMemory &) {
            e.setSyncByte(0x5B);
        });
        // The message is looked for at debug level, so the category must be on before the calls
        // are made.
        QLoggingCategory::setFilterRules(QStringLiteral("coredll.debug=true"));
        LogCapture capture;
        uint8_t major = 0;
        uint8_t minor = 0;
        QCOMPARE(m_command->readExecutiveVersion(&major, &minor), 1);
        QCOMPARE(m_command->run(0x40), 1);
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        // One message for each of the two failed calls.
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtDebugMsg)
                         .filter(QStringLiteral("Sync byte not received! Received byte is: 5b"))
                         .size(),
                 2);
    }

    void blockAddressAndVersion()
    {
        start(QStringLiteral("PIC18F2SIM"));
        uint16_t block = 0;
        QCOMPARE(m_command->queryWord(&block), 0);
        QCOMPARE(block, uint16_t(0x0E00));
        uint8_t major = 0;
        uint8_t minor = 0;
        // Version 1.5 here is what getDebugId returns as 0x0105 in the debugger tests.
        QCOMPARE(m_command->readExecutiveVersion(&major, &minor), 0);
        QCOMPARE(major, uint8_t(1));
        QCOMPARE(minor, uint8_t(5));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPicDebugCommand)
#include "tst_picdebugcommand.moc"
