// The debugWIRE line (port 11) and the JTAG on-chip debug unit (port 9) of the simulated AVR
// parts, driven with raw extended transfers over framed TCP: command bytes, register and memory
// transfers, executed instructions, the debug unit's registers and the run model behind them.
#include "simavrtestprobe.h"

#include <QtTest>

namespace {

// The units of one extended transfer: a request with bit 0 carries a 32-bit value, one with
// bit 2 a value of the transfer's width.
class Units
{
public:
    explicit Units(int width)
        : m_width(width)
    { }

    Units &unit(quint8 request, quint8 argument = 0, quint32 value = 0)
    {
        m_bytes.append(char(request));
        m_bytes.append(char(argument));
        if (request & 1)
            m_bytes.append(u32(value));
        else if (request & 4)
            m_bytes.append(u32(value).left(m_width));
        ++m_count;
        return *this;
    }
    // debugWIRE bytes on the line, and n bytes received.
    Units &bytes(const QByteArray &values)
    {
        for (char v : values)
            unit(4, 0, quint8(v));
        return *this;
    }
    Units &receive(int n)
    {
        for (int i = 0; i < n; ++i)
            unit(2);
        return *this;
    }
    QByteArray packet() const
    {
        return hex("05") + char(m_count & 0xFF) + char(m_count >> 8) + char(m_width)
                + hex("00 00000000") + m_bytes;
    }
    int width() const { return m_width; }

private:
    int m_width;
    int m_count = 0;
    QByteArray m_bytes;
};

constexpr quint8 kOcd = 0xB;
constexpr quint32 kWrite = 0x100000;

} // namespace

class TestSimAvrDebugFronts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void debugWireCommandsAndTransfers();
    void jtagOcdRegistersAndExecution();
    void jtagOcdNeedsItsFuses();

private:
    bool start(const QString &partFile, quint8 highFuse, quint8 port);
    QByteArray exchange(const QByteArray &request);
    // The answers of a transfer, `width` bytes each, after the 05 and the u16 count.
    QByteArray answers(const Units &units) { return exchange(units.packet()).mid(3); }
    // JTAG: the 0xB data register and its capture after a read of register r.
    quint16 readOcd(quint8 r);
    void configure(quint8 dataLength, quint8 f);
    SimAvrCore &core();

    SimAvrTestProbe m_sim;
    std::shared_ptr<SimAvrAdapterCommands> m_avr;
};

void TestSimAvrDebugFronts::cleanup()
{
    m_avr.reset();
    m_sim.stop();
}

bool TestSimAvrDebugFronts::start(const QString &partFile, quint8 highFuse, quint8 port)
{
    const bool started = m_sim.start(
            partFile, [&](SimAvrPartDescription &part) { part.fuses[1] = char(highFuse); }, port);
    m_avr = m_sim.avr;
    if (!started)
        return false;
    // NOPs with a loop at word 9.
    QByteArray program(20, char(0));
    program[18] = char(0xFF);
    program[19] = char(0xCF);
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, program); });
    return true;
}

QByteArray TestSimAvrDebugFronts::exchange(const QByteArray &request)
{
    return m_sim.exchange(request);
}

SimAvrCore &TestSimAvrDebugFronts::core()
{
    return *m_avr->withChip([](SimAvrChip &c) { return &c.core(); });
}

