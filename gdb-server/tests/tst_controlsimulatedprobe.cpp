// A JSON client on loopback against the server program as a user runs it, with the simulated
// probe and its STM32-like part: the probe found, selected and used for a whole programming
// session over plain TCP and over TLS; the GDB client's claim on the target; a control client's
// own MCU kept across a GDB session on the configured one; a client that leaves while the part is
// being programmed; a probe lost while it is; bad input, the program serving on.

#include "controlclient.h"
#include "gdbclient.h"
#include "gdbfamilyparts.h"
#include "simflashcontroller.h"
#include "simreplyspoofer.h"
#include "simstm32server.h"
#include "testcertificate.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const char kProbeAddress[] = "127.0.0.7";
const QByteArray kKeyPassPhrase = "simulated-probe-phrase";
constexpr uint32_t kFlashBase = 0x08000000;
// Programming, reading and erasing the part's flash over the simulated link.
constexpr int kOperationMs = 120000;
// The engine's status of a write the part did not take.
constexpr int kWriteFailed = 59;
// The engine's status of a part the connect refused.
constexpr int kTargetConnectFailed = 53;
// The body cap of the program's configuration in the bad-input cases.
constexpr int kMaxBody = 4096;

QString fixturePath()
{
    return QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.hex");
}

// The flash bytes of the fixture from its base on, read here independently of the engine's
// reader: data and extended linear address records, the gaps 0xFF.
QByteArray fixtureImage()
{
    QFile file(fixturePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QByteArray image;
    uint32_t upper = 0;
    while (!file.atEnd()) {
        const QByteArray record = QByteArray::fromHex(file.readLine().trimmed().mid(1));
        if (record.size() < 5)
            return {};
        const int type = uint8_t(record.at(3));
        const QByteArray data = record.mid(4, uint8_t(record.at(0)));
        if (type == 4)
            upper = uint32_t(uint8_t(data.at(0)) << 24 | uint8_t(data.at(1)) << 16);
        if (type != 0)
            continue;
        const uint32_t address = upper + (uint8_t(record.at(1)) << 8 | uint8_t(record.at(2)));
        const int offset = int(address - kFlashBase);
        if (image.size() < offset + data.size())
            image.append(QByteArray(offset + data.size() - image.size(), char(0xFF)));
        image.replace(offset, data.size(), data);
    }
    return image;
}

QString fixtureText()
{
    QFile file(fixturePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The progress messages of one operation, then its reply (an empty object when none came).
QJsonObject operationReply(ControlClient &client, QList<QJsonObject> *progress = nullptr)
{
    return client.operationReply(kOperationMs, progress);
}

// The flash the "read" command returns, `size` bytes from its base; empty when it failed.
QByteArray readFlash(ControlClient &client, int size)
{
    client.send("read");
    const QJsonObject read = operationReply(client);
    if (read.value("status").toInt(-1) != 0) {
        qWarning("read: %s", QJsonDocument(read).toJson().constData());
        return {};
    }
    return QByteArray::fromBase64(read.value("flashContent").toString().toLatin1()).left(size);
}

// Intel HEX text of `bytes` at `address` (below 64 KiB, at most 255 bytes), checksums summed here.
QString hexOf(uint16_t address, const QByteArray &bytes)
{
    QByteArray record;
    record.append(char(bytes.size())).append(char(address >> 8)).append(char(address & 0xFF));
    record.append('\0').append(bytes);
    unsigned sum = 0;
    for (char c : std::as_const(record))
        sum += uint8_t(c);
    record.append(char(-sum & 0xFF));
    return QStringLiteral(":%1\n:00000001FF\n").arg(QString::fromLatin1(record.toHex().toUpper()));
}

// A control client on a plain socket of its own, read outside Qt's event loop, so that how the
// connection ended (the server's orderly close, or a reset) is the kernel's answer. Requests are
// framed and replies unframed here, independently of the server's code.
class PlainControlClient
{
public:
    explicit PlainControlClient(uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address)
                        == 0)
            m_fd = fd;
        else if (fd >= 0)
            ::close(fd);
    }
    ~PlainControlClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainControlClient(const PlainControlClient &) = delete;
    PlainControlClient &operator=(const PlainControlClient &) = delete;

    bool isConnected() const { return m_fd >= 0; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    static QByteArray request(const QString &command, const QJsonObject &parameters = {})
    {
        const QByteArray body
                = QJsonDocument(QJsonObject{{"command", command}, {"parameters", parameters}})
                          .toJson(QJsonDocument::Compact);
        return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    bool sendRaw(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    bool send(const QString &command, const QJsonObject &parameters = {})
    {
        return sendRaw(request(command, parameters));
    }

    // Reads until `text` has arrived; false when the connection ended or `waitMs` passed first.
    bool readUntil(const QByteArray &text, int waitMs)
    {
        QDeadlineTimer deadline(waitMs);
        while (!m_received.contains(text)) {
            if (receive(deadline) <= 0)
                return false;
        }
        return true;
    }

    // The "response" of the next reply envelope, the progress messages before it skipped; empty
    // when none came within `waitMs`.
    QJsonObject reply(int waitMs)
    {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            QByteArray body;
            while (takeFrame(&m_received, &body)) {
                const QJsonObject frame = QJsonDocument::fromJson(body).object();
                if (frame.value("type").toString() != QLatin1String("progress"))
                    return frame.value("response").toObject();
            }
            if (receive(deadline) <= 0)
                return {};
        }
    }

    // Everything still to come until the connection ends (or `waitMs` passed); `end` says how
    // it ended: "closed by the server", the error, or "still open".
    QByteArray readToEnd(int waitMs, QString *end)
    {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            const ssize_t n = receive(deadline);
            if (n > 0)
                continue;
            if (n == 0)
                *end = QStringLiteral("closed by the server");
            else if (n == -2)
                *end = QStringLiteral("still open");
            else
                *end = QString::fromLocal8Bit(std::strerror(errno));
            return std::exchange(m_received, QByteArray());
        }
    }

    // The frames in `bytes`, each body parsed as a JSON object.
    static QList<QJsonObject> framesOf(QByteArray bytes)
    {
        QList<QJsonObject> frames;
        QByteArray body;
        while (takeFrame(&bytes, &body))
            frames.append(QJsonDocument::fromJson(body).object());
        return frames;
    }

private:
    // Bytes read into m_received; 0 at the connection's end, -1 on an error (errno), -2 when
    // the deadline passed.
    ssize_t receive(const QDeadlineTimer &deadline)
    {
        pollfd watched{m_fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&watched, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return ready == 0 ? -2 : -1;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0)
            m_received.append(buffer, n);
        return n;
    }

    static bool takeFrame(QByteArray *bytes, QByteArray *body)
    {
        const qsizetype end = bytes->indexOf("\r\n\r\n");
        if (end < 0 || !bytes->startsWith("Content-Length: "))
            return false;
        const int length = bytes->mid(16, end - 16).toInt();
        if (bytes->size() < end + 4 + length)
            return false;
        *body = bytes->mid(end + 4, length);
        bytes->remove(0, end + 4 + length);
        return true;
    }

    int m_fd = -1;
    QByteArray m_received;
};

} // namespace

class TestControlSimulatedProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void programmingSessionFromScanToServerExit_data();
    void programmingSessionFromScanToServerExit();
    void gdbClientKeepsTheTargetFromProgramming();
    void pingWithoutProbeDescriptionKeepsTheConfiguredProbe();
    void configuredProbeIsFoundBesideCopiesFromElsewhere();
    void controlClientKeepsItsMcuAcrossAGdbSession();
    void clientLeavingDuringProgrammingLetsItComplete();
    void pinsOfTheEnginesOwnSettingsGuardTheServersLink();
    void packWithImpossibleSizesIsRefusedBeforeARead_data();
    void packWithImpossibleSizesIsRefusedBeforeARead();
    void programmingRefusesContentOfAnotherFileType_data();
    void programmingRefusesContentOfAnotherFileType();
    void signalDuringProgrammingAnswersBeforeTheClose_data();
    void signalDuringProgrammingAnswersBeforeTheClose();
    void probeLostDuringProgrammingSaysSo();
    void probeEndedBetweenRequestsGivesTheReason_data();
    void probeEndedBetweenRequestsGivesTheReason();
    void probeEndedBeforeGdbConnectsGivesTheReason();
    void frozenProbeNamesEachRequestsOwnWait();
    void programmingAPartWithoutFlashWhereThePackSays_data();
    void programmingAPartWithoutFlashWhereThePackSays();
    void partRefusedOverJtagGivesTheReason();
    void badInputIsAnsweredAndTheProgramServesOn_data();
    void badInputIsAnsweredAndTheProgramServesOn();

private:
    // The program's control port, or nullptr.
    std::unique_ptr<ControlClient> connectControl(bool tls);
    // The program started on a part that answers with the pack's identity but has its flash at
    // 0 and a scan chain of one TAP; its plain control port, or nullptr. The caller restores
    // the part.
    std::unique_ptr<ControlClient> startOnAPartWithoutFlashWhereThePackSays();
    // The probe object the scan lists for the simulated probe, or an empty object; the whole
    // list in m_lastScan.
    QJsonObject scanForTheProbe(ControlClient &client);

    QTemporaryDir m_dir;
    SimStm32Server m_run;
    QByteArray m_image;
    QJsonArray m_lastScan;
};

