// gdb debugging a simulated part of another family through the server program: the simulated
// probe with the part runs in this test, the server runs as a user starts it, and gdb (the
// build for the family's architecture) runs in batch mode under a hard kill time-out. The
// program gdb loads is a committed ELF file (its source and build script lie beside it).

#include "gdbbatch.h"
#include "gdbfamilyparts.h"
#include "simstm32server.h"

#include "simarmadaptercommands.h"
#include "simpartdescription.h"
#include "simriscvadaptercommands.h"
#include "simriscvpartdescription.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kStartMs = SimStm32Server::kStartMs;
// gdb is killed outright when it overruns this (it can spin and ignore SIGTERM).
constexpr int kGdbMs = 240000;
// The flash block size of the memory maps the server sends for these parts.
constexpr int kBlock = 0x400;

QString firmware(const QString &name)
{
    return QStringLiteral(BRISKTAP_GDB_FIRMWARE_DIR "/") + name;
}

// The first of `programs` that is installed; empty when none is.
QString installedGdb(const QStringList &programs)
{
    for (const QString &program : programs) {
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// gdb in batch mode on `run`'s debug port with the firmware of `family` loaded, stopped at
// `stop` (after `continue` and the commands of `atTheStop`), then a monitor reset, a step and a
// continue. Each look at the registers (`before` at the stop; the pc and `also` after the reset,
// the step and the continue) follows an "echo" mark that sectionOf finds.
GdbBatch resetSession(const QString &gdb, uint16_t port, const QString &family,
                      const QString &stop, const QStringList &atTheStop, const QString &before,
                      const QString &also)
{
    QStringList arguments{"-nx", "-batch",
                          "-ex", "set confirm off",
                          "-ex", "directory " + firmware(family),
                          "-ex", "file " + firmware(family + "/program.elf"),
                          "-ex", QStringLiteral("target remote 127.0.0.1:%1").arg(port),
                          "-ex", "load",
                          "-ex", "break " + stop,
                          "-ex", "continue"};
    for (const QString &command : atTheStop)
        arguments << "-ex" << command;
    arguments << "-ex" << "echo before reset\\n" << "-ex" << "info registers " + before
              << "-ex" << "monitor reset"
              << "-ex" << "maint flush register-cache"
              << "-ex" << "echo after reset\\n" << "-ex" << "info registers pc" + also
              << "-ex" << "stepi"
              << "-ex" << "echo after step\\n" << "-ex" << "info registers pc"
              << "-ex" << "continue"
              << "-ex" << "echo after continue\\n" << "-ex" << "info registers pc" + also
              << "-ex" << "detach";
    return GdbBatch::run(gdb, arguments, kStartMs, kGdbMs);
}

// What gdb printed from the mark `from` up to the mark `to`; empty when `from` is not there.
QString sectionOf(const QString &output, const char *from, const char *to)
{
    const int start = output.indexOf(QLatin1String(from));
    return start < 0 ? QString()
                     : output.mid(start, output.indexOf(QLatin1String(to), start) - start);
}

// A line of `text` matches `pattern`.
bool hasLine(const QString &text, const QString &pattern)
{
    return GdbBatch{text, true}.contains(pattern);
}

// Puts the simulated probe on `address` in `folder`, the packs beside it and a fresh part of
// `family` behind it, set up for debugging; null with the cause in `error`.
// `simulated` adds keys to the part's simulation record.
std::unique_ptr<GdbFamilyParts::Part> probeWithPart(SimStm32Server &run, const QString &folder,
                                                    const char *address, const QString &family,
                                                    QString *error,
                                                    const QJsonObject &simulated = {})
{
    if (!run.setUpProbe(folder, address, GdbFamilyParts::mcuOf(family), error)
        || !GdbFamilyParts::writePacks(run.path("packs"), error))
        return nullptr;
    if (!simulated.isEmpty()) {
        QFile record(run.path("packs/" + GdbFamilyParts::mcuOf(family) + "_sim.json"));
        if (!record.open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("no simulation record of %1").arg(family);
            return nullptr;
        }
        QJsonObject keys = QJsonDocument::fromJson(record.readAll()).object();
        for (auto it = simulated.begin(); it != simulated.end(); ++it)
            keys.insert(it.key(), it.value());
        record.resize(0);
        record.write(QJsonDocument(keys).toJson());
    }
    std::unique_ptr<GdbFamilyParts::Part> part
            = GdbFamilyParts::install(family, run.probe().core(), run.path("packs"), error);
    if (part)
        part->enableDebugging();
    return part;
}

// The simulated RISC-V part, its pack and its flash algorithm behind the probe on `address`.
std::shared_ptr<SimRiscvAdapterCommands> probeWithRiscvPart(SimStm32Server &run,
                                                            const QString &folder,
                                                            const char *address, QString *error)
{
    const QString mcu = QStringLiteral("SIMRV32-64");
    if (!run.setUpProbe(folder, address, mcu, error))
        return nullptr;
    QFile pack(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/packs/%1.json").arg(mcu));
    if (!pack.open(QIODevice::ReadOnly)
        || !TestPacks::writePack(run.path("packs/" + mcu + ".json"), pack.readAll())
        || !QFile::copy(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/flashalgo/simrv32_algo.bin"),
                        run.path("packs/simrv32_algo.bin"))) {
        *error = QStringLiteral("cannot place the RISC-V part's pack");
        return nullptr;
    }
    SimRiscvPartDescription part;
    if (!SimRiscvPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), part, error))
        return nullptr;
    return SimRiscvAdapterCommands::install(run.probe().core(), part);
}

} // namespace