// A break stops the core and opens command mode; the reset leaves it stopped at PC 0 (F0
// answers word + 1); register transfers run from D0 to D1, which is also the break register;
// executed instructions reach the registers, the data space and the line; 0x32 runs the
// instruction register in place of the word at the PC; 0x41 stops at the break register.
void TestSimAvrDebugFronts::debugWireCommandsAndTransfers()
{
    QVERIFY(start("atmegasim-dw.json", 0x99, 11));
    QCOMPARE(answers(Units(1).unit(35)), hex("00"));
    QCOMPARE(
            answers(Units(1).unit(13, 0, 0).unit(13, 0, 2).bytes(hex("07 f0")).receive(2).unit(35)),
            hex("0001 01"));
    m_avr->withChip(
            [](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(12, hex("9895")); });

    // r16..r19 written, then read back from r17 on; the transfer end is in the break register.
    answers(Units(1).bytes(hex("d00010 d10014 46 c205 20 a0a1a2a3")));
    QCOMPARE(answers(Units(1).bytes(hex("46 d00011 d10014 c201 20")).receive(3)), hex("a1a2a3"));
    QCOMPARE(m_avr->withDebugWire([](SimAvrDebugWireFront &f) { return f.breakRegister(); }),
             quint16(0x14));

    // ldi r30/r31 = 0x0100 (Z), ldi r20, 0x5A; st Z, r20; ld r0, Z; out DWDR, r0.
    QCOMPARE(answers(Units(1).bytes(hex("46 d2e0e0 23 46 d2e0f1 23 46 d2e54a 23"))
                             .bytes(hex("46 d28340 23 46 d28000 23 46 d2be01 23"))
                             .receive(1)),
             hex("5a"));
    // Data memory at Z through the transfer: two bytes written, three read.
    answers(Units(1).bytes(hex("d10005 d00001 46 c204 20 6162")));
    QCOMPARE(answers(Units(1).bytes(hex("d00000 c200 d10006 20")).receive(3)), hex("616200"));
    // in r1, DWDR takes the next byte of the line.
    answers(Units(1).bytes(hex("46 d2b611 23 7e")));
    QCOMPARE(core().reg(1), quint8(0x7E));

    // Run from word 2 with the break register on word 4: stopped before it.
    answers(Units(1).bytes(hex("d10004 41 d00002 30")).unit(13, 0, 3));
    QCOMPARE(answers(Units(1).unit(35)), hex("01"));
    QCOMPARE(answers(Units(1).bytes(hex("f0")).receive(2)), hex("0005"));
    // Run without it: the BREAK at word 6 stops the core; the resume executes the word in the
    // instruction register in its place and the core runs into the loop.
    answers(Units(1).bytes(hex("40 d00004 30")));
    QCOMPARE(answers(Units(1).bytes(hex("f0")).receive(2)), hex("0007"));
    answers(Units(1).bytes(hex("d20000 40 d00006 32")));
    QCOMPARE(answers(Units(1).unit(35)), hex("00"));
    QCOMPARE(core().log(), QStringList{"executed in place of BREAK 0x0000"});
}

quint16 TestSimAvrDebugFronts::readOcd(quint8 r)
{
    const QByteArray a
            = answers(Units(4).unit(12, kOcd, quint32(r) << 16).unit(6, 0, quint32(r) << 16));
    return quint16(quint8(a.at(0)) | quint8(a.at(1)) << 8);
}

void TestSimAvrDebugFronts::configure(quint8 dataLength, quint8 f)
{
    const QByteArray request
            = hex("13 04") + char(dataLength) + QByteArray(6, '\0') + hex("0000 0000 00") + char(f);
    exchange(request);
}

