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
// Then gdb-multiarch itself, in batch (when installed), the median of several runs:
//
//   gdb connect       `target extended-remote` as gdb times it
//   gdb stepi         `stepi` repeated, ms a step
//   gdb x/4096xw      16 KiB of RAM as gdb reads it for `x/4096xw`, seconds
//   gdb breakpoint    `continue` to a breakpoint in the loop, ms a hit
//   host gap          from a reply leaving the probe to the next request arriving on the same
//                     link, over the gdb runs' stepi and x/4096xw (the simulated probe's packet
//                     log): the time the host side (server and gdb) takes, median and 90th
//                     percentile, in microseconds
//   server CPU        the server process's CPU time (all its threads) during x/4096xw, for each
//                     of gdb's "m" requests, in microseconds; and during stepi, for each step
//
//   floor             with --floor, once a run as well: `x/4096xw` through a minimal server in
//                     this program that answers each "m" with zeros after one round trip of 11
//                     bytes to an echo peer, each on its own thread on blocking sockets: what any
//                     server that asks its probe once a request costs on this machine
//
// Usage: bench-gdbserver [steps = 1000] [hits = 200] [latencies ms = 0,1]
//                        [--server NAME=PROGRAM]... [--gdb-runs N = 3] [--gdb-steps N = 200]
//                        [--floor]
// Each --server names a build of the server program to measure in the same run (this tree's
// only, unless given); a table of every figure for each build ends the output.
// With BENCH_TRACE set, every request and the start of its reply go to stderr.

#include "simstm32server.h"

#include "gdbbatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A remote-protocol packet: "$", the payload, "#" and its checksum in two hex digits.
QByteArray frame(const QByteArray &payload)
{
    unsigned sum = 0;
    for (char c : payload)
        sum += quint8(c);
    return '$' + payload + '#' + QByteArray::number(sum % 256, 16).rightJustified(2, '0');
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The value below which `fraction` of the values lie.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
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
        m_socket->write(frame(data));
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

// Every figure of one server build, in the order measured, for the table at the end.
struct Figures
{
    QStringList names;
    QMap<QString, double> values;
    bool ok = true;

    void add(const QString &name, double value, bool passed)
    {
        if (!values.contains(name))
            names.append(name);
        values.insert(name, value);
        ok = ok && passed;
    }
};

void report(Figures &figures, const QString &what, double value, const char *unit, bool ok)
{
    std::printf("  %-34s %10.2f %s%s\n", qPrintable(what), value, unit, ok ? "" : "  (FAILED)");
    std::fflush(stdout);
    figures.add(what, value, ok);
}

bool runAtLatency(SimStm32Server &run, const QString &configuration, int latencyMs, int steps,
                  int hits, Figures &figures)
{
    run.probe().setReplyLatencyMs(latencyMs);
    std::printf("reply latency %d ms\n", latencyMs);
    const QString at = QStringLiteral(", %1 ms latency").arg(latencyMs);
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
    report(figures, "connect (median, ms)" + at, median(connects), "ms", ok);

    QElapsedTimer timer;
    timer.start();
    ok = client.load(flashImage());
    report(figures, "load of 64 KiB (ms)" + at, msSince(timer), "ms", ok);
    ok = client.request("qRcmd," + QByteArray("reset").toHex()) == "OK";

    timer.restart();
    ok = client.readRam() && ok;
    report(figures, "x/4096xw of RAM (ms)" + at, msSince(timer), "ms", ok);

    ok = client.request("vCont?").isEmpty() && ok;
    timer.restart();
    for (int i = 0; i < steps && ok; ++i)
        ok = client.stepi();
    report(figures, QStringLiteral("stepi (ms a step)") + at, msSince(timer) / steps, "ms", ok);

    ok = client.request("Z1," + hex32(kLoop) + ",2") == "OK";
    ok = client.resumeToStop() && client.pc() == kLoop && ok;
    timer.restart();
    for (int i = 0; i < hits && ok; ++i)
        ok = client.continueToBreakpoint();
    report(figures, QStringLiteral("breakpoint (ms a hit)") + at, msSince(timer) / hits, "ms", ok);
    client.request("z1," + hex32(kLoop) + ",2");
    client.request("D");
    client.close();
    return ok;
}

// What gdb runs: each figure and the span of each measured phase on the monotonic clock.
const char kGdbScript[] = R"(import gdb, os, time
environment = os.environ
def figure(name, seconds):
    print("BENCH-FIGURE %s %.9f" % (name, seconds), flush=True)
def server_cpu_ns():
    total = 0
    tasks = "/proc/%s/task" % environment["BENCH_SERVER_PID"]
    for task in os.listdir(tasks):
        try:
            with open("%s/%s/schedstat" % (tasks, task)) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass # a thread that has just ended
    return total
def phase(name, command, count):
    cpu = server_cpu_ns()
    start = time.monotonic_ns()
    for _ in range(count):
        gdb.execute(command, to_string=True)
    end = time.monotonic_ns()
    cpu = server_cpu_ns() - cpu
    print("BENCH-PHASE %s %d %d" % (name, start, end), flush=True)
    print("BENCH-CPU %s %d" % (name, cpu), flush=True)
    figure(name, (end - start) / 1e9 / count)
gdb.execute("set pagination off")
gdb.execute("set confirm off")
start = time.perf_counter()
gdb.execute("target extended-remote 127.0.0.1:" + environment["BENCH_GDB_PORT"], to_string=True)
figure("connect", time.perf_counter() - start)
phase("stepi", "stepi", int(environment["BENCH_GDB_STEPS"]))
phase("x", "x/4096xw " + environment["BENCH_GDB_RAM"], 1)
gdb.execute("hbreak *" + environment["BENCH_GDB_LOOP"], to_string=True)
gdb.execute("continue", to_string=True)
phase("breakpoint", "continue", int(environment["BENCH_GDB_HITS"]))
gdb.execute("delete", to_string=True)
gdb.execute("detach", to_string=True)
print("BENCH-END", flush=True)
)";

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The host's time on the debug link within [startNs, endNs] (monotonic clock): from each reply
// packet leaving the probe to the next request arriving on that link, in microseconds. A request
// that arrives while its link still waits for a reply (pipelined) has no gap of its own.
// The probe's own time, from a request arriving to its first reply packet leaving, goes to
// `probeTimes`.
void collectHostGaps(const QList<SimPacketLogEntry> &entries, qint64 logToMonotonicNs,
                     qint64 startNs, qint64 endNs, std::vector<double> &gaps,
                     std::vector<double> &probeTimes)
{
    QMap<int, qint64> lastOut;
    QMap<int, qint64> lastIn;
    QMap<int, bool> waiting;
    for (const SimPacketLogEntry &entry : entries) {
        if (entry.link != SimLinkKind::Debug)
            continue;
        const qint64 at = entry.timeNs + logToMonotonicNs;
        if (entry.direction == SimDirection::Out) {
            if (waiting.value(entry.linkId, false) && at >= startNs && at <= endNs)
                probeTimes.push_back(double(at - lastIn.value(entry.linkId)) / 1e3);
            lastOut.insert(entry.linkId, at);
            waiting.insert(entry.linkId, false);
        } else if (entry.direction == SimDirection::In) {
            if (!waiting.value(entry.linkId, true) && at >= startNs && at <= endNs
                && lastOut.value(entry.linkId) >= startNs)
                gaps.push_back(double(at - lastOut.value(entry.linkId)) / 1e3);
            if (!waiting.value(entry.linkId, false))
                lastIn.insert(entry.linkId, at);
            waiting.insert(entry.linkId, true);
        }
    }
}