void TestControlSimulatedProbe::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_run.setUp(m_dir.path(), kProbeAddress, &error), qPrintable(error));
    m_image = fixtureImage();
    QVERIFY(m_image.size() > 16);

    QVERIFY(TestCertificate::makeSelfSigned(m_dir.path(), "control", kKeyPassPhrase));
    QVERIFY(TestPacks::writeRaw(m_dir.filePath("phrase.txt"), kKeyPassPhrase + '\n'));
    // Read by its owner alone, as the server takes a pass phrase file.
    QVERIFY(QFile::setPermissions(m_dir.filePath("phrase.txt"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestControlSimulatedProbe::cleanup()
{
    // What the program wrote to stderr tells why a step failed.
    if (QTest::currentTestFailed() && m_run.isStarted())
        qWarning("the server's stderr:\n%s", m_run.process().readAllStandardError().constData());
    m_run.stop();
}

std::unique_ptr<ControlClient>
TestControlSimulatedProbe::startOnAPartWithoutFlashWhereThePackSays()
{
    SimPartDescription part;
    QString error;
    if (!SimPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simcm4.json"), part, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    m_run.installPart(part);
    if (!m_run.start(m_run.writeConfiguration(QStringLiteral("tcp.ini"), true)))
        return nullptr;
    return connectControl(false);
}

std::unique_ptr<ControlClient> TestControlSimulatedProbe::connectControl(bool tls)
{
    const uint16_t port = m_run.port("Control port:");
    if (!tls) {
        std::unique_ptr<QTcpSocket> socket = GdbClient::connectTo(port);
        return socket ? std::make_unique<ControlClient>(std::move(socket)) : nullptr;
    }
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(m_dir.filePath("control.pem")));
    socket->setSslConfiguration(configuration);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket->isEncrypted(); }, TestWaits::kAnswerMs))
        return nullptr;
    return std::make_unique<ControlClient>(std::move(socket));
}

