// ARM programming against the simulated probe on loopback, with a fixed reply latency on the
// probe and a fixed simulated-core speed (instructions the core runs per link packet the probe
// handles). The image is random bytes, written to an Intel HEX file and loaded from it as a
// user's would be. Each operation runs alone, in the order a user would run them: erase (by
// sector, the image's span), blank check (by CRC, the whole flash), program, verify by read-back
// and verify by CRC.
//
// First table: the STM32-like part, programmed through its RAM flash algorithm, the flash grown
// by the image's size. Second table: the STM32L1-like part, whose flash the host erases and
// programs through the flash interface registers (its own 64 KiB flash; blank check and CRC
// verify stay those of the algorithm and are left out).
//
// Every cell is the wall time in ms and the rate in KiB/s; a failed or wrong operation prints
// "fail" with its status.
//
// Usage: bench-armprogramming [latencies ms = 0,1,5] [KiB = 64,1024] [L1 KiB = 64]
//                             [instructions per packet = 20000] [algorithm of the first table]
// The algorithm is a file of the simulated parts' packs directory, by default the one the part's
// pack names; simstm32_algo_double.bin names a second RAM buffer. The environment variable
// BENCH_LOG_RULES adds logging filter rules (for example "coredll.debug=true") to trace a run.
// A size of 0 leaves its table out.

#include "arm/target/targetarmfactory.h"
#include "arm/target/targetprogrammingarm.h"
#include "binaryconverter.h"
#include "link/transport/networkcontroller.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "targetoptionsconnectionarm.h"
#include "testpacks.h"

#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simproberecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <memory>

namespace {

constexpr int kMaxKiB = 4096;
constexpr quint32 kFlash = 0x08000000;
constexpr int kConnectForWrite = 1;
constexpr int kVerifyCrc = 0;
constexpr int kVerifyReadback = 1;

struct Cell
{
    bool ok = false;
    int status = 0;
    double ms = 0;
    double kibPerSecond = 0;
};

struct Setup
{
    QString partFile;
    QString packFile;
    // Flash added behind the part's own, in one sector; 0 keeps the part's flash.
    quint32 grownBy = 0;
    // Another algorithm file than the pack's; empty keeps the pack's.
    QString algorithm;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<int> numbers(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << part.toInt();
    return values;
}

QString cellText(const Cell &cell)
{
    if (!cell.ok)
        return QStringLiteral("fail (%1)").arg(cell.status);
    return QStringLiteral("%1 ms (%2 KiB/s)")
            .arg(cell.ms, 0, 'f', cell.ms < 100 ? 1 : 0)
            .arg(cell.kibPerSecond, 0, 'f', 0);
}

// One part on one simulated probe: the operations of `names` at each latency, as a table.
class PartBench
{
public:
    PartBench(const Setup &setup, int kib, int instructionsPerPacket, QTextStream &out)
        : m_setup(setup)
        , m_kib(kib)
        , m_instructions(instructionsPerPacket)
        , m_out(out)
    { }

    // The operations by name, each a row of the table; false when the set-up failed.
    bool run(const QList<int> &latencies, const QStringList &names, const QString &title);

private:
    bool prepare();
    Cell measure(const std::function<int()> &operation, const std::function<bool()> &check);

