// The simulated AVR parts behind the probe's UPDI (6) and PDI (7) ports, driven with raw probe
// commands over framed TCP: extended transfers whose units send instruction and operand bytes
// and receive acknowledges and data, as the UPDI and PDI documentation describes the line.
#include "simavrinstructiondecoder.h"
#include "simavrlinktarget.h"
#include "simavrtestprobe.h"

#include <QtTest>
#include <algorithm>

namespace {

// A target that takes every access: what the decoder answers is then its own doing.
class AcceptingTarget : public SimAvrLinkTarget
{
public:
    bool linkUp() const override { return true; }
    quint8 loadControl(quint8) override { return 0; }
    void storeControl(quint8, quint8) override { }
    bool load(quint32, quint8 &value) override
    {
        value = 0;
        return true;
    }
    bool store(quint32 address, quint8 value) override
    {
        stored.append(char(value));
        last = address;
        return true;
    }
    void key(const QByteArray &) override { }
    QByteArray systemInformation() const override { return {}; }

    QByteArray stored;
    quint32 last = 0;
};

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
    // An ISP instruction: its first byte, and bytes 2-4 in the value's low bytes; answered
    // (request 14) or not (12).
    Line &isp(quint8 first, quint8 second, quint8 third = 0, quint8 fourth = 0, bool answer = true)
    {
        return unit(answer ? 14 : 12, first,
                    u32(quint32(second) | quint32(third) << 8 | quint32(fourth) << 16));
    }
    Line &lineByte(quint8 value) { return unit(4, 0, u32(value)); }
    // A JTAG shift on a transfer of width 2: 12 (14 captured) instruction and data register,
    // 4 (6 captured) data register alone.
    Line &jtag(quint8 request, quint8 instruction, quint16 value)
    {
        m_width = 2;
        return unit(request, instruction, QByteArray(1, char(value & 0xFF)) + char(value >> 8));
    }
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
        bytes.append(char(m_width));
        bytes.append(hex("00 00000000"));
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
    int m_width = 4;
};

// The received bytes of a transfer reply: 05 count16, then one 4-byte value per receive.
QByteArray received(const QByteArray &reply)
{
    QByteArray bytes;
    for (int at = 3; at + 4 <= reply.size(); at += 4)
        bytes.append(reply.at(at));
    return bytes;
}

// The answers of a transfer reply, one 4-byte little-endian value each.
QList<quint32> answers(const QByteArray &reply)
{
    QList<quint32> values;
    for (int at = 3; at + 4 <= reply.size(); at += 4)
        values << (quint32(quint8(reply.at(at))) | quint32(quint8(reply.at(at + 1))) << 8
                   | quint32(quint8(reply.at(at + 2))) << 16
                   | quint32(quint8(reply.at(at + 3))) << 24);
    return values;
}

// The captures of a width-2 transfer reply.
QList<quint16> captures(const QByteArray &reply)
{
    QList<quint16> values;
    for (int at = 3; at + 2 <= reply.size(); at += 2)
        values << quint16(quint8(reply.at(at)) | quint8(reply.at(at + 1)) << 8);
    return values;
}

// Answer byte 2 of each ISP answer: the data of a read.
QByteArray ispData(const QByteArray &reply)
{
    QByteArray bytes;
    for (quint32 value : answers(reply))
        bytes.append(char(value >> 16));
    return bytes;
}

// The debug units' program: NOPs with an LDI r16, 0xA5 at word 2, a BREAK at word 8 and an
// RJMP to itself at word 10.
QByteArray debugProgram()
{
    QByteArray program(11 * 2, char(0));
    auto word = [&](int at, quint16 value) {
        program[2 * at] = char(value & 0xFF);
        program[2 * at + 1] = char(value >> 8);
    };
    word(2, 0xEA05);
    word(8, 0x9598);
    word(10, 0xCFFF);
    return program;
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
    void storesAreAcknowledgedPerDataUnit_data();
    void storesAreAcknowledgedPerDataUnit();
    void ispProgramsByInstructions();
    void ispEnableEcho_data();
    void ispEnableEcho();
    void jtagProgramsByCommandWords();
    void updiOcdRunsStopsAndSteps();
    void pdiOcdRunsStopsAndReadsRegisters();

private:
    bool start(const QString &partFile,
               const std::function<void(SimAvrPartDescription &)> &tweak = {});
    QByteArray exchange(const QByteArray &request);
    QByteArray line(const Line &units) { return received(exchange(units.packet())); }
    // Connects the probe port, as the host does before its first transfer there.
    bool connectPort(quint8 port)
    {
        return exchange(QByteArray(1, 0x03)).startsWith(char(0x03))
                && exchange(QByteArray(1, 0x02) + char(port)) == QByteArray(1, 0x02) + char(port);
    }
    void enterNvmProgramming();
    void enablePdiNvm();

    SimAvrTestProbe m_sim;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimAvrAdapterCommands> m_avr;
};

