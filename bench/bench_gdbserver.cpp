// The GDB server program as gdb drives it, against the simulated probe and its STM32-like part on
// loopback with a fixed reply latency on the probe. A client here speaks the remote protocol over
// the server's socket with the packets gdb sends for each command and prints each figure:
//
//   connect       `target extended-remote`: from the TCP connection to the reply to "?"
//   load          `load` of 64 KiB into flash: vFlashErase, vFlashWrite pieces, vFlashDone
//   x/4096xw      16 KiB of RAM in the "m" pieces gdb's packet size allows
//   stepi         gdb's software single step: read pc's instruction, a breakpoint on the next
//                 instruction, "c", the stop reply, the breakpoint removed, the registers read
//   breakpoint    a `continue` that hits a breakpoint in a loop: the step over the breakpoint
//                 gdb makes first, then "c" to the next hit and the registers read
//
// Usage: bench-gdbserver [steps = 1000] [hits = 200] [latencies ms = 0,1]
// With BENCH_TRACE set, every request and the start of its reply go to stderr.

#include "simstm32server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char kProbeAddress[] = "127.0.0.9";
constexpr int kWaitMs = 20000;
constexpr int kConnectRuns = 3;
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kFlashBytes = 0x10000;
constexpr quint32 kRam = 0x20000000;
constexpr quint32 kReadBytes = 4096 * 4;
// The server's PacketSize (0x4000) less the frame and some room, as gdb sizes its pieces.
constexpr int kPacketData = 0x4000 - 32;
// The program at kLoop: "movs r0, #0; loop: adds r0, #1; b loop" (Thumb).
constexpr quint32 kCode = kFlash + 0x40;
constexpr quint32 kLoop = kCode + 2;
constexpr quint32 kBranch = kCode + 4;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray hex32(quint32 value)
{
    return QByteArray::number(value, 16);
}

