// The target description "target.xml" of every family: well-formed XML with the features and
// registers gdb expects, and, read by gdb-multiarch itself, the register layout of the g packet.

#include "rsp/commandexecutegdb.h"
#include "target/createcoreregisters.h"
#include "fakeengine.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// gdb can spin and ignore SIGTERM; it is killed outright when it overruns.
constexpr int kGdbTimeoutMs = 30000;

// The engine's architecture is set before the registers are created, because the engine is all
// that createCoreRegisters gets to choose a family by.
QByteArray documentFor(TargetArchitecture architecture)
{
    FakeEngine engine;
    engine.setArchitecture(architecture);
    return CommandExecuteGdb::targetDocument(
            brisktap::createCoreRegisters(&engine)->targetFeatures());
}

} // namespace

// Each check is a data-driven pair: the _data slot supplies one row per family and the slot of the
// same base name runs once per row.
class TestTargetDescription : public QObject
{
    Q_OBJECT

private slots:
    void documentIsWellFormed_data();
    void documentIsWellFormed();
    void gdbReadsTheRegisterLayout_data();
    void gdbReadsTheRegisterLayout();
};

void TestTargetDescription::documentIsWellFormed_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QString>("architectureElement"); // empty: none
    // Each feature as "name:register count", in document order.
    QTest::addColumn<QStringList>("features");

    QTest::newRow("ARM") << int(ARM) << "arm"
                         << QStringList{"org.gnu.gdb.arm.m-profile:17",
                                        "org.gnu.gdb.arm.m-system:7", "org.gnu.gdb.arm.m-float:32"};
    // Expects exactly the ARM row's result, so a target not yet identified still gets a usable
    // document.
    QTest::newRow("unknown architecture as ARM")
            << int(UNKNOWN_ARCHITECTURE) << "arm"
            << QStringList{"org.gnu.gdb.arm.m-profile:17", "org.gnu.gdb.arm.m-system:7",
                           "org.gnu.gdb.arm.m-float:32"};
    // A count of 0 means the feature element must be present but hold no reg elements; leaving the
    // element out would fail the comparison.
    QTest::newRow("RISC-V, its system feature empty")
            << int(RISCV) << "riscv:rv32"
            << QStringList{"org.gnu.gdb.riscv.cpu:33", "org.gnu.gdb.riscv.m-system:0",
                           "org.gnu.gdb.riscv.m-float:32"};
    // With an empty architecture the document must have no architecture element, or an empty one,
    // and the check on the first child is skipped.
    QTest::newRow("PIC") << int(PIC) << "" << QStringList{"org.gnu.gdb.pic.m-profile:8"};
    QTest::newRow("PIC32") << int(PIC32) << "mips:isa32r2"
                           << QStringList{"org.gnu.gdb.mips.cpu:35", "org.gnu.gdb.mips.cp0:3",
                                          "org.gnu.gdb.mips.fpu:34"};
    QTest::newRow("dsPIC") << int(dsPIC) << "" << QStringList{"org.gnu.gdb.dspic.m-profile:13"};
    QTest::newRow("AVR, its layout built into gdb") << int(AVR) << "" << QStringList{};
}