void TestSimAvrProbe::cleanup()
{
    m_avr.reset();
    m_sim.stop();
}

bool TestSimAvrProbe::start(const QString &partFile,
                            const std::function<void(SimAvrPartDescription &)> &tweak)
{
    const bool started = m_sim.start(partFile, tweak);
    m_probe = m_sim.probe;
    m_avr = m_sim.avr;
    return started;
}

QByteArray TestSimAvrProbe::exchange(const QByteArray &request)
{
    return m_sim.exchange(request);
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


void TestSimAvrProbe::storesAreAcknowledgedPerDataUnit_data()
{
    QTest::addColumn<quint8>("instruction");
    QTest::addColumn<QByteArray>("answers"); // what the part has sent after each data byte
    QTest::newRow("byte store") << quint8(0x64) << hex("40404040");
    QTest::newRow("word store") << quint8(0x65) << hex("00400040");
}

// Through the pointer, repeated: a byte is acknowledged as it arrives, a word once both of its
// bytes have.
void TestSimAvrProbe::storesAreAcknowledgedPerDataUnit()
{
    QFETCH(quint8, instruction);
    QFETCH(QByteArray, answers);
    AcceptingTarget target;
    SimAvrInstructionDecoder decoder(target, true);
    const int units = instruction == 0x65 ? 2 : 4;
    decoder.receive(0xA0);
    decoder.receive(quint8(units - 1));
    decoder.receive(instruction);
    QByteArray sent;
    for (quint8 byte : {0x01, 0x02, 0x03, 0x04}) {
        decoder.receive(byte);
        sent.append(char(decoder.send()));
    }
    QCOMPARE(sent, answers);
    QCOMPARE(target.stored, hex("01020304"));
    QCOMPARE(decoder.droppedBytes(), 0);
}

void TestSimAvrProbe::ispProgramsByInstructions()
{
    QVERIFY(start("atmegasim-dw.json"));
    // Programming enable echoes 0x53 in answer byte 1.
    QCOMPARE(answers(exchange(Line().isp(0xAC, 0x53).packet())), QList<quint32>{0x53AC});
    QVERIFY(m_avr->withIsp([](SimAvrIspFront &f) { return f.holdsReset(); }));
    exchange(Line().isp(0xAC, 0x80).packet());
    // Two words into the page buffer at word 0x21, the page written at its last word: it lands
    // at byte 0x40 (64-byte pages), with AND.
    m_avr->withChip(
            [](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0x42, hex("0f")); });
    exchange(Line().isp(0x40, 0x00, 0x20, 0x11, false)
                     .isp(0x48, 0x00, 0x20, 0x22, false)
                     .isp(0x40, 0x00, 0x21, 0x33, false)
                     .isp(0x48, 0x00, 0x21, 0x44, false)
                     .isp(0x4C, 0x00, 0x21, 0x44, false)
                     .wait(4500)
                     .packet());
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) {
        return c.memory(SimAvrChip::Memory::Flash).read(0x40, 5);
    }),
             hex("11220344ff"));
    // Read back by word, low then high byte; the extended address picks the 64 Ki word bank.
    QCOMPARE(ispData(exchange(Line().isp(0x4D, 0x00, 0x00)
                                      .isp(0x20, 0x00, 0x21)
                                      .isp(0x28, 0x00, 0x21)
                                      .packet())),
             hex("000344"));
    // EEPROM by byte, erased as written; the extended address does not reach it.
    exchange(Line().isp(0x4D, 0x00, 0x81, 0x00, false).isp(0xC0, 0x01, 0x02, 0xA5, false).packet());
    QCOMPARE(ispData(exchange(Line().isp(0xA0, 0x01, 0x02).packet())), hex("a5"));
    // Fuses low, high, extended; the signature.
    exchange(Line().isp(0xAC, 0xA0, 0x00, 0x12, false)
                     .isp(0xAC, 0xA8, 0x00, 0x34, false)
                     .isp(0xAC, 0xA4, 0x00, 0x56, false)
                     .packet());
    QCOMPARE(ispData(exchange(Line().isp(0x50, 0x00).isp(0x58, 0x08).isp(0x50, 0x08).packet())),
             hex("123456"));
    QCOMPARE(ispData(exchange(
                     Line().isp(0x30, 0x00, 0).isp(0x30, 0x00, 1).isp(0x30, 0x00, 2).packet())),
             hex("1e9a04"));
    // The port closed releases the part, which leaves programming mode.
    QVERIFY(connectPort(8));
    QVERIFY(!m_avr->withIsp([](SimAvrIspFront &f) { return f.isProgramming(); }));
}

