// The GDB engine adapter over the real engine with a simulated part of each family behind a
// simulated probe on loopback: gdb's addresses (the regions of the memory map the server sends)
// reach the part's program memory, data memory and flash programming.

#include "adapters/adapterbrisktapgdb.h"
#include "flathost.h"
#include "gdbfamilyparts.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "pic/common/picdelay.h"
#include "simgenericportcommands.h"
#include "testpacks.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestGdbFamilies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void programMemoryReadsThroughTheFlashRegion_data();
    void programMemoryReadsThroughTheFlashRegion();
    void ramRegionWriteIsADataMemoryWrite_data();
    void ramRegionWriteIsADataMemoryWrite();
    void flashLoadingProgramsAtTheMappedAddresses_data();
    void flashLoadingProgramsAtTheMappedAddresses();
    void breakpointStopsAtTheCodeBehindItsAddress_data();
    void breakpointStopsAtTheCodeBehindItsAddress();
    void hardwareBreakpointTheUnitCannotHoldIsRefused_data();
    void hardwareBreakpointTheUnitCannotHoldIsRefused();
    void monitorResetLeavesThePartHaltedForDebugging_data();
    void monitorResetLeavesThePartHaltedForDebugging();

private:
    // The part of `family` behind the probe and an adapter connected to it for debugging.
    void attach(const QString &family);

    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    PicDelay::Function m_realDelay;
    HalvaneInterface *m_engine = nullptr;
    std::unique_ptr<GdbFamilyParts::Part> m_part;
    std::unique_ptr<AdapterBrisktapGdb> m_adapter;
};

void TestGdbFamilies::initTestCase()
{
    QVERIFY(m_dir.isValid());
    FlatHost::useDirectory(m_dir);
    // The simulated parts never read the clock: the entry and exit waits are not slept.
    m_realDelay = PicDelay::setFunction([](int) {});
    QString error;
    QVERIFY2(GdbFamilyParts::writePacks(m_dir.filePath(FlatHost::kPacks), &error),
             qPrintable(error));
    m_probe = FlatHost::startProbe(m_dir, m_host, "127.0.0.40", "127.0.0.41");
    QVERIFY(m_probe);
    SimGenericPortCommands::install(m_probe->core());
    m_engine = InitializeHalvane(QString(), QString());
    QVERIFY(m_engine);
}

void TestGdbFamilies::cleanupTestCase()
{
    DisconnectDevice();
    DelphiDeInitializeHalvane();
    PicDelay::setFunction(m_realDelay);
}

void TestGdbFamilies::cleanup()
{
    m_adapter.reset();
    m_part.reset();
}

void TestGdbFamilies::attach(const QString &family)
{
    QString error;
    m_part = GdbFamilyParts::install(family, m_probe->core(), m_dir.filePath(FlatHost::kPacks),
                                     &error);
    QVERIFY2(m_part, qPrintable(error));
    QCOMPARE(m_engine->CreateTarget(m_part->mcu()), 0);
    m_adapter = std::make_unique<AdapterBrisktapGdb>(m_engine, m_part->mcu());
    QVERIFY(m_part->inDebugMode());
    m_part->clearRecords();
}

void TestGdbFamilies::programMemoryReadsThroughTheFlashRegion_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("gdbAddress");
    QTest::addColumn<uint>("programAddress");
    QTest::newRow("PIC18") << "PIC18" << 0x10000100u << 0x100u;
    QTest::newRow("dsPIC") << "dsPIC" << 0x10000200u << 0x100u;
    QTest::newRow("PIC32 kseg0") << "PIC32" << 0x9D000100u << 0x1D000100u;
    QTest::newRow("PIC32 kseg1") << "PIC32" << 0xBD000100u << 0x1D000100u;
    QTest::newRow("PIC32 boot flash kseg1") << "PIC32" << 0xBFC00000u << 0x1FC00000u;
    QTest::newRow("PIC32 boot flash kseg0") << "PIC32" << 0x9FC00100u << 0x1FC00100u;
    QTest::newRow("AVR") << "AVR" << 0x100u << 0x100u;
}

// A read in the map's flash region answers the program memory behind it, a word and a block.
void TestGdbFamilies::programMemoryReadsThroughTheFlashRegion()
{
    QFETCH(QString, family);
    QFETCH(uint, gdbAddress);
    QFETCH(uint, programAddress);
    attach(family);
    const QByteArray program = m_part->programBytes(programAddress, 256);
    QVERIFY(program != QByteArray(256, char(0xFF)));
    QCOMPARE(m_adapter->readMemory(gdbAddress, 256), program.toHex());
    QCOMPARE(m_adapter->readMemory(gdbAddress + 4, 4), program.mid(4, 4).toHex());
}

void TestGdbFamilies::ramRegionWriteIsADataMemoryWrite_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("gdbAddress");
    QTest::newRow("PIC18") << "PIC18" << 0x100u;
    QTest::newRow("dsPIC") << "dsPIC" << 0x100u;
    QTest::newRow("PIC32 kseg1") << "PIC32" << 0xA0000100u;
    QTest::newRow("PIC32 kseg0") << "PIC32" << 0x80000104u;
    QTest::newRow("AVR SRAM") << "AVR" << 0x803F10u;
}

