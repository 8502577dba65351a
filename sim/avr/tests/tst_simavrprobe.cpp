// The simulated AVR parts behind the probe's UPDI (6) and PDI (7) ports, driven with raw probe
// commands over framed TCP: extended transfers whose units send instruction and operand bytes
// and receive acknowledges and data, as the UPDI and PDI documentation describes the line.
#include "simavradaptercommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestbytes.h"
#include "simtestclient.h"

#include <QtTest>
#include <algorithm>

namespace {

// The units of one extended transfer (width 4), built the way the probe's host sends them.
class Line
{
public:
    Line &instruction(quint8 byte) { return unit(8, byte, {}); }
    Line &byte(quint8 value) { return unit(4, 0, u32(value)); }
    Line &bytes(const QByteArray &values)
    {
        for (char v : values)
            byte(quint8(v));
        return *this;
    }
    Line &receive(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            unit(2, 0, {});
        return *this;
    }
    Line &entry(quint32 value) { return unit(13, 0, u32(value)); }
    Line &wait(quint32 us) { return unit(29, 0, u32(us)); }
    // STS with a 16-bit (UPDI) or 32-bit (PDI) address and one data byte.
    Line &storeDirect(quint32 address, quint8 value, int addressBytes, bool acknowledged)
    {
        instruction(addressBytes == 2 ? 0x44 : addressBytes == 3 ? 0x48 : 0x4C);
        address32(address, addressBytes);
        if (acknowledged)
            receive();
        byte(value);
        return acknowledged ? receive() : *this;
    }
    Line &loadDirect(quint32 address, int addressBytes)
    {
        instruction(addressBytes == 2 ? 0x04 : addressBytes == 3 ? 0x08 : 0x0C);
        address32(address, addressBytes);
        return receive();
    }
    Line &setPointer(quint32 address, int addressBytes, bool acknowledged)
    {
        instruction(quint8(0x68 | (addressBytes - 1)));
        address32(address, addressBytes);
        return acknowledged ? receive() : *this;
    }
    Line &repeat(quint8 n) { return instruction(0xA0).byte(n); }
    Line &storeIncrementBytes(const QByteArray &data, bool acknowledged)
    {
        if (data.size() > 1)
            repeat(quint8(data.size() - 1));
        instruction(0x64);
        for (char v : data) {
            byte(quint8(v));
            if (acknowledged)
                receive();
        }
        return *this;
    }
    Line &loadIncrementBytes(int n)
    {
        if (n > 1)
            repeat(quint8(n - 1));
        return instruction(0x24).receive(n);
    }
    Line &storeControl(quint8 reg, quint8 value)
    {
        return instruction(quint8(0xC0 | reg)).byte(value);
    }
    Line &loadControl(quint8 reg) { return instruction(quint8(0x80 | reg)).receive(); }
    // A key as it is sent: least significant byte first, so a published text goes out reversed.
    Line &key(QByteArray text)
    {
        std::reverse(text.begin(), text.end());
        return instruction(0xE0).bytes(text);
    }

    QByteArray packet() const
    {
        QByteArray bytes = hex("05");
        bytes.append(char(m_units & 0xFF));
        bytes.append(char(m_units >> 8));
        bytes.append(hex("04 00 00000000"));
        return bytes + m_bytes;
    }

private:
    Line &unit(quint8 request, quint8 argument, const QByteArray &value)
    {
        m_bytes.append(char(request));
        m_bytes.append(char(argument));
        m_bytes.append(value);
        ++m_units;
        return *this;
    }
    void address32(quint32 address, int n)
    {
        for (int i = 0; i < n; ++i)
            byte(quint8(address >> (8 * i)));
    }

    QByteArray m_bytes;
    int m_units = 0;
};

// The received bytes of a transfer reply: 05 count16, then one 4-byte value per receive.
QByteArray received(const QByteArray &reply)
{
    QByteArray bytes;
    for (int at = 3; at + 4 <= reply.size(); at += 4)
        bytes.append(reply.at(at));
    return bytes;
}

const QByteArray kNvmProgrammingKey = "NVMProg ";
const QByteArray kChipEraseKey = "NVMErase";
// The PDI NVM key as the documentation publishes it, most significant byte first.
const QByteArray kPdiNvmKey = QByteArray::fromHex("1289AB45CDD888FF");

constexpr quint8 kAsiKeyStatus = 0x07;
constexpr quint8 kAsiResetRequest = 0x08;
constexpr quint8 kAsiSysStatus = 0x0B;

} // namespace

