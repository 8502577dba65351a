// Loading a 2 MiB Intel HEX image: time and peak resident memory of our loader beside
// `objcopy -I ihex -O binary` on the same file. Figures are printed, not judged.
//
//   bench-hexload [runs]        the comparison (default 5 runs of each)
//   bench-hexload --load FILE REPORT   one load into a memory image (run by the comparison)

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

constexpr int kImageBytes = 2 * 1024 * 1024;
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

QByteArray testImage()
{
    // Deterministic bytes with no long erased runs, so that nothing is trimmed.
    QByteArray image(kImageBytes, Qt::Uninitialized);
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
                                         {"Flash Size", "400000"},
                                         {"Empty word", "FFFFFFFF"}};
}

// One load into a memory image; writes "<load ms> <peak RSS MiB>" to the report file.
int loadOnce(const QString &path, const QString &reportPath)
{
    loadArmInformation();
    MemoryManager image(QStringLiteral("BENCH"));
    const double baseMiB = ownPeakRssMiB();
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QByteArray bytes = file.readAll();
    file.close();
    const bool ok = image.loadSourceFile(bytes, MemoryManager::IntelHex);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!ok || image.getBuffer(CODE)->getData().size() != kImageBytes)
        return 1;
    QFile report(reportPath);
    if (!report.open(QIODevice::WriteOnly))
        return 2;
    report.write(QByteArray::number(ms) + ' ' + QByteArray::number(ownPeakRssMiB() - baseMiB));
    return 0;
}

int compare(const char *self, int runs)
{
    QTemporaryDir dir;
    const QString hexPath = dir.filePath(QStringLiteral("image.hex"));
    {
        QFile file(hexPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QTextStream stream(&file);
        QByteArray image = testImage();
        BinaryConverter converter;
        converter.AppendBufferToHex(stream, &image, kImageAddress);
        converter.FinalizeHexFile(stream);
    }
    std::printf("image %d bytes at 0x%08X, HEX file %lld bytes, %d runs each\n", kImageBytes,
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
        const Run ours = measure(rusage, {self, "--load", hex, loadReport.toStdString()});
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
    std::printf("time ours/objcopy, whole processes: %.2f (aim: at most 2)\n",
                median(oursMs) / median(objcopyMs));
    std::printf("peak RSS of ours: %.1f MiB (aim: below 4 x image + 32 MiB = %.1f MiB)\n", oursRss,
                4.0 * kImageBytes / (1024 * 1024) + 32);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--load")
        return loadOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    return compare(argv[0], runs);
}