// A write into the map's RAM region lands in data memory and reads back; nothing is erased or
// programmed, and program memory keeps every byte.
void TestGdbFamilies::ramRegionWriteIsADataMemoryWrite()
{
    QFETCH(QString, family);
    QFETCH(uint, gdbAddress);
    attach(family);
    const QByteArray program = m_part->programBytes(m_part->programStart(), 0x400);
    QCOMPARE(m_adapter->writeMemory(gdbAddress, 2, QByteArray::fromHex("a55a")),
             QByteArray("OK"));
    QCOMPARE(m_adapter->readMemory(gdbAddress, 2), QByteArray("a55a"));
    QCOMPARE(m_part->flashChanges(), QStringList());
    QCOMPARE(m_part->programBytes(m_part->programStart(), 0x400), program);
}

void TestGdbFamilies::flashLoadingProgramsAtTheMappedAddresses_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("gdbAddress");
    QTest::addColumn<uint>("programAddress");
    QTest::addColumn<uint>("bytesPerAddress");
    QTest::addColumn<QByteArray>("erasedWord");
    QTest::newRow("PIC18") << "PIC18" << 0x10000200u << 0x200u << 1u << QByteArray("\xFF");
    QTest::newRow("dsPIC") << "dsPIC" << 0x10000200u << 0x100u << 2u
                           << QByteArray("\xFF\xFF\xFF\x00", 4);
    QTest::newRow("PIC32 kseg0") << "PIC32" << 0x9D000400u << 0x1D000400u << 1u
                                 << QByteArray("\xFF");
    QTest::newRow("PIC32 kseg1") << "PIC32" << 0xBD000400u << 0x1D000400u << 1u
                                 << QByteArray("\xFF");
}

// gdb's load: the erased block and the written bytes end up in the program memory behind the
// addresses the map gives, the flash around them keeps its content, and the part stays halted
// in debug mode for what gdb does next.
void TestGdbFamilies::flashLoadingProgramsAtTheMappedAddresses()
{
    QFETCH(QString, family);
    QFETCH(uint, gdbAddress);
    QFETCH(uint, programAddress);
    QFETCH(uint, bytesPerAddress);
    QFETCH(QByteArray, erasedWord);
    constexpr int kBlock = 0x100;
    attach(family);
    const uint32_t windowStart = programAddress - kBlock / bytesPerAddress;
    const QByteArray before = m_part->programBytes(windowStart, 3 * kBlock);
    QByteArray erased;
    QByteArray data = GdbFamilyParts::pattern(0x40, 7);
    for (int i = 0; i < kBlock; ++i)
        erased.append(erasedWord.at(i % erasedWord.size()));
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(data.at(i) & erased.at(i));
    QCOMPARE(m_adapter->flashErase(gdbAddress, kBlock), QByteArray("OK"));
    QCOMPARE(m_adapter->flashWrite(gdbAddress, data), QByteArray("OK"));
    QCOMPARE(m_part->flashChanges(), QStringList());
    QCOMPARE(m_adapter->flashDone(), QByteArray("OK"));
    QByteArray expected = before;
    expected.replace(kBlock, kBlock, erased);
    expected.replace(kBlock, data.size(), data);
    QCOMPARE(m_part->programBytes(windowStart, 3 * kBlock), expected);
    QCOMPARE(m_adapter->readMemory(gdbAddress, 4), data.left(4).toHex());
    QCOMPARE(m_adapter->stopStatus(true), QByteArray("S05"));
}

void TestGdbFamilies::breakpointStopsAtTheCodeBehindItsAddress_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("gdbAddress");
    QTest::addColumn<bool>("software");
    QTest::addColumn<int>("pcRegister");
    QTest::addColumn<QByteArray>("pc");
    QTest::newRow("PIC18") << "PIC18" << 0x10000120u << false << 0 << QByteArray("200100");
    QTest::newRow("dsPIC") << "dsPIC" << 0x10000240u << false << 0 << QByteArray("200100");
    QTest::newRow("PIC32") << "PIC32" << 0x9D000008u << false << 37 << QByteArray("0800009d");
    // The part's core passes the word at 4 on every round; gdb's PC is register 34, a byte
    // address.
    QTest::newRow("AVR hardware") << "AVR" << 0x4u << false << 34 << QByteArray("04000000");
    QTest::newRow("AVR software") << "AVR" << 0x4u << true << 34 << QByteArray("04000000");
}