class TestSimAvrProbe : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void partFilesLoad_data();
    void partFilesLoad();
    void updiEntryKeysAndReset();
    void updiPageWriteProgramsWithAnd();
    void updiRefusesWritesOutsideNvmProgramming();
    void updiChipEraseClearsLockAndKeepsEepromWhenPreserved();
    void updiVersion2WritesThroughCommands();
    void updiLinkNeedsPowerAndTheRightEntry_data();
    void updiLinkNeedsPowerAndTheRightEntry();
    void pdiNvmAnswersOnlyWhileEnabled();
    void pdiPagesLandInTheirSections();
    void injectedFaults();

private:
    bool start(const QString &partFile,
               const std::function<void(SimAvrPartDescription &)> &tweak = {});
    QByteArray exchange(const QByteArray &request);
    QByteArray line(const Line &units) { return received(exchange(units.packet())); }
    void enterNvmProgramming();
    void enablePdiNvm();

    std::unique_ptr<SimNetworkHost> m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimAvrAdapterCommands> m_avr;
    std::unique_ptr<SimTestClient> m_client;
};

void TestSimAvrProbe::cleanup()
{
    m_client.reset();
    m_host.reset();
    m_avr.reset();
}

bool TestSimAvrProbe::start(const QString &partFile,
                            const std::function<void(SimAvrPartDescription &)> &tweak)
{
    m_host = std::make_unique<SimNetworkHost>();
    QString error;
    m_probe = m_host->startProbe(SimProbeSettings(), loopback("127.0.0.2"), &error);
    SimAvrPartDescription part;
    if (!m_probe
        || !SimAvrPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + partFile, part, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (tweak)
        tweak(part);
    m_avr = SimAvrAdapterCommands::install(m_probe->core(), part);
    m_client = std::make_unique<SimTestClient>();
    if (!m_client->connectTo(m_probe->address(), m_probe->debugPort()))
        return false;
    const quint8 port = quint8(m_avr->port());
    return exchange(QByteArray(1, 0x02) + char(port)) == QByteArray(1, 0x02) + char(port);
}

QByteArray TestSimAvrProbe::exchange(const QByteArray &request)
{
    m_client->send(request);
    return m_client->receive();
}

void TestSimAvrProbe::enterNvmProgramming()
{
    QCOMPARE(line(Line().entry(0).key(kNvmProgrammingKey).loadControl(kAsiKeyStatus)), hex("10"));
    QCOMPARE(line(Line().storeControl(kAsiResetRequest, 0x59)
                          .storeControl(kAsiResetRequest, 0x00)
                          .loadControl(kAsiSysStatus)),
             hex("08"));
}

void TestSimAvrProbe::enablePdiNvm()
{
    QByteArray key = kPdiNvmKey;
    std::reverse(key.begin(), key.end());
    QCOMPARE(
            line(Line().entry(0).storeControl(1, 0x59).instruction(0xE0).bytes(key).loadControl(0)),
            hex("02"));
}

void TestSimAvrProbe::partFilesLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("port");
    QTest::newRow("type 1 tiny") << "attinysim-u1.json" << 6;
    QTest::newRow("type 1 mega") << "atmegasim-u1.json" << 6;
    QTest::newRow("type 2") << "avrsim-u2.json" << 6;
    QTest::newRow("PDI") << "atxmegasim-p.json" << 7;
}

void TestSimAvrProbe::partFilesLoad()
{
    QFETCH(QString, file);
    QFETCH(int, port);
    QVERIFY(start(file));
    QCOMPARE(m_avr->port(), port);
}

void TestSimAvrProbe::updiEntryKeysAndReset()
{
    QVERIFY(start("attinysim-u1.json"));
    // The system information block answers a KEY with the SIB bit (32 bytes).
    const QByteArray sib = line(Line().entry(0).instruction(0xE6).receive(32));
    QCOMPARE(sib.size(), 32);
    QVERIFY(sib.startsWith("SIMAVR"));
    // Reset request: RSTSYS follows it.
    QCOMPARE(line(Line().storeControl(kAsiResetRequest, 0x59).loadControl(kAsiSysStatus)),
             hex("20"));
    QCOMPARE(line(Line().storeControl(kAsiResetRequest, 0x00).loadControl(kAsiSysStatus)),
             hex("00"));
    enterNvmProgramming();
    QCOMPARE(m_avr->withUpdi([](SimAvrUpdiFront &f) { return f.keys(); }).last(),
             QByteArray(" gorPMVN"));
    // The signature by LDS.
    QCOMPARE(line(Line().loadDirect(0x1100, 2).loadDirect(0x1101, 2).loadDirect(0x1102, 2)),
             hex("1e9a01"));
}