// The 64 KiB image: a vector table (stack top, reset handler at kCode), the loop, and bytes that
// are not erased after it.
QByteArray flashImage()
{
    QByteArray image(kFlashBytes, Qt::Uninitialized);
    quint32 state = 0x2468ace0;
    for (char &byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    auto putWord = [&](quint32 offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            image[offset + i] = char(value >> (8 * i));
    };
    putWord(0, kRam + 0x4000);
    putWord(4, kCode | 1);
    const char code[] = {0x00, 0x20, 0x01, 0x30, char(0xfd), char(0xe7)};
    for (int i = 0; i < int(sizeof(code)); ++i)
        image[int(kCode - kFlash) + i] = code[i];
    return image;
}

// One gdb-like client: packets framed and checksummed, acknowledged until no-ack mode is on.
class Client
{
public:
    bool open(uint16_t port)
    {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_ackMode = true;
        m_buffer.clear();
        if (!m_socket->waitForConnected(kWaitMs))
            return false;
        // As gdb sets its socket.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    void close()
    {
        if (!m_socket)
            return;
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(kWaitMs);
        m_socket.reset();
    }

    void send(const QByteArray &data)
    {
        unsigned sum = 0;
        for (char c : data)
            sum += quint8(c);
        m_socket->write('$' + data + '#' + QByteArray::number(sum % 256, 16).rightJustified(2, '0'));
        m_socket->flush();
    }

    // The next reply's payload; "<timeout>" when none arrives.
    QByteArray receive()
    {
        for (;;) {
            const int start = m_buffer.indexOf('$');
            const int hash = start < 0 ? -1 : m_buffer.indexOf('#', start);
            if (hash >= 0 && m_buffer.size() >= hash + 3) {
                const QByteArray payload = m_buffer.mid(start + 1, hash - start - 1);
                m_buffer.remove(0, hash + 3);
                if (m_ackMode)
                    m_socket->write("+");
                return payload;
            }
            if (!m_socket->waitForReadyRead(kWaitMs))
                return "<timeout>";
            m_buffer += m_socket->readAll();
        }
    }

    QByteArray request(const QByteArray &data)
    {
        send(data);
        const QByteArray reply = receive();
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::fprintf(stderr, "-> %s\n<- %s\n", data.left(60).constData(),
                         reply.left(60).constData());
        return reply;
    }

    // gdb's `target extended-remote` up to the stop reply, then what it asks next.
    bool connectLikeGdb(double *msToStop)
    {
        QElapsedTimer timer;
        timer.start();
        m_socket->write("+");
        bool ok = request("qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+;"
                          "fork-events+;vfork-events+;exec-events+;vContSupported+")
                          .contains("PacketSize");
        ok = request("vMustReplyEmpty").isEmpty() && ok;
        ok = request("QStartNoAckMode") == "OK" && ok;
        m_ackMode = false;
        ok = request("!").isEmpty() && ok;
        request("Hg0");
        ok = request("qXfer:features:read:target.xml:0,ffb").startsWith('l') && ok;
        request("qTStatus");
        const QByteArray stop = request("?");
        *msToStop = msSince(timer);
        ok = (stop.startsWith('S') || stop.startsWith('T')) && ok;
        request("qfThreadInfo");
        request("qL1200000000000000000");
        request("Hc-1");
        request("qC");
        request("qAttached");
        ok = registers().size() >= 16 * 8 && ok;
        ok = request("qXfer:memory-map:read::0,ffb").startsWith('l') && ok;
        return ok;
    }

    QByteArray registers() { return request("g"); }

    quint32 pc()
    {
        const QByteArray all = registers();
        const QByteArray bytes = QByteArray::fromHex(all.mid(15 * 8, 8));
        quint32 value = 0;
        for (int i = bytes.size() - 1; i >= 0; --i)
            value = value << 8 | quint8(bytes.at(i));
        return value;
    }

    bool resumeToStop()
    {
        const QByteArray stop = request("c");
        return stop.startsWith('S') || stop.startsWith('T');
    }

    // gdb's software single step of the loop's instructions.
    bool stepi()
    {
        const quint32 at = pc();
        const quint32 next = at == kBranch ? kLoop : at + 2;
        bool ok = request("m" + hex32(at) + ",2").size() == 4;
        ok = request("Z1," + hex32(next) + ",2") == "OK" && ok;
        ok = resumeToStop() && ok;
        ok = request("z1," + hex32(next) + ",2") == "OK" && ok;
        const quint32 now = pc();
        if (now != next || !ok)
            std::fprintf(stderr, "step from %08x to %08x: at %08x\n", at, next, now);
        return now == next && ok;
    }

    // A `continue` from the breakpoint at kLoop to its next hit.
    bool continueToBreakpoint()
    {
        bool ok = request("z1," + hex32(kLoop) + ",2") == "OK";
        ok = stepi() && ok;
        ok = request("Z1," + hex32(kLoop) + ",2") == "OK" && ok;
        ok = resumeToStop() && ok;
        return pc() == kLoop && ok;
    }

    bool load(const QByteArray &image)
    {
        bool ok = request("vFlashErase:" + hex32(kFlash) + ',' + hex32(image.size())) == "OK";
        int offset = 0;
        while (offset < image.size()) {
            QByteArray packet = "vFlashWrite:" + hex32(kFlash + quint32(offset)) + ':';
            while (offset < image.size() && packet.size() < kPacketData) {
                const char c = image.at(offset++);
                if (c == '$' || c == '#' || c == '}' || c == '*')
                    packet += '}' + QByteArray(1, char(c ^ 0x20));
                else
                    packet += c;
            }
            ok = request(packet) == "OK" && ok;
        }
        return request("vFlashDone") == "OK" && ok;
    }

    bool readRam()
    {
        bool ok = true;
        quint32 done = 0;
        while (done < kReadBytes) {
            const quint32 piece = std::min<quint32>(kReadBytes - done, kPacketData / 2);
            ok = request("m" + hex32(kRam + done) + ',' + hex32(piece)).size() == int(2 * piece)
                    && ok;
            done += piece;
        }
        return ok;
    }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_ackMode = true;
};

void report(const char *what, double ms, const char *unit, bool ok)
{
    std::printf("  %-34s %10.2f %s%s\n", what, ms, unit, ok ? "" : "  (FAILED)");
    std::fflush(stdout);
}

bool runAtLatency(SimStm32Server &run, const QString &configuration, int latencyMs, int steps,
                  int hits)
{
    run.probe().setReplyLatencyMs(latencyMs);
    std::printf("reply latency %d ms\n", latencyMs);
    Client client;
    std::vector<double> connects;
    bool ok = true;
    // Each connect is the first of a freshly started server, as when gdb starts a session.
    for (int i = 0; i < kConnectRuns; ++i) {
        client.close();
        if (!run.start(configuration)) {
            std::fprintf(stderr, "the server did not start\n");
            return false;
        }
        double ms = 0;
        ok = client.open(run.port(QStringLiteral("Debug port:"))) && client.connectLikeGdb(&ms)
                && ok;
        connects.push_back(ms);
    }
    report("connect (median, ms)", median(connects), "ms", ok);

    QElapsedTimer timer;
    timer.start();
    ok = client.load(flashImage());
    report("load of 64 KiB (ms)", msSince(timer), "ms", ok);
    ok = client.request("qRcmd," + QByteArray("reset").toHex()) == "OK";

    timer.restart();
    ok = client.readRam() && ok;
    report("x/4096xw of RAM (ms)", msSince(timer), "ms", ok);

    ok = client.request("vCont?").isEmpty() && ok;
    timer.restart();
    for (int i = 0; i < steps && ok; ++i)
        ok = client.stepi();
    report(qPrintable(QStringLiteral("stepi x%1 (ms a step)").arg(steps)), msSince(timer) / steps,
           "ms", ok);

    ok = client.request("Z1," + hex32(kLoop) + ",2") == "OK";
    ok = client.resumeToStop() && client.pc() == kLoop && ok;
    timer.restart();
    for (int i = 0; i < hits && ok; ++i)
        ok = client.continueToBreakpoint();
    report(qPrintable(QStringLiteral("breakpoint loop x%1 (ms a hit)").arg(hits)),
           msSince(timer) / hits, "ms", ok);
    client.request("z1," + hex32(kLoop) + ",2");
    client.request("D");
    client.close();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int steps = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : 1000;
    const int hits = arguments.size() > 2 ? std::max(1, arguments.at(2).toInt()) : 200;
    std::vector<int> latencies{0, 1};
    if (arguments.size() > 3) {
        latencies.clear();
        for (const QString &value : arguments.at(3).split(QLatin1Char(',')))
            latencies.push_back(std::max(0, value.toInt()));
    }
#if defined(__SANITIZE_ADDRESS__)
    std::printf("note: built with AddressSanitizer; figures are not representative\n");
#endif

    QTemporaryDir dir;
    SimStm32Server run;
    QString error;
    if (!dir.isValid() || !run.setUp(dir.path(), kProbeAddress, &error)) {
        std::fprintf(stderr, "simulated probe: %s\n", qPrintable(error));
        return 1;
    }
    const QString configuration = run.writeConfiguration(QStringLiteral("bench.ini"), true);
    bool ok = true;
    for (int latency : latencies)
        ok = runAtLatency(run, configuration, latency, steps, hits) && ok;
    run.stop();
    return ok ? 0 : 1;
}
