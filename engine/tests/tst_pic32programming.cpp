// PIC32 programming over EJTAG against the simulated PIC32 over the network transport: the EJTAG
// entry on both ports, the chip erase through the part's own TAP (MTAP), programming by processor
// access in both flash-controller layouts, and programming through the downloaded executive.

#include "pic32simpart.h"

#include "memorybuffer.h"
#include "memorysection.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/prog/proginterfacewithexec.h"
#include "pic/pic32/programminginterfacepic32.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWithoutExecutive = 0;
constexpr int kWithExecutive = 1;
constexpr quint32 kFlash = 0x1D000000;
constexpr quint32 kBoot = 0x1FC00000;

QByteArray pattern(int count, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((seed * 37 + i * 11 + 1) % 0xFE));
    return bytes;
}

// Starts the part and brings an algorithm of the factory into EJTAG debug mode on `port`; null
// (the reason logged) when a step fails.
std::unique_ptr<ProgrammingInterfacePic32> connectPart(Pic32SimPart &part, const QString &mcu,
                                                       int mode, uint32_t port = 4,
                                                       const QString &directory = QString())
{
    QString error;
    if (!part.start(mcu, port, &error, directory)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<ProgrammingInterfacePic32> pic(
            createProgrammingInterfacePic32(mode, &part.device(), &part.ejtag(), nullptr));
    if (!pic)
        return nullptr;
    pic->setProtocol(&part.channel());
    if (pic->enterProgrammingMode(uint8_t(port)) != 0
        || pic->enterEjtagMode(&part.channel(), false) != 0) {
        qWarning("the part did not enter EJTAG debug mode");
        return nullptr;
    }
    part.clearRecords();
    return pic;
}

int countOf(const QList<QByteArray> &requests, quint8 id)
{
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [id](const QByteArray &r) { return quint8(r.at(0)) == id; }));
}

// Fixture packs whose executive the part refuses or whose executive file is missing.
QString variantDirectory()
{
    static QTemporaryDir directory;
    static bool written = false;
    if (!written) {
        QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s32.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no template");
        const QJsonObject base = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject wrongMagic = base;
        wrongMagic.insert(QStringLiteral("packs"),
                          QJsonArray{QJsonObject{{"pack", QJsonObject{{"Name", "PIC32BADPE"}}}}});
        wrongMagic.insert(QStringLiteral("programmingExecutive"),
                          QJsonObject{{"bytes", 256}, {"magic", "12345678"}});
        QJsonObject missing = base;
        missing.remove(QStringLiteral("programmingExecutive"));
        missing.insert(
                QStringLiteral("packs"),
                QJsonArray{QJsonObject{{"pack",
                                        QJsonObject{{"Name", "PIC32NOPE"},
                                                    {"Programming Executive", "absent.hex"}}}}});
        QString error;
        for (const QJsonObject &fixture : {wrongMagic, missing}) {
            if (!SimFixtureWriter::writeTemplate(fixture, directory.path(), TestPacks::kPassPhrase,
                                                 nullptr, &error))
                qFatal("%s", qPrintable(error));
        }
        written = true;
    }
    return directory.path();
}

} // namespace

