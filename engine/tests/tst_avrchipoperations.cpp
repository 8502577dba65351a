// The AVR whole-chip operations on a recording back end: which sections go where, the
// debug-enable fuse patch, and what a failure or an empty image does to the result.
#include "avr/prog/avrchipoperations.h"
#include "avr/prog/programminginterfaceavr.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "progressupdater.h"
#include "statustable.h"
#include "targetmemoryselection.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers every read with a fill byte and records every call.
class RecordingBackEnd : public ProgrammingInterfaceAvr
{
public:
    explicit RecordingBackEnd(AvrMcuParameters *parameters)
        : ProgrammingInterfaceAvr(nullptr, parameters)
    { }

    // The overrides that touch no memory section succeed without being recorded, so the call list
    // holds only section reads and writes.
    void configureProtocol() override { }
    int enterProgrammingMode(int, int) override { return 0; }
    int exitProgrammingMode() override { return 0; }
    void setProtocol(TargetProtocol *) override { }
    int setClock(uint32_t) override { return 0; }
    void applyClock() override { }
    int readFlash(MemoryBuffer *b) override { return read("read flash", b); }
    int readEeprom(MemoryBuffer *b) override { return read("read EEPROM", b); }
    int readFuses(MemoryBuffer *b) override { return read("read fuses", b); }
    // Ignores the fill byte and sets three fixed bytes, so a test can tell a device ID taken from
    // the signature from one filled like the other sections.
    int readSignature(MemoryBuffer *b) override
    {
        calls << "read signature";
        b->setData(QByteArray::fromHex("1e9a01"));
        return fails.value("read signature");
    }
    int eraseChip() override { return 0; }
    int writeFuses(MemoryBuffer *b) override { return write("write fuses", b); }
    int writeFlash(MemoryBuffer *b) override { return write("write flash", b); }
    int writeEeprom(MemoryBuffer *b) override { return write("write EEPROM", b); }
    int resetTarget() override { return 0; }

    QStringList calls;
    // Status to return, keyed by the name recorded in calls. QHash::value gives 0 for an absent
    // key, so an operation succeeds unless a test names it here.
    QHash<QString, int> fails;
    char fill = char(0xFF);
    // A copy of the bytes last passed to writeFuses, kept apart from the caller's image so that
    // both can be checked.
    QByteArray lastFuses;

private:
    // Keeps the size the buffer came with, so the caller decides how much is read. The call is
    // recorded and the buffer filled even when the read is set to fail.
    int read(const QString &what, MemoryBuffer *b)
    {
        calls << what;
        b->setData(QByteArray(b->getData().size(), fill));
        return fails.value(what);
    }
    int write(const QString &what, MemoryBuffer *b)
    {
        calls << what;
        if (what == QLatin1String("write fuses"))
            lastFuses = b->getData();
        return fails.value(what);
    }
};

// The memory selection with "Disabled" offered for every section, so that a test can switch
// sections off as the PIC debug sections can be.
class SwitchableSelection : public TargetMemorySelection
{
public:
    explicit SwitchableSelection(const QString &settingsFile)
        : TargetMemorySelection(nullptr, settingsFile)
    {
        // Adds the choice to the four sections the tests use; select() relies on it to switch a
        // section off.
        for (MemoryTypes type : {CODE, DATA, CONFIG, DEVICE_ID})
            addValue(MemorySection::typeName(type), QStringLiteral("Disabled"), 0);
    }
};

} // namespace

// Each test gets a new back end, selection and image from init(), while the directory, parameters
// and progress object serve the whole run. A test sets the image bytes and the back end's
// failures, builds an AvrChipOperations, and then compares status, recorded calls and signalled
// percentages.
class TestAvrChipOperations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void debugFusePatch_data();
    void debugFusePatch();
    void writeStopsAtTheFirstFailure();
    void writeOfEmptyBuffersFails();
    void readFillsTheDeviceIdFromTheSignature();
    void deviceIdAloneIsNoRead();
    void verifyAfterAFailedReadLeavesTheFlag();
    void blankCheck_data();
    void blankCheck();
    void noBackEnd();