void TestSimAvrProbe::ispEnableEcho_data()
{
    QTest::addColumn<bool>("debugWire");
    QTest::addColumn<bool>("echoMissing");
    QTest::addColumn<float>("volts");
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain") << false << false << 3.3f << true;
    QTest::newRow("debugWIRE active") << true << false << 3.3f << false;
    QTest::newRow("unpowered") << false << false << 1.0f << false;
    QTest::newRow("echo injected away") << false << true << 3.3f << false;
}

// The echo of programming enable, and the debugWIRE exit on port 11 that brings it back until
// the next power-off.
void TestSimAvrProbe::ispEnableEcho()
{
    QFETCH(bool, debugWire);
    QFETCH(bool, echoMissing);
    QFETCH(float, volts);
    QFETCH(bool, echo);
    QVERIFY(start("atmegasim-dw.json", [&](SimAvrPartDescription &part) {
        // DWEN programmed: debugWIRE from the first power-up.
        if (debugWire)
            part.fuses[1] = char(quint8(part.fuses.at(1)) & ~0x40);
    }));
    m_avr->withIsp([&](SimAvrIspFront &f) { f.setEchoMissing(echoMissing); });
    m_probe->core().setExternalSupply(volts < 1.8f, volts);
    const auto enable = [&] {
        return answers(exchange(Line().isp(0xAC, 0x53).packet())).value(0) >> 8 & 0xFF;
    };
    QCOMPARE(enable() == 0x53, echo);
    if (!debugWire)
        return;
    // Break and line-control step, then 0x06 on the debugWIRE line.
    QVERIFY(connectPort(11));
    exchange(Line().wait(10000).entry(2).packet());
    exchange(Line().lineByte(0x06).packet());
    QVERIFY(connectPort(8));
    QCOMPARE(enable(), 0x53u);
    QCOMPARE(m_avr->debugWireTransfers().size(), 2);
    // Power off and on: debugWIRE is back.
    m_probe->core().setExternalSupply(true, 0.2f);
    QCOMPARE(enable(), 0u);
    m_probe->core().setExternalSupply(false, 0.0f);
    QCOMPARE(enable(), 0u);
}
// The JTAG TAP: AVR_RESET, PROG_ENABLE with its signature, and the programming command words
// for erase (polled), a flash page, the fuses and the signature.
void TestSimAvrProbe::jtagProgramsByCommandWords()
{
    QVERIFY(start("atmegasim-j.json"));
    QVERIFY(connectPort(9));
    const auto shift = [&](const Line &line) { return captures(exchange(line.packet())); };
    // Without PROG_ENABLE the command words do nothing: the signature reads 0.
    QCOMPARE(shift(Line().jtag(12, 0x05, 0x2308)
                           .jtag(4, 0, 0x0300)
                           .jtag(4, 0, 0x3200)
                           .jtag(6, 0, 0x3300)),
             QList<quint16>{0});
    shift(Line().jtag(12, 0x0C, 1).jtag(12, 0x04, 0xA370));
    QVERIFY(m_avr->withJtag(
            [](SimAvrJtagFront &f) { return f.isProgramming() && f.holdsReset(); }));
    QCOMPARE(shift(Line().jtag(12, 0x05, 0x2308)
                           .jtag(4, 0, 0x0301)
                           .jtag(4, 0, 0x3200)
                           .jtag(6, 0, 0x3300)),
             QList<quint16>{0x9A});
    // Chip erase: busy for one poll, then bit 9.
    m_avr->withChip(
            [](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0x100, hex("00")); });
    QCOMPARE(shift(Line().jtag(12, 0x05, 0x2380)
                           .jtag(4, 0, 0x3180)
                           .jtag(4, 0, 0x3380)
                           .jtag(4, 0, 0x3380)
                           .jtag(6, 0, 0x3380)
                           .jtag(6, 0, 0x3380)),
             (QList<quint16>{0x0000, 0x0200}));
    QCOMPARE(m_avr->withChip(
                     [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(0x100); }),
             quint8(0xFF));
    // One flash word latched at word 0x80 and its page written; read back low and high byte.
    shift(Line().jtag(12, 0x05, 0x2310)
                  .jtag(4, 0, 0x0700)
                  .jtag(4, 0, 0x0380)
                  .jtag(4, 0, 0x1334)
                  .jtag(4, 0, 0x1712)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x7700)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x3500)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x3700));
    QCOMPARE(shift(Line().jtag(12, 0x05, 0x2302)
                           .jtag(4, 0, 0x0700)
                           .jtag(4, 0, 0x0380)
                           .jtag(4, 0, 0x3200)
                           .jtag(6, 0, 0x3600)
                           .jtag(6, 0, 0x3700)),
             (QList<quint16>{0x34, 0x12}));
    // The high fuse written and read.
    shift(Line().jtag(12, 0x05, 0x2340)
                  .jtag(4, 0, 0x1399)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x3500)
                  .jtag(4, 0, 0x3700)
                  .jtag(4, 0, 0x3700));
    QCOMPARE(shift(Line().jtag(12, 0x05, 0x2304).jtag(4, 0, 0x3E00).jtag(6, 0, 0x3F00)),
             QList<quint16>{0x99});
    // The port closed: programming ends and the reset is released.
    QVERIFY(connectPort(9));
    QVERIFY(!m_avr->withJtag(
            [](SimAvrJtagFront &f) { return f.isProgramming() || f.holdsReset(); }));
}