QJsonObject TestControlSimulatedProbe::scanForTheProbe(ControlClient &client)
{
    // The simulated probe's ports are not the default ones: the scan asks it by its address
    // and ports, as a tool does for a probe it knows.
    const QString address = QStringLiteral("%1:%2:%3")
                                    .arg(m_run.probeAddress())
                                    .arg(m_run.probe().udpPort())
                                    .arg(m_run.probe().debugPort());
    client.send("scan", {{"communication_type", "wifi"}, {"addresses", QJsonArray{address}}});
    const QJsonArray devices = client.next(kOperationMs).value("response").toObject()
                                       .value("devices")
                                       .toArray();
    m_lastScan = devices;
    for (const QJsonValue &device : devices) {
        if (device.toObject().value("ip").toString() == m_run.probeAddress())
            return device.toObject();
    }
    qWarning("the scan listed: %s", QJsonDocument(devices).toJson().constData());
    return {};
}

void TestControlSimulatedProbe::programmingSessionFromScanToServerExit_data()
{
    QTest::addColumn<bool>("tls");

    QTest::newRow("TCP") << false;
    QTest::newRow("TLS") << true;
}

void TestControlSimulatedProbe::programmingSessionFromScanToServerExit()
{
    QFETCH(bool, tls);

    QVariantMap values;
    QStringList arguments;
    if (tls) {
        values = {{"Tls/CertificateFile", m_dir.filePath("control.pem")},
                  {"Tls/KeyFile", m_dir.filePath("control.key")},
                  {"Tls/PassPhraseFile", m_dir.filePath("phrase.txt")}};
        arguments = QStringList{"--ssl", "on"};
    }
    QVERIFY(m_run.start(m_run.writeConfiguration(tls ? "tls.ini" : "tcp.ini", false, values),
                        arguments));
    QCOMPARE(m_run.runSettingsFiles().size(), 1);
    const std::unique_ptr<ControlClient> client = connectControl(tls);
    QVERIFY(client);

    const QJsonObject probe = scanForTheProbe(*client);
    QCOMPARE(probe.value("serialNumber").toString(), QStringLiteral("SIM00001"));
    QCOMPARE(probe.value("communicationType").toString(), QStringLiteral("wifi"));
    client->send("selectDevice", probe);
    QCOMPARE(client->response().toObject(), (QJsonObject{{"status", "0"}}));
    client->send("setMcu", {{"mcu", SimStm32Server::mcu()}});
    QCOMPARE(client->response().toObject().value("status").toInt(-1), 0);

    client->send("getAllOptions");
    const QJsonArray groups = client->response().toArray();
    QVERIFY(!groups.isEmpty());
    QCOMPARE(groups.at(0).toObject().value("group").toString(), QStringLiteral("Power options"));
    // A connection option set to a value other than its present one, then read back.
    QJsonObject speed;
    for (const QJsonValue &group : groups) {
        if (group.toObject().value("group").toString() != QLatin1String("Target Connection"))
            continue;
        for (const QJsonValue &option : group.toObject().value("options").toArray()) {
            if (option.toObject().value("values").toArray().contains(QJsonValue("1 MHz")))
                speed = option.toObject();
        }
    }
    QVERIFY(!speed.isEmpty());
    const QJsonObject option{{"group", "Target Connection"}, {"option", speed.value("option")}};
    client->send("getOptionValue", option);
    const QString before = client->response().toObject().value(speed.value("option").toString())
                                   .toString();
    const QString chosen = before == QLatin1String("1 MHz") ? QStringLiteral("2 MHz")
                                                            : QStringLiteral("1 MHz");
    QJsonObject change = option;
    change.insert("value", chosen);
    client->send("setOptionValue", change);
    client->next();
    client->send("getOptionValue", option);
    QCOMPARE(client->response().toObject(),
             (QJsonObject{{speed.value("option").toString(), chosen}}));

    client->send("programming", {{"hex", fixtureText()}});
    QList<QJsonObject> progress;
    const QJsonObject programmed = operationReply(*client, &progress);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.constFirst(),
             (QJsonObject{{"operation", "Programming"},
                          {"progress", -1},
                          {"info", "Programming mcu..."}}));
    for (const QJsonObject &step : std::as_const(progress).mid(1)) {
        const int percent = step.value("progress").toInt(-2);
        QVERIFY2(percent >= 0 && percent <= 100, qPrintable(QString::number(percent)));
    }
    QCOMPARE(programmed.value("command").toString(), QStringLiteral("Programming"));
    QCOMPARE(programmed.value("status").toInt(-1), 0);
    QCOMPARE(programmed.value("verification"), QJsonValue(true));
    QCOMPARE(m_run.flash().left(m_image.size()), m_image);

    QCOMPARE(readFlash(*client, m_image.size()), m_image);

    client->send("blank");
    QCOMPARE(operationReply(*client).value("blank"), QJsonValue(false));
    client->send("erase");
    QCOMPARE(operationReply(*client).value("status").toInt(-1), 0);
    client->send("blank");
    const QJsonObject blank = operationReply(*client);
    QCOMPARE(blank.value("status").toInt(-1), 0);
    QCOMPARE(blank.value("blank"), QJsonValue(true));
    QCOMPARE(m_run.flash().left(m_image.size()), QByteArray(m_image.size(), char(0xFF)));
    client->send("detect");
    const QJsonObject detect = operationReply(*client);
    QCOMPARE(detect.value("status").toInt(-1), 0);
    QCOMPARE(detect.value("detect"), QJsonValue(true));

    client->send("getConfiguration");
    const QJsonObject configuration = client->next(kOperationMs).value("response").toObject();
    QCOMPARE(configuration.value("status").toString(), QStringLiteral("0"));
    QCOMPARE(configuration.value("data").toObject().value("Firmware Version").toString(),
             QString::fromLatin1(SimProbeSettings().firmwareVersion));
    client->send("ping", probe);
    QCOMPARE(client->next(kOperationMs).value("response").toObject().value("status").toString(),
             QStringLiteral("0"));

    client->send("serverExit");
    QCOMPARE(client->response(), QJsonValue("OK"));
    QVERIFY(m_run.hasEnded(SimStm32Server::kStartMs));
    QCOMPARE(m_run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run.process().exitCode(), 0);
    QCOMPARE(m_run.runSettingsFiles(), QStringList());
}