class TestGdbFamiliesSession : public QObject
{
    Q_OBJECT

private slots:
    void gdbLoadsBreaksStepsAndWritesRam_data();
    void gdbLoadsBreaksStepsAndWritesRam();
    void gdbOnACoreWithoutVectorResetStartsFromTheVectorTable();
    void gdbGoesOnAfterAMonitorReset_data();
    void gdbGoesOnAfterAMonitorReset();
    void gdbOnPic32GoesOnAfterAMonitorReset();
    void softwareWatchpointStopsTheRunAtTheChange_data();
    void softwareWatchpointStopsTheRunAtTheChange();
    void gdbOnAPartItCannotReachEndsAndSaysWhy_data();
    void gdbOnAPartItCannotReachEndsAndSaysWhy();
};

void TestGdbFamiliesSession::gdbLoadsBreaksStepsAndWritesRam_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("gdbPrograms"); // the first one installed is used
    QTest::addColumn<QString>("elf");
    QTest::addColumn<QString>("flashWord"); // gdb's address of the flash and program start
    QTest::addColumn<QString>("flashWordValue"); // as "x/xh" shows it
    QTest::addColumn<QString>("stepLine");       // the source line after the breakpoint's
    QTest::addColumn<uint>("programAddress");    // the image's start in the engine's units
    QTest::addColumn<QByteArray>("image");       // the loaded bytes
    QTest::addColumn<int>("erased");             // the flash gdb erases from the image's start
    QTest::addColumn<bool>("counterInRam");      // whether the part's RAM holds `counter`

    // gdb-multiarch may be built without AVR; the AVR build of gdb knows it. The debugWIRE
    // and JTAG parts have their debug fuse programmed; their RAM ends below the program's
    // `counter` (0x3F00), which the server refuses to reach.
    const QByteArray avrImage
            = QByteArray::fromHex("cf93df93cdb7deb781e08093003f82e08093003ff9cf");
    for (const char *family : {"AVR", "AVR debugWIRE", "AVR JTAG"})
        QTest::newRow(family) << family << QStringList{"avr-gdb", "gdb-multiarch"}
                              << "avr/program.elf" << "0x0" << "0x93cf"
                              << "12\\s+counter = 2;" << 0u << avrImage << kBlock
                              << (family == QLatin1String("AVR"));
    // gdb's MIPS sign-extends the KSEG addresses to 64 bits; the memory map meets it there,
    // so gdb needs no setting to reach memory and loads the program into flash.
    QTest::newRow("PIC32") << "PIC32" << QStringList{"gdb-multiarch"} << "pic32/program.elf"
                           << "0x9d000000" << "0xfff8"
                           << "12\\s+counter = 2;" << 0x1D000000u
                           << QByteArray::fromHex("f8ffbd270400beaf25f0a00300a0023c"
                                                  "01000324000143ac00a0023c02000324"
                                                  "000143ac00000000f8ff001000000000")
                           << kBlock << true;
}