// A listening socket on loopback at a port of the system's choice; -1 when it cannot be had.
int listenOnLoopback(quint16 *port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// The listener's first connection; -1 when the listener was shut down first.
int acceptOne(int listener)
{
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int on = 1;
    if (connection >= 0)
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return connection;
}

void sendPacket(int connection, const QByteArray &payload)
{
    const QByteArray framed = frame(payload);
    ::send(connection, framed.constData(), size_t(framed.size()), MSG_NOSIGNAL);
}

// The floor's server: gdb's handshake answered as briefly as gdb takes it (an ARM core without a
// description, so gdb is told the architecture), each "m" after one round trip to the echo peer.
void serveFloor(int client, int peer)
{
    QByteArray input;
    bool acknowledging = true;
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(client, buffer, sizeof(buffer), 0);
        if (received <= 0)
            return;
        input.append(buffer, qsizetype(received));
        for (;;) {
            const qsizetype start = input.indexOf('$');
            const qsizetype end = start < 0 ? -1 : input.indexOf('#', start);
            if (end < 0 || end + 2 >= input.size())
                break;
            const QByteArray packet = input.mid(start + 1, end - start - 1);
            input.remove(0, end + 3);
            if (acknowledging)
                ::send(client, "+", 1, MSG_NOSIGNAL);
            QByteArray reply;
            if (packet.startsWith("qSupported")) {
                reply = "PacketSize=4000;QStartNoAckMode+";
            } else if (packet == "QStartNoAckMode") {
                reply = "OK";
                acknowledging = false;
            } else if (packet == "?") {
                reply = "S05";
            } else if (packet == "g") {
                reply = QByteArray(2 * (16 * 4 + 8 * 12 + 2 * 4), '0');
            } else if (packet.startsWith('m')) {
                char exchange[11] = {};
                ::send(peer, exchange, sizeof(exchange), MSG_NOSIGNAL);
                for (size_t got = 0; got < sizeof(exchange);) {
                    const ssize_t part = ::recv(peer, exchange + got, sizeof(exchange) - got, 0);
                    if (part <= 0)
                        return;
                    got += size_t(part);
                }
                const int length = packet.mid(packet.indexOf(',') + 1).toInt(nullptr, 16);
                reply = QByteArray(2 * qBound(0, length, 0x1000), '0');
            } else if (packet == "D") {
                sendPacket(client, "OK");
                return;
            }
            sendPacket(client, reply);
        }
    }
}