void TestControlSimulatedProbe::gdbClientKeepsTheTargetFromProgramming()
{
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    client->send("programming", {{"hex", fixtureText()}});
    QCOMPARE(operationReply(*client).value("status").toInt(-1), 0);
    const QByteArray firstWord = m_image.left(4).toHex();

    {
        const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(m_run.port("Debug port:"));
        QVERIFY(gdb);
        const QByteArray memory = "+" + GdbClient::frame(firstWord);
        gdb->write(GdbClient::frame("m8000000,4"));
        QCOMPARE(GdbClient::receive(*gdb, memory), memory);

        client->send("programming", {{"hex", fixtureText()}});
        const QJsonObject refused = client->response().toObject();
        QCOMPARE(refused.value("status").toInt(-1), 55);
        QCOMPARE(refused.value("verification"), QJsonValue(false));

        gdb->write("+" + GdbClient::frame("m8000000,4"));
        QCOMPARE(GdbClient::receive(*gdb, memory), memory);
    }

    // Once the GDB client has left, the target is free again.
    const bool freed = QTest::qWaitFor(
            [&] {
                client->send("getConfiguration");
                return client->next(kOperationMs).value("response").toObject().value("status")
                        != QJsonValue("55");
            },
            kOperationMs);
    QVERIFY(freed);
    client->send("programming", {{"hex", fixtureText()}});
    QList<QJsonObject> progress;
    const QJsonObject programmed = operationReply(*client, &progress);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.constFirst().value("info").toString(), QStringLiteral("Programming mcu..."));
    QCOMPARE(programmed.value("status").toInt(-1), 0);
}

// A "ping" that names no probe is refused before the engine sees it: the probe the server's
// configuration selected stays selected, for the control port and for gdb.
void TestControlSimulatedProbe::pingWithoutProbeDescriptionKeepsTheConfiguredProbe()
{
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    client->send("ping");
    const QJsonObject refused = client->next(kOperationMs).value("response").toObject();
    QCOMPARE(refused,
             (QJsonObject{{"status", "1"},
                          {"statusMsg", "Not valid probe description: no probe description."}}));

    client->send("detect");
    const QJsonObject detect = operationReply(*client);
    QCOMPARE(detect.value("status").toInt(-1), 0);
    QCOMPARE(detect.value("detect"), QJsonValue(true));

    const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(m_run.port("Debug port:"));
    QVERIFY(gdb);
    gdb->write(GdbClient::frame("m8000000,4"));
    const QByteArray expected = "+" + GdbClient::frame(m_run.flash().left(4).toHex());
    QCOMPARE(GdbClient::receive(*gdb, expected), expected);
}

// Another local user answers every request the probe gets with copies of its replies, from
// 127.0.0.9 and before the probe's own leave. The probe configured by its address and ports is
// still the one found; the control port's scan lists the serial number at both addresses.
void TestControlSimulatedProbe::configuredProbeIsFoundBesideCopiesFromElsewhere()
{
    const SimReplySpoofer spoofer(m_run.probe(), QHostAddress(QStringLiteral("127.0.0.9")));
    QVERIFY(spoofer.isBound());
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    QTRY_VERIFY2_WITH_TIMEOUT(m_run.output().contains("\nProbe: "), m_run.output().constData(),
                              TestWaits::kAnswerMs);
    QVERIFY2(m_run.output().contains("\nProbe: BRISKTAP, serial SIM00001, at 127.0.0.7\n"),
             m_run.output().constData());
    QVERIFY(spoofer.sentCount() > 0);

    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    scanForTheProbe(*client);
    QStringList addresses;
    for (const QJsonValue &device : m_lastScan) {
        if (device.toObject().value("serialNumber").toString() == QLatin1String("SIM00001"))
            addresses.append(device.toObject().value("ip").toString());
    }
    addresses.sort();
    QCOMPARE(addresses, QStringList({"127.0.0.7", "127.0.0.9"}));
}

// The engine is shared: a GDB session on the configured STM32-like part loads that part. A
// control client that chose a PIC18 before reads and programs that PIC18 afterwards, its whole
// program memory and nothing of the other part's map.
void TestControlSimulatedProbe::controlClientKeepsItsMcuAcrossAGdbSession()
{
    constexpr int kPicFlashBytes = 0x4000;
    // Whatever "read" answers, up to the largest map of the two parts and beyond.
    constexpr int kWholeAnswer = 0x100000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimStm32Server run;
    QString error;
    QVERIFY2(run.setUp(dir.path(), "127.0.0.8", &error), qPrintable(error));
    QVERIFY2(GdbFamilyParts::writePacks(run.path("packs"), &error), qPrintable(error));
    const std::unique_ptr<GdbFamilyParts::Part> pic
            = GdbFamilyParts::install("PIC18", run.probe().core(), run.path("packs"), &error);
    QVERIFY2(pic, qPrintable(error));
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));
    std::unique_ptr<QTcpSocket> socket = GdbClient::connectTo(run.port("Control port:"));
    QVERIFY(socket);
    ControlClient client(std::move(socket));

    client.send("setMcu", {{"mcu", pic->mcu()}});
    QCOMPARE(client.response().toObject().value("status").toInt(-1), 0);
    const QByteArray first = GdbFamilyParts::pattern(0x20, 3);
    client.send("programming", {{"hex", hexOf(0x100, first)}, {"debugEnable", false}});
    QCOMPARE(operationReply(client).value("status").toInt(-1), 0);
    QCOMPARE(pic->programBytes(0x100, first.size()), first);
    const QByteArray before = readFlash(client, kWholeAnswer);
    QCOMPARE(before.size(), kPicFlashBytes);
    QCOMPARE(before.mid(0x100, first.size()), first);

    {
        const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(run.port("Debug port:"));
        QVERIFY(gdb);
        gdb->write(GdbClient::frame("m8000000,4"));
        const QByteArray memory = "+" + GdbClient::frame(run.flash().left(4).toHex());
        QCOMPARE(GdbClient::receive(*gdb, memory), memory);
        gdb->write("+" + GdbClient::frame("D"));
        const QByteArray detached = "+" + GdbClient::frame("OK");
        QCOMPARE(GdbClient::receive(*gdb, detached), detached);
    }
    // Once the GDB client has left, the target is free again.
    QVERIFY(QTest::qWaitFor(
            [&] {
                client.send("getConfiguration");
                return client.next(kOperationMs).value("response").toObject().value("status")
                        != QJsonValue("55");
            },
            kOperationMs));

    const QByteArray again = readFlash(client, kWholeAnswer);
    QCOMPARE(again.size(), kPicFlashBytes);
    QCOMPARE(again, before);
    const QByteArray second = GdbFamilyParts::pattern(0x20, 7);
    client.send("programming", {{"hex", hexOf(0x200, second)}, {"debugEnable", false}});
    QCOMPARE(operationReply(client).value("status").toInt(-1), 0);
    QCOMPARE(pic->programBytes(0x200, second.size()), second);
    const QByteArray after = readFlash(client, kWholeAnswer);
    QCOMPARE(after.size(), kPicFlashBytes);
    QCOMPARE(after.mid(0x200, second.size()), second);
}