void TestGdbFamiliesSession::gdbLoadsBreaksStepsAndWritesRam()
{
    QFETCH(QString, family);
    QFETCH(QStringList, gdbPrograms);
    QFETCH(QString, elf);
    QFETCH(QString, flashWord);
    QFETCH(QString, flashWordValue);
    QFETCH(QString, stepLine);
    QFETCH(uint, programAddress);
    QFETCH(QByteArray, image);
    QFETCH(int, erased);
    QFETCH(bool, counterInRam);

    const QString gdb = installedGdb(gdbPrograms);
    if (gdb.isEmpty())
        QSKIP("no gdb for the family's architecture is installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    const std::unique_ptr<GdbFamilyParts::Part> part
            = probeWithPart(run, dir.path(), "127.0.0.43", family, &error);
    QVERIFY2(part, qPrintable(error));
    const QByteArray before = part->programBytes(programAddress, 0x1000);
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    const GdbBatch gdbRun = GdbBatch::run(
            gdb,
            {"-nx", "-batch",
             "-ex", "set confirm off",
             "-ex", "directory " + firmware(QFileInfo(elf).path()),
             "-ex", "file " + firmware(elf),
             "-ex", QStringLiteral("target remote 127.0.0.1:%1").arg(run.port("Debug port:")),
             "-ex", "info mem",
             "-ex", "load",
             "-ex", "compare-sections",
             "-ex", "x/xh " + flashWord,
             "-ex", "break main",
             "-ex", "continue",
             "-ex", "step",
             "-ex", "set var counter = 7",
             "-ex", "print counter",
             "-ex", "detach"},
            kStartMs, kGdbMs);
    const QString &output = gdbRun.output;
    // Shown whole here, as a failure message would cut it.
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY(gdbRun.finished);
    const auto contains = [&gdbRun](const QString &pattern) { return gdbRun.contains(pattern); };

    const QString start = QString::number(flashWord.toUInt(nullptr, 16), 16);
    // A sign-extended address shows with its upper 32 bits.
    QVERIFY(contains(
            QStringLiteral(
                    "^\\d+\\s+y\\s+0x(ffffffff)?0*%1 0x[0-9a-f]+ flash blocksize 0x%2 nocache")
                    .arg(start, QString::number(kBlock, 16))));
    QVERIFY(contains(QStringLiteral("Start address 0x0*%1, load size %2")
                             .arg(start)
                             .arg(image.size())));
    QVERIFY(contains("Section \\.text, range .*: matched\\."));
    QVERIFY(!output.contains("MIS-MATCHED"));
    // Nothing refused, the program counter's write after the load included.
    QVERIFY(!output.contains("remote failure reply"));
    QVERIFY(contains(QStringLiteral("^%1 <main>:\\s+%2$").arg(flashWord, flashWordValue)));
    QVERIFY(contains("Breakpoint 1, main \\(\\)"));
    QVERIFY(contains("^" + stepLine + "$"));
    if (counterInRam)
        QVERIFY(contains("^\\$1 = 7\\b"));
    else
        QVERIFY(contains("^Cannot access memory at address 0x803f00$"));
    QVERIFY(contains("\\[Inferior 1 \\(Remote target\\) detached\\]"));

    // The flash holds the image, the rest of what gdb erased for it is erased, and the rest of
    // the flash holds what it held before.
    const QByteArray after = part->programBytes(programAddress, 0x1000);
    QCOMPARE(after.left(image.size()), image);
    const int kept = qMax(erased, int(image.size()));
    QCOMPARE(after.mid(image.size(), kept - image.size()),
             QByteArray(kept - image.size(), char(0xFF)));
    QCOMPARE(after.mid(kept), before.mid(kept));
}

// The L0-like part's core (ARMv6-M) has no vector reset, the default reset type: the reset after
// `load` still starts the program with the stack the vector table gives, and it reaches main.
void TestGdbFamiliesSession::gdbOnACoreWithoutVectorResetStartsFromTheVectorTable()
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    const QString mcu = QStringLiteral("STM32L0SIM64");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    QVERIFY2(run.setUpProbe(dir.path(), "127.0.0.44", mcu, &error), qPrintable(error));
    QFile pack(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/%1.json").arg(mcu));
    QVERIFY(pack.open(QIODevice::ReadOnly));
    QVERIFY(TestPacks::writePack(run.path("packs/" + mcu + ".json"), pack.readAll()));
    QVERIFY(TestPacks::copyFile(
            QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"),
            run.path("packs/simstm32_algo.bin")));
    SimPartDescription description;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32l0.json"),
                     description, &error),
             qPrintable(error));
    const std::shared_ptr<SimArmAdapterCommands> part
            = SimArmAdapterCommands::install(run.probe().core(), description);
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    const GdbBatch gdbRun = GdbBatch::run(
            gdb,
            {"-nx", "-batch",
             "-ex", "set confirm off",
             "-ex", "file " + firmware("armv6m/program.elf"),
             "-ex", QStringLiteral("target remote 127.0.0.1:%1").arg(run.port("Debug port:")),
             "-ex", "load",
             "-ex", "break main",
             "-ex", "continue",
             "-ex", "info registers pc sp",
             "-ex", "detach"},
            kStartMs, kGdbMs);
    qInfo("gdb:\n%s", qPrintable(gdbRun.output));
    QVERIFY(gdbRun.finished);
    QVERIFY(gdbRun.contains("^Breakpoint 1[.0-9]*, "));
    // Stopped at main, after the reset handler pushed two words at the top of RAM.
    QVERIFY(gdbRun.contains("^pc\\s+0x8000010\\b"));
    QVERIFY(gdbRun.contains("^sp\\s+0x20004ff8\\b"));
    QVERIFY(gdbRun.contains("\\[Inferior 1 \\(Remote target\\) detached\\]"));
}

