// The fixture tool of the simulated parts: every template writes its packs, and the pack, the
// command-set file, the firmware image and the part configuration agree with each other; every
// firmware image holds program data the engine places in the part's program memory, and the
// example programs and verifies it on the simulated part behind the simulated probe.

#include "fullfilesystem.h"
#include "mcuinfo.h"
#include "memorymanager.h"
#include "packcipher.h"
#include "simfixturewriter.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Drives the fixture writer with its templates and judges the files by using them: some tests read
// them back and compare them, some load them with the engine's own classes, and one runs the
// example program against a simulated probe process. Tests that write files do so below a
// temporary directory of their own, so none needs another's output. They share one pass phrase:
// the writer gets it as an argument, while the engine finds it in the environment variable that
// initTestCase sets before the first test.
const QByteArray kPassPhrase = "Test-Phrase-0123";

// A file that cannot be opened reads as empty and does not fail here: the callers see an empty
// JSON object, or a HEX text that is not well formed.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when every record has a good checksum and the last one is the end record.
bool isWellFormedHex(const QByteArray &text)
{
    // Trimming drops the line end after the last record, which would otherwise give an empty last
    // line and fail the test for the colon. Empty text still gives one empty line and so is
    // refused.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(':'))
            return false;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        // Five bytes frame the data: the count, two of address, the type and the checksum. The end
        // record, 00 00 00 01 FF, has count 0 and so exactly five.
        if (bytes.size() != 5 + quint8(bytes.at(0)))
            return false;
        // The checksum byte brings the sum of a whole record to 0 modulo 256: in the end record 01
        // + FF is 0x100, which the cast cuts to 0.
        quint8 sum = 0;
        for (const char b : bytes)
            sum = quint8(sum + quint8(b));
        if (sum != 0)
            return false;
    }
    return !lines.isEmpty() && lines.last() == ":00000001FF";
}

// Where the runs of the example find their packs, below their XDG_DATA_HOME.
const QString kPacks = QStringLiteral("data/Quillforge/BriskTap/resources/packs");
// A run programs a few rows on a simulated part; on a loaded machine under the sanitizers that
// can take minutes. The bound only ends a run that hangs.
constexpr int kRunTimeoutMs = 240000;

} // namespace

class TestSimFixtures : public QObject
{
    Q_OBJECT
private slots:
    // The engine reads the packs written here under the same pass phrase.
    void initTestCase() { qputenv("BRISKTAP_PACK_PASSPHRASE", kPassPhrase); }

