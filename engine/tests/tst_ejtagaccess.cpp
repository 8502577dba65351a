// The EJTAG layer of a PIC32 target against the simulated PIC32 over the network transport: the
// debug-segment loop's reads and writes land where the part's memory map puts them, queued
// requests travel with the next execution, and a broken exchange leaves nothing behind.

#include "pic32simpart.h"

#include "pic/pic32/programminginterfacepic32.h"
#include "simfault.h"

#include <QtTest>

namespace {

const QString kPart = QStringLiteral("PIC32SIM1");

QByteArray pattern(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((i * 29 + 7) & 0xFF));
    return bytes;
}

// Starts the part on port 4 and brings its core into debug mode the four-wire way.
bool startInDebugMode(Pic32SimPart &part)
{
    QString error;
    if (!part.start(kPart, 4, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    EjtagAccess &ejtag = part.ejtag();
    if (ejtag.connect(4) != 0)
        return false;
    ejtag.setResetLine(1);
    ejtag.sendCommand(5, false);
    ejtag.sendCommand(12, true);
    ejtag.setResetLine(0);
    part.clearRecords();
    return part.port().inDebugMode();
}

} // namespace

class TestEjtagAccess : public QObject
{
    Q_OBJECT

private slots:
    // An unaligned read loads the words around it through KSEG1 and hands back exactly the bytes
    // asked for; a KSEG0 address is read through itself.
    void readWords_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QList<quint32>>("loads");
        QTest::newRow("physical, unaligned")
                << 0x1D000002u << QList<quint32>{0xBD000000, 0xBD000004};
        QTest::newRow("KSEG0") << 0x9D000002u << QList<quint32>{0x9D000000, 0x9D000004};
    }
    void readWords()
    {
        QFETCH(quint32, address);
        QFETCH(QList<quint32>, loads);
        Pic32SimPart part;
        QVERIFY(startInDebugMode(part));
        part.port().setMemory(0x1D000000, QByteArray::fromHex("0011223344556677"));
        QByteArray buffer(4, '\0');
        QCOMPARE(part.ejtag().readWords(address, reinterpret_cast<uint8_t *>(buffer.data()), 4, 2),
                 0);
        QCOMPARE(buffer, QByteArray::fromHex("22334455"));
        QCOMPARE(part.port().loads(), loads);
        QCOMPARE(part.errors(), QStringList());
    }

    // A KSEG0 write stores through KSEG1; 1 KiB written and read back through the FASTDATA loop;
    // a part word is refused.
    void writeAndReadBack()
    {
        Pic32SimPart part;
        QVERIFY(startInDebugMode(part));
        const quint32 word = 0xCAFEF00D;
        QCOMPARE(part.ejtag().writeWord(0x80000100, &word, 4, 0, true), 0);
        QCOMPARE(part.port().stores(), QList<quint32>{0xA0000100});
        QCOMPARE(part.port().memory(0x100, 4), QByteArray::fromHex("0df0feca"));

        const QByteArray data = pattern(1024);
        const QList<uint32_t> words = ProgrammingInterfacePic32::bytesToWords32(data);
        QCOMPARE(part.ejtag().writeWord(0x00001000, words.constData(), 1024, 0, true), 0);
        QCOMPARE(part.port().memory(0x1000, 1024), data);
        QByteArray back(1024, '\0');
        QCOMPARE(part.ejtag().readWords(0xA0001000, reinterpret_cast<uint8_t *>(back.data()), 1024,
                                        0),
                 0);
        QCOMPARE(back, data);
        QCOMPARE(part.errors(), QStringList());

        // A length that is not whole words is refused before anything goes out.
        part.clearRecords();
        QCOMPARE(part.ejtag().writeWord(0x00000100, &word, 6, 0, true), 1);
        QCOMPARE(part.transfers(), QList<QByteArray>());
    }

    // A request queued without execution answers 0 and goes out with the next execution, in
    // the same packet.
    void queuedRequestTravelsWithTheNext()
    {
        Pic32SimPart part;
        QVERIFY(startInDebugMode(part));
        QCOMPARE(part.ejtag().xferData(12, 0x3C08ABCD, EjtagAccess::kData, false), 0u);
        QCOMPARE(part.transfers(), QList<QByteArray>());
        part.ejtag().xferData(12, EjtagAccess::kEndAccess, EjtagAccess::kControl, true);
        QCOMPARE(part.transfers(),
                 QList<QByteArray>{QByteArray::fromHex("05 0200 04 00 00000000"
                                                       "0c09 cdab083c 0c0a 00c00000")});
    }

    // A read of nothing sends the preamble alone (t7 then holds the FASTDATA address); queued
    // loop instructions set a register, and the fast read brings back exactly the one word a
    // store to FASTDATA put there.
    void fastQueues()
    {
        Pic32SimPart part;
        QVERIFY(startInDebugMode(part));
        QByteArray buffer(4, 'x');
        QCOMPARE(part.ejtag().readWords(0x1D000000, reinterpret_cast<uint8_t *>(buffer.data()), 0,
                                        2),
                 0);
        QCOMPARE(buffer, QByteArray(4, 'x'));
        QCOMPARE(part.port().loads(), QList<quint32>());
        QCOMPARE(part.ejtag().queueFastInstructions(0x3C081234, 0x35085678, false), 0);
        QCOMPARE(part.ejtag().queueFastRead(0xADE80000, 0), 0); // sw t0, 0(t7)
        QList<uint32_t> words;
        QCOMPARE(part.ejtag().transferAndCollect(words), 0);
        QCOMPARE(words, QList<uint32_t>{0x12345678});
        QCOMPARE(part.errors(), QStringList());
    }

    // The probe commands of the entry: the key bits reversed (0x4D434850 most significant bit
    // first, so bits 0 and 1 of 0x0A12C2B2 lead) and the six mode bits.
    void sequences()
    {
        Pic32SimPart part;
        QString error;
        QVERIFY2(part.start(kPart, 5, &error), qPrintable(error));
        QCOMPARE(part.ejtag().connect(5), 0);
        part.clearRecords();
        part.ejtag().setResetLine(1);
        QCOMPARE(part.ejtag().sendEntrySequence(), 0);
        part.ejtag().setMode(0x1F, 6);
        const QList<QByteArray> requests = part.adapterRequests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(1).left(6), QByteArray::fromHex("1220 0000 0100"));
        QCOMPARE(requests.at(1).size(), 2 + 64);
        QCOMPARE(requests.at(2), QByteArray::fromHex("1406 0100 0100 0100 0100 0100 0000"));
        QVERIFY(part.port().events().contains(QStringLiteral("key 4d434850")));
        QCOMPARE(part.errors(), QStringList());
    }

    // Bad replies: a short one fails the read with 1 and leaves the buffer alone; a wrong echo
    // fails it; after a reply that never came the next read sends only its own requests.
    void badReplies_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("short reply") << 0;
        QTest::newRow("wrong echo") << 1;
        QTest::newRow("reply lost") << 2;
    }
    void badReplies()
    {
        QFETCH(int, fault);
        Pic32SimPart part;
        QVERIFY(startInDebugMode(part));
        part.port().setMemory(0x1D000000, pattern(16));
        QByteArray buffer(8, 'x');
        auto read = [&part, &buffer] {
            return part.ejtag().readWords(0x1D000000, reinterpret_cast<uint8_t *>(buffer.data()), 8,
                                          2);
        };
        QCOMPARE(read(), 0);
        const QList<QByteArray> clean = part.transfers();
        buffer.fill('x');
        part.clearRecords();
        SimFault simFault;
        simFault.filter = SimRequestFilter::adapterCommand(0x05);
        const NetworkLinkSettings saved = part.sim().link().settings();
        if (fault == 0) {
            part.port().cutNextReply(1);
            QCOMPARE(read(), 1);
        } else {
            simFault.kind = fault == 1 ? SimFault::Kind::WrongEcho : SimFault::Kind::DropReply;
            part.sim().probe().core().injectFault(simFault);
            if (fault == 2)
                part.sim().expectNoReply();
            QVERIFY(read() != 0);
        }
        QCOMPARE(buffer, QByteArray(8, 'x'));
        if (fault == 2) {
            part.sim().link().applySettings(saved);
            part.sim().link().setExchangeTimeoutMs(SimProbeLink::kReadTimeoutMs);
            part.clearRecords();
            QCOMPARE(read(), 0);
            QCOMPARE(part.transfers(), clean);
            QCOMPARE(buffer, pattern(8));
        }
    }
};

QTEST_GUILESS_MAIN(TestEjtagAccess)
#include "tst_ejtagaccess.moc"