const char kFloorScript[] = R"(import gdb, os, time
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set architecture arm", to_string=True)
gdb.execute("target remote 127.0.0.1:" + os.environ["BENCH_FLOOR_PORT"], to_string=True)
start = time.monotonic_ns()
gdb.execute("x/4096xw 0x20000000", to_string=True)
print("BENCH-FLOOR %.9f" % ((time.monotonic_ns() - start) / 1e9), flush=True)
gdb.execute("detach", to_string=True)
)";

// gdb's x/4096xw through the floor's server, in seconds; a negative value when it did not end.
double runFloorOnce(const QString &gdb, const QString &script)
{
    quint16 peerPort = 0;
    quint16 serverPort = 0;
    const int peerListener = listenOnLoopback(&peerPort);
    const int serverListener = listenOnLoopback(&serverPort);
    if (peerListener < 0 || serverListener < 0) {
        for (int listener : {peerListener, serverListener})
            if (listener >= 0)
                ::close(listener);
        return -1;
    }
    std::thread echo([peerListener] {
        const int connection = acceptOne(peerListener);
        char buffer[64];
        ssize_t received = 0;
        while (connection >= 0 && (received = ::recv(connection, buffer, sizeof(buffer), 0)) > 0)
            ::send(connection, buffer, size_t(received), MSG_NOSIGNAL);
        if (connection >= 0)
            ::close(connection);
    });
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(peerPort);
    const int on = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    const bool peerConnected
            = ::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    std::thread server([serverListener, peer, peerConnected] {
        const int client = acceptOne(serverListener);
        if (client >= 0 && peerConnected)
            serveFloor(client, peer);
        if (client >= 0)
            ::close(client);
    });
    GdbBatch batch;
    if (peerConnected) {
        qputenv("BENCH_FLOOR_PORT", QByteArray::number(serverPort));
        batch = GdbBatch::run(gdb, {"-nx", "-batch", "-x", script}, kWaitMs, kWaitMs);
    }
    // gdb has gone (or was killed): its connection's end lets the server go, and the peer's
    // end the echo; a listener nobody reached is shut down, which ends its wait.
    ::shutdown(serverListener, SHUT_RDWR);
    server.join();
    ::shutdown(peerListener, SHUT_RDWR);
    ::close(peer);
    echo.join();
    ::close(serverListener);
    ::close(peerListener);
    for (const QString &line : batch.output.split(QLatin1Char('\n'))) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("BENCH-FLOOR") && words.size() == 2)
            return words.at(1).toDouble();
    }
    std::fprintf(stderr, "gdb through the floor's server:\n%s\n", qPrintable(batch.output));
    return -1;
}

// What the gdb runs of one server build measured.
struct GdbSamples
{
    QMap<QString, std::vector<double>> seconds;
    std::vector<double> gaps;
    // The gaps of x/4096xw alone, one request after another with no stop between.
    std::vector<double> readGaps;
    std::vector<double> probeTimes;
    // The server's CPU time of each phase, in nanoseconds, one entry a run.
    QMap<QString, std::vector<double>> cpuNs;
    bool ok = true;
};

