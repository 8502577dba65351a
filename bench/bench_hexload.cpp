// Loading Intel HEX images of 2 MiB and 16 MiB from their files: time and peak resident memory of
// our loader beside `objcopy -I ihex -O binary` on the same file, each run as a child of this
// process. Figures are printed, not judged.
//
//   bench-hexload [runs]        the comparison (default 5 runs of each)
//   bench-hexload --load FILE BYTES REPORT   one load of a BYTES image into a memory image (run
//                                            by the comparison)

#include "binaryconverter.h"
#include "mcuinfo.h"
#include "memorymanager.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr int kImageSizes[] = {2 * 1024 * 1024, 16 * 1024 * 1024};
constexpr uint32_t kImageAddress = 0x08000000;

struct Run
{
    bool ok = false;
    double wallMs = 0;
    double peakRssMiB = 0;
};

// Runs a program to its end through the small launcher, which reports its wall time and peak
// resident set.
Run measure(const QString &reportPath, std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {BRISKTAP_BENCH_RUSAGE, reportPath.toStdString()});
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    Run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = report.readAll().simplified().split(' ');
    if (fields.size() != 2)
        return run;
    run.wallMs = fields[0].toDouble();
    run.peakRssMiB = fields[1].toDouble() / 1024;
    run.ok = true;
    return run;
}

// The peak resident set of this process so far, in MiB, as the kernel keeps it.
double ownPeakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray testImage(int bytes)
{
    // Deterministic bytes with no long erased runs, so that nothing is trimmed.
    QByteArray image(bytes, Qt::Uninitialized);
    uint32_t state = 0x12345678;
    for (char &byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return image;
}

// An ARM part whose flash holds the image.
void loadArmInformation()
{
    McuInfo::m_information = QJsonObject{{"Architecture", "ARM"},
                                         {"Base Addr", "08000000"},
                                         {"Flash Size", "1000000"},
                                         {"Empty word", "FFFFFFFF"}};
}

// One load of the file into a memory image; writes "<load ms> <peak RSS MiB>" to the report file.
int loadOnce(const QString &path, int imageBytes, const QString &reportPath)
{
    loadArmInformation();
    MemoryManager image(QStringLiteral("BENCH"));
    const double baseMiB = ownPeakRssMiB();
    QElapsedTimer timer;
    timer.start();
    const bool ok = image.loadSourceFile(path);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!ok || image.getBuffer(CODE)->getData().size() != imageBytes)
        return 1;
    QFile report(reportPath);
    if (!report.open(QIODevice::WriteOnly))
        return 2;
    report.write(QByteArray::number(ms) + ' ' + QByteArray::number(ownPeakRssMiB() - baseMiB));
    return 0;
}

int compare(const char *self, int imageBytes, int runs)
{
    QTemporaryDir dir;
    const QString hexPath = dir.filePath(QStringLiteral("image.hex"));
    {
        QFile file(hexPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QTextStream stream(&file);
        QByteArray image = testImage(imageBytes);
        BinaryConverter converter;
        converter.AppendBufferToHex(stream, &image, kImageAddress);
        converter.FinalizeHexFile(stream);
    }
    std::printf("\nimage %d bytes at 0x%08X, HEX file %lld bytes, %d runs each\n", imageBytes,
                kImageAddress, static_cast<long long>(QFileInfo(hexPath).size()), runs);
#if defined(__SANITIZE_ADDRESS__)
    std::printf("note: built with AddressSanitizer; time and memory are not representative\n");
#endif

    const std::string hex = hexPath.toStdString();
    const std::string bin = dir.filePath(QStringLiteral("image.bin")).toStdString();
    const QString rusage = dir.filePath(QStringLiteral("rusage"));
    const QString loadReport = dir.filePath(QStringLiteral("load"));
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));

    std::vector<double> oursMs, oursLoadMs, objcopyMs;
    double oursRss = 0, oursLoadRss = 0, objcopyRss = 0;
    for (int i = 0; i < runs; ++i) {
        const Run ours = measure(rusage, {self, "--load", hex, std::to_string(imageBytes),
                                          loadReport.toStdString()});
        QFile report(loadReport);
        if (!ours.ok || !report.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "our load failed\n");
            return 1;
        }
        const QList<QByteArray> load = report.readAll().split(' ');
        oursMs.push_back(ours.wallMs);
        oursRss = std::max(oursRss, ours.peakRssMiB);
        oursLoadMs.push_back(load.value(0).toDouble());
        oursLoadRss = std::max(oursLoadRss, load.value(1).toDouble());

        if (!objcopy.isEmpty()) {
            const Run theirs = measure(
                    rusage, {objcopy.toStdString(), "-I", "ihex", "-O", "binary", hex, bin});
            if (!theirs.ok) {
                std::fprintf(stderr, "objcopy failed\n");
                return 1;
            }
            objcopyMs.push_back(theirs.wallMs);
            objcopyRss = std::max(objcopyRss, theirs.peakRssMiB);
        }
    }

    std::printf("%-36s %10s %14s\n", "", "median ms", "peak RSS MiB");
    std::printf("%-36s %10.1f %14.1f\n", "ours: whole process", median(oursMs), oursRss);
    std::printf("%-36s %10.1f %14.1f\n", "ours: the load alone (growth)", median(oursLoadMs),
                oursLoadRss);
    if (objcopy.isEmpty()) {
        std::printf("objcopy not found: no comparison\n");
        return 0;
    }
    std::printf("%-36s %10.1f %14.1f\n", "objcopy -I ihex -O binary", median(objcopyMs),
                objcopyRss);
    std::printf("time ours/objcopy, whole processes: %.2f (aim: at most 1)\n",
                median(oursMs) / median(objcopyMs));
    std::printf("peak RSS ours/objcopy, whole processes: %.2f (aim: at most 1.5)\n",
                oursRss / objcopyRss);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--load")
        return loadOnce(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    for (int imageBytes : kImageSizes) {
        if (const int result = compare(argv[0], imageBytes, runs))
            return result;
    }
    return 0;
}