// Break (0x8) and the status register; a register written and read; an executed LDI and OUT
// OCDR give the byte in capture byte 1 with status bit 4, also with instructions and register
// accesses under one 21-bit configuration, and LD Z+ steps Z; the word capture is the flash word
// at the address shifted before and the PC + 1; IJMP lands on Z + 5; an SPM is carried out by
// the next single step, not before.
void TestSimAvrDebugFronts::jtagOcdRegistersAndExecution()
{
    QVERIFY(start("atmegasim-j.json", 0x19, 9));
    configure(21, 0);
    QCOMPARE(readOcd(0xD), quint16(0x0000));
    answers(Units(4).unit(8, 0x8));
    QCOMPARE(readOcd(0xD), quint16(0x000C));
    answers(Units(4).unit(12, kOcd, kWrite | 0x10000 | 0x1234));
    QCOMPARE(readOcd(1), quint16(0x1234));

    configure(32, 1);
    answers(Units(4).unit(12, 0xA, 0xE6AAu << 16).unit(4, 0, 0xBFA1u << 16)); // ldi r26; out OCDR
    configure(21, 0);
    QCOMPARE(readOcd(0xD) & 0x10, 0x10);
    QCOMPARE(answers(Units(4).unit(12, kOcd, 0xC0000).unit(6, 0, 0)).mid(1, 1), hex("6a"));
    QCOMPARE(readOcd(0xD) & 0x10, 0);
    QCOMPARE(core().reg(26), quint8(0x6A));

    // With f = 1 and the register access's 21 bits, the upper 16 are executed and register
    // accesses go in the same transfer: Z = 0x0100, ld r16, Z+ and out OCDR, r16 twice.
    m_avr->withJtag([](SimAvrJtagFront &f) {
        f.ocd().executor().store(0x100, 0x5C);
        f.ocd().executor().store(0x101, 0x5D);
    });
    configure(21, 1);
    Units twoBytes(4);
    twoBytes.unit(12, 0xA, 0xE0F1u << 5).unit(12, 0xA, 0xE0E0u << 5);
    for (int i = 0; i < 2; ++i)
        twoBytes.unit(12, 0xA, 0x9101u << 5)
                .unit(12, 0xA, 0xBF01u << 5)
                .unit(12, kOcd, 0xC0000)
                .unit(6, 0, 0);
    QCOMPARE(answers(twoBytes), hex("005c0000 005d0000"));
    QCOMPARE(core().reg(30), quint8(0x02));
    QCOMPARE(core().reg(31), quint8(0x01));

    // The core stopped in the loop: IJMP with Z = 0xFFFD takes it to word 2.
    configure(32, 1);
    answers(Units(4).unit(12, 0xA, 0xEFEDu << 16)
                    .unit(4, 0, 0xEFFFu << 16)
                    .unit(4, 0, 0x9409u << 16));
    QCOMPARE(core().pc(), 2u);
    configure(32, 0);
    const QByteArray words = answers(Units(4).unit(14, 0xA, 9).unit(6, 0, 0));
    QCOMPARE(words.mid(4), hex("0300 ffcf"));

    // SPMCSR = 0x03 (page erase) at Z = 0; the page is erased at the next step only.
    configure(32, 1);
    answers(Units(4).unit(12, 0xA, 0xE0E0u << 16)
                    .unit(4, 0, 0xE0F0u << 16)
                    .unit(4, 0, 0xE003u << 16)
                    .unit(4, 0, 0xBF07u << 16) // out SPMCSR, r16
                    .unit(4, 0, 0x95E8u << 16));
    QCOMPARE(m_avr->withChip(
                     [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(18); }),
             quint8(0xFF));
    QCOMPARE(m_avr->withChip(
                     [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(19); }),
             quint8(0xCF));
    configure(21, 0);
    answers(Units(4).unit(12, kOcd, kWrite | 0x80000 | 0x2000).unit(8, 0x9));
    QCOMPARE(m_avr->withChip(
                     [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).read(19); }),
             quint8(0xFF));
    QCOMPARE(readOcd(0xD) & 0xE, 0xC);
}

// With OCDEN unprogrammed the status reads 0xFF and a break does not stop the part.
void TestSimAvrDebugFronts::jtagOcdNeedsItsFuses()
{
    QVERIFY(start("atmegasim-j.json", 0x99, 9));
    configure(21, 0);
    answers(Units(4).unit(8, 0x8));
    QCOMPARE(readOcd(0xD), quint16(0x00FF));
    QVERIFY(!core().isHalted());
}

QTEST_GUILESS_MAIN(TestSimAvrDebugFronts)
#include "tst_simavrdebugfronts.moc"