// gdb-multiarch in batch against a freshly started server, once; its figures and its host gaps
// over stepi and x/4096xw go to `samples`.
bool runGdbOnce(SimStm32Server &run, const QString &configuration, const QString &gdb,
                const QString &script, int steps, int hits, GdbSamples &samples)
{
    run.probe().setReplyLatencyMs(0);
    // Room for every packet of one run in the probe's log.
    run.probe().packetLog().setBounds(1 << 22, qint64(1) << 30);
    if (!run.start(configuration)) {
        std::fprintf(stderr, "the server did not start\n");
        samples.ok = false;
        return false;
    }
    qputenv("BENCH_GDB_PORT", QByteArray::number(run.port(QStringLiteral("Debug port:"))));
    qputenv("BENCH_GDB_STEPS", QByteArray::number(steps));
    qputenv("BENCH_GDB_HITS", QByteArray::number(hits));
    qputenv("BENCH_GDB_LOOP", "0x" + hex32(kLoop));
    qputenv("BENCH_GDB_RAM", "0x" + hex32(kRam));
    qputenv("BENCH_SERVER_PID", QByteArray::number(run.process().processId()));
    run.probe().packetLog().clear();
    const qint64 logToMonotonicNs = monotonicNs() - run.probe().packetLog().nowNs();
    const GdbBatch batch
            = GdbBatch::run(gdb, {"-nx", "-batch", "-x", script}, kWaitMs, 10 * kWaitMs);
    const bool ended = batch.finished && batch.output.contains(QLatin1String("BENCH-END"));
    if (!ended)
        std::fprintf(stderr, "gdb:\n%s\n", qPrintable(batch.output));
    const QList<SimPacketLogEntry> entries = run.probe().packetLog().entries();
    for (const QString &line : batch.output.split(QLatin1Char('\n'))) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("BENCH-FIGURE") && words.size() == 3)
            samples.seconds[words.at(1)].push_back(words.at(2).toDouble());
        if (words.value(0) == QLatin1String("BENCH-CPU") && words.size() == 3)
            samples.cpuNs[words.at(1)].push_back(words.at(2).toDouble());
        if (words.value(0) == QLatin1String("BENCH-PHASE") && words.size() == 4
            && words.at(1) != QLatin1String("breakpoint")) {
            std::vector<double> gaps;
            collectHostGaps(entries, logToMonotonicNs, words.at(2).toLongLong(),
                            words.at(3).toLongLong(), gaps, samples.probeTimes);
            samples.gaps.insert(samples.gaps.end(), gaps.begin(), gaps.end());
            if (words.at(1) == QLatin1String("x"))
                samples.readGaps.insert(samples.readGaps.end(), gaps.begin(), gaps.end());
        }
    }
    run.stop();
    samples.ok = ended && samples.ok;
    return ended;
}

void reportGdb(const GdbSamples &samples, int gdbSteps, Figures &figures)
{
    const bool ok = samples.ok;
    report(figures, QStringLiteral("gdb connect (ms)"),
           1e3 * median(samples.seconds.value("connect")), "ms", ok);
    report(figures, QStringLiteral("gdb stepi (ms a step)"),
           1e3 * median(samples.seconds.value("stepi")), "ms", ok);
    report(figures, QStringLiteral("gdb x/4096xw (s)"), median(samples.seconds.value("x")), "s",
           ok);
    report(figures, QStringLiteral("gdb breakpoint (ms a hit)"),
           1e3 * median(samples.seconds.value("breakpoint")), "ms", ok);
    const bool gapsOk = !samples.gaps.empty();
    report(figures, QStringLiteral("host gap median (us)"), median(samples.gaps), "us", gapsOk);
    report(figures, QStringLiteral("host gap p90 (us)"), percentile(samples.gaps, 0.9), "us",
           gapsOk);
    report(figures, QStringLiteral("host gap of x/4096xw median (us)"), median(samples.readGaps),
           "us", !samples.readGaps.empty());
    report(figures, QStringLiteral("host gap of x/4096xw p90 (us)"),
           percentile(samples.readGaps, 0.9), "us", !samples.readGaps.empty());
    report(figures, QStringLiteral("probe time median (us)"), median(samples.probeTimes), "us",
           !samples.probeTimes.empty());
    // gdb reads x/4096xw's words one "m" request each.
    report(figures, QStringLiteral("server CPU per x/4096xw request (us)"),
           median(samples.cpuNs.value("x")) / 1e3 / 4096, "us", !samples.cpuNs.value("x").empty());
    report(figures, QStringLiteral("server CPU per stepi (us)"),
           median(samples.cpuNs.value("stepi")) / 1e3 / gdbSteps, "us",
           !samples.cpuNs.value("stepi").empty());
    std::printf("  (%zu gaps)\n", samples.gaps.size());
}