class TestPic32Programming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PicSimPart::fixtureDirectory(); }

    // The factory: "Programming Type" 0 picks the executive-less class of the interface type, 1
    // the executive class for both types; another mode gives none.
    void factory_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("className");
        QTest::newRow("without, type 1") << "PIC32SIM1" << 0 << "ProgInterfaceNoExec";
        QTest::newRow("without, type 2") << "PIC32SIM2" << 0 << "ProgInterfaceNoExec_1";
        QTest::newRow("with, type 1") << "PIC32SIM1" << 1 << "ProgInterfaceWithExec";
        QTest::newRow("with, type 2") << "PIC32SIM2" << 1 << "ProgInterfaceWithExec";
        QTest::newRow("mode 2") << "PIC32SIM1" << 2 << QString();
    }
    void factory()
    {
        QFETCH(QString, mcu);
        QFETCH(int, mode);
        QFETCH(QString, className);
        Pic32SimPart part;
        QString error;
        QVERIFY2(part.start(mcu, 4, &error), qPrintable(error));
        std::unique_ptr<ProgrammingInterfacePic32> pic(
                createProgrammingInterfacePic32(mode, &part.device(), &part.ejtag(), nullptr));
        QCOMPARE(pic ? QString::fromLatin1(pic->metaObject()->className()) : QString(), className);
    }

    // Two-wire: reset pulses around the key (its pairs start (0,0), (1,0)), the MTAP reset
    // asserted and released around the EJTAG boot, the flash enabled; an extra reset adds one
    // pulse. Four-wire: the reset line alone, no key, no MTAP reset. Either way the core ends in
    // debug mode.
    void entersEjtagMode_data()
    {
        QTest::addColumn<uint32_t>("port");
        QTest::addColumn<bool>("extraReset");
        QTest::addColumn<int>("resetLines");
        QTest::addColumn<QList<quint8>>("mtapCommands");
        QTest::newRow("two-wire") << 5u << false << 4 << QList<quint8>{0x00, 0xD1, 0xD0, 0xFE};
        QTest::newRow("two-wire, extra reset")
                << 5u << true << 6 << QList<quint8>{0x00, 0xD1, 0xD0, 0xFE};
        QTest::newRow("four-wire") << 4u << false << 2 << QList<quint8>{0x00};
    }
    void entersEjtagMode()
    {
        QFETCH(uint32_t, port);
        QFETCH(bool, extraReset);
        QFETCH(int, resetLines);
        QFETCH(QList<quint8>, mtapCommands);
        Pic32SimPart part;
        QString error;
        QVERIFY2(part.start(QStringLiteral("PIC32SIM1"), port, &error), qPrintable(error));
        std::unique_ptr<ProgrammingInterfacePic32> pic(createProgrammingInterfacePic32(
                kWithExecutive, &part.device(), &part.ejtag(), nullptr));
        pic->setProtocol(&part.channel());
        QCOMPARE(pic->enterProgrammingMode(uint8_t(port)), 0);
        QCOMPARE(pic->enterEjtagMode(&part.channel(), extraReset), 0);
        QVERIFY(part.port().inDebugMode());
        QCOMPARE(part.port().mtapCommands(), mtapCommands);
        const QList<QByteArray> requests = part.adapterRequests();
        QCOMPARE(countOf(requests, 0x0A), resetLines);
        QCOMPARE(countOf(requests, 0x12), port == 5 ? 1 : 0);
        for (const QByteArray &request : requests) {
            if (quint8(request.at(0)) == 0x12)
                QCOMPARE(request.mid(2, 4), QByteArray::fromHex("0000 0100"));
        }
        QCOMPARE(pic->getEjtagProtocol(), port);
        QCOMPARE(part.errors(), QStringList());
    }

    // The chip erase polls the MTAP status until it shows ready: busy for 3 polls is waited
    // out, busy for all 11 is 71.
    void erasesTheChip_data()
    {
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<int>("status");
        QTest::newRow("busy for 3 polls") << 3 << 0;
        QTest::newRow("busy for 11 polls") << 11 << 71;
    }
    void erasesTheChip()
    {
        QFETCH(int, busyPolls);
        QFETCH(int, status);
        Pic32SimPart part;
        auto pic = connectPart(part, QStringLiteral("PIC32SIM1"), kWithExecutive);
        QVERIFY(pic);
        part.port().setMemory(kFlash, pattern(16, 1));
        part.port().setEraseBusyPolls(busyPolls);
        QCOMPARE(pic->eraseChip(), status);
        QCOMPARE(part.port().chipErases(), 1);
        QCOMPARE(part.port().memory(kFlash, 16), QByteArray(16, char(0xFF)));
    }

    // Without the executive, both flash-controller layouts: a page erased, rows written from
    // short buffers (8 bytes: one row of 2 words and 62 erased words; 10 bytes: the last 2 kept),
    // read back and verified, boot flash included.
    void programsWithoutExecutive_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("className");
        QTest::newRow("layout 1") << "PIC32SIM1"
                                  << "ProgInterfaceNoExec";
        QTest::newRow("layout 2") << "PIC32SIM2"
                                  << "ProgInterfaceNoExec_1";
    }
    void programsWithoutExecutive()
    {
        QFETCH(QString, mcu);
        QFETCH(QString, className);
        Pic32SimPart part;
        auto pic = connectPart(part, mcu, kWithoutExecutive);
        QVERIFY(pic);
        QCOMPARE(QString::fromLatin1(pic->metaObject()->className()), className);
        part.port().setMemory(kFlash, pattern(1024, 2));
        QCOMPARE(pic->eraseRow(kFlash), 0);
        QCOMPARE(part.port().memory(kFlash, 1024), QByteArray(1024, char(0xFF)));

        MemoryBuffer eight(pattern(8, 3), kFlash);
        QCOMPARE(pic->writeCode(&eight), 0);
        QCOMPARE(part.port().memory(kFlash, 256), pattern(8, 3) + QByteArray(248, char(0xFF)));
        QCOMPARE(part.port().rowPrograms().value(kFlash), 1);
        MemoryBuffer ten(pattern(10, 4), kFlash + 0x100);
        QCOMPARE(pic->writeCode(&ten), 0);
        QCOMPARE(part.port().memory(kFlash + 0x100, 12),
                 pattern(10, 4) + QByteArray(2, char(0xFF)));
        MemoryBuffer boot(pattern(256, 5), kBoot);
        QCOMPARE(pic->writeCode(&boot), 0);
        QCOMPARE(part.port().memory(kBoot, 256), pattern(256, 5));

        QCOMPARE(pic->readBlock(kFlash, 6), pattern(8, 3));
        QVERIFY(pic->verifySection(&eight));
        QVERIFY(pic->verifySection(&boot));
        QCOMPARE(pic->readDeviceId(), 0x14A01053u);
        QCOMPARE(part.errors(), QStringList());
    }

    // On layout 2 boot flash takes a row only after the write protect was opened: the sequence
    // opens it before the row program, and the part refuses the row otherwise.
    void bootFlashNeedsTheProtectOpened()
    {
        Pic32SimPart part;
        auto pic = connectPart(part, QStringLiteral("PIC32SIM2"), kWithoutExecutive);
        QVERIFY(pic);
        MemoryBuffer boot(pattern(8, 6), kBoot);
        QCOMPARE(pic->writeCode(&boot), 0);
        const QStringList events = part.port().events();
        const int opened = int(events.indexOf(QStringLiteral("boot-flash protect 8080")));
        const int programmed = int(events.indexOf(QStringLiteral("row program 1fc00000")));
        QVERIFY2(opened >= 0 && programmed > opened, qPrintable(events.join('\n')));
    }

    // One golden wire check of a processor-access sequence.
    void setAddressOnTheWire()
    {
        Pic32SimPart part;
        auto pic = connectPart(part, QStringLiteral("PIC32SIM1"), kWithoutExecutive);
        QVERIFY(pic);
        QCOMPARE(pic->setAddress(0x1D001234), 0);
        QCOMPARE(part.transfers(),
                 QList<QByteArray>{QByteArray::fromHex("05 0600 04 00 00000000"
                                                       "0c09 001d083c 0c0a 00c00000"
                                                       "0c09 34120835 0c0a 00c00000"
                                                       "0c09 200088ac 0c0a 00c00000")});
    }

    // Through the executive: the first prepare downloads it, a second only asks its version;
    // rows erased and written, blank checks, an exact read whose second chunk is blank, and the
    // CRC verify that sees a flipped byte.
    void programsWithTheExecutive()
    {
        Pic32SimPart part;
        auto pic = connectPart(part, QStringLiteral("PIC32SIM1"), kWithExecutive);
        QVERIFY(pic);
        QCOMPARE(pic->prepare(), 0);
        QVERIFY(part.port().executiveRunning());
        QVERIFY(part.port().events().contains(QStringLiteral("loader started")));
        part.clearRecords();
        QCOMPARE(pic->prepare(), 0);
        QCOMPARE(part.port().events().filter(QStringLiteral("executive command")),
                 QStringList{QStringLiteral("executive command 7 operand 0")});
        QCOMPARE(countOf(part.adapterRequests(), 0x06), 0);

        MemorySection page(CODE, QStringLiteral("PAGE"), kFlash, 1024, 1, false);
        part.port().setMemory(kFlash, pattern(1024, 7));
        QVERIFY(!pic->blankCheckSection(&page));
        QCOMPARE(pic->eraseRow(kFlash), 0);
        QVERIFY(pic->blankCheckSection(&page));
        MemoryBuffer eight(pattern(8, 8), kFlash);
        QCOMPARE(pic->writeCode(&eight), 0);
        QCOMPARE(part.port().memory(kFlash, 256), pattern(8, 8) + QByteArray(248, char(0xFF)));

        const QByteArray first = pattern(8192, 9);
        part.port().setMemory(kFlash, first);
        part.port().setMemory(kFlash + 8192, QByteArray(8192, char(0xFF)));
        const QByteArray read = pic->readBlock(kFlash, 10000);
        QCOMPARE(read.size(), 10000);
        QCOMPARE(read, part.port().memory(kFlash, 10000));

        MemoryBuffer block(first.left(256), kFlash);
        QVERIFY(pic->verifySection(&block));
        part.port().setMemory(kFlash + 17, QByteArray(1, char(first.at(17) ^ 0x10)));
        QVERIFY(!pic->verifySection(&block));
        QCOMPARE(part.errors(), QStringList());
    }

    // The CRC and the padding of a verify: a 3-byte buffer asks for the CRC of a whole block.
    void crc()
    {
        QCOMPARE(ProgInterfaceWithExec::crc16("123456789"), quint16(0x29B1));
        Pic32SimPart part;
        auto pic = connectPart(part, QStringLiteral("PIC32SIM1"), kWithExecutive);
        QVERIFY(pic);
        QCOMPARE(pic->prepare(), 0);
        part.port().setMemory(kFlash, QByteArray::fromHex("010203"));
        part.clearRecords();
        MemoryBuffer three(QByteArray::fromHex("010203"), kFlash);
        QVERIFY(pic->verifySection(&three));
        QVERIFY(part.transfers().value(0).contains(QByteArray::fromHex("0600 00010000")));
    }

    // Executive failures: a silent executive fails a write with 59 and an erase with 61; a
    // non-zero status half fails a write; an image the part refuses, or a missing file, is 105
    // (the missing file before the loader goes out).
    void executiveFailures_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("prepared");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("erased");
        QTest::newRow("silent") << "PIC32SIM1" << 1 << 0 << 59 << 61;
        QTest::newRow("status half") << "PIC32SIM1" << 2 << 0 << 59 << 0;
        QTest::newRow("wrong magic") << "PIC32BADPE" << 0 << 105 << 59 << 61;
        // Without an executive nothing checks the writes: only the refused prepare counts.
        QTest::newRow("missing file") << "PIC32NOPE" << 0 << 105 << -1 << -1;
    }
    void executiveFailures()
    {
        QFETCH(QString, mcu);
        QFETCH(int, fault);
        QFETCH(int, prepared);
        QFETCH(int, written);
        QFETCH(int, erased);
        Pic32SimPart part;
        const bool variant = mcu != QLatin1String("PIC32SIM1");
        auto pic = connectPart(part, mcu, kWithExecutive, 4,
                               variant ? variantDirectory() : QString());
        QVERIFY(pic);
        auto *exec = qobject_cast<ProgInterfaceWithExec *>(pic.get());
        QVERIFY(exec);
        exec->setResponsePollLimit(20);
        QCOMPARE(pic->prepare(), prepared);
        QCOMPARE(part.port().events().contains(QStringLiteral("loader started")),
                 mcu != QLatin1String("PIC32NOPE"));
        if (fault == 1)
            part.port().setExecutiveSilent(true);
        if (fault == 2)
            part.port().setNextExecutiveStatus(2);
        if (written < 0)
            return;
        QList<uint32_t> row(64, 0x12345678);
        QCOMPARE(pic->writeBlock(row, kFlash), written);
        QCOMPARE(pic->eraseRow(kFlash), erased);
    }
};

QTEST_GUILESS_MAIN(TestPic32Programming)
#include "tst_pic32programming.moc"