// The user pins the probe once, in the engine's own settings: the server's run file, made from
// a template that names no pins, takes them from there, and the plain simulated probe is refused
// before it gets the link password (gdb once read the flash over the plain link).
void TestControlSimulatedProbe::pinsOfTheEnginesOwnSettingsGuardTheServersLink()
{
    const QString own = m_run.path("config/Quillforge/BRISKTAP.conf");
    const auto removeOwn = qScopeGuard([&] { QFile::remove(own); });
    QVERIFY(QDir().mkpath(QFileInfo(own).absolutePath()));
    // The engine takes settings that no other user can change, whatever the umask.
    for (const QString &folder : {m_run.path("config"), m_run.path("config/Quillforge")})
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner
                                                      | QFile::ExeOwner));
    {
        QSettings settings(own, QSettings::IniFormat);
        settings.setValue("NetworkLink/TlsPinnedSha256", QByteArray(64, 'a'));
    }
    QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);

    client->send("read");
    const QJsonObject read = operationReply(*client);
    QCOMPARE(read.value("status").toInt(-1), 33);
    QCOMPARE(read.value("flashContent").toString(), QString());

    const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(m_run.port("Debug port:"));
    QVERIFY(gdb);
    gdb->write(GdbClient::frame("m8000000,4"));
    const QByteArray reply = GdbClient::receiveReply(*gdb, kOperationMs);
    QVERIFY2(reply.startsWith("+$E"), reply.constData());
    QVERIFY(!reply.contains(m_run.flash().left(4).toHex()));
}

// A pack whose flash no part can have is refused where it is loaded: "setMcu" and "read" say why,
// and the server serves on. Such a size once reached the read's allocation and ended the server.
void TestControlSimulatedProbe::packWithImpossibleSizesIsRefusedBeforeARead_data()
{
    QTest::addColumn<QString>("flashSize");
    QTest::newRow("0x80000000") << "80000000";
    QTest::newRow("0xF8000000") << "F8000000";
    QTest::newRow("0xFFFFFFFF") << "FFFFFFFF";
}

void TestControlSimulatedProbe::packWithImpossibleSizesIsRefusedBeforeARead()
{
    QFETCH(QString, flashSize);
    QFile source(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/STM32SIM64.json"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QJsonObject pack = QJsonDocument::fromJson(source.readAll()).object();
    pack["Name"] = "STM32SIM64L";
    pack["Flash Size"] = flashSize;
    QVERIFY(TestPacks::writePack(m_run.path("packs/STM32SIM64L.json"), pack));
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);

    client->send("setMcu", {{"mcu", "STM32SIM64L"}});
    const QJsonObject chosen = client->response().toObject();
    const QString reason = QStringLiteral("Selected target is unsupported. (the MCU pack %1 cannot "
                                          "be used: \"Flash Size\" 0x%2 is larger than any ARM "
                                          "memory can be (at most 0x20000000 bytes))")
                                   .arg(QDir::cleanPath(m_run.path("packs/STM32SIM64L.json")),
                                        flashSize);
    QCOMPARE(chosen.value("status").toInt(-1), 63);
    QCOMPARE(chosen.value("statusMsg").toString(), reason);
    client->send("read");
    const QJsonObject read = operationReply(*client);
    QCOMPARE(read.value("status").toInt(-1), 63);
    QCOMPARE(read.value("statusMsg").toString(), reason);
    QCOMPARE(read.value("flashContent").toString(), QString());

    QCOMPARE(m_run.process().state(), QProcess::Running);
    client->send("getConfiguration");
    QVERIFY(!client->next(kOperationMs).isEmpty());
}

void TestControlSimulatedProbe::clientLeavingDuringProgrammingLetsItComplete()
{
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    {
        const std::unique_ptr<ControlClient> first = connectControl(false);
        QVERIFY(first);
        first->send("erase");
        QCOMPARE(operationReply(*first).value("status").toInt(-1), 0);
        QCOMPARE(m_run.flash().left(m_image.size()), QByteArray(m_image.size(), char(0xFF)));
        first->send("programming", {{"hex", fixtureText()}});
        QCOMPARE(first->next(kOperationMs).value("response").toObject().value("info").toString(),
                 QStringLiteral("Programming mcu..."));
        first->socket().abort();
    }

    const std::unique_ptr<ControlClient> second = connectControl(false);
    QVERIFY(second);
    QCOMPARE(readFlash(*second, m_image.size()), m_image);
    QCOMPARE(m_run.flash().left(m_image.size()), m_image);
}

