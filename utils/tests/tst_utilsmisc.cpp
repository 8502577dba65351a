/*
 * Covers the helpers of UtilsMisc: finding a version in a file, choosing an IP address, limiting
 * and replacing widgets, setting properties and storing the window state. It also pins the shared
 * message texts and a registered type name. The setup step sends settings to a temporary directory
 * before any test runs, and files written by the tests go there as well. Table rows hold the edge
 * cases, while the matching test function makes the single call. The tests of window state share
 * one settings file, so the later one deletes it before each of its rows.
 */
#include "utilsconstants.h"
#include "utilsmisc.h"
#include "utilssingleinstance.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "testfiles.h"

#include <sys/stat.h>
#include <unistd.h>

using Entries = QList<UtilsMisc::NetworkInterfaceEntry>;
// Needed for Entries to travel through a QVariant, which is how QTest hands table cells to QFETCH.
Q_DECLARE_METATYPE(Entries)

namespace {
// An empty version gives a bare marker, which the tests use as a false start.
QByteArray marker(const QByteArray &version)
{
    return QByteArray("BRISKTAP_FILE_") + "VERSION=" + version;
}
} // namespace

class TestUtilsMisc : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeTestFile(dir.filePath(name), bytes);
    }

private slots:
    void initTestCase()
    {
        // These settings must be in place before the first QSettings object is made, because
        // setPath does not affect objects that already exist. Without them the tests would write
        // to the settings of the user who runs them.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        UtilsSingleInstance::setApplicationName("misc test");
    }

    void fileVersion_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version");

        // The literal is split after \x7f because a hex escape takes in as many hex digits as
        // follow, and the E of ELF would be one. The zero byte after the version ends it, so
        // "tail" must not show in the result.
        QTest::newRow("marker") << QByteArray("\x7f"
                                              "ELF...")
                        + marker("1.2.3.4") + '\0' + "tail"
                                << "1.2.3.4";
        QTest::newRow("no marker") << QByteArray("\x7f"
                                                 "ELF without version information")
                                   << "";
        // A marker with no numbers and one with only two of them must both be passed over, and the
        // search must go on to the one with four.
        QTest::newRow("marker without numbers, then a real one")
                << marker("") + '\0' + marker("1.2") + '\0' + marker("10.20.30.40")
                << "10.20.30.40";
        // The filler ends ten bytes short of 1 MiB, so the first 10 of the marker's 22 characters
        // lie before that boundary and 12 after it. A search that looked at each chunk alone would
        // miss it.
        QTest::newRow("marker across the read chunks")
                << QByteArray(1024 * 1024 - 10, 'z') + marker("5.6.7.8") + '\0' << "5.6.7.8";
        // No zero byte follows here: the end of the file has to end the version too.
        QTest::newRow("version at the very end")
                << QByteArray("x") + marker("9.8.7.6") << "9.8.7.6";
        QTest::newRow("empty file") << QByteArray() << "";
    }
    void fileVersion()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        QCOMPARE(UtilsMisc().GetFileVersion(write("program", content)), version);
    }

    void fileVersionOfTheBuiltLibrary()
    {
        // Path and expected version are macros set by the build, so this compares a real library
        // with the version it was built for.
        QCOMPARE(UtilsMisc().GetFileVersion(BRISKTAP_UTILS_LIBRARY_FILE),
                 QString(BRISKTAP_EXPECTED_VERSION));
        // A file that does not exist gives an empty text, the same answer as a file without a
        // marker.
        QVERIFY(UtilsMisc().GetFileVersion(dir.filePath("absent")).isEmpty());
    }

    void ipAddressChoice_data()
    {
        QTest::addColumn<Entries>("interfaces");
        QTest::addColumn<QString>("address");

        const QHostAddress loop(QHostAddress::LocalHost);
        const QHostAddress lan("192.168.4.7");
        const QHostAddress v6("fe80::1");
        QTest::newRow("only loopback") << Entries{{true, true, {loop}}} << "0.0.0.0";
        QTest::newRow("down interface skipped")
                << Entries{{false, false, {QHostAddress("10.0.0.1")}}, {true, false, {lan}}}
                << "192.168.4.7";
        QTest::newRow("IPv6 and 127.0.0.1 skipped")
                << Entries{{true, false, {v6, loop, lan}}} << "192.168.4.7";
        QTest::newRow("nothing") << Entries{} << "0.0.0.0";
    }
    void ipAddressChoice()
    {
        QFETCH(Entries, interfaces);
        QFETCH(QString, address);
        QCOMPARE(UtilsMisc::ChooseIpAddress(interfaces), address);
    }

    void hostAddressIsAnIpv4Address()
    {
        const QHostAddress address(UtilsMisc().GetMyIpAddress());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!address.isLoopback());
    }

    void sizeLimits_data()
    {
        QTest::addColumn<bool>("maximum"); // SetMaximumSize, else SetMinimumSize
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");

        // The widget starts with minimum 50 x 50 and maximum 200 x 200.
        QTest::newRow("maximum below the minimum") << true << QSize(10, 10) << QSize(50, 50);
        // Width and height are decided separately: the width drops from 200 to 100, while 300
        // would raise the height, so that stays at 200.
        QTest::newRow("maximum shrinks") << true << QSize(100, 300) << QSize(100, 200);
        // The request for 500 is cut to the present maximum of 200, so the minimum never passes
        // the maximum.
        QTest::newRow("minimum above the maximum") << false << QSize(500, 500) << QSize(200, 200);
        // A width of 20 would lower the minimum, so 50 stays; the height may rise from 50 to 80.
        QTest::newRow("minimum grows only") << false << QSize(20, 80) << QSize(50, 80);
    }
    void sizeLimits()
    {
        QFETCH(bool, maximum);
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QWidget widget;
        widget.setMinimumSize(50, 50);
        widget.setMaximumSize(200, 200);
        if (maximum) {
            UtilsMisc().SetMaximumSize(size, &widget);
            QCOMPARE(widget.maximumSize(), expected);
        } else {
            UtilsMisc().SetMinimumSize(size, &widget);
            QCOMPARE(widget.minimumSize(), expected);
        }
    }

    void replaceWidgetsInNestedLayout()
    {
        QWidget parent;
        auto *outer = new QVBoxLayout(&parent);
        auto *inner = new QHBoxLayout;
        outer->addLayout(inner);
        auto *left = new QWidget;
        // The QPointer becomes null when the widget is destroyed, which lets the test see the
        // deletion without touching freed memory.
        QPointer<QWidget> placeholder = new QWidget;
        placeholder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
        placeholder->setMinimumSize(10, 11);
        placeholder->setMaximumSize(100, 110);
        inner->addWidget(left);
        inner->addWidget(placeholder);
        auto *replacement = new QWidget;

        UtilsMisc().ReplaceWidgets(placeholder, replacement);
        // The event loop does not run between the call and this check, so the placeholder must be
        // deleted at once; a deleteLater would not have taken effect yet.
        QVERIFY(placeholder.isNull());
        // The replacement has to take the exact place, index 1 behind the left widget, in a layout
        // that is itself nested in the parent's layout.
        QCOMPARE(inner->indexOf(replacement), 1);
        QCOMPARE(replacement->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum));
        QCOMPARE(replacement->minimumSize(), QSize(10, 11));
        QCOMPARE(replacement->maximumSize(), QSize(100, 110));
    }

    void replaceWidgetsWithoutLayoutDoesNothing()
    {
        QWidget parent;
        // The placeholder has a parent but sits in no layout, so there is no place to hand over
        // and it must survive the call.
        QPointer<QWidget> placeholder = new QWidget(&parent);
        QWidget replacement;
        UtilsMisc().ReplaceWidgets(placeholder, &replacement);
        QVERIFY(!placeholder.isNull());
    }

    void setPropertyRepolishes()
    {
        QWidget widget;
        widget.setStyleSheet("QWidget[hover=\"true\"] { min-width: 77px; }");
        // Applies the style sheet while the property is still unset, so the rule does not match
        // yet. Qt does not evaluate such rules again when a dynamic property changes, and a
        // minimum width of 77 afterwards proves that SetProperty had the style applied anew.
        widget.ensurePolished();
        UtilsMisc().SetProperty(&widget, "hover", true);
        QCOMPARE(widget.property("hover").toBool(), true);
        QCOMPARE(widget.minimumWidth(), 77);
    }

    void windowStateRoundTrip()
    {
        QMainWindow window;
        window.setGeometry(100, 100, 640, 400);
        UtilsMisc().SaveMainWindowState(&window);
        // A separate QSettings object with the same organization and application name reads what
        // was saved, which shows where the state is stored.
        QSettings settings(UtilsSingleInstance::getOrganization(),
                           UtilsSingleInstance::getApplicationName());
        QVERIFY(!settings.value("window_geometry").toByteArray().isEmpty());
        QVERIFY(!settings.value("window_state").toByteArray().isEmpty());
        QMainWindow restored;
        // A clearly different size first, so that 640 x 400 can only come from the restored state.
        restored.resize(10, 10);
        UtilsMisc().RestoreMainWindowState(&restored);
        QCOMPARE(restored.size(), QSize(640, 400));
        QVERIFY(!UtilsMisc().CheckIfFramelessUsed());
    }

    // The suite's own settings are written as the engine's are: made for their owner alone at the
    // first start, written through the user's own link, never through another user's.
    void windowStateIsWrittenByTheJudgedWrite_data()
    {
        QTest::addColumn<QString>("placed");
        QTest::newRow("first start") << "nothing";
        QTest::newRow("the user's own link") << "own link";
        QTest::newRow("another user's link") << "other's link";
    }
    void windowStateIsWrittenByTheJudgedWrite()
    {
        QFETCH(QString, placed);
        constexpr uid_t kOtherUser = 4242;
        // Only root may give a link to another user, so that row is skipped for everyone else.
        if (placed == QLatin1String("other's link") && ::geteuid() != 0)
            QSKIP("a link of another user needs root");
        // The temporary object serves only to learn the file name that QSettings uses for these
        // names.
        const QString path = QSettings(UtilsSingleInstance::getOrganization(),
                                       UtilsSingleInstance::getApplicationName())
                                     .fileName();
        // Earlier rows and tests may have left a file here, and symlink fails when the name is
        // taken. The directory may not exist yet, so it is made as well.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QString victim = dir.filePath(QStringLiteral("victim.conf"));
        const QByteArray old = "[Kept]\nvalue=1\n";
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        const QByteArray name = QFile::encodeName(path);
        if (placed != QLatin1String("nothing"))
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
        // lchown changes the owner of the link itself, where chown would follow it to the victim
        // file. A group of -1 leaves the group as it is.
        if (placed == QLatin1String("other's link"))
            QCOMPARE(::lchown(name.constData(), kOtherUser, gid_t(-1)), 0);

        QMainWindow window;
        // With a mask of 022 an ordinary new file would get mode 0644. Fixing it makes the 0600
        // checked below the work of the writer and not of the environment, and the old mask is put
        // back right after the call.
        const mode_t mask = ::umask(022);
        UtilsMisc().SaveMainWindowState(&window);
        ::umask(mask);
        QFile written(placed == QLatin1String("nothing") ? path : victim);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        if (placed != QLatin1String("nothing")) {
            // The link must still be a link, not replaced by a plain file. It is removed before
            // the contents are compared, so a failure there does not leave it behind.
            QVERIFY(QFileInfo(path).isSymLink());
            QFile::remove(path);
            // Behind a foreign link the target must stay byte for byte the same. Behind the user's
            // own link the new values join the old ones, so [Kept] must still be there.
            if (placed == QLatin1String("other's link"))
                QCOMPARE(text, old);
            else
                QVERIFY(text.contains("[Kept]") && text.contains("window_state="));
            return;
        }
        QVERIFY(text.contains("window_state="));
        struct stat status = {};
        QCOMPARE(::stat(name.constData(), &status), 0);
        // The mask 07777 drops the file type bits from st_mode and leaves the permission bits,
        // including set-user-ID and the like.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
    }

    void sharedTexts()
    {
        QCOMPARE(UtilsConstants::WARNING_NO_SELECTED_DEVICE,
                 QString("There is no selected device."));
        QCOMPARE(UtilsConstants::WARNING_INVALID_FIRMWARE_VERSION,
                 QString("Please update firmware of selected\nBRISKTAP module to the latest "
                         "version."));
        QCOMPARE(UtilsConstants::WARNING_EMPTY_CONFIG_REGISTRY,
                 QString("Please reload configuration."));
        QCOMPARE(UtilsConstants::WARNING_NO_WIFI_FUNCTIONALITY,
                 QString("There is no WiFi module on selected device."));
    }

    void loggerTypeIsRegisteredByName()
    {
        // fromName finds a type only once it is registered under exactly this name, so the check
        // fails if the registration is lost or the name changes.
        QVERIFY(QMetaType::fromName("LOGGER_MESSAGE_TYPE").isValid());
    }
};

QTEST_MAIN(TestUtilsMisc)
#include "tst_utilsmisc.moc"
