// ARM programming through the RAM flash algorithm against the simulated probe and STM32-like part
// on loopback, with a fixed reply latency on the probe and a fixed simulated-core speed
// (instructions the core runs per link packet the probe handles): an image of random bytes
// written and verified by CRC, beside a raw write of as many bytes into target RAM on the same
// link. Figures: KiB/s and link packets per KiB of each; programming aims at no less than half the
// raw write rate.
//
// Usage: bench-armprogramming [latency ms = 1] [KiB = 128] [instructions per packet = 20000]

#include "arm/target/targetarmfactory.h"
#include "arm/target/targetprogrammingarm.h"
#include "link/transport/networkcontroller.h"
#include "logging.h"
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

constexpr int kDefaultLatencyMs = 1;
constexpr int kDefaultKiB = 128;
constexpr int kMaxKiB = 1024;
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kRam = 0x20000000;
// Raw writes go to RAM in pieces of this size, all to the same place.
constexpr quint32 kRawPiece = 0x4000;
constexpr int kConnectHalted = 1;
constexpr int kVerifyCrc = 0;

struct Run
{
    int status = 0;
    double kibPerSecond = 0;
    double packetsPerKib = 0;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    const QStringList arguments = application.arguments();
    const int latencyMs = arguments.size() > 1 ? arguments.at(1).toInt() : kDefaultLatencyMs;
    const int kib = arguments.size() > 2 ? qBound(1, arguments.at(2).toInt(), kMaxKiB)
                                         : kDefaultKiB;
    const int instructionsPerPacket = arguments.size() > 3 ? qMax(1, arguments.at(3).toInt())
                                                           : SimArmTarget::kDefaultInstructionsPerPacket;
    const quint32 bytes = quint32(kib) * 1024;
    QTextStream out(stdout);

    // The STM32-like part with its flash grown to hold the image: one more sector of the size.
    SimPartDescription part;
    QString error;
    if (!SimPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), part, &error)) {
        out << "part: " << error << Qt::endl;
        return 1;
    }
    const quint32 flashSize = part.flash.size + bytes;
    part.flashSectors.append({bytes, 1});
    part.flash.size = flashSize;

    QTemporaryDir dir;
    TestPacks::useTestPassPhrase();
    QJsonObject pack = QJsonDocument::fromJson(
                               readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                       "/packs/STM32SIM64.json")))
                               .object();
    pack[QStringLiteral("Flash Size")] = QString::number(flashSize, 16);
    QJsonArray sectors = pack.value(QStringLiteral("Sectors")).toArray();
    sectors.append(QString::number(bytes, 16));
    pack[QStringLiteral("Sectors")] = sectors;
    const QString packs = dir.filePath(QStringLiteral("packs"));
    if (!TestPacks::writeRaw(packs + QStringLiteral("/simstm32_algo.bin"),
                             readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                     "/packs/simstm32_algo.bin")))
        || !TestPacks::loadInformation(packs, pack)) {
        out << "the part's pack could not be written" << Qt::endl;
        return 1;
    }

    SimNetworkHost host;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    SimNetworkProbe *probe = host.startProbe(SimProbeSettings(), endpoint, &error);
    if (!probe) {
        out << "simulated probe did not start: " << error << Qt::endl;
        return 1;
    }
    auto arm = SimArmAdapterCommands::install(probe->core(), part);
    arm->withTarget([&](SimArmTarget &target) {
        target.setInstructionsPerPacket(instructionsPerPacket);
        return 0;
    });
    probe->setReplyLatencyMs(latencyMs);

    NetworkController link;
    if (!link.open(recordFor(probe), OPERATION_DEBUG_LINK)) {
        out << "could not open the link to the simulated probe" << Qt::endl;
        return 1;
    }
    std::unique_ptr<TargetAccess> made(
            TargetArmFactory().create(pack.value(QStringLiteral("Vendor")).toString(),
                                      pack.value(QStringLiteral("Name")).toString()));
    auto *target = dynamic_cast<TargetProgrammingArm *>(made.get());
    if (!target) {
        out << "no ARM target for the part" << Qt::endl;
        return 1;
    }
    TargetOptionsConnectionArm options(nullptr, dir.filePath(QStringLiteral("options.ini")));
    target->setConnectionOptions(&options);
    target->setCommunication(&link);
    if (target->connectTarget(kConnectHalted, QVersionNumber()) != 0) {
        out << "connect failed" << Qt::endl;
        return 1;
    }

    QByteArray data(int(bytes), '\0');
    for (char &b : data)
        b = char(QRandomGenerator::global()->bounded(256));
    MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
    image.addToMemory(&data, kFlash);

    auto measure = [&](const std::function<int()> &operation) {
        Run run;
        probe->packetLog().clear();
        QElapsedTimer clock;
        clock.start();
        run.status = operation();
        const qint64 ns = qMax<qint64>(clock.nsecsElapsed(), 1);
        run.kibPerSecond = double(kib) * 1e9 / double(ns);
        run.packetsPerKib = double(probe->packetLog().packets(SimDirection::In).size()) / kib;
        return run;
    };
    const Run raw = measure([&] {
        int status = 0;
        for (quint32 offset = 0; status == 0 && offset < bytes; offset += kRawPiece)
            status = target->writeMemory(
                    kRam, reinterpret_cast<const uint8_t *>(data.constData()) + offset,
                    qMin(kRawPiece, bytes - offset), 0);
        return status;
    });
    const Run program = measure([&] { return target->writeChip(&image, 0); });
    bool equal = false;
    Run verify = measure([&] { return target->verifyChip(&image, &equal, kVerifyCrc); });
    const QByteArray flash = arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
    target->disconnectTarget();
    link.close();
    host.stopProbe(probe);
    if (raw.status != 0 || program.status != 0 || verify.status != 0 || !equal
        || flash.mid(0, data.size()) != data) {
        out << "run failed: raw write " << raw.status << ", program " << program.status
            << ", verify " << verify.status << (equal ? "" : " (not equal)") << Qt::endl;
        return 1;
    }

    out << QStringLiteral("reply latency %1 ms, simulated core %2 instructions per link packet, "
                          "link packet %3 bytes, RAM buffer %4 bytes per algorithm run")
                    .arg(latencyMs)
                    .arg(instructionsPerPacket)
                    .arg(link.getPacketSize())
                    .arg(target->algorithm().bufferCapacity())
        << Qt::endl;
    const auto line = [&out, kib](const char *what, const Run &run) {
        out << QStringLiteral("%1 %2 KiB: %3 KiB/s, %4 link packets per KiB")
                        .arg(QLatin1String(what))
                        .arg(kib)
                        .arg(run.kibPerSecond, 0, 'f', 1)
                        .arg(run.packetsPerKib, 0, 'f', 2)
            << Qt::endl;
    };
    line("raw RAM write", raw);
    line("program      ", program);
    line("verify (CRC) ", verify);
    out << QStringLiteral("programming at %1 of the raw write rate (aim: at least 0.5)")
                    .arg(program.kibPerSecond / raw.kibPerSecond, 0, 'f', 2)
        << Qt::endl;
    return 0;
}