void printTable(const QStringList &servers, const QList<Figures> &all)
{
    std::printf("\n%-40s", "figure");
    for (const QString &server : servers)
        std::printf(" %14s", qPrintable(server));
    if (servers.size() == 2)
        std::printf(" %10s", "ratio");
    std::printf("\n");
    for (const QString &name : all.first().names) {
        std::printf("%-40s", qPrintable(name));
        for (const Figures &figures : all)
            std::printf(" %14.3f", figures.values.value(name));
        if (all.size() == 2 && all.at(1).values.value(name) > 0)
            std::printf(" %9.2fx", all.at(0).values.value(name) / all.at(1).values.value(name));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QStringList servers;
    QStringList programs;
    int gdbRuns = 3;
    int gdbSteps = 200;
    const bool floor = arguments.removeAll(QStringLiteral("--floor")) > 0;
    for (int i = 0; i + 1 < arguments.size();) {
        const QString option = arguments.at(i);
        if (option == QLatin1String("--server")) {
            const QString value = arguments.at(i + 1);
            const int equals = value.indexOf(QLatin1Char('='));
            servers.append(equals > 0 ? value.left(equals) : value);
            programs.append(equals > 0 ? value.mid(equals + 1) : value);
        } else if (option == QLatin1String("--gdb-runs")) {
            gdbRuns = std::max(0, arguments.at(i + 1).toInt());
        } else if (option == QLatin1String("--gdb-steps")) {
            gdbSteps = std::max(1, arguments.at(i + 1).toInt());
        } else {
            ++i;
            continue;
        }
        arguments.remove(i, 2);
    }
    if (servers.isEmpty()) {
        servers.append(QStringLiteral("this tree"));
        programs.append(QStringLiteral(GDB_SERVER_PROGRAM));
    }
    const int steps = arguments.size() > 0 ? std::max(1, arguments.at(0).toInt()) : 1000;
    const int hits = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : 200;
    std::vector<int> latencies{0, 1};
    if (arguments.size() > 2) {
        latencies.clear();
        for (const QString &value : arguments.at(2).split(QLatin1Char(',')))
            latencies.push_back(std::max(0, value.toInt()));
    }
#if defined(__SANITIZE_ADDRESS__)
    std::printf("note: built with AddressSanitizer; figures are not representative\n");
#endif
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (gdb.isEmpty())
        std::printf("note: no gdb-multiarch on the PATH; its figures are left out\n");

    QTemporaryDir dir;
    SimStm32Server run;
    QString error;
    if (!dir.isValid() || !run.setUp(dir.path(), kProbeAddress, &error)) {
        std::fprintf(stderr, "simulated probe: %s\n", qPrintable(error));
        return 1;
    }
    const QString configuration = run.writeConfiguration(QStringLiteral("bench.ini"), true);
    bool ok = true;
    QList<Figures> all;
    std::vector<double> floorSeconds;
    for (int s = 0; s < servers.size(); ++s) {
        std::printf("== %s: %s\n", qPrintable(servers.at(s)), qPrintable(programs.at(s)));
        run.setProgram(programs.at(s));
        Figures figures;
        for (int latency : latencies)
            ok = runAtLatency(run, configuration, latency, steps, hits, figures) && ok;
        run.stop();
        all.append(figures);
    }
    // The raw client's runs leave the loop's image in the flash for gdb. The builds take turns,
    // run by run, so that a change in the machine's load meets each of them alike.
    if (!gdb.isEmpty() && gdbRuns > 0) {
        QTemporaryDir scriptDir;
        const QString script = scriptDir.path() + QStringLiteral("/bench.py");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(kGdbScript) < 0)
            return 1;
        file.close();
        const QString floorScript = scriptDir.path() + QStringLiteral("/floor.py");
        QFile floorFile(floorScript);
        if (!floorFile.open(QIODevice::WriteOnly) || floorFile.write(kFloorScript) < 0)
            return 1;
        floorFile.close();
        QList<GdbSamples> samples(servers.size());
        for (int i = 0; i < gdbRuns; ++i) {
            for (int s = 0; s < servers.size(); ++s) {
                run.setProgram(programs.at(s));
                ok = runGdbOnce(run, configuration, gdb, script, gdbSteps, hits, samples[s])
                        && ok;
            }
            if (floor) {
                const double seconds = runFloorOnce(gdb, floorScript);
                ok = seconds >= 0 && ok;
                if (seconds >= 0)
                    floorSeconds.push_back(seconds);
            }
        }
        for (int s = 0; s < servers.size(); ++s) {
            std::printf("== %s: gdb-multiarch in batch, 0 ms latency, median of %d runs\n",
                        qPrintable(servers.at(s)), gdbRuns);
            reportGdb(samples.at(s), gdbSteps, all[s]);
        }
    }
    printTable(servers, all);
    if (!floorSeconds.empty())
        std::printf("\nfloor: gdb x/4096xw through a server that asks an echo peer once a "
                    "request: %.3f s (median of %zu runs)\n",
                    median(floorSeconds), floorSeconds.size());
    return ok ? 0 : 1;
}