    // Follows the references as a reader of the pack would: the pack is decrypted first, and the
    // names of the command-set file and the executives are taken from it, so a wrong name fails
    // like a missing file.
    void everyTemplateWritesAgreeingFiles()
    {
        QTemporaryDir output;
        const QDir templates(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES));
        QStringList names;
        for (const QString &file : templates.entryList({QStringLiteral("*.json")})) {
            QList<SimFixtureWriter::Written> written;
            QString error;
            QVERIFY2(SimFixtureWriter::writeTemplate(templates.filePath(file), output.path(),
                                                     kPassPhrase, &written, &error),
                     qPrintable(error));
            for (const SimFixtureWriter::Written &pack : std::as_const(written)) {
                names << pack.mcuName;
                const QJsonObject information
                        = QJsonDocument::fromJson(
                                  PackCipher::decrypt(readAll(pack.packPath),
                                                      PackCipher::keyFromPassPhrase(kPassPhrase)))
                                  .object();
                QCOMPARE(information.value(QStringLiteral("Name")).toString(), pack.mcuName);
                QCOMPARE(QFileInfo(pack.packPath).baseName(), pack.mcuName);
                const QJsonObject commandSet
                        = QJsonDocument::fromJson(
                                  readAll(output.filePath(
                                          information.value(QStringLiteral("Command Set File"))
                                                  .toString())))
                                  .object();
                const QJsonObject part
                        = QJsonDocument::fromJson(readAll(pack.simPartPath)).object();
                const QJsonObject commands
                        = commandSet.value(QStringLiteral("Commands")).toObject();
                // PIC32 parts have no command set: their executive image stands in its place.
                if (information.value(QStringLiteral("Architecture")).toString() == "PIC32")
                    QVERIFY(QFile::exists(output.filePath(
                            information.value(QStringLiteral("Programming Executive"))
                                    .toString())));
                else
                    QVERIFY(!commands.isEmpty());
                // The two files shape a command differently: the command set holds an object with
                // the number under "Value", the part's configuration maps the command's name
                // straight to it. Without commands the loop does nothing, which is why the branch
                // above asks for some on all but PIC32 parts.
                for (auto it = commands.begin(); it != commands.end(); ++it) {
                    QCOMPARE(part.value(QStringLiteral("commands")).toObject().value(it.key()),
                             it.value().toObject().value(QStringLiteral("Value")));
                }
                QVERIFY(QFile::exists(output.filePath(
                        information.value(QStringLiteral("ICD Executive")).toString())));
                QVERIFY(isWellFormedHex(readAll(pack.firmwarePath)));
            }
        }
        // Guards the loop above against having too little to check: without this, an empty
        // template directory would pass.
        for (const char *name : {"PIC16SIM1", "PIC16SIM2", "PIC16SIM3", "PIC16SIM5", "PIC16SIM10",
                                 "PIC18SIM8", "PIC18SIM9"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }

    // Loaded as the engine loads a user's file under the part's own pack, every firmware image
    // puts data (not erased words) into program memory and leaves nothing out.
    void everyFirmwareHoldsProgramData()
    {
        QTemporaryDir output;
        const QDir templates(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES));
        for (const QString &file : templates.entryList({QStringLiteral("*.json")})) {
            QList<SimFixtureWriter::Written> written;
            QString error;
            QVERIFY2(SimFixtureWriter::writeTemplate(templates.filePath(file), output.path(),
                                                     kPassPhrase, &written, &error),
                     qPrintable(error));
            for (const SimFixtureWriter::Written &pack : std::as_const(written)) {
                const QByteArray name = pack.mcuName.toLatin1();
                McuInfo information(output.path());
                information.loadMcuInfo(pack.mcuName, output.path());
                QVERIFY2(information.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
                // The manager is not handed the McuInfo object, so keep the order: first the pack,
                // then the firmware file that is loaded under it.
                MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
                QVERIFY2(image.loadSourceFile(pack.firmwarePath), name);
                QVERIFY2(image.getLoadProblem().isEmpty(), qPrintable(image.getLoadProblem()));
                QVERIFY2(image.isBufferValid(), name);
                QVERIFY2(image.getLeftOutBytes().count == 0, name);
                // A valid buffer could still hold nothing but erased words, so these are dropped
                // first and something must remain.
                QVERIFY2(!image.getBufferWithoutEmptyWords(CODE).isEmpty(), name);
            }
        }
    }

    // The engine refuses packs that group or others may write; what the tool writes is used
    // whatever the umask it ran under.
    void outputIsWritableByItsOwnerAlone()
    {
        QTemporaryDir home;
        // Not created here: the writer has to make the folder, and its mode is tested along with
        // those of the files.
        const QString packs = home.filePath(QStringLiteral("packs"));
        // Under 0002 a file created with the usual 0666 gets 0664 and a folder created with 0777
        // gets 0775, both writable by the group, so the writer must limit the modes itself.
        const mode_t saved = ::umask(0002);
        QString error;
        QList<SimFixtureWriter::Written> written;
        // The result is checked only after the umask is restored: a failing QVERIFY returns at
        // once and would leave the changed umask to the tests that follow.
        const bool ok = SimFixtureWriter::writeTemplate(
                QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s32.json"), packs, kPassPhrase,
                &written, &error);
        ::umask(saved);
        QVERIFY2(ok, qPrintable(error));
        QVERIFY(!written.isEmpty());
        const QFileInfoList files = QDir(packs).entryInfoList(QDir::Files);
        QVERIFY(!files.isEmpty());
        // The folder is checked like its files, since whoever may write to it could replace a pack
        // in it.
        for (const QFileInfo &file : files + QFileInfoList{QFileInfo(packs)}) {
            struct stat status = {};
            QVERIFY(::stat(QFile::encodeName(file.filePath()).constData(), &status) == 0);
            // The mask is 0022: a mode of 0644 leaves 0, one of 0664 leaves 0020 and fails.
            QVERIFY2((status.st_mode & (S_IWGRP | S_IWOTH)) == 0, qPrintable(file.filePath()));
        }
        for (const SimFixtureWriter::Written &pack : std::as_const(written)) {
            McuInfo information(packs);
            information.loadMcuInfo(pack.mcuName);
            QVERIFY2(information.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        }
    }

    // On a full disk the fixtures written before stay as they were and the writer says why:
    // they were once replaced by empty files, and the tool exited 0.
    void fullDiskKeepsTheFixturesWrittenBefore()
    {
        QTemporaryDir home;
        const QString packs = home.filePath(QStringLiteral("full"));
        // A file system of its own, so that filling it takes no room from anything else. Where it
        // cannot be mounted, the test is skipped with the reason.
        FullFileSystem disk(packs, 256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString fixture = QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s18.json");
        QString error;
        // This run must succeed while there is room, as it makes the files the second run has to
        // preserve. A caller that does not need the list of written packs passes nullptr.
        QVERIFY2(SimFixtureWriter::writeTemplate(fixture, packs, kPassPhrase, nullptr, &error),
                 qPrintable(error));
        QMap<QString, QByteArray> before;
        for (const QFileInfo &file : QDir(packs).entryInfoList(QDir::Files)) {
            QFile contents(file.filePath());
            QVERIFY(contents.open(QIODevice::ReadOnly));
            before.insert(file.fileName(), contents.readAll());
            QVERIFY2(!before.last().isEmpty(), qPrintable(file.fileName()));
        }
        QVERIFY(!before.isEmpty());

        QVERIFY(disk.fill());
        // With the same template and folder the writer meets its own earlier files again, now with
        // no room for new contents.
        QVERIFY(!SimFixtureWriter::writeTemplate(fixture, packs, kPassPhrase, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String(": No space left on device")), qPrintable(error));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QFile contents(packs + QLatin1Char('/') + it.key());
            QVERIFY(contents.open(QIODevice::ReadOnly));
            QVERIFY2(contents.readAll() == it.value(), qPrintable(it.key()));
        }
        // A temporary file left behind under a visible name by the failed run would raise this
        // count.
        QCOMPARE(QDir(packs).entryList(QDir::Files).size(), before.size() + 1); // and the filler
    }

    // The example programs a template's firmware into its simulated part behind the simulated
    // probe program, as the root README's per-family run does, and verifies it.
    void exampleProgramsAndVerifiesTheFirmware_data()
    {
        // Values must have the exact type of their column: readAddress is unsigned, hence 0u in
        // the rows and not 0.
        QTest::addColumn<QString>("fixtureTemplate");
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("partOption");
        QTest::addColumn<quint32>("readAddress"); // the program-memory start
        QTest::newRow("PIC24") << "p24-dbg.json"
                               << "PIC24FJ3SIM"
                               << "--pic-part" << 0u;
        QTest::newRow("dsPIC30") << "s24-30.json"
                                 << "DSPIC30SIM8"
                                 << "--pic-part" << 0u;
        QTest::newRow("PIC24E") << "s24-e.json"
                                << "PIC24SIM9"
                                << "--pic-part" << 0u;
        QTest::newRow("PIC24F") << "s24-f.json"
                                << "PIC24SIM11"
                                << "--pic-part" << 0u;
        QTest::newRow("PIC24F-K") << "s24-fk.json"
                                  << "PIC24SIM14"
                                  << "--pic-part" << 0u;
        // This row and the next share one template, which yields both parts. Their program memory
        // starts at a high address, where that of the rows above starts at 0.
        QTest::newRow("PIC32MX") << "s32.json"
                                 << "PIC32MX5SIM"
                                 << "--pic32-part" << 0x1D000000u;
        QTest::newRow("PIC32MZ") << "s32.json"
                                 << "PIC32MZ6EFSIM"
                                 << "--pic32-part" << 0x1D000000u;
    }

    // Each step needs the one before: the fixtures give the expected bytes and the part's
    // configuration, the probe started with that configuration reports its ports, the settings
    // carry the ports to the example, and the example's output is searched for the expected bytes.
    // Settings and packs live below one temporary home, which keeps the user's own out of the run.
    void exampleProgramsAndVerifiesTheFirmware()
    {
        QFETCH(QString, fixtureTemplate);
        QFETCH(QString, mcu);
        QFETCH(QString, partOption);
        QFETCH(quint32, readAddress);
        QTemporaryDir home;
        // The example gets the "data" folder of this home as XDG_DATA_HOME further down, and
        // kPacks begins with the same folder; the two must change together.
        const QString packs = home.filePath(kPacks);
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/")
                                                         + fixtureTemplate,
                                                 packs, kPassPhrase, nullptr, &error),
                 qPrintable(error));
        // The image's first bytes, as the engine loads the file for the part.
        McuInfo information(packs);
        information.loadMcuInfo(mcu, packs);
        QVERIFY2(information.isMcuSupported(), qPrintable(McuInfo::getLoadProblem()));
        MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
        const QString firmware = packs + QLatin1Char('/') + mcu + QStringLiteral("_firmware.hex");
        QVERIFY(image.loadSourceFile(firmware));
        // Prefilled with the erased value, so a read that delivers nothing cannot pass for data.
        // In the check below, four erased 24-bit words of FF FF FF 00 count 12 + 4 = 16, which is
        // not less than 16 and fails.
        QByteArray firstBytes(16, char(0xFF));
        image.getFromMemory(&firstBytes, readAddress);
        // Data, not erased words (all ones, and the zero phantom bytes of 24-bit parts).
        QVERIFY2(firstBytes.count(char(0xFF)) + firstBytes.count('\0') < firstBytes.size(),
                 firstBytes.toHex(' '));

        // The simulated probe with the part alone behind it, on free ports.
        const QString address = QStringLiteral("127.0.0.41");
        QProcess probe;
        probe.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                    {QStringLiteral("--address"), address, QStringLiteral("--udp-port"),
                     QStringLiteral("0"), QStringLiteral("--debug-port"), QStringLiteral("0"),
                     QStringLiteral("--no-part"), QStringLiteral("--no-riscv-part"), partOption,
                     packs + QLatin1Char('/') + mcu + QStringLiteral("_sim.json")});
        QVERIFY(probe.waitForStarted());
        // Output may arrive in pieces, so it is gathered until the line naming the part is
        // complete. The wait also ends on a timeout or when the probe exits, and the checks below
        // then show what was printed. The ports are parsed from the text gathered here, so the
        // probe must print them no later than the part's line.
        QString started;
        while (!started.contains(QStringLiteral(": ") + mcu + QLatin1Char('\n'))
               && probe.waitForReadyRead(TestWaits::kAnswerMs))
            started += QString::fromUtf8(probe.readAllStandardOutput());
        const QRegularExpressionMatch udp
                = QRegularExpression(QStringLiteral("UDP port: (\\d+)")).match(started);
        const QRegularExpressionMatch debug
                = QRegularExpression(QStringLiteral("Debug port: (\\d+)")).match(started);
        QVERIFY2(udp.hasMatch() && debug.hasMatch(),
                 qPrintable(started + QString::fromUtf8(probe.readAllStandardError())));
        QVERIFY2(started.contains(QStringLiteral(": ") + mcu), qPrintable(started));