    Setup m_setup;
    int m_kib;
    int m_instructions;
    QTextStream &m_out;
    QTemporaryDir m_dir;
    SimPartDescription m_part;
    QJsonObject m_pack;
    QByteArray m_data;
    QString m_hexPath;
};

bool PartBench::prepare()
{
    QString error;
    if (!SimPartDescription::fromFile(m_setup.partFile, m_part, &error)) {
        m_out << "part: " << error << Qt::endl;
        return false;
    }
    m_pack = QJsonDocument::fromJson(readFile(m_setup.packFile)).object();
    if (m_setup.grownBy) {
        const quint32 flashSize = m_part.flash.size + m_setup.grownBy;
        m_part.flashSectors.append({m_setup.grownBy, 1});
        m_part.flash.size = flashSize;
        m_pack[QStringLiteral("Flash Size")] = QString::number(flashSize, 16);
        QJsonArray sectors = m_pack.value(QStringLiteral("Sectors")).toArray();
        sectors.append(QString::number(m_setup.grownBy, 16));
        m_pack[QStringLiteral("Sectors")] = sectors;
    }
    if (!m_setup.algorithm.isEmpty())
        m_pack[QStringLiteral("Flash algorithm")] = m_setup.algorithm;
    const QString packs = m_dir.filePath(QStringLiteral("packs"));
    const QString algorithm = m_pack.value(QStringLiteral("Flash algorithm")).toString();
    if (!algorithm.isEmpty()
        && !TestPacks::writeRaw(packs + QLatin1Char('/') + algorithm,
                                readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/")
                                         + algorithm))) {
        m_out << "the part's algorithm could not be written" << Qt::endl;
        return false;
    }
    if (!TestPacks::loadInformation(packs, m_pack)) {
        m_out << "the part's pack could not be written" << Qt::endl;
        return false;
    }

    m_data = QByteArray(m_kib * 1024, '\0');
    for (char &b : m_data)
        b = char(QRandomGenerator::global()->bounded(256));
    m_hexPath = m_dir.filePath(QStringLiteral("image.hex"));
    QFile file(m_hexPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream stream(&file);
    BinaryConverter converter;
    converter.AppendBufferToHex(stream, &m_data, kFlash);
    converter.FinalizeHexFile(stream);
    return true;
}

Cell PartBench::measure(const std::function<int()> &operation, const std::function<bool()> &check)
{
    Cell cell;
    QElapsedTimer clock;
    clock.start();
    cell.status = operation();
    const qint64 ns = qMax<qint64>(clock.nsecsElapsed(), 1);
    cell.ms = double(ns) / 1e6;
    cell.kibPerSecond = double(m_kib) * 1e9 / double(ns);
    cell.ok = cell.status == 0 && check();
    return cell;
}

bool PartBench::run(const QList<int> &latencies, const QStringList &names, const QString &title)
{
    if (!prepare())
        return false;
    SimNetworkHost host;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    QString error;
    SimNetworkProbe *probe = host.startProbe(SimProbeSettings(), endpoint, &error);
    if (!probe) {
        m_out << "simulated probe did not start: " << error << Qt::endl;
        return false;
    }
    auto arm = SimArmAdapterCommands::install(probe->core(), m_part);
    arm->withTarget([&](SimArmTarget &target) {
        target.setInstructionsPerPacket(m_instructions);
        return 0;
    });
    NetworkController link;
    if (!link.open(recordFor(probe), OPERATION_DEBUG_LINK)) {
        m_out << "could not open the link to the simulated probe" << Qt::endl;
        host.stopProbe(probe);
        return false;
    }
    std::unique_ptr<TargetAccess> made(
            TargetArmFactory().create(m_pack.value(QStringLiteral("Vendor")).toString(),
                                      m_pack.value(QStringLiteral("Name")).toString()));
    auto *target = dynamic_cast<TargetProgrammingArm *>(made.get());
    if (!target) {
        m_out << "no ARM target for the part" << Qt::endl;
        host.stopProbe(probe);
        return false;
    }
    TargetOptionsConnectionArm options(nullptr, m_dir.filePath(QStringLiteral("options.ini")));
    target->setConnectionOptions(&options);
    target->setCommunication(&link);

    // An image as the user loads it: from the HEX file, over the part's memory map.
    const auto loadImage = [this](MemoryManager &image) {
        QByteArray bytes = readFile(m_hexPath);
        return image.loadSourceFile(bytes, MemoryManager::IntelHex);
    };
    const auto flashHoldsImage = [&] {
        const QByteArray flash =
                arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
        return flash.left(m_data.size()) == m_data;
    };

    QList<QList<Cell>> cells(names.size());
    for (const int latency : latencies) {
        probe->setReplyLatencyMs(latency);
        if (target->connectTarget(kConnectForWrite, QVersionNumber()) != 0) {
            m_out << "connect failed at " << latency << " ms" << Qt::endl;
            break;
        }
        for (int row = 0; row < names.size(); ++row) {
            MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
            if (!loadImage(image)) {
                m_out << "the HEX file did not load" << Qt::endl;
                host.stopProbe(probe);
                return false;
            }
            const QString &name = names.at(row);
            bool result = false;
            Cell cell;
            if (name == QLatin1String("erase"))
                cell = measure([&] { return target->eraseChipBySector(&image); },
                               [] { return true; });
            else if (name == QLatin1String("blank check"))
                cell = measure([&] { return target->checkChipBlank(&result, kVerifyCrc); },
                               [&] { return result; });
            else if (name == QLatin1String("program"))
                cell = measure([&] { return target->writeChip(&image, 0); }, flashHoldsImage);
            else if (name == QLatin1String("verify read-back"))
                cell = measure(
                        [&] { return target->verifyChip(&image, &result, kVerifyReadback); },
                        [&] { return result; });
            else if (name == QLatin1String("verify CRC"))
                cell = measure([&] { return target->verifyChip(&image, &result, kVerifyCrc); },
                               [&] { return result; });
            cells[row] << cell;
        }
        target->disconnectTarget();
    }
    link.close();
    host.stopProbe(probe);

    m_out << Qt::endl << title << Qt::endl << Qt::endl << "| " << m_kib << " KiB |";
    for (const int latency : latencies)
        m_out << ' ' << latency << " ms |";
    m_out << Qt::endl << "|---|";
    for (int i = 0; i < latencies.size(); ++i)
        m_out << "---|";
    m_out << Qt::endl;
    for (int row = 0; row < names.size(); ++row) {
        m_out << "| " << names.at(row) << " |";
        for (const Cell &cell : cells.at(row))
            m_out << ' ' << cellText(cell) << " |";
        m_out << Qt::endl;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules) + QLatin1Char('\n')
                                     + qEnvironmentVariable("BENCH_LOG_RULES"));
    TestPacks::useTestPassPhrase();
    const QStringList arguments = application.arguments();
    const QList<int> latencies =
            numbers(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("0,1,5"));
    const QList<int> sizes =
            numbers(arguments.size() > 2 ? arguments.at(2) : QStringLiteral("64,1024"));
    const int l1Kib = arguments.size() > 3 ? qBound(0, arguments.at(3).toInt(), 64) : 64;
    const int instructions = arguments.size() > 4
            ? qMax(1, arguments.at(4).toInt())
            : SimArmTarget::kDefaultInstructionsPerPacket;
    const QString algorithm = arguments.size() > 5 ? arguments.at(5) : QString();
    QTextStream out(stdout);
    out << QStringLiteral("simulated core %1 instructions per link packet").arg(instructions)
        << Qt::endl;