private:
    void select(const QList<MemoryTypes> &enabled);

    QTemporaryDir m_dir;
    // Declared before m_backEnd, which is given its address, so it is destroyed after it.
    AvrMcuParameters m_parameters;
    ProgressUpdater m_progress{8};
    std::unique_ptr<RecordingBackEnd> m_backEnd;
    std::unique_ptr<SwitchableSelection> m_selection;
    std::unique_ptr<MemoryManager> m_image;
};

void TestAvrChipOperations::initTestCase()
{
    TestPacks::useTestPassPhrase();
    QVERIFY(m_dir.isValid());
    // Sizes are hexadecimal text: the flash size "100" becomes the 0x100 bytes that the read test
    // expects in the CODE buffer.
    const QJsonObject pack{{"Name", "ATtinyCHIP"},
                           {"Architecture", "AVR"},
                           {"Flash Start Address", "0"},
                           {"Flash Size", "100"},
                           {"EEPROM Start Address", "0"},
                           {"EEPROM Size (Bytes)", "20"},
                           {"Config. Words Address", "0"},
                           {"Config. Words Size (Bytes)", "3"},
                           {"Device ID Address", "0"},
                           {"Device Id Size (Bytes)", "3"},
                           {"Flash Memory Mask", "FFFFFFFF"},
                           {"Configuration Word Unused Mask", QJsonArray{"00", "00", "00"}}};
    QVERIFY(TestPacks::loadInformation(m_dir.path(), pack));
}

// The order matters: the descriptor must be created before the image is built from it. The
// settings file is the same for each test, so all four sections are enabled again here.
void TestAvrChipOperations::init()
{
    m_backEnd = std::make_unique<RecordingBackEnd>(&m_parameters);
    m_backEnd->createDescriptor();
    m_selection = std::make_unique<SwitchableSelection>(m_dir.filePath("sel.ini"));
    m_image = std::make_unique<MemoryManager>(m_backEnd->getDescriptor());
    select({CODE, DATA, CONFIG, DEVICE_ID});
}

// The image goes before the back end whose descriptor it was built from.
void TestAvrChipOperations::cleanup()
{
    m_image.reset();
    m_selection.reset();
    m_backEnd.reset();
}

// Sets all four sections each time, so one left out of the list is switched off and does not keep
// its earlier state.
void TestAvrChipOperations::select(const QList<MemoryTypes> &enabled)
{
    for (MemoryTypes type : {CODE, DATA, CONFIG, DEVICE_ID})
        m_selection->setValue(MemorySection::typeName(type),
                              enabled.contains(type) ? QStringLiteral("Enabled")
                                                     : QStringLiteral("Disabled"));
}

void TestAvrChipOperations::debugFusePatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("debug");
    QTest::addColumn<quint8>("fuse");
    QTest::addColumn<bool>("changed");
    // 0xFF & 0x9F is 0x9F: bits 5 and 6 are cleared, and a cleared fuse bit counts as programmed.
    QTest::newRow("ISP/debugWIRE, debug") << 4 << 1 << quint8(0xFF & 0x9F) << true;
    // Bit 6 is set, turning 0x00 into 0x40, yet changed is false: the flag reports only a patch
    // made to enable debugging.
    QTest::newRow("ISP/debugWIRE, no debug") << 4 << 0 << quint8(0x00 | 0x40) << false;
    // JTAG clears bits 6 and 7, giving 0x3F; the row without debug sets bit 7 alone, giving 0x80.
    QTest::newRow("JTAG, debug") << 5 << 1 << quint8(0xFF & 0x3F) << true;
    QTest::newRow("JTAG, no debug") << 5 << 0 << quint8(0x00 | 0x80) << false;
    QTest::newRow("UPDI, debug") << 1 << 1 << quint8(0xFF) << false;
}