void TestControlSimulatedProbe::programmingRefusesContentOfAnotherFileType_data()
{
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("content");

    // Every file type but "hex" takes a raw image in Base64.
    for (const char *fileType : {"HEX", "ihex", "", "bin"}) {
        QTest::newRow(QByteArray("HEX text as \"") + fileType + '"') << fileType << fixtureText();
        QTest::newRow(QByteArray("Base64, then @@@, as \"") + fileType + '"')
                << fileType << QString::fromLatin1(fixtureImage().toBase64()) + "@@@";
    }
}

// Refused with its reason before the part is touched: no progress, the flash as it was.
void TestControlSimulatedProbe::programmingRefusesContentOfAnotherFileType()
{
    QFETCH(QString, fileType);
    QFETCH(QString, content);
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const QByteArray before = m_run.flash();
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    client->send("programming", {{"fileType", fileType}, {"hex", content}});
    QList<QJsonObject> progress;
    const QJsonObject reply = operationReply(*client, &progress);
    QCOMPARE(reply.value("status").toInt(-1), 160);
    QCOMPARE(reply.value("verification"), QJsonValue(false));
    QVERIFY2(reply.value("statusMsg").toString().contains(QLatin1String("not valid Base64")),
             qPrintable(reply.value("statusMsg").toString()));
    QCOMPARE(progress, QList<QJsonObject>());
    QCOMPARE(m_run.flash(), before);
}

void TestControlSimulatedProbe::signalDuringProgrammingAnswersBeforeTheClose_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("later"); // requests sent once the server took the signal

    QTest::newRow("SIGINT") << int(SIGINT) << QStringList();
    QTest::newRow("SIGTERM, then detect") << int(SIGTERM) << QStringList{"detect"};
    // More than the server reads ahead of its worker, in one segment.
    QTest::newRow("SIGINT, then six requests")
            << int(SIGINT)
            << QStringList{"detect", "read", "erase", "blank", "getServerVersion", "detect"};
}

// A server ended by a signal while a programming runs finishes the write and answers it; each
// request that arrives after the signal is answered that the server is stopping; then the
// connection ends in an orderly close, never a reset. The part is held until the server has
// taken the signal and the later requests have been sent, so the programming is still under way
// then.
void TestControlSimulatedProbe::signalDuringProgrammingAnswersBeforeTheClose()
{
    QFETCH(int, signal);
    QFETCH(QStringList, later);
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    PlainControlClient client(m_run.port("Control port:"));
    QVERIFY(client.isConnected());
    QVERIFY(client.send("erase"));
    QCOMPARE(client.reply(kOperationMs).value("status").toInt(-1), 0);
    QCOMPARE(m_run.flash().left(m_image.size()), QByteArray(m_image.size(), char(0xFF)));

    QSemaphore held;
    QSemaphore release;
    std::thread holder([&] {
        m_run.withPartHeld([&] {
            held.release();
            release.acquire();
        });
    });
    held.acquire();
    const QByteArray signalLine
            = QByteArray(signal == SIGINT ? "SIGINT" : "SIGTERM") + " received";
    QByteArray errors;
    const bool signalled = client.send("programming", {{"hex", fixtureText()}})
            && client.readUntil("Programming mcu...", kOperationMs)
            && ::kill(pid_t(m_run.process().processId()), signal) == 0
            && QTest::qWaitFor(
                    [&] {
                        errors += m_run.process().readAllStandardError();
                        return errors.contains(signalLine);
                    },
                    kOperationMs);
    QByteArray requests;
    for (const QString &command : std::as_const(later))
        requests += PlainControlClient::request(command);
    const bool sent = signalled && client.sendRaw(requests);
    release.release();
    holder.join();
    QVERIFY2(signalled, errors.constData());
    QVERIFY(sent);

    QString end;
    const QList<QJsonObject> frames = PlainControlClient::framesOf(client.readToEnd(kOperationMs,
                                                                                    &end));
    QCOMPARE(end, QStringLiteral("closed by the server"));
    client.close();
    QList<QJsonObject> replies;
    for (const QJsonObject &frame : frames) {
        if (!ControlClient::isProgress(frame))
            replies.append(frame);
    }
    QCOMPARE(replies.size(), 1 + later.size());
    const QJsonObject programmed = replies.constFirst().value("response").toObject();
    QCOMPARE(programmed.value("command").toString(), QStringLiteral("Programming"));
    QCOMPARE(programmed.value("status").toInt(-1), 0);
    QCOMPARE(programmed.value("verification"), QJsonValue(true));
    for (int i = 0; i < later.size(); ++i) {
        QCOMPARE(replies.at(1 + i),
                 (QJsonObject{{"type", "cmdResponse"},
                              {"command", later.at(i)},
                              {"response",
                               QJsonObject{{"status", 1},
                                           {"statusMsg", "The server is stopping; the request "
                                                         "was not carried out."}}}}));
    }
    QVERIFY(m_run.hasEnded(kOperationMs));
    QCOMPARE(m_run.process().exitCode(), 0);
    QCOMPARE(m_run.flash().left(m_image.size()), m_image);
}

// The probe closes its link as the part is erased, as a probe switched off then does: the reply
// gives the link's status and, after its text, says that the probe stopped answering and what to
// do.
void TestControlSimulatedProbe::probeLostDuringProgrammingSaysSo()
{
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    ProbeSimCore &core = m_run.probe().core();
    std::atomic_bool once{true};
    // Runs on the simulation's thread while the probe handles the erasing request: from then on
    // the probe closes every link.
    m_run.arm().withTarget([&core, &once](SimArmTarget &t) {
        t.flashController().setEraseHook([&core, &once](quint32) {
            if (once.exchange(false))
                core.injectFault(
                        {SimFault::Kind::CloseConnection, 0, SimRequestFilter::any(), -1});
        });
        return 0;
    });
    client->send("programming", {{"hex", fixtureText()}});
    const QJsonObject programmed = operationReply(*client);
    m_run.arm().withTarget([](SimArmTarget &t) {
        t.flashController().setEraseHook({});
        return 0;
    });
    core.clearFaults();
    QCOMPARE(programmed.value("status").toInt(-1), 33);
    QCOMPARE(programmed.value("statusMsg").toString(),
             QStringLiteral("Connecting to device failed. (the probe stopped answering: check "
                            "that it is on and reachable, then send the request again)"));
    QCOMPARE(programmed.value("verification"), QJsonValue(false));
}

