// The PIC debugger's own logic against a recording fake of the executive's command set: the
// register model's overlay, block reads and register writes, the breakpoint description's slot
// images, and the software breakpoints' row batches.

#include "logcapture.h"
#include "logging.h"
#include "pic/debug/debugcommand.h"
#include "pic/debug/hardwarebreakpointhandler.h"
#include "lastproblem.h"
#include "pic/common/pic16registers.h"
#include "pic/common/pic8registers.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/debug/softwarebreakpointhandler.h"
#include "statustable.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Answers from a scripted flash row and debug RAM, and records every call.
class FakeCommand : public DebugCommand
{
public:
    // The step follows the word width: with one byte an address the step is 2, with two bytes an
    // address it is 1. The breakpoint word 0x00E0 shows up in the flash image as the bytes e0 00,
    // low byte first.
    explicit FakeCommand(PicDeviceInfo *device)
        : DebugCommand(device)
    {
        m_breakpointWord = 0x00E0;
        m_pcStep = 2 / m_wordWidth;
    }

    int readPC(uint32_t *pc) override
    {
        calls << QStringLiteral("read pc");
        *pc = programCounter;
        return 0;
    }
    // Kind 2 reads the flash array, and every other kind reads the RAM array. The call is recorded
    // before failReads is looked at, so a refused read still shows in the list, and it leaves the
    // buffer as it was.
    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override
    {
        calls << QStringLiteral("read %1 %2 %3").arg(kind).arg(address, 0, 16).arg(length);
        if (failReads)
            return 1;
        const QByteArray &source = kind == 2 ? flash : ram;
        for (uint32_t i = 0; i < length; ++i) {
            // Flash is addressed in device addresses and stored in bytes, so the start is scaled
            // by the word width: address 0x1220 with two bytes an address begins at byte 0x2440.
            // RAM addresses are byte addresses already. A position past the end of the array reads
            // as 0.
            const uint32_t at = (kind == 2 ? address * m_wordWidth : address) + i;
            buffer[i] = at < uint32_t(source.size()) ? uint8_t(source.at(int(at))) : 0;
        }
        return 0;
    }
    // The data is recorded as hex in transfer order, so a 16-bit value sent low byte first reads
    // swapped: 0x1234 becomes 3412. Writes of a kind other than 2 are recorded but not stored, so
    // a later RAM read does not return them.
    int writeMemory(uint8_t kind, uint32_t address, const QByteArray &data) override
    {
        calls << QStringLiteral("write %1 %2 %3").arg(kind).arg(address, 0, 16).arg(
                         QString::fromLatin1(data.toHex()));
        // The bytes go into the flash array before the result is chosen, so with failWrites set
        // the array changes even though the caller is told 1.
        if (kind == 2)
            flash.replace(int(address * m_wordWidth), int(data.size()), data);
        return failWrites ? 1 : 0;
    }
    // The erase is recorded but leaves the array alone. What a test finds in flash afterwards
    // therefore comes from the row writes or from its own setup.
    int eraseSector(uint32_t address) override
    {
        calls << QStringLiteral("erase %1").arg(address, 0, 16);
        return 0;
    }

    // One entry a call, in call order, with addresses in hex and read lengths in decimal. The
    // tests compare these strings literally, so a change to the format or to the order of commands
    // breaks them.
    QStringList calls;
    QByteArray flash = QByteArray(0x2000, '\0');
    QByteArray ram = QByteArray(0x1000, '\0');
    uint32_t programCounter = 0x1234;
    bool failReads = false;
    bool failWrites = false;
};