// Only CONFIG enabled: the second fuse byte of the caller's image is patched in place.
void TestAvrChipOperations::debugFusePatch()
{
    QFETCH(int, type);
    QFETCH(int, debug);
    QFETCH(quint8, fuse);
    QFETCH(bool, changed);
    select({CONFIG});
    // Starts from the opposite of what the patch does: all ones when bits are to be cleared, all
    // zeros when one is to be set. The UPDI row starts at 0xFF and must stay there.
    const char start = debug ? char(0xFF) : char(type == 1 ? 0xFF : 0x00);
    m_image->getBuffer(CONFIG)->setData(QByteArray(3, start));
    AvrChipOperations chip(m_selection.get(), &m_progress, type);
    chip.setProgrammingInterface(m_backEnd.get());
    QCOMPARE(chip.writeChip(m_image.get(), quint8(debug)), 0);
    // The image and the bytes sent to the back end must agree, otherwise a later verify would
    // compare against fuses that were never written.
    QCOMPARE(quint8(m_image->getBuffer(CONFIG)->getData().at(1)), fuse);
    QCOMPARE(quint8(m_backEnd->lastFuses.at(1)), fuse);
    QCOMPARE(chip.debugFuseChanged(), changed);
}

void TestAvrChipOperations::writeStopsAtTheFirstFailure()
{
    for (MemoryTypes type : {CODE, DATA, CONFIG})
        m_image->getBuffer(type)->setData(QByteArray(3, 0x11));
    m_backEnd->fails["write EEPROM"] = 7;
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    QList<int> percents;
    chip.setProgressSignal([&](int p) { percents << p; });
    // The EEPROM's own status, 7, comes back unchanged. The fuses come after it in the order and
    // are not attempted, although their buffer holds data.
    QCOMPARE(chip.writeChip(m_image.get(), 0), 7);
    QCOMPARE(m_backEnd->calls, (QStringList{"write flash", "write EEPROM"}));
    // A write that fails part way does not signal 100 percent.
    QVERIFY(percents.isEmpty());
}

void TestAvrChipOperations::writeOfEmptyBuffersFails()
{
    for (MemoryTypes type : {CODE, DATA, CONFIG})
        m_image->getBuffer(type)->setData(QByteArray());
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    QList<int> percents;
    chip.setProgressSignal([&](int p) { percents << p; });
    // With nothing to write the result is 1 without a single back-end call, but 100 percent is
    // still signalled, unlike after a failed write.
    QCOMPARE(chip.writeChip(m_image.get(), 0), 1);
    QVERIFY(m_backEnd->calls.isEmpty());
    QCOMPARE(percents, QList<int>{100});
}

void TestAvrChipOperations::readFillsTheDeviceIdFromTheSignature()
{
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    // With this fill, a device ID read like the other sections would be 42 42 42 instead of the
    // signature.
    m_backEnd->fill = 0x42;
    QCOMPARE(chip.readChip(m_image.get()), 0);
    QCOMPARE(m_image->getBuffer(CODE)->getData(), QByteArray(0x100, 0x42));
    QCOMPARE(m_image->getBuffer(DEVICE_ID)->getData(), QByteArray::fromHex("1e9a01"));
    // A failed EEPROM read leaves the image's old DATA buffer and stops.
    MemoryBuffer *oldData = m_image->getBuffer(DATA);
    m_backEnd->fails["read EEPROM"] = 3;
    // Cleared so that the list below covers the second read only: after the EEPROM failure neither
    // fuses nor signature are read.
    m_backEnd->calls.clear();
    QCOMPARE(chip.readChip(m_image.get()), 3);
    // Compares pointers, not contents: the image must still hold the same buffer object.
    QCOMPARE(m_image->getBuffer(DATA), oldData);
    QCOMPARE(m_backEnd->calls, (QStringList{"read flash", "read EEPROM"}));
}