void TestControlSimulatedProbe::probeEndedBetweenRequestsGivesTheReason_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("configurationLink"); // else the debug link

    QTest::newRow("programming") << "programming" << QJsonObject{{"hex", fixtureText()}} << false;
    QTest::newRow("detect") << "detect" << QJsonObject() << false;
    QTest::newRow("erase") << "erase" << QJsonObject() << false;
    QTest::newRow("read") << "read" << QJsonObject() << false;
    QTest::newRow("blank") << "blank" << QJsonObject() << false;
    // The probe's own commands: the status is a number written as text.
    QTest::newRow("getConfiguration") << "getConfiguration" << QJsonObject() << true;
    QTest::newRow("resetDevice") << "resetDevice" << QJsonObject() << true;
}

// The probe is switched off after a request has completed: the next request meets the link the
// probe closed, the one after it a probe that takes no link. Both fail with the link's status
// and, after its text, the engine's reason, naming the probe.
void TestControlSimulatedProbe::probeEndedBetweenRequestsGivesTheReason()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, configurationLink);
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    client->send("detect");
    QCOMPARE(operationReply(*client).value("status").toInt(-1), 0);

    const QString reason = QStringLiteral("Connecting to device failed. (nothing at %1:%2 takes "
                                          "the probe's link: the probe is off, or not at that "
                                          "address)")
                                   .arg(m_run.probeAddress())
                                   .arg(configurationLink ? m_run.probe().udpPort()
                                                          : m_run.probe().debugPort());
    m_run.stopProbe();
    const auto restart = qScopeGuard([this] {
        QString error;
        if (!m_run.restartProbe(&error))
            qWarning("the probe did not start again: %s", qPrintable(error));
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        client->send(command, parameters);
        const QJsonObject reply = operationReply(*client);
        QCOMPARE(reply.value("status").toVariant().toInt(), 33);
        QCOMPARE(reply.value("statusMsg").toString(), reason);
    }
}

// The probe is switched off before a gdb client connects: the session's first reply, the error
// text gdb shows while it connects, gives the engine's reason with the probe's address.
void TestControlSimulatedProbe::probeEndedBeforeGdbConnectsGivesTheReason()
{
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const QString reason = QStringLiteral("connecting to the probe's debug link failed (33: "
                                          "Connecting to device failed. (nothing at %1:%2 takes "
                                          "the probe's link: the probe is off, or not at that "
                                          "address))")
                                   .arg(m_run.probeAddress())
                                   .arg(m_run.probe().debugPort());
    m_run.stopProbe();
    const auto restart = qScopeGuard([this] {
        QString error;
        if (!m_run.restartProbe(&error))
            qWarning("the probe did not start again: %s", qPrintable(error));
    });
    const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(m_run.port("Debug port:"));
    QVERIFY(gdb);
    gdb->write(GdbClient::frame("qSupported"));
    const QByteArray reply = GdbClient::receiveReply(*gdb, kOperationMs);
    QVERIFY2(reply.startsWith("+$E.GDB session for STM32SIM64: ")
                     && reply.contains(reason.toLatin1()),
             reply.constData());
}

// The probe keeps its link open and answers nothing: each request fails once the link's wait
// has passed and names the wait it made itself, not the waits of the requests before it.
void TestControlSimulatedProbe::frozenProbeNamesEachRequestsOwnWait()
{
    constexpr int kConnectWaitMs = 2000;
    const QString engineTemplate = m_run.path("engine-template.ini");
    {
        QSettings engine(engineTemplate, QSettings::IniFormat);
        engine.setValue("NetworkLink/ConnectTimeoutMs", kConnectWaitMs);
    }
    const auto restore = qScopeGuard([&] {
        QSettings engine(engineTemplate, QSettings::IniFormat);
        engine.remove("NetworkLink/ConnectTimeoutMs");
    });
    QVERIFY(m_run.start(m_run.writeConfiguration("with-probe.ini", true)));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    ProbeSimCore &core = m_run.probe().core();
    core.injectFault({SimFault::Kind::DropReply, 0, SimRequestFilter::any(), -1});
    const auto thaw = qScopeGuard([&core] { core.clearFaults(); });

    const QRegularExpression named(
            QStringLiteral("^The brisktap device at %1:%2 does not answer \\(no reply within "
                           "(\\d+) s\\)\\.$")
                    .arg(QRegularExpression::escape(m_run.probeAddress()))
                    .arg(m_run.probe().debugPort()));
    int firstWait = -1;
    for (const char *command : {"detect", "read", "detect"}) {
        client->send(command);
        const QJsonObject reply = operationReply(*client);
        QCOMPARE(reply.value("status").toInt(-1), 41);
        const QString text = reply.value("statusMsg").toString();
        const QRegularExpressionMatch match = named.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // At least the link's wait, and about what the first request waited (a loaded machine
        // may add a second), where the waits of the earlier requests would add up.
        const int waited = match.captured(1).toInt();
        if (firstWait < 0)
            firstWait = waited;
        QVERIFY2(waited >= kConnectWaitMs / 1000 && waited <= firstWait + 1, qPrintable(text));
    }
}

void TestControlSimulatedProbe::programmingAPartWithoutFlashWhereThePackSays_data()
{
    QTest::addColumn<QString>("verifyAfterWrite");
    QTest::newRow("verify on") << "Enabled";
    QTest::newRow("verify off") << "Disabled";
}