    const QString data = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR);
    const QStringList all = {QStringLiteral("erase"), QStringLiteral("blank check"),
                             QStringLiteral("program"), QStringLiteral("verify read-back"),
                             QStringLiteral("verify CRC")};
    int failed = 0;
    for (const int kib : sizes) {
        if (kib <= 0)
            continue;
        const int bounded = qMin(kib, kMaxKiB);
        Setup setup{data + QStringLiteral("/parts/simstm32.json"),
                    data + QStringLiteral("/packs/STM32SIM64.json"), quint32(bounded) * 1024,
                    algorithm};
        PartBench bench(setup, bounded, instructions, out);
        if (!bench.run(latencies, all,
                       QStringLiteral("STM32-like part, RAM flash algorithm %1 (flash %2 KiB)")
                               .arg(algorithm.isEmpty() ? QStringLiteral("of its pack") : algorithm)
                               .arg(bounded + 64)))
            ++failed;
    }
    if (l1Kib > 0) {
        Setup setup{data + QStringLiteral("/parts/simstm32l1.json"),
                    data + QStringLiteral("/packs/STM32L1SIM64.json"), 0, QString()};
        PartBench bench(setup, l1Kib, instructions, out);
        if (!bench.run(latencies,
                       {QStringLiteral("erase"), QStringLiteral("program"),
                        QStringLiteral("verify read-back")},
                       QStringLiteral("STM32L1-like part, host-driven flash interface")))
            ++failed;
    }
    return failed ? 1 : 0;
}