// The UPDI debug unit over the core's run model: a program of NOPs with an LDI, a BREAK and an
// RJMP loop at its end; halt, raw PC and register window, a PC written and a step, a comparator,
// and a resume from the BREAK that executes the word given in its place.
void TestSimAvrProbe::updiOcdRunsStopsAndSteps()
{
    QVERIFY(start("attinysim-u1.json"));
    const QByteArray program = debugProgram();
    auto rawPc = [&] { return line(Line().loadDirect(0x0F94, 2).loadDirect(0x0F95, 2)); };
    auto store = [](Line l, quint32 address, quint8 value) {
        return l.storeDirect(address, value, 2, true);
    };
    // The debug unit answers only after its key. The part powered up with the entry; the
    // program starts behind its BREAK.
    QCOMPARE(line(Line().entry(0).storeControl(4, 0x01).loadControl(5)), hex("00"));
    m_avr->withChip([&](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, program);
        c.core().reset();
        c.core().setPc(9);
    });
    QCOMPARE(line(Line().key("OCD     ").loadControl(kAsiKeyStatus)), hex("02"));
    QCOMPARE(line(Line().storeControl(4, 0x01).loadControl(5)), hex("01"));
    // Stopped in the loop at word 10: the raw PC is the word after it.
    QCOMPARE(rawPc(), hex("0b00"));

    // PC to word 2, r16 cleared, one step: the LDI ran and the PC is at word 3.
    QCOMPARE(line(store(store(store(Line(), 0x0F94, 3), 0x0F95, 0), 0x0FB0, 0)),
             QByteArray(6, char(0x40)));
    QCOMPARE(line(store(Line(), 0x0F88, 0x04).storeControl(4, 0x02).loadControl(5)), hex("404001"));
    QCOMPARE(rawPc(), hex("0400"));
    QCOMPARE(line(Line().loadDirect(0x0FB0, 2)), hex("a5"));

    // Comparator 0 on byte address 12 (word 6), enabled by its flag bit: the run stops before
    // word 6.
    line(store(store(store(Line(), 0x0F80, 0x0C), 0x0F81, 0x00), 0x0F89, 0x01));
    line(store(Line(), 0x0F88, 0x02).storeControl(4, 0x02));
    QCOMPARE(line(Line().loadControl(5)), hex("01"));
    QCOMPARE(rawPc(), hex("0700"));
    QCOMPARE(line(Line().loadDirect(0x0F89, 2)), hex("01"));

    // Comparator off: the run stops on the BREAK at word 8 with the break flag set.
    line(store(Line(), 0x0F89, 0x00).storeControl(4, 0x02));
    QCOMPARE(line(Line().loadControl(5)), hex("01"));
    QCOMPARE(rawPc(), hex("0900"));
    QCOMPARE(line(Line().loadDirect(0x0F89, 2)), hex("20"));

    // The word given for the resume runs in place of the BREAK; the core goes on into the loop.
    line(store(store(Line(), 0x0F90, 0x00), 0x0F91, 0x00).storeControl(4, 0x02));
    QCOMPARE(line(Line().loadControl(5)), hex("00"));
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.core().log(); }),
             QStringList{"executed in place of BREAK 0x0000"});
    QCOMPARE(line(Line().storeControl(4, 0x01).loadControl(5)), hex("01"));
    QCOMPARE(rawPc(), hex("0b00"));
}