// A breakpoint at gdb's address of a word in the part's loop stops the core there.
void TestGdbFamilies::breakpointStopsAtTheCodeBehindItsAddress()
{
    QFETCH(QString, family);
    QFETCH(uint, gdbAddress);
    QFETCH(bool, software);
    QFETCH(int, pcRegister);
    QFETCH(QByteArray, pc);
    attach(family);
    const auto set = [&] {
        return software ? m_adapter->setSoftwareBreakpoint(gdbAddress)
                        : m_adapter->setHardwareBreakpoint(gdbAddress);
    };
    const QByteArray program = m_part->programBytes(m_part->programStart(), 0x40);
    QCOMPARE(set(), QByteArray("OK"));
    QCOMPARE(m_adapter->resume(), QByteArray("NoAck"));
    QByteArray status;
    for (int poll = 0; poll < 400 && status != "S05"; ++poll)
        status = m_adapter->stopStatus(true);
    QCOMPARE(status, QByteArray("S05"));
    QCOMPARE(m_adapter->readRegister(uint8_t(pcRegister)), pc);
    QCOMPARE(software ? m_adapter->clearSoftwareBreakpoint(gdbAddress)
                      : m_adapter->clearHardwareBreakpoint(gdbAddress),
             QByteArray("OK"));
    QCOMPARE(m_part->programBytes(m_part->programStart(), 0x40), program);
}

void TestGdbFamilies::hardwareBreakpointTheUnitCannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("gdbAddress");
    // The PIC executives' breakpoint registers compare program-memory addresses.
    QTest::newRow("PIC18 beyond program memory") << "PIC18" << 0xFFFFFFFFu;
    QTest::newRow("dsPIC beyond program memory") << "dsPIC" << 0x20000000u;
    QTest::newRow("PIC24 beyond program memory") << "PIC24" << 0xFFFFFFFEu;
    // The AVR debug units compare the program counter, a word address in flash.
    QTest::newRow("AVR beyond every space") << "AVR" << 0xFFFFFFFFu;
    QTest::newRow("AVR data space") << "AVR" << 0x800100u;
    QTest::newRow("AVR odd address") << "AVR" << 0x5u;
}

// A hardware breakpoint at an address the part's breakpoint unit cannot hold is refused, and
// the unit keeps its comparators for breakpoints it can hold.
void TestGdbFamilies::hardwareBreakpointTheUnitCannotHoldIsRefused()
{
    QFETCH(QString, family);
    QFETCH(uint, gdbAddress);
    attach(family);
    QCOMPARE(m_adapter->setHardwareBreakpoint(gdbAddress), QByteArray("E01"));
    QCOMPARE(m_adapter->stopStatus(true), QByteArray("S05"));
}

void TestGdbFamilies::monitorResetLeavesThePartHaltedForDebugging_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pcRegister");
    QTest::addColumn<int>("pcInG");            // where the pc starts in the g reply's hex
    QTest::addColumn<QByteArray>("resetPc");   // gdb's pc at the reset address
    QTest::addColumn<QByteArray>("steppedPc"); // one step on
    QTest::newRow("PIC18") << "PIC18" << 0 << 0 << QByteArray("000100") << QByteArray("020100");
    QTest::newRow("dsPIC") << "dsPIC" << 0 << 0 << QByteArray("000100") << QByteArray("020100");
    QTest::newRow("PIC24") << "PIC24" << 0 << 0 << QByteArray("000100") << QByteArray("020100");
    // The reset vector lies in boot flash; the part's startup there leads into its program.
    QTest::newRow("PIC32") << "PIC32" << 37 << 37 * 8 << QByteArray("0000c0bf")
                           << QByteArray("0000009d");
    // r0 to r31 and SREG a byte each, SP two bytes, then the pc.
    QTest::newRow("AVR") << "AVR" << 34 << 35 * 2 << QByteArray("00000000")
                         << QByteArray("02000000");
}

// "monitor help" offers the reset for every family: it resets the part, which is halted in
// debug mode after it at its reset address, read afresh after the pc was read before the reset;
// the session goes on from there.
void TestGdbFamilies::monitorResetLeavesThePartHaltedForDebugging()
{
    QFETCH(QString, family);
    QFETCH(int, pcRegister);
    QFETCH(int, pcInG);
    QFETCH(QByteArray, resetPc);
    QFETCH(QByteArray, steppedPc);
    attach(family);
    QCOMPARE(m_adapter->step(), QByteArray("NoAck"));
    QCOMPARE(m_adapter->step(), QByteArray("NoAck"));
    const QByteArray before = m_adapter->readRegister(uint8_t(pcRegister));
    QVERIFY2(before != resetPc, before.constData());
    QCOMPARE(m_adapter->readAllRegisters().mid(pcInG, resetPc.size()), before);
    QCOMPARE(m_adapter->monitorCommand(QStringLiteral("reset")), QStringLiteral("OK"));
    QVERIFY(m_part->inDebugMode());
    QCOMPARE(m_adapter->stopStatus(true), QByteArray("S05"));
    QCOMPARE(m_adapter->readRegister(uint8_t(pcRegister)), resetPc);
    QCOMPARE(m_adapter->readAllRegisters().mid(pcInG, resetPc.size()), resetPc);
    QCOMPARE(m_adapter->step(), QByteArray("NoAck"));
    QVERIFY(m_part->inDebugMode());
    QCOMPARE(m_adapter->stopStatus(true), QByteArray("S05"));
    QCOMPARE(m_adapter->readRegister(uint8_t(pcRegister)), steppedPc);
}

QTEST_GUILESS_MAIN(TestGdbFamilies)
#include "tst_gdbfamilies.moc"