void TestGdbFamiliesSession::gdbGoesOnAfterAMonitorReset_data()
{
    QTest::addColumn<QString>("family");
    for (const char *family : {"AVR", "AVR PDI", "AVR debugWIRE", "AVR JTAG"})
        QTest::newRow(family) << family;
}

// A reset in the middle of a session: the core is stopped at its reset address with the
// registers it has after a reset (none of them from before it), and gdb steps, breaks and
// continues as before the reset.
void TestGdbFamiliesSession::gdbGoesOnAfterAMonitorReset()
{
    QFETCH(QString, family);
    const QString gdb = installedGdb({"avr-gdb", "gdb-multiarch"});
    if (gdb.isEmpty())
        QSKIP("neither avr-gdb nor gdb-multiarch is installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    const std::unique_ptr<GdbFamilyParts::Part> part
            = probeWithPart(run, dir.path(), "127.0.0.47", family, &error);
    QVERIFY2(part, qPrintable(error));
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    // Stopped on line 12, r24 holds the 1 of line 11; the reset clears it.
    const GdbBatch gdbRun
            = resetSession(gdb, run.port("Debug port:"), "avr", "12", {}, "r24", " r24");
    const QString &output = gdbRun.output;
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY(gdbRun.finished);
    QVERIFY(!output.contains("remote failure reply", Qt::CaseInsensitive));
    QVERIFY(!output.contains("was not reset"));
    QVERIFY(!output.contains("Cannot insert"));
    QVERIFY(hasLine(sectionOf(output, "before reset", "after reset"), "^r24\\s+0x1\\b"));
    const QString afterReset = sectionOf(output, "after reset", "after step");
    // gdb shows the program counter in words, then as the byte address.
    QVERIFY2(hasLine(afterReset, "^pc\\s+0x0\\s+0x0 <main>"), qPrintable(afterReset));
    QVERIFY2(hasLine(afterReset, "^r24\\s+0x0\\b"), qPrintable(afterReset));
    const QString afterStep = sectionOf(output, "after step", "after continue");
    QVERIFY2(hasLine(afterStep, "^pc\\s+0x1\\s+0x2 <main\\+2>"), qPrintable(afterStep));
    // The breakpoint is hit again after the reset.
    QCOMPARE(output.count(QRegularExpression("^Breakpoint 1, main \\(\\)",
                                             QRegularExpression::MultilineOption)),
             2);
    QVERIFY(hasLine(sectionOf(output, "after continue", "[Inferior"), "^r24\\s+0x1\\b"));
    QVERIFY(gdbRun.contains("\\[Inferior 1 \\(Remote target\\) detached\\]"));
}

// The same on the PIC32: after the reset the pc is the reset vector, and the session goes on
// from it.
void TestGdbFamiliesSession::gdbOnPic32GoesOnAfterAMonitorReset()
{
    const QString gdb = installedGdb({"gdb-multiarch"});
    if (gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    const std::unique_ptr<GdbFamilyParts::Part> part
            = probeWithPart(run, dir.path(), "127.0.0.48", "PIC32", &error);
    QVERIFY2(part, qPrintable(error));
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    const GdbBatch gdbRun
            = resetSession(gdb, run.port("Debug port:"), "pic32", "main", {"next"}, "pc", "");
    const QString &output = gdbRun.output;
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY(gdbRun.finished);
    QVERIFY(!output.contains("remote failure reply", Qt::CaseInsensitive));
    QVERIFY(!output.contains("was not reset"));
    const QString beforeReset = sectionOf(output, "before reset", "after reset");
    QVERIFY2(hasLine(beforeReset, "^pc:?\\s+0x(ffffffff)?9d0000"), qPrintable(beforeReset));
    const QString afterReset = sectionOf(output, "after reset", "after step");
    QVERIFY2(hasLine(afterReset, "^pc:?\\s+0x(ffffffff)?bfc00000\\b"), qPrintable(afterReset));
    // gdb's MIPS steps by a breakpoint on the next instruction, and the simulated part's
    // startup goes from its reset vector into the program's loop: the step ends there.
    const QString afterStep = sectionOf(output, "after step", "after continue");
    QVERIFY2(hasLine(afterStep, "^pc:?\\s+0x(ffffffff)?9d0000[0-9a-f]{2}\\b"),
             qPrintable(afterStep));
    // The breakpoint is hit again after the reset.
    const QString afterContinue = sectionOf(output, "after continue", "[Inferior");
    QVERIFY2(hasLine(afterContinue, "^pc:?\\s+0x(ffffffff)?9d00000c\\b"),
             qPrintable(afterContinue));
    QVERIFY(gdbRun.contains("\\[Inferior 1 \\(Remote target\\) detached\\]"));
}

void TestGdbFamiliesSession::softwareWatchpointStopsTheRunAtTheChange_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("gdbPrograms"); // the first one installed is used
    QTest::addColumn<QStringList>("toStart");     // the commands that stop the part before it
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QString>("change"); // how gdb reports the watched value's change

    const QString firmwareDir = QStringLiteral(BRISKTAP_GDB_FIRMWARE_DIR);
    QTest::newRow("ARM") << "ARM" << QStringList{"gdb-multiarch"}
                         << QStringList{"file " + firmwareDir + "/firmware.elf", "load",
                                        "break main", "continue"}
                         << "counter" << "Old value = 0\\nNew value = 1\\n";
    // The simulated RISC-V part's own firmware sums thousands of words before its store: a
    // loop in RAM counts a word instead, on another page than its code (a store into the page
    // of code that ran makes the emulator under the part drop that code, which leaks).
    QTest::newRow("RISC-V") << "RISC-V" << QStringList{"gdb-multiarch"}
                            << QStringList{"set {unsigned int}0x20002000 = 0x200002b7", // lui t0
                                           "set {unsigned int}0x20002004 = 0x00130313", // addi
                                           "set {unsigned int}0x20002008 = 0x0062a023", // sw
                                           "set {unsigned int}0x2000200c = 0xff9ff06f", // j
                                           "set {unsigned int}0x20000000 = 0", "set $t1 = 0",
                                           "set $pc = 0x20002000"}
                            << "*(unsigned int *)0x20000000"
                            << "Old value = 0\\nNew value = 1\\n";
    // The simulated AVR core runs LDI but no store: the register the program loads is watched.
    QTest::newRow("AVR") << "AVR" << QStringList{"avr-gdb", "gdb-multiarch"}
                         << QStringList{"file " + firmwareDir + "/avr/program.elf", "load",
                                        "tbreak main", "continue"}
                         << "$r24" << "\\nNew value = 1\\b";
    // The simulated PIC32 core walks its program's words without their stores, here the whole
    // program, and counts its rounds in a RAM word; gdb's MIPS steps by a breakpoint on the
    // instruction it takes to come next.
    QTest::newRow("PIC32") << "PIC32" << QStringList{"gdb-multiarch"}
                           << QStringList{"file " + firmwareDir + "/pic32/program.elf", "load",
                                          "tbreak main", "continue"}
                           << "*(unsigned int *)0xa0000ffc"
                           << "Old value = (\\d+)\\nNew value = (\\d+)\\n";
}

// With hardware watchpoints turned off, as the README says, gdb watches by single steps: the
// run stops where the program changed the watched value, and gdb says so.
void TestGdbFamiliesSession::softwareWatchpointStopsTheRunAtTheChange()
{
    QFETCH(QString, family);
    QFETCH(QStringList, gdbPrograms);
    QFETCH(QStringList, toStart);
    QFETCH(QString, watched);
    QFETCH(QString, change);
    const QString gdb = installedGdb(gdbPrograms);
    if (gdb.isEmpty())
        QSKIP("no gdb for the family's architecture is installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    std::unique_ptr<GdbFamilyParts::Part> part;
    std::shared_ptr<SimRiscvAdapterCommands> riscv;
    if (family == QLatin1String("ARM")) {
        QVERIFY2(run.setUp(dir.path(), "127.0.0.49", &error), qPrintable(error));
    } else if (family == QLatin1String("RISC-V")) {
        riscv = probeWithRiscvPart(run, dir.path(), "127.0.0.49", &error);
        QVERIFY2(riscv, qPrintable(error));
    } else {
        const QJsonObject simulated = family == QLatin1String("PIC32")
                ? QJsonObject{{"loopEnd", "9D00002C"}}
                : QJsonObject{};
        part = probeWithPart(run, dir.path(), "127.0.0.49", family, &error, simulated);
        QVERIFY2(part, qPrintable(error));
    }
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    QStringList arguments{
            "-nx", "-batch", "-ex", "set confirm off", "-ex",
            QStringLiteral("target remote 127.0.0.1:%1").arg(run.port("Debug port:"))};
    for (const QString &command : toStart + QStringList{"set can-use-hw-watchpoints 0",
                                                        "watch " + watched, "continue",
                                                        "echo after the watchpoint\\n",
                                                        "delete", "detach"})
        arguments << "-ex" << command;
    const GdbBatch gdbRun = GdbBatch::run(gdb, arguments, kStartMs, kGdbMs);
    const QString &output = gdbRun.output;
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY(gdbRun.finished);
    QVERIFY(!output.contains("remote failure reply", Qt::CaseInsensitive));
    QVERIFY(!output.contains("Could not insert"));
    QVERIFY2(output.contains(QRegularExpression(
                     "\\nWatchpoint \\d+: " + QRegularExpression::escape(watched) + "\\n")),
             qPrintable(output));
    const QRegularExpressionMatch changed = QRegularExpression(change).match(output);
    QVERIFY2(changed.hasMatch(), qPrintable(output));
    if (changed.lastCapturedIndex() == 2)
        QCOMPARE(changed.captured(2).toULongLong(), changed.captured(1).toULongLong() + 1);
    QVERIFY(output.indexOf(changed.captured(0)) < output.indexOf("after the watchpoint"));
    QVERIFY(gdbRun.contains("\\[Inferior 1 \\(Remote target\\) detached\\]"));
}

void TestGdbFamiliesSession::gdbOnAPartItCannotReachEndsAndSaysWhy_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("attached"); // whether the part is behind the probe
    QTest::addColumn<QString>("elf");   // what gdb loads; none for a family it cannot load
    QTest::addColumn<bool>("namesTheDebugFuse");
    // The AVR parts as their part files ship them, without their debug fuse programmed.
    QTest::newRow("AVR JTAG") << "AVR JTAG" << true << "avr/program.elf" << true;
    QTest::newRow("AVR debugWIRE") << "AVR debugWIRE" << true << "avr/program.elf" << true;
    QTest::newRow("PIC18 not attached") << "PIC18" << false << QString() << false;
}

// gdb against a part the server's debug connection cannot reach: gdb's connect ends, the
// commands after it end, and gdb shows why (for a debugWIRE or JTAG AVR part, how to debug it).
void TestGdbFamiliesSession::gdbOnAPartItCannotReachEndsAndSaysWhy()
{
    QFETCH(QString, family);
    QFETCH(bool, attached);
    QFETCH(QString, elf);
    QFETCH(bool, namesTheDebugFuse);
    const QString gdb = installedGdb({"avr-gdb", "gdb-multiarch"});
    if (gdb.isEmpty())
        QSKIP("neither avr-gdb nor gdb-multiarch is installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mcu = GdbFamilyParts::mcuOf(family);
    SimStm32Server run;
    QString error;
    QVERIFY2(run.setUpProbe(dir.path(), "127.0.0.46", mcu, &error), qPrintable(error));
    QVERIFY2(GdbFamilyParts::writePacks(run.path("packs"), &error), qPrintable(error));
    std::unique_ptr<GdbFamilyParts::Part> part;
    if (attached) {
        part = GdbFamilyParts::install(family, run.probe().core(), run.path("packs"), &error);
        QVERIFY2(part, qPrintable(error));
    }
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));

    QStringList arguments{"-nx", "-batch", "-ex", "set confirm off"};
    if (!elf.isEmpty())
        arguments << "-ex" << "file " + firmware(elf);
    arguments << "-ex" << QStringLiteral("target remote 127.0.0.1:%1").arg(run.port("Debug port:"))
              << "-ex" << "load" << "-ex" << "x/4xb 0" << "-ex" << "continue";
    const GdbBatch gdbRun = GdbBatch::run(gdb, arguments, kStartMs, kGdbMs);
    qInfo("gdb:\n%s", qPrintable(gdbRun.output));
    QVERIFY(gdbRun.finished);
    QVERIFY(gdbRun.contains(QStringLiteral("^warning: Remote failure reply: E\\.GDB session for "
                                           "%1: connecting to the target failed")
                                    .arg(mcu)));
    QCOMPARE(gdbRun.output.contains(QStringLiteral(
                     "program the part on the control port with a \"programming\" request "
                     "with \"debugEnable\": true")),
             namesTheDebugFuse);
    QVERIFY(gdbRun.contains("^The target is not running"));
    QVERIFY(gdbRun.contains("^The program is not being run\\.$"));
}

QTEST_GUILESS_MAIN(TestGdbFamiliesSession)
#include "tst_gdbfamiliessession.moc"