// The PDI debug unit over the same run model: its key, the reset released into a stop, the PC
// register (the word after the PC when read, the PC itself when written), a step, the
// register-file read, a comparator on a word address, and a resume from the BREAK that executes
// the word given in its place.
void TestSimAvrProbe::pdiOcdRunsStopsAndReadsRegisters()
{
    QVERIFY(start("atxmegasim-p.json"));
    const QByteArray program = debugProgram();
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, program); });
    auto store = [](Line l, quint32 address, quint32 value, int bytes = 4) {
        for (int i = 0; i < bytes; ++i)
            l.storeDirect(address + quint32(i), quint8(value >> (8 * i)), 4, false);
        return l;
    };
    auto rawPc = [&] {
        Line l;
        for (quint32 a = 4; a < 8; ++a)
            l.loadDirect(a, 4);
        return line(l);
    };
    // The debug unit answers only after its key.
    QCOMPARE(line(Line().entry(0).storeControl(4, 0x02).loadControl(3)), hex("00"));
    QCOMPARE(line(Line().key("OCD PDI ").loadControl(0)), hex("04"));
    // Reset held, then released in the transfer that stops the core: it stops at word 0.
    line(Line().storeControl(1, 0x59));
    QCOMPARE(line(Line().storeControl(1, 0x00).storeControl(4, 0x02).loadControl(3)), hex("04"));
    QCOMPARE(rawPc(), hex("01000000"));

    // PC to word 2, one step: the LDI ran, the PC is at word 3, and the register-file read
    // gives r16 without moving the core.
    line(store(store(Line(), 0x04, 2), 0x0A, 0x04, 1).storeControl(4, 0x01));
    QCOMPARE(line(Line().loadControl(3)), hex("04"));
    QCOMPARE(rawPc(), hex("04000000"));
    QCOMPARE(line(store(store(Line(), 0x04, 16), 0x0A, 0x11, 1)
                          .storeControl(4, 0x01)
                          .loadDirect(0x0C, 4)
                          .loadControl(3)),
             hex("a504"));
    line(store(Line(), 0x04, 3));

    // Comparator 0 on word 6: the run stops before it.
    line(store(store(Line(), 0x20, 6), 0x0A, 0x00, 1).storeControl(4, 0x01));
    QCOMPARE(line(Line().loadControl(3)), hex("04"));
    QCOMPARE(rawPc(), hex("07000000"));
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.core().stopReason(); }),
             SimAvrCore::StopReason::Comparator);

    // Comparator off: the run stops on the BREAK at word 8.
    line(store(Line(), 0x20, 0xFFFFFFFF).storeControl(4, 0x01));
    QCOMPARE(line(Line().loadControl(3)), hex("04"));
    QCOMPARE(rawPc(), hex("09000000"));

    // The word given for the resume runs in place of the BREAK; the core goes on into the loop.
    line(store(store(Line(), 0x08, 0x0000, 2), 0x0A, 0x01, 1).storeControl(4, 0x01));
    QCOMPARE(line(Line().loadControl(3)), hex("00"));
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.core().log(); }),
             QStringList{"executed in place of BREAK 0x0000"});
    QCOMPARE(line(Line().storeControl(4, 0x02).loadControl(3)), hex("04"));
    QCOMPARE(rawPc(), hex("0b000000"));
}

QTEST_GUILESS_MAIN(TestSimAvrProbe)
#include "tst_simavrprobe.moc"