// The part behind the probe answers with the pack's identity but has its flash at 0 and nothing
// at the pack's 0x08000000: its flash controller refuses every page the algorithm hands it. The
// programming fails with the write's status and the reason, whether a verify would follow or not.
void TestControlSimulatedProbe::programmingAPartWithoutFlashWhereThePackSays()
{
    QFETCH(QString, verifyAfterWrite);
    const auto restore = qScopeGuard([this] { m_run.restorePart(); });
    const std::unique_ptr<ControlClient> client = startOnAPartWithoutFlashWhereThePackSays();
    QVERIFY(client);
    // Over SWD: over JTAG this part's scan chain, one TAP, refuses the pack's two at connect.
    const QList<QStringList> options{{"Target Connection", "Protocol", "SWD"},
                                     {"Target Operation", "Verify after Write", verifyAfterWrite}};
    for (const QStringList &option : options) {
        client->send("setOptionValue",
                     {{"group", option.at(0)}, {"option", option.at(1)}, {"value", option.at(2)}});
        QCOMPARE(client->response().toObject().value(option.at(1)).toString(), option.at(2));
    }

    client->send("programming", {{"hex", fixtureText()}});
    const QJsonObject programmed = operationReply(*client);
    QCOMPARE(programmed.value("status").toInt(-1), kWriteFailed);
    const QString message = programmed.value("statusMsg").toString();
    QVERIFY2(message.startsWith(QLatin1String("Programming memory to target failed. (the flash "
                                              "algorithm reported error 2 programming ")),
             qPrintable(message));
    QVERIFY2(message.endsWith(QLatin1String(" bytes at 0x08000000)")), qPrintable(message));
    QCOMPARE(programmed.value("verification"), QJsonValue(false));
}

// The same part over JTAG: its scan chain of one TAP refuses the pack's two, and the connect's
// failure says so in its statusMsg, as the probe's link does for its own.
void TestControlSimulatedProbe::partRefusedOverJtagGivesTheReason()
{
    const auto restore = qScopeGuard([this] { m_run.restorePart(); });
    const std::unique_ptr<ControlClient> client = startOnAPartWithoutFlashWhereThePackSays();
    QVERIFY(client);
    client->send("setOptionValue",
                 {{"group", "Target Connection"}, {"option", "Protocol"}, {"value", "JTAG"}});
    QCOMPARE(client->response().toObject().value("Protocol").toString(), QStringLiteral("JTAG"));

    client->send("programming", {{"hex", fixtureText()}});
    const QJsonObject programmed = operationReply(*client);
    QCOMPARE(programmed.value("status").toInt(-1), kTargetConnectFailed);
    const QString message = programmed.value("statusMsg").toString();
    QVERIFY2(message.startsWith(QLatin1String("Connecting to target failed. (the probe refused "
                                              "the JTAG scan chain the part's pack gives: 2 "
                                              "devices with IR lengths ")),
             qPrintable(message));
    QVERIFY2(message.endsWith(QLatin1String(" (status 255))")), qPrintable(message));
}

void TestControlSimulatedProbe::badInputIsAnsweredAndTheProgramServesOn_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QJsonObject>("answer"); // empty: none

    const QJsonObject notImplemented{
            {"type", "cmdResponse"}, {"command", ""}, {"response", "Not implemented"}};
    QTest::newRow("no JSON") << QByteArray("Content-Length: 5\r\n\r\nhello") << notImplemented;
    QTest::newRow("unknown command")
            << QByteArray("Content-Length: 19\r\n\r\n{\"command\":\"flash\"}")
            << QJsonObject{{"type", "cmdResponse"},
                           {"command", "flash"},
                           {"response", "Not implemented"}};
    QTest::newRow("length no number")
            << QByteArray("Content-Length: many\r\n\r\n")
            << QJsonObject{{"type", "cmdResponse"},
                           {"command", ""},
                           {"response",
                            QJsonObject{{"status", 1},
                                        {"statusMsg",
                                         "The length \"many\" in the request's header is no "
                                         "count of bytes; the request was not read."}}}};
    // The whole body is dropped, also the request hidden inside it.
    const QByteArray hidden = "Content-Length: 30\r\n\r\n{\"command\":\"getServerVersion\"}";
    QTest::newRow("length above the cap")
            << "Content-Length: " + QByteArray::number(kMaxBody + 1) + "\r\n\r\n"
                    + hidden.rightJustified(kMaxBody + 1, ' ')
            << QJsonObject{{"type", "cmdResponse"},
                           {"command", ""},
                           {"response",
                            QJsonObject{{"status", 1},
                                        {"statusMsg",
                                         QStringLiteral("The request of %1 bytes is over the "
                                                        "limit of %2 bytes (Control/MaxBodyBytes); "
                                                        "it was not read.")
                                                 .arg(kMaxBody + 1)
                                                 .arg(kMaxBody)}}}};
}

void TestControlSimulatedProbe::badInputIsAnsweredAndTheProgramServesOn()
{
    QFETCH(QByteArray, input);
    QFETCH(QJsonObject, answer);

    QVERIFY(m_run.start(m_run.writeConfiguration("capped.ini", false,
                                                 {{"Control/MaxBodyBytes", kMaxBody}})));
    const std::unique_ptr<ControlClient> client = connectControl(false);
    QVERIFY(client);
    client->sendRaw(input);
    if (!answer.isEmpty())
        QCOMPARE(client->next(), answer);
    client->send("getServerVersion");
    QCOMPARE(client->next(),
             (QJsonObject{{"type", "cmdResponse"},
                          {"command", "getServerVersion"},
                          {"response", "1.1.11"}}));
    QVERIFY(client->isSilent());
}

QTEST_GUILESS_MAIN(TestControlSimulatedProbe)
#include "tst_controlsimulatedprobe.moc"