void TestSimAvrProbe::updiPageWriteProgramsWithAnd()
{
    QVERIFY(start("attinysim-u1.json"));
    enterNvmProgramming();
    const QByteArray first = QByteArray::fromHex("f0f0f0f0");
    const QByteArray second = QByteArray::fromHex("3c3c3c3c");
    auto writePage = [&](const QByteArray &data, quint8 command) {
        return line(Line().storeDirect(0x1000, 0x04, 2, true)
                            .setPointer(0x8040, 2, true)
                            .storeIncrementBytes(data, true)
                            .storeDirect(0x1000, command, 2, true));
    };
    QCOMPARE(writePage(first, 0x01), QByteArray(2 + 1 + 4 + 2, char(0x40)));
    QCOMPARE(writePage(second, 0x01), QByteArray(9, char(0x40)));
    auto flash = [&] {
        return m_avr->withChip(
                [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(0x40, 5); });
    };
    // Write page clears bits only; the byte after the data stays erased.
    QCOMPARE(flash(), hex("30303030ff"));
    writePage(second, 0x03);
    QCOMPARE(flash(), hex("3c3c3c3cff"));
    // The controller reads busy once after an operation, then ready.
    QCOMPARE(line(Line().loadDirect(0x1002, 2).loadDirect(0x1002, 2)), hex("0100"));
    const QList<SimAvrChip::NvmEvent> log
            = m_avr->withChip([](SimAvrChip &c) { return c.nvmLog(); });
    QCOMPARE(log.last().operation, QStringLiteral("erase-write page"));
    QCOMPARE(log.last().address, 0x40u);
    // LD burst through the pointer reads it back.
    QCOMPARE(line(Line().setPointer(0x8040, 2, true).loadIncrementBytes(4)), hex("40") + second);
}

void TestSimAvrProbe::updiRefusesWritesOutsideNvmProgramming()
{
    QVERIFY(start("attinysim-u1.json"));
    QCOMPARE(line(Line().entry(0).storeDirect(0x1000, 0x04, 2, true)), hex("4000"));
    QVERIFY(m_avr->withChip([](SimAvrChip &c) { return c.nvmLog().last().refused; }));
    // Plain RAM accepts a store.
    QCOMPARE(line(Line().storeDirect(0x3F00, 0x12, 2, true).loadDirect(0x3F00, 2)), hex("404012"));
}

void TestSimAvrProbe::updiChipEraseClearsLockAndKeepsEepromWhenPreserved()
{
    QVERIFY(start("attinysim-u1.json", [](SimAvrPartDescription &p) { p.preserveEeprom = true; }));
    m_avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, hex("0102"));
        c.memory(SimAvrChip::Memory::Eeprom).fill(0, hex("0304"));
        c.setLocked(true);
    });
    // A locked part answers no data-space access and refuses NVM programming.
    QCOMPARE(line(Line().entry(0).loadControl(kAsiSysStatus).storeDirect(0x3F00, 1, 2, true)),
             hex("014000"));
    QCOMPARE(line(Line().key(kChipEraseKey).loadControl(kAsiKeyStatus)), hex("08"));
    QCOMPARE(line(Line().storeControl(kAsiResetRequest, 0x59)
                          .storeControl(kAsiResetRequest, 0x00)
                          .loadControl(kAsiSysStatus)),
             hex("00"));
    m_avr->withChip([](SimAvrChip &c) {
        QVERIFY(c.memory(SimAvrChip::Memory::Flash).isBlank());
        QCOMPARE(c.memory(SimAvrChip::Memory::Eeprom).read(0, 2), hex("0304"));
        QVERIFY(!c.isLocked());
    });
}

void TestSimAvrProbe::updiVersion2WritesThroughCommands()
{
    QVERIFY(start("avrsim-u2.json"));
    enterNvmProgramming();
    // Without a command the flash refuses the write; with flash write (0x02) it programs.
    QCOMPARE(line(Line().setPointer(0x800010, 3, true).storeIncrementBytes(hex("aa"), true)),
             hex("4000"));
    QCOMPARE(line(Line().storeDirect(0x1000, 0x02, 3, true)
                          .setPointer(0x800010, 3, true)
                          .storeIncrementBytes(hex("aabb"), true)),
             hex("4040404040"));
    // Fuses by EEPROM erase-and-write (0x13) at their data-space address.
    line(Line().storeDirect(0x1000, 0x13, 3, true).storeDirect(0x1052, 0x5A, 3, true));
    m_avr->withChip([](SimAvrChip &c) {
        QCOMPARE(c.memory(SimAvrChip::Memory::Flash).read(0x10, 2), hex("aabb"));
        QCOMPARE(quint8(c.fuses().at(2)), quint8(0x5A));
    });
}

