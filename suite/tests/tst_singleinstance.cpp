// One suite per user: a second start hands its command line to the running one and ends; a
// socket left behind by an instance that crashed is taken over.

#include "suiteinstancelink.h"
#include "suitetestharness.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The per-user socket of the suite started by the tests: same runtime folder, same user.
QString socketPath()
{
    return QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"))
            + QStringLiteral("/brisktap-suite-%1.socket").arg(::getuid());
}

// Leaves a socket file that nobody listens on, as a crashed instance does.
bool leaveStaleSocket(const QString &path)
{
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // Runs the suite program to its end while this process's event loop keeps serving.
    int runSuite(const QStringList &arguments, bool *windowOpened = nullptr)
    {
        QProcess suite;
        suite.setProgram(QStringLiteral(BRISKTAP_SUITE_PROGRAM));
        suite.setArguments(arguments);
        suite.start();
        if (!suite.waitForStarted())
            return -1;
        const bool ended = QTest::qWaitFor([&] { return suite.state() == QProcess::NotRunning; },
                                           TestWaits::kAnswerMs * 4);
        if (!ended) {
            suite.kill();
            suite.waitForFinished();
            return -2;
        }
        if (windowOpened)
            *windowOpened = suite.readAllStandardError().contains("Path ");
        return suite.exitStatus() == QProcess::NormalExit ? suite.exitCode() : -3;
    }

private slots:
    void cleanup() { QLocalServer::removeServer(socketPath()); }

    void secondStartForwardsItsCommandLine()
    {
        SuiteInstanceLink primary(nullptr, socketPath());
        QVERIFY(!primary.isRunning());
        QVERIFY(primary.isPrimary());
        QSignalSpy received(&primary, &SuiteInstanceLink::messageReceived);
        bool windowOpened = true;
        QCOMPARE(runSuite({"-w", "12"}, &windowOpened), 0);
        QVERIFY(!windowOpened);
        QCOMPARE(received.size(), 1);
        const QString message = received.first().first().toString();
        QVERIFY2(message.endsWith(QStringLiteral(" -w 12")), qPrintable(message));
        QVERIFY(message.startsWith(QStringLiteral(BRISKTAP_SUITE_PROGRAM)));
    }

    // Delivered means acknowledged: a primary that takes the connection and never answers
    // leaves the second start with exit code 1 once its time is up.
    void silentPrimaryGivesExitCodeOne()
    {
        QLocalServer silent;
        QVERIFY(silent.listen(socketPath()));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runSuite({"-w", "12"}), 1);
        // Only for the reader: the second start gave up after its 5 s.
        qInfo("the second start ended after %lld ms", clock.elapsed());
    }

    void staleSocketIsTakenOver()
    {
        QVERIFY(leaveStaleSocket(socketPath()));
        SuiteInstanceLink first(nullptr, socketPath());
        QVERIFY(!first.isRunning());
        QVERIFY(first.isPrimary());
        QSignalSpy received(&first, &SuiteInstanceLink::messageReceived);
        SuiteInstanceLink second(nullptr, socketPath());
        QVERIFY(second.isRunning());
        QVERIFY(!second.isPrimary());
        // The primary answers from this thread's event loop; the sender blocks on a thread of
        // its own, as a second process would.
        std::atomic_bool done{false};
        bool delivered = false;
        std::thread sender([&] {
            SuiteInstanceLink link(nullptr, socketPath());
            delivered = link.sendMessage(QStringLiteral("suite -w 3"), 5000);
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, TestWaits::kAnswerMs * 2);
        sender.join();
        QVERIFY(ended);
        QVERIFY(delivered);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("suite -w 3"));
    }

    void oversizedOrBrokenMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(quint32(SuiteInstanceLink::kMaxMessageBytes + 1), huge.data());
        QTest::newRow("longer than allowed") << huge + QByteArray(64, 'a');
        QByteArray invalid(4, '\0');
        qToBigEndian<quint32>(2, invalid.data());
        QTest::newRow("not UTF-8") << invalid + QByteArray("\xC3\x28");
    }

    void oversizedOrBrokenMessagesAreDropped()
    {
        QFETCH(QByteArray, frame);
        SuiteInstanceLink primary(nullptr, socketPath());
        QVERIFY(!primary.isRunning());
        QSignalSpy received(&primary, &SuiteInstanceLink::messageReceived);
        QLocalSocket client;
        client.connectToServer(socketPath());
        QVERIFY(client.waitForConnected(TestWaits::kAnswerMs));
        client.write(frame);
        client.flush();
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState,
                                 TestWaits::kAnswerMs);
        QCOMPARE(received.size(), 0);
        QVERIFY(!client.readAll().contains(SuiteInstanceLink::kAcknowledgement));
    }
};

SUITE_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