        // The example's scan goes to the simulated probe only.
        QSettings store(home.filePath(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                        QSettings::IniFormat);
        store.setValue(QStringLiteral("NetworkLink/BroadcastAddress"), address);
        store.setValue(QStringLiteral("NetworkLink/ProbeUdpPort"), udp.captured(1).toInt());
        store.setValue(QStringLiteral("NetworkLink/DiscoveryLocalPort"), 0);
        store.setValue(QStringLiteral("NetworkLink/LinkStateLocalPort"), 0);
        // The object lives on during the run and may hold its values back; syncing puts them into
        // the file before the example starts.
        store.sync();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"),
                           QString::fromLatin1(kPassPhrase));
        program.setProcessEnvironment(environment);
        // The probe is named by its address, UDP port and debug port, joined by colons. The read
        // address is passed in hexadecimal: 0x1D000000 becomes "0x1d000000" and 0 becomes "0x0".
        program.start(QStringLiteral(BRISKTAP_PROGRAM_TARGET_PROGRAM),
                      {address + QLatin1Char(':') + udp.captured(1) + QLatin1Char(':')
                               + debug.captured(1),
                       mcu, firmware, QString::number(readAddress, 16).prepend("0x")});
        // Not checked at once: the output is gathered and the probe stopped first, so a run cut
        // off at the limit still shows how far it came.
        const bool finished = program.waitForFinished(kRunTimeoutMs);
        const QString output = QString::fromUtf8(program.readAllStandardOutput())
                + QString::fromUtf8(program.readAllStandardError());
        // This asks the probe to end and does not force it, so the probe must shut down in time
        // for the next check to pass.
        probe.terminate();
        QVERIFY(probe.waitForFinished(TestWaits::kAnswerMs));
        QVERIFY2(finished, qPrintable(output));
        // Whole lines are compared, so a match inside a longer line does not count. The read-back
        // line is two spaces, the address in eight hexadecimal digits, a colon, a space and the 16
        // bytes: address 0 gives "  00000000: " before them.
        const QStringList lines = output.split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("verified: yes")), qPrintable(output));
        // Read back from the chip, the part's program memory starts with the image.
        QVERIFY2(lines.contains(QStringLiteral("  %1: ").arg(readAddress, 8, 16, QLatin1Char('0'))
                                + QString::fromLatin1(firstBytes.toHex(' '))),
                 qPrintable(output));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1\n").arg(program.exitCode()) + output));
    }

    void hexRecordsStopAtSixtyFourKibibyteBoundaries()
    {
        // Of the 16 bytes from 0xFFF8, eight reach up to 0xFFFF and eight start at 0x10000, so the
        // data record is split and a new upper half of 0001 comes between. The first record's
        // checksum: 08 + FF + F8 + 00 + 8 * 11 is 0x287, whose low byte 0x87 needs 0x79 to reach
        // 0x100.
        const QByteArray hex = SimFixtureWriter::intelHex({{0xFFF8, QByteArray(16, '\x11')}});
        QCOMPARE(hex,
                 QByteArray(":020000040000FA\n"
                            ":08FFF800111111111111111179\n"
                            ":020000040001F9\n"
                            ":08000000111111111111111170\n"
                            ":00000001FF\n"));
    }

    // Changes one value of a sound template in memory and expects the writer to refuse it, since a
    // part that answers with another ID than its pack states would not be recognised as that part.
    void deviceIdMustMatchThePack()
    {
        QTemporaryDir output;
        QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s8-6a.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        // QJsonObject::value returns a copy, so the changed "sim" object has to be inserted back
        // into the fixture to take effect.
        QJsonObject sim = fixture.value(QStringLiteral("sim")).toObject();
        sim.insert(QStringLiteral("deviceId"), QStringLiteral("1111"));
        fixture.insert(QStringLiteral("sim"), sim);
        QString error;
        QVERIFY(!SimFixtureWriter::writeTemplate(fixture, output.path(), kPassPhrase, nullptr,
                                                 &error));
        // The reason is checked too, so that a failure for some other cause does not pass for this
        // one.
        QVERIFY2(error.contains(QStringLiteral("MCU ID")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestSimFixtures)
#include "tst_simfixtures.moc"