void TestSimAvrProbe::updiLinkNeedsPowerAndTheRightEntry_data()
{
    QTest::addColumn<bool>("pinDisabled");
    QTest::addColumn<quint32>("entry");
    QTest::addColumn<float>("volts");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("regular") << false << 0u << 3.3f << hex("4030");
    QTest::newRow("pin disabled, regular") << true << 0u << 3.3f << hex("0000");
    QTest::newRow("pin disabled, 12 V") << true << 1u << 3.3f << hex("4030");
    QTest::newRow("below the minimum") << false << 0u << 1.7f << hex("0000");
}

void TestSimAvrProbe::updiLinkNeedsPowerAndTheRightEntry()
{
    QFETCH(bool, pinDisabled);
    QFETCH(quint32, entry);
    QFETCH(float, volts);
    QFETCH(QByteArray, answer);
    QVERIFY(start("attinysim-u1.json",
                  [&](SimAvrPartDescription &p) { p.updiPinDisabled = pinDisabled; }));
    m_probe->core().setExternalSupply(true, volts);
    QCOMPARE(line(Line().entry(entry).storeDirect(0x3F00, 1, 2, true).loadControl(0x00)).mid(1),
             answer);
}

void TestSimAvrProbe::pdiNvmAnswersOnlyWhileEnabled()
{
    QVERIFY(start("atxmegasim-p.json"));
    // Before the key: the NVM command store is ignored, the flash reads 0.
    QCOMPARE(
            line(Line().entry(0).storeDirect(0x010001CA, 0x43, 4, false).loadDirect(0x00800000, 4)),
            hex("00"));
    QVERIFY(m_avr->withChip([](SimAvrChip &c) { return c.nvmLog().first().refused; }));
    enablePdiNvm();
    m_avr->withChip([](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, hex("a5")); });
    QCOMPARE(line(Line().storeDirect(0x010001CA, 0x43, 4, false).loadDirect(0x00800000, 4)),
             hex("a5"));
    // Signature in the data space, reset held reads back in RESET bit 0.
    QCOMPARE(line(Line().setPointer(0x01000090, 4, false).loadIncrementBytes(3).loadControl(1)),
             hex("1e9a0301"));
}

void TestSimAvrProbe::pdiPagesLandInTheirSections()
{
    QVERIFY(start("atxmegasim-p.json"));
    enablePdiNvm();
    auto writePage = [&](quint32 address, quint8 command, const QByteArray &data) {
        line(Line().storeDirect(0x010001CA, 0x23, 4, false)
                     .setPointer(address, 4, false)
                     .storeIncrementBytes(data, false)
                     .storeDirect(0x010001CA, command, 4, false)
                     .setPointer(address, 4, false)
                     .storeIncrementBytes(hex("01"), false));
    };
    writePage(0x800F00, 0x24, hex("1122"));
    writePage(0x801000, 0x2C, hex("3344"));
    writePage(0x801100, 0x24, hex("5566")); // application command on a boot page
    const QList<SimAvrChip::NvmEvent> log
            = m_avr->withChip([](SimAvrChip &c) { return c.nvmLog(); });
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.at(0).operation, QStringLiteral("write application page"));
    QCOMPARE(log.at(1).operation, QStringLiteral("write boot page"));
    QVERIFY(log.at(2).refused);
    m_avr->withChip([](SimAvrChip &c) {
        const SimAvrMemory &flash = c.memory(SimAvrChip::Memory::Flash);
        QCOMPARE(flash.read(0xF00, 2), hex("1122"));
        QCOMPARE(flash.read(0x1000, 2), hex("3344"));
        QCOMPARE(flash.read(0x1100, 2), hex("ffff"));
    });
}

void TestSimAvrProbe::injectedFaults()
{
    QVERIFY(start("attinysim-u1.json"));
    enterNvmProgramming();
    // A failed acknowledge, a controller busy for ever, a cut burst.
    m_avr->withUpdi([](SimAvrUpdiFront &f) { f.decoder().failAcknowledge(2); });
    QCOMPARE(line(Line().storeDirect(0x3F00, 1, 2, true)), hex("4000"));
    m_avr->withChip([](SimAvrChip &c) {
        c.setBusyPolls(-1);
        c.startOperation();
    });
    QCOMPARE(line(Line().loadDirect(0x1002, 2).loadDirect(0x1002, 2)), hex("0101"));
    m_avr->cutTransfer(1, 2);
    QCOMPARE(line(Line().setPointer(0x8000, 2, true).loadIncrementBytes(4)), hex("40ff"));
    // Refused keys are heard and never accepted.
    m_avr->withUpdi([](SimAvrUpdiFront &f) { f.setRefuseKeys(true); });
    QCOMPARE(line(Line().key(kChipEraseKey).loadControl(kAsiKeyStatus)), hex("00"));
}

QTEST_GUILESS_MAIN(TestSimAvrProbe)
#include "tst_simavrprobe.moc"