// A selection of the device ID alone counts as nothing to read, so both the read and the blank
// check return 1.
void TestAvrChipOperations::deviceIdAloneIsNoRead()
{
    select({DEVICE_ID});
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    QCOMPARE(chip.readChip(m_image.get()), 1);
    // Starts true, so the false checked below was written by the call even though it returned 1.
    bool blank = true;
    QCOMPARE(chip.checkChipBlank(&blank), 1);
    QVERIFY(!blank);
}

void TestAvrChipOperations::verifyAfterAFailedReadLeavesTheFlag()
{
    m_backEnd->fails["read flash"] = 5;
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    // Must still be true after the failed verify, so a caller has to look at the status before
    // trusting the flag.
    bool equal = true;
    // The flash was not read: the verify fails as a read, whatever the read's own status.
    QCOMPARE(chip.verifyChip(m_image.get(), &equal), int(Status::ReadFailed));
    QVERIFY(equal);
    // A shorter image compares its own length; an empty one always matches.
    m_backEnd->fails.clear();
    // Four bytes are compared with the start of a 0x100-byte read, which the back end fills with
    // 0xFF, so they match.
    m_image->getBuffer(CODE)->setData(QByteArray(4, char(0xFF)));
    m_image->getBuffer(DATA)->setData(QByteArray());
    m_image->getBuffer(CONFIG)->setData(QByteArray(1, char(0xFF)));
    equal = false;
    QCOMPARE(chip.verifyChip(m_image.get(), &equal), 0);
    QVERIFY(equal);
    m_image->getBuffer(CONFIG)->setData(QByteArray(1, 0x00));
    LogCapture log;
    // A mismatch is not an error: the status stays 0, and only the flag and the log line report
    // it.
    QCOMPARE(chip.verifyChip(m_image.get(), &equal), 0);
    QVERIFY(!equal);
    QVERIFY(log.texts().contains("CONFIG sector FAILED verification"));
}

void TestAvrChipOperations::blankCheck_data()
{
    QTest::addColumn<char>("fill");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("line");
    // Expecting the DATA line shows that the check went on past a blank CODE section.
    QTest::newRow("blank") << char(0xFF) << QString() << 0 << true << "DATA sector blank";
    // Finding written bytes is a normal outcome, so the status is 0 and only the flag turns false.
    QTest::newRow("one byte written")
            << char(0x00) << QString() << 0 << false << "CODE sector NOT blank";
    // CODE is checked and logged as blank before the EEPROM read fails; the read's status 9 is
    // returned and the part does not count as blank.
    QTest::newRow("EEPROM unread")
            << char(0xFF) << "read EEPROM" << 9 << false << "CODE sector blank";
}

void TestAvrChipOperations::blankCheck()
{
    QFETCH(char, fill);
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(bool, blank);
    QFETCH(QString, line);
    m_backEnd->fill = fill;
    if (!failing.isEmpty())
        m_backEnd->fails[failing] = status;
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    chip.setProgrammingInterface(m_backEnd.get());
    QList<int> percents;
    chip.setProgressSignal([&](int p) { percents << p; });
    LogCapture log;
    // Starts as the opposite of the expected answer, so the call has to write the flag in each
    // row, the failing one included.
    bool isBlank = !blank;
    QCOMPARE(chip.checkChipBlank(&isBlank), status);
    QCOMPARE(isBlank, blank);
    QVERIFY(log.texts().contains(line));
    // Signalled exactly once in each row, even when a read fails.
    QCOMPARE(percents, QList<int>{100});
}

// setProgrammingInterface is left out on purpose: each of the four operations must return 1
// instead of using a missing back end.
void TestAvrChipOperations::noBackEnd()
{
    AvrChipOperations chip(m_selection.get(), &m_progress, 1);
    bool flag = false;
    QCOMPARE(chip.readChip(m_image.get()), 1);
    QCOMPARE(chip.writeChip(m_image.get(), 0), 1);
    QCOMPARE(chip.verifyChip(m_image.get(), &flag), 1);
    QCOMPARE(chip.checkChipBlank(&flag), 1);
}

QTEST_GUILESS_MAIN(TestAvrChipOperations)
#include "tst_avrchipoperations.moc"
