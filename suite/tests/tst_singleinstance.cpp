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

#include <cerrno>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// The user id of "nobody", whom a test run as root becomes to play another local user.
constexpr uid_t kOtherUser = 65534;

// Another local user's program listening on `path`: a child process that drops to kOtherUser,
// takes every connection and counts the bytes sent to it until told to end.
class ForeignListener
{
public:
    explicit ForeignListener(const QString &path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_control) != 0 || ::pipe(m_result) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0)
            run(name, ready[1]);
        ::close(ready[1]);
        ::close(m_control[0]);
        ::close(m_result[1]);
        char answer = 0;
        m_listening = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'L';
        ::close(ready[0]);
    }
    ~ForeignListener() { bytesReceived(); }

    bool isListening() const { return m_listening; }

    // Ends the child; the bytes it received in all, or -1.
    long bytesReceived()
    {
        if (m_pid <= 0)
            return -1;
        ::close(m_control[1]);
        long total = -1;
        if (::read(m_result[0], &total, sizeof total) != sizeof total)
            total = -1;
        ::close(m_result[0]);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return total;
    }

private:
    // Async-signal-safe calls only: the test process has other threads.
    [[noreturn]] void run(const QByteArray &name, int ready)
    {
        ::close(m_control[1]);
        ::close(m_result[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(1);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (server < 0
            || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::chmod(name.constData(), 0777) != 0 || ::listen(server, 8) != 0)
            ::_exit(1);
        if (::write(ready, "L", 1) != 1)
            ::_exit(1);
        long total = 0;
        forever {
            pollfd waits[2] = {{server, POLLIN, 0}, {m_control[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                break;
            if (waits[1].revents != 0)
                break;
            if (waits[0].revents == 0)
                continue;
            const int client = ::accept(server, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[256];
            pollfd data = {client, POLLIN, 0};
            while (::poll(&data, 1, 200) > 0) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                total += got;
            }
            ::close(client);
        }
        ::unlink(name.constData());
        [[maybe_unused]] const ssize_t written = ::write(m_result[1], &total, sizeof total);
        ::_exit(0);
    }

    pid_t m_pid = -1;
    int m_control[2] = {-1, -1};
    int m_result[2] = {-1, -1};
    bool m_listening = false;
};

// Points the temporary folder at `temp` and leaves Qt no runtime folder: "runtime-<user>" there
// is a plain file, as on a host where XDG_RUNTIME_DIR is unset and that name is taken.
class NoRuntimeLocation
{
public:
    explicit NoRuntimeLocation(const QString &temp)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
        , m_temp(qgetenv("TMPDIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const passwd *user = ::getpwuid(::geteuid());
        QFile taken(temp + QStringLiteral("/runtime-")
                    + (user ? QFile::decodeName(user->pw_name) : QString::number(::geteuid())));
        if (taken.open(QIODevice::WriteOnly))
            taken.close();
    }
    ~NoRuntimeLocation()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        if (m_temp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_temp);
    }

private:
    QByteArray m_runtime;
    QByteArray m_temp;
};
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // Runs the suite program to its end while this process's event loop keeps serving. A start
    // that opened its window would not end by itself (the offscreen window stays until closed),
    // so an end within the wait means no window was shown.
    int runSuite(const QStringList &arguments)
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
        QCOMPARE(runSuite({"-w", "12"}), 0);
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

    // Another user's listener is no running suite: the command line is not handed to it, its
    // socket is left alone, and this start goes on as a suite of its own.
    void listenerOfAnotherUserIsNotTrusted()
    {
        if (::geteuid() != 0)
            QSKIP("Playing another local user needs root");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString path = shared.path() + QStringLiteral("/brisktap-suite.socket");
        ForeignListener foreign(path);
        QVERIFY(foreign.isListening());

        SuiteInstanceLink link(nullptr, path);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^The program listening on .*"
                                                               "brisktap-suite.socket is not "
                                                               "this user's")));
        QVERIFY(!link.isRunning());
        QVERIFY(!link.isPrimary());
        QVERIFY(QFile::exists(path));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^The program listening on .*"
                                                               "brisktap-suite.socket is not "
                                                               "this user's")));
        QVERIFY(!link.sendMessage(QStringLiteral("suite -w 3"), TestWaits::kAnswerMs));
        QCOMPARE(foreign.bytesReceived(), 0L);
    }

    // Without a runtime folder the socket goes into a folder of this user's own, that nobody
    // else may enter, in the temporary folder.
    void withoutRuntimeLocationTheSocketIsInAPrivateFolder()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const NoRuntimeLocation noRuntime(temp.path());
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());

        const QString folder = temp.path() + QStringLiteral("/brisktap-suite-%1").arg(::getuid());
        QCOMPARE(SuiteInstanceLink::defaultSocketPath(),
                 folder + QStringLiteral("/brisktap-suite-%1.socket").arg(::getuid()));
        struct stat status = {};
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &status) == 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::getuid());
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    }

    // A folder of that name that is a link, that others may enter or that another user owns is
    // not used: no socket at all, and the suite runs as an instance of its own.
    void privateFolderThatIsNotPrivateIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a private folder") << "link";
        QTest::newRow("open to others") << "open";
        QTest::newRow("owned by another user") << "foreign";
    }
    void privateFolderThatIsNotPrivateIsRefused()
    {
        QFETCH(QString, kind);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("Giving a folder to another user needs root");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString folder = temp.path() + QStringLiteral("/brisktap-suite-%1").arg(::getuid());
        const QByteArray name = QFile::encodeName(folder);
        if (kind == "link") {
            QVERIFY(::mkdir(QFile::encodeName(temp.path() + "/elsewhere").constData(), 0700) == 0);
            QVERIFY(::symlink("elsewhere", name.constData()) == 0);
        } else {
            QVERIFY(::mkdir(name.constData(), 0700) == 0);
            if (kind == "open")
                QVERIFY(::chmod(name.constData(), 0777) == 0);
            else
                QVERIFY(::chown(name.constData(), kOtherUser, kOtherUser) == 0);
        }
        const NoRuntimeLocation noRuntime(temp.path());
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("The folder %1 is not a folder of this user "
                                                       "that only this user may enter; the suite "
                                                       "runs without its single-instance socket.")
                                                .arg(folder)));
        SuiteInstanceLink link;
        QCOMPARE(link.socketPath(), QString());
        QVERIFY(!link.isRunning());
        QVERIFY(!link.isPrimary());
        QVERIFY(QDir(folder)
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                        .isEmpty());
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