// The values are strings, as the device record expects them. The erase row size is decimal: 64
// bytes at two bytes an address give 32 addresses a row, which is what the row mask in
// softwareBreakpointsBatchByRow comes from. bp.json and regs.json are the names the tests pass to
// write().
QJsonObject pack(const QString &bytesPerAddress, const QString &eraseRow = QStringLiteral("64"))
{
    return {{"Architecture", "PIC"},
            {"Name", "LOGICPIC18"},
            {"Number of Bytes on Address", bytesPerAddress},
            {"Flash Start Address", "0"},
            {"Flash Size", "8000"},
            {"Erase Row Size", eraseRow},
            {"Write Buffer Size", "16"},
            {"Breakpoints", "bp.json"},
            {"Registers description", "regs.json"}};
}

// The two lists run in parallel: addresses must have an entry for each index of list, because at()
// does not accept an index past the end. The second member of a pair is the register number.
QJsonArray registers(const QList<QPair<QString, int>> &list, const QList<int> &addresses)
{
    QJsonArray out;
    for (int i = 0; i < list.size(); ++i)
        out.append(QJsonObject{{"name", list.at(i).first},
                               {"regNo", list.at(i).second},
                               {"addr", addresses.at(i)}});
    return out;
}

} // namespace

class TestPicDebugLogic : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the command, so that it is destroyed after it; the command is built on a raw
    // pointer to this object.
    std::unique_ptr<PicDeviceInfo> m_device;
    std::unique_ptr<FakeCommand> m_command;

    // Builds a fresh device and a fresh fake from the given geometry, so the call list starts
    // empty in each test and in each data row that calls it. Tests write their JSON files first
    // and call this afterwards.
    void load(const QString &bytesPerAddress = QStringLiteral("1"),
              const QString &eraseRow = QStringLiteral("64"))
    {
        // The command goes first because it was given the device's raw pointer.
        m_command.reset();
        m_device.reset();
        QVERIFY(TestPacks::loadInformation(m_dir.path(), pack(bytesPerAddress, eraseRow)));
        m_device = std::make_unique<PicDeviceInfo>(QStringLiteral("LOGICPIC18"));
        m_command = std::make_unique<FakeCommand>(m_device.get());
    }
    // The file lands in the directory that load() takes the pack from, so a name used in pack()
    // resolves to what is written here.
    void write(const QString &name, const QJsonObject &content)
    {
        QVERIFY(TestPacks::writeRaw(m_dir.filePath(name), QJsonDocument(content).toJson()));
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        // Logging rules hold for the whole process. The two tests that switch coreWarning on set
        // these rules again afterwards, so that later tests run under the same ones.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    // pc (0, addr 2), WREG (1, addr 9), STATUS (2, addr 3), one byte each, banks of 128.
    void registersOverlayTheRegisterFile_data()
    {
        QTest::addColumn<bool>("allBanks");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QList<int>>("pcAt");
        QTest::addColumn<QList<int>>("wregAt");
        QTest::addColumn<QList<int>>("statusAt");
        // The positions are offsets into the buffer, not device addresses. The buffer starts at
        // 0x80 and spans 0x100 bytes, that is two banks of 128, so pc at bank offset 2 appears at
        // 2 (address 0x82) and at 0x82 (address 0x102).
        QTest::newRow("every bank from 0x80") << true << 0x80u << QList<int>{2, 0x82}
                                              << QList<int>{9, 0x89} << QList<int>{3, 0x83};
        // Repeating in every bank has an upper end: at 0x2000 the whole buffer must come back
        // untouched.
        QTest::newRow("every bank, above the banked memory") << true << 0x2000u << QList<int>{}
                                                             << QList<int>{} << QList<int>{};
        // Without the all-bank flag a register appears just at its listed address, so offset 0x82
        // keeps the memory's own byte.
        QTest::newRow("own bank from 0") << false << 0x00u << QList<int>{2} << QList<int>{9}
                                         << QList<int>{3};
        // The listed addresses 2, 3 and 9 all lie below the start of this window, so nothing is
        // overlaid.
        QTest::newRow("own bank from 0x80") << false << 0x80u << QList<int>{} << QList<int>{}
                                            << QList<int>{};
    }
    void registersOverlayTheRegisterFile()
    {
        QFETCH(bool, allBanks);
        QFETCH(quint32, address);
        QFETCH(QList<int>, pcAt);
        QFETCH(QList<int>, wregAt);
        QFETCH(QList<int>, statusAt);
        write(QStringLiteral("regs.json"),
              {{"registerSize", 1},
               {"bankSize", 128},
               {"updateAllBank", allBanks},
               {"registers", registers({{"pc", 0}, {"WREG", 1}, {"STATUS", 2}}, {2, 9, 3})}});
        load();
        // A saved register lies at the block address plus (number - 1) times the register size.
        // With the block at 0x40 and one byte each, WREG (1) is at 0x40 and STATUS (2) at 0x41.
        // Number 0, the pc, is not in the block.
        m_command->ram[0x40] = char(0x42);
        m_command->ram[0x41] = char(0x1B);
        // The fill value differs from all three register values, so a byte overlaid at a wrong
        // offset shows up in the comparison, as does a missing one.
        QByteArray memory(0x100, '\x77');
        // The block lies at 0x40 of debug RAM.
        struct Block : Pic8Registers
        {
            using Pic8Registers::Pic8Registers;
            // m_blockAddress is reachable from a derived class, so the test sets it directly
            // instead of obtaining it from a device.
            void place(uint16_t at) { m_blockAddress = at; }
        };
        Block placed(m_device->getRegistersDescriptionPath(), m_command.get());
        placed.place(0x40);
        placed.updateFromMemory(address, reinterpret_cast<uint8_t *>(memory.data()), 0x100);
        QByteArray expected(0x100, '\x77');
        // The pc comes from readPC(), which answers 0x1234; a register of one byte takes the low
        // byte, 0x34.
        for (const int at : pcAt)
            expected[at] = char(0x34);
        for (const int at : wregAt)
            expected[at] = char(0x42);
        for (const int at : statusAt)
            expected[at] = char(0x1B);
        QCOMPARE(memory.toHex(), expected.toHex());
    }

    // The executive takes a block length in one byte: 129 registers of two bytes come in two
    // pieces.
    void longBlockIsReadInPieces()
    {
        QList<QPair<QString, int>> list;
        QList<int> addresses;
        // 129 registers of two bytes are 258 bytes, three more than one byte of length can
        // express. The numbers start at 1 because 0 is the pc.
        for (int i = 1; i <= 129; ++i) {
            list << qMakePair(QStringLiteral("R%1").arg(i), i);
            addresses << 0x100 + 2 * i;
        }
        write(QStringLiteral("regs.json"),
              {{"registerSize", 2}, {"registers", registers(list, addresses)}});
        load();
        // Each byte holds the low eight bits of its own offset, so a piece stored at the wrong
        // place gives a wrong register value.
        for (int i = 0; i < 258; ++i)
            m_command->ram[i] = char(i & 0xFF);
        Pic8Registers model(m_device->getRegistersDescriptionPath(), m_command.get());
        QCOMPARE(model.refresh(), 0);
        // The second piece starts at 0xFF, where the first one ended, and 255 + 3 = 258. The cut
        // falls inside register 128, whose bytes are 254 and 255, so the pieces have to be joined
        // before registers are taken out of them.
        QCOMPARE(m_command->calls,
                 (QStringList{QStringLiteral("read 3 0 255"), QStringLiteral("read 3 ff 3")}));
        uint32_t value = 0;
        QCOMPARE(model.readRegisterByNumber(129, &value), 0);
        // Register 129 starts at byte 2 * 128 = 256. The bytes there are 00 and 01, the pattern
        // having wrapped, and low byte first they give 0x0100. Register 7 starts at byte 12 and
        // gives 0x0D0C.
        QCOMPARE(value, uint32_t(0x0100));
        QCOMPARE(model.readRegisterByNumber(7, &value), 0);
        QCOMPARE(value, uint32_t(0x0D0C));
        // Still the two reads made by refresh(): reading a register by number is served from the
        // model's copy.
        QCOMPARE(m_command->calls.size(), 2);
    }

    void registerWritesGoWhereTheRegistersAreRead_data()
    {
        QTest::addColumn<bool>("core16");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("problem");
        // The block lies at 0x40; W1 is its second register of two bytes.
        QTest::newRow("16-bit core, saved W1") << true << 2 << 0 << QStringList{"write 0 42 3412"}
                                               << QString();
        // The register is listed, yet the write is refused with status 1. The empty call list
        // proves that nothing was sent before the refusal.
        QTest::newRow("8-bit core, WREG") << false << 1 << 1 << QStringList{}
                                          << "the part's debug executive writes only the PC";
        QTest::newRow("number not listed")
                << false << 7 << 1 << QStringList{}
                << "the part's register description lists no register 7";
    }
    // A register is written by its description's number where the register model reads it, and
    // reads back as written; one it cannot write is refused with the reason.
    void registerWritesGoWhereTheRegistersAreRead()
    {
        QFETCH(bool, core16);
        QFETCH(int, number);
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        QFETCH(QString, problem);
        write(QStringLiteral("regs.json"),
              {{"registerSize", core16 ? 2 : 1},
               {"registers", registers({{"pc", 0}, {"W0", 1}, {"W1", 2}}, {0x2E, 0, 2})}});
        load();
        struct Placed8 : Pic8Registers
        {
            using Pic8Registers::Pic8Registers;
            void place(uint16_t at) { m_blockAddress = at; }
        };
        struct Placed16 : Pic16Registers
        {
            using Pic16Registers::Pic16Registers;
            void place(uint16_t at) { m_blockAddress = at; }
        };
        const QString path = m_device->getRegistersDescriptionPath();
        // The base type can hold both models because Pic16Registers derives from Pic8Registers, so
        // the calls below are the same for either core. place() exists just in the local types and
        // has to be called before the pointer is moved here.
        std::unique_ptr<Pic8Registers> model;
        if (core16) {
            auto placed = std::make_unique<Placed16>(path, m_command.get());
            placed->place(0x40);
            model = std::move(placed);
        } else {
            auto placed = std::make_unique<Placed8>(path, m_command.get());
            placed->place(0x40);
            model = std::move(placed);
        }
        // The problem text outlives a call, so it is emptied first. Otherwise the successful row,
        // which expects an empty text, could see the reason left by an earlier refusal.
        LastProblem::clear();
        QCOMPARE(model->writeRegisterByNumber(uint8_t(number), 0x1234), status);
        QCOMPARE(m_command->calls, calls);
        QCOMPARE(LastProblem::text(), problem);
        // A refused write leaves no new value to read back.
        if (status != 0)
            return;
        uint32_t value = 0;
        QCOMPARE(model->readRegisterByNumber(uint8_t(number), &value), 0);
        QCOMPARE(value, 0x1234u);
        // The list is the same as before the read, so the value came from the model's copy. The
        // write must therefore update that copy as well as the device.
        QCOMPARE(m_command->calls, calls);
    }

    // A register size of 8 makes the whole description unusable: the table stays empty, although
    // the file lists a register, and one warning is logged.
    void unusableDescriptionGivesAnEmptyTable()
    {
        write(QStringLiteral("regs.json"),
              {{"registerSize", 8}, {"registers", registers({{"WREG", 1}}, {9})}});
        load();
        // The warning is raised while the model is constructed, so the category must be on and the
        // capture in place before that line.
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=true"));
        LogCapture capture;
        Pic8Registers model(m_device->getRegistersDescriptionPath(), m_command.get());
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        QCOMPARE(model.count(), 0);
        QCOMPARE(capture.texts(QStringLiteral("coreWarning"), QtWarningMsg).size(), 1);
        uint32_t value = 0;
        // Number 1 is listed in the file but did not reach the table, so the read fails with
        // status 1.
        QCOMPARE(model.readRegisterByNumber(1, &value), 1);
        // "pc" still reaches the executive's PC.
        QCOMPARE(model.readRegisterByName(QStringLiteral("pc"), &value), 0);
        QCOMPARE(value, uint32_t(0x1234));
    }

    void breakpointImageByPurpose_data()
    {
        QTest::addColumn<QStringList>("purposes");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("image");
        // Each purpose yields one byte, in the order R0, R1, R2. 0x1234 splits into 12 and 34, and
        // the type byte 05 is the entry for type 1 in the Types table.
        QTest::newRow("address and type") << QStringList{"Address High Byte", "Address Low Byte", "Type"}
                                          << 0x1234u << 1 << QByteArray::fromHex("123405");
        // The type fills the upper half byte and the halved address the lower one: 0x2A0000 / 2 =
        // 0x150000, whose bits 16 to 19 are 5, so type 3 gives 0x35.
        QTest::newRow("type with halved upper nibble")
                << QStringList{"Type - Halved Address Upper Half Byte"} << 0x2A0000u << 3
                << QByteArray::fromHex("35");
        // 0x2A0468 / 2 = 0x150234. The low byte 34 comes first because its purpose is R0, then 02;
        // the bits above 16 do not appear.
        QTest::newRow("halved address") << QStringList{"Halved Address Low Byte", "Halved Address High Byte"}
                                        << 0x2A0468u << 1 << QByteArray::fromHex("3402");
        // Value combines the used value 0x80 with the address's third byte 0x0A into 0x8A. Data
        // and Pass Count are the 0x11 and 0x22 handed to breakpointImage(). The unknown purpose
        // adds no byte, so four purposes give three bytes.
        QTest::newRow("value, data, pass count, unknown")
                << QStringList{"Value", "Data", "Pass Count", "Something"} << 0x0A0000u << 1
                << QByteArray::fromHex("8a1122");
        // Type 2 is in neither the layout's list nor the Types table, and the image comes back
        // empty.
        QTest::newRow("unknown type") << QStringList{"Type"} << 0x1234u << 2 << QByteArray();
    }
    void breakpointImageByPurpose()
    {
        QFETCH(QStringList, purposes);
        QFETCH(quint32, address);
        QFETCH(int, type);
        QFETCH(QByteArray, image);
        QJsonObject layout{{"Type", QJsonArray{0, 1, 3}}};
        for (int i = 0; i < purposes.size(); ++i)
            layout.insert(QStringLiteral("R%1").arg(i),
                          QJsonObject{{"Purpose", purposes.at(i)},
                                      {"Default Value", 0},
                                      {"Used Value", 0x80}});
        if (type == 2)
            layout.insert(QStringLiteral("Type"), QJsonArray{0, 1});
        write(QStringLiteral("bp.json"),
              {{"Start Addresses", QJsonArray{0xF00}},
               {"BP", QJsonArray{layout}},
               {"Types", QJsonObject{{"1", QJsonArray{5}}, {"3", QJsonArray{3}}}}});
        load();
        HardwareBreakpointHandler handler(m_device.get(), m_command.get());
        QCOMPARE(handler.breakpointImage(address, 0x11, 0x22, uint8_t(type)).toHex(), image.toHex());
        // An empty image must also stop set(): it fails, the single slot described by the one
        // start address stays free, and no command goes out.
        if (image.isEmpty()) {
            QCOMPARE(handler.set(address, 0, 0, uint8_t(type)), int(Status::DebugSetBreakpointFailed));
            QCOMPARE(handler.freeCount(), 1);
            QCOMPARE(m_command->calls, QStringList());
        }
    }

    // Slot 0 and 1 share one enable word: used values 1 and 2, defaults 0.
    void pic24eEnableWordsFollowTheArmedSlots()
    {
        write(QStringLiteral("bp.json"),
              {{"Start Addresses", QJsonArray{0x1000, 0x1004}},
               {"Enables", QJsonObject{{"BPEN", QJsonObject{{"Address", 0x1012},
                                                          {"Breakpoints", QJsonArray{0, 1}},
                                                          {"Used Values", QJsonArray{1, 2}},
                                                          {"Default Values", QJsonArray{0, 0}}}}}},
               {"BP", QJsonArray{QJsonObject{
                              {"Type", QJsonArray{0}},
                              {"R0", QJsonObject{{"Purpose", "Halved Address Low Byte"}}},
                              {"R1", QJsonObject{{"Purpose", "Halved Address High Byte"}}}}}},
               {"Types", QJsonObject{{"0", QJsonArray{1}}}}});
        QJsonObject information = pack(QStringLiteral("2"));
        information.insert(QStringLiteral("Name"), QStringLiteral("DSPIC33EPLOGIC"));
        QVERIFY(TestPacks::loadInformation(m_dir.path(), information));
        // Built here and not by load(), which creates its record under the fixed name LOGICPIC18.
        // The command and the handler come after the device, so they are destroyed before it.
        PicDeviceInfo device(QStringLiteral("DSPIC33EPLOGIC"));
        FakeCommand command(&device);
        HardwareBreakpointHandler handler(&device, &command);
        QCOMPARE(handler.set(0x200, 0, 0, 0), 0);
        QCOMPARE(handler.set(0x400, 0, 0, 0), 0);
        QCOMPARE(handler.clear(0x200), 0);
        // The enable word goes out before the slot. Setting 0x200 writes 1, then its halved
        // address 0x100 as 0001; setting 0x400 writes 1 + 2 = 3, then 0x200 as 0002 to slot 1.
        // Clearing 0x200 leaves enable value 2 and a zeroed slot 0. The last two writes set both
        // enable bits again and put the image of 0x400 at slot 0's address.
        QCOMPARE(command.calls,
                 (QStringList{"write 3 1012 0100", "write 3 1000 0001", "write 3 1012 0300",
                              "write 3 1004 0002", "write 3 1012 0200", "write 3 1000 0000",
                              "write 3 1012 0300", "write 3 1000 0002"}));
        QCOMPARE(handler.getType(0x400), 1u);
        // 4 is the answer for an address that has no breakpoint.
        QCOMPARE(handler.getType(0x200), 4u);
    }

    // A row the address mask cannot align (3072 bytes, 1536 addresses) is told once, and
    // nothing is written through it.
    void unalignableRowIsToldAndRefused()
    {
        write(QStringLiteral("bp.json"), {});
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules)
                                         + QStringLiteral("coreWarning.warning=true\n"));
        // The warning comes out during load(), so the capture has to exist before it.
        LogCapture capture;
        load(QStringLiteral("2"), QStringLiteral("3072"));
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        const QStringList warnings = capture.texts(QStringLiteral("coreWarning"), QtWarningMsg);
        QCOMPARE(warnings.filter(QStringLiteral("erase row of 3072 bytes")).size(), 1);
        SoftwareBreakpointHandler handler(m_device.get(), m_command.get());
        QCOMPARE(handler.set(0x1234, 0, 0, 5), int(Status::DebugSetBreakpointFailed));
        // writeSector() is not overridden by the fake, so an erase or a write made by it would be
        // in the call list. It must refuse the row with 1 before either.
        QCOMPARE(m_command->writeSector(0x1200, QByteArray(3072, char(0xFF))), 1);
        QCOMPARE(m_command->calls, QStringList());
    }

    void softwareBreakpointsBatchByRow()
    {
        write(QStringLiteral("bp.json"), {});
        load(QStringLiteral("2"));
        SoftwareBreakpointHandler handler(m_device.get(), m_command.get());
        // 64 bytes at two bytes an address are 32 (0x20) addresses, so the mask clears the low
        // five bits: 0x1234 and 0x1222 both fall into row 0x1220.
        QCOMPARE(handler.rowMask(), 0xFFFFFFE0u);
        // The byte offset in the row is (0x1234 - 0x1220) * 2 = 0x28, and for 0x1222 it is 4. Both
        // positions lie past the array's initial 0x2000 bytes, so replace() extends it.
        m_command->flash.replace(0x1220 * 2 + 0x28, 2, QByteArray::fromHex("3412"));
        m_command->flash.replace(0x1220 * 2 + 0x04, 2, QByteArray::fromHex("7856"));
        QCOMPARE(handler.set(0x1234, 0, 0, 5), 0);
        QCOMPARE(handler.set(0x1222, 0, 0, 5), 0);
        // A second breakpoint at the same address is refused and must not add a record; the row is
        // later found to hold two.
        QCOMPARE(handler.set(0x1234, 0, 0, 5), int(Status::DebugSetBreakpointFailed));
        QVERIFY(handler.applyPending());
        // Two breakpoints in one row cost one read and one erase, because set() just records them
        // and applyPending() handles the row as a whole.
        QCOMPARE(m_command->calls.filter(QStringLiteral("read")).size(), 1);
        QCOMPARE(m_command->calls.filter(QStringLiteral("erase")).size(), 1);
        QCOMPARE(m_command->flash.mid(0x1220 * 2 + 0x28, 2), QByteArray::fromHex("e000"));
        const QList<SoftwareBreakpointRecord> records = handler.rows().value(0x1220);
        QCOMPARE(records.size(), 2);
        // Records keep the order in which they were set, not address order: 0x1234 was set first.
        // savedWord is the original instruction word, put together low byte first from the bytes
        // 34 12.
        QCOMPARE(records.at(0).offset, 0x28u);
        QCOMPARE(records.at(0).savedWord, uint16_t(0x1234));
        QCOMPARE(records.at(1).savedWord, uint16_t(0x5678));

        // Cleared and set again before the next pass: nothing to write.
        m_command->calls.clear();
        // The breakpoint word is already in flash here, so the clear followed by the set leaves
        // the row as it should be, and the pass must not spend an erase on it.
        QCOMPARE(handler.clear(0x1234), 0);
        QCOMPARE(handler.set(0x1234, 0, 0, 5), 0);
        QVERIFY(handler.applyPending());
        QCOMPARE(m_command->calls, QStringList());

        // A breakpoint never written is simply forgotten.
        QCOMPARE(handler.set(0x1300, 0, 0, 5), 0);
        QCOMPARE(handler.clear(0x1300), 0);
        QCOMPARE(handler.getType(0x1300), 4u);
        QVERIFY(handler.applyPending());
        QCOMPARE(m_command->calls, QStringList());
        // Its record is already gone, so a second clear finds nothing and fails.
        QCOMPARE(handler.clear(0x1300), int(Status::DebugClearBreakpointFailed));
    }

    // A row that could not be written back keeps its pending records for the next pass.
    void failedRowWriteKeepsItsRecords()
    {
        write(QStringLiteral("bp.json"), {});
        load(QStringLiteral("2"));
        SoftwareBreakpointHandler handler(m_device.get(), m_command.get());
        QCOMPARE(handler.set(0x1234, 0, 0, 5), 0);
        m_command->failWrites = true;
        QVERIFY(!handler.applyPending());
        // State 0 marks a record still waiting to be written, state 1 one that is in flash. The
        // failed pass must leave it at 0, or the next pass would skip it.
        QCOMPARE(handler.rows().value(0x1220).at(0).state, 0u);
        m_command->failWrites = false;
        // Emptied so that the erase counted below belongs to the second pass alone.
        m_command->calls.clear();
        QVERIFY(handler.applyPending());
        QCOMPARE(m_command->calls.filter(QStringLiteral("erase")).size(), 1);
        QCOMPARE(handler.rows().value(0x1220).at(0).state, 1u);
    }
};

// Runs the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestPicDebugLogic)
#include "tst_picdebuglogic.moc"