// Walks the document once, collecting the architecture text and a "name:count" entry per feature,
// then compares both with the row. Order matters, since the lists are compared element by element.
void TestTargetDescription::documentIsWellFormed()
{
    QFETCH(int, architecture);
    QFETCH(QString, architectureElement);
    QFETCH(QStringList, features);

    QXmlStreamReader xml(documentFor(TargetArchitecture(architecture)));
    QStringList seenFeatures;
    QString seenArchitecture;
    QStringList firstChildren;
    // Number of elements currently open: the root is at 1 and its direct children are at 2.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement())
            continue;
        ++depth;
        if (depth == 2)
            firstChildren << xml.name().toString();
        if (xml.name() == QLatin1String("architecture")) {
            // readElementText consumes the closing tag as well, so the loop never sees that end
            // element and depth has to be lowered by hand. Without that, the features after it
            // would be counted at depth 3.
            seenArchitecture = xml.readElementText();
            --depth;
        } else if (xml.name() == QLatin1String("feature")) {
            // A feature starts at ":0" and each reg that follows raises the number: seven regs
            // turn "org.gnu.gdb.arm.m-system:0" into "org.gnu.gdb.arm.m-system:7".
            seenFeatures << xml.attributes().value(QLatin1String("name")).toString() + ":0";
        } else if (xml.name() == QLatin1String("reg")) {
            for (const char *attribute : {"name", "bitsize", "regnum", "group"})
                QVERIFY2(xml.attributes().hasAttribute(QLatin1String(attribute)), attribute);
            QString &feature = seenFeatures.last();
            const int colon = int(feature.lastIndexOf(QLatin1Char(':')));
            feature = feature.left(colon + 1) + QString::number(feature.mid(colon + 1).toInt() + 1);
        }
    }
    // The loop also ends at a parse error, so this comes before the comparisons; otherwise broken
    // XML would show up only as a missing feature.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(seenArchitecture, architectureElement);
    if (!architectureElement.isEmpty())
        QCOMPARE(firstChildren.value(0), QStringLiteral("architecture"));
    QCOMPARE(seenFeatures, features);
}

void TestTargetDescription::gdbReadsTheRegisterLayout_data()
{
    QTest::addColumn<int>("architecture");
    // Registers as "name remote-number g-offset".
    QTest::addColumn<QStringList>("layout");

    // Offsets follow the register sizes, not number times four. Registers 0 to 17 take four bytes
    // each (pc: 15 * 4 = 60), primask at 76 to control at 79 take one byte each, and the unused
    // numbers before fpscr and s0 take no room.
    QTest::newRow("ARM") << int(ARM) << QStringList{"r0 0 0",      "pc 15 60",      "xpsr 16 64",
                                                    "msp 17 68",   "primask 20 76", "control 23 79",
                                                    "fpscr 33 80", "s0 64 84"};
    QTest::newRow("RISC-V") << int(RISCV) << QStringList{"zero 0 0", "t6 31 124", "pc 32 128"};
    // gdb's MIPS raw registers have no names (its named ones are pseudo registers over them).
    QTest::newRow("PIC32") << int(PIC32)
                           << QStringList{"'' 0 0", "'' 32 128", "'' 37 148", "'' 38 152",
                                          "'' 71 284"};
}

void TestTargetDescription::gdbReadsTheRegisterLayout()
{
    QFETCH(int, architecture);
    QFETCH(QStringList, layout);

    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("target.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(documentFor(TargetArchitecture(architecture)));
    // Closing flushes the document to disk before gdb opens it by path.
    file.close();

    QProcess process;
    // gdb's complaints may go to stderr; merging the channels lets the text checks below see them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // No init file is read (-nx), so a user's settings cannot alter the result. The commands run
    // in order: the description is loaded before the table is printed.
    process.start(gdb,
                  {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-ex"),
                   QStringLiteral("set tdesc filename ") + path, QStringLiteral("-ex"),
                   QStringLiteral("maint print remote-registers")});
    QVERIFY(process.waitForStarted());
    if (!process.waitForFinished(kGdbTimeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        process.waitForFinished();
        QFAIL("gdb-multiarch did not finish");
    }
    const QString output = QString::fromUtf8(process.readAll());
    // The exit code is not consulted; the output text decides whether gdb took the description.
    QVERIFY2(!output.contains(QLatin1String("rejected")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("warning")), qPrintable(output));

    // Columns: Name Nr Rel Offset Size Type "Rmt Nr" "g/G Offset".
    QStringList seen;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        // Collapsing the padding makes the columns addressable by index: fields 0, 6 and 7 give
        // "pc 15 60". The header line also has enough words and adds a harmless entry, as only the
        // expected ones are looked up.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() >= 8)
            seen << fields.first() + QLatin1Char(' ') + fields.at(6) + QLatin1Char(' ')
                            + fields.at(7);
    }
    // Only the listed registers have to appear; further ones in gdb's table do not fail the test.
    for (const QString &entry : layout)
        QVERIFY2(seen.contains(entry),
                 qPrintable(entry + QLatin1String(" not in: ") + seen.join(QLatin1String(", "))));
}

QTEST_GUILESS_MAIN(TestTargetDescription)
#include "tst_targetdescription.moc"
