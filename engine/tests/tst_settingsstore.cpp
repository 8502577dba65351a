// The stores of the engine's and the suite's settings: what they read of the settings file, and
// that no copy of it is left in the temporary folder while a store is open or once it is gone.

#include "settingsfileproblem.h"
#include "testpacks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest settings file read.
constexpr qint64 kSettingsBound = qint64(1) << 20;

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_temporary; // TMPDIR for the test, empty at its start
    QByteArray m_oldTemporary;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // What the temporary folder holds, hidden entries included.
    QStringList leftInTemporary() const
    {
        return QDir(m_temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(path("settings")));
        QVERIFY(QDir().mkpath(path("tmp")));
        QCOMPARE(::chmod(QFile::encodeName(path("settings")).constData(), 0700), 0);
        m_temporary = path("tmp");
        m_oldTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temporary));
        QCOMPARE(QDir::tempPath(), m_temporary);
    }

    void cleanup()
    {
        if (m_oldTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTemporary);
        m_dir.reset();
    }

    // A settings file larger than any real one (a sparse file of gigabytes) is refused before a
    // byte of it is copied: the reason gives its size and the bound, the store keeps its values
    // off the file, and saving leaves the file as it was.
    void settingsFileLargerThanItsBoundIsRefused_data()
    {
        QTest::addColumn<bool>("suite");
        QTest::addColumn<qint64>("size");
        QTest::newRow("engine settings of 3 GiB") << false << (qint64(3) << 30);
        QTest::newRow("suite settings of 8 GiB") << true << (qint64(8) << 30);
        QTest::newRow("engine settings a byte past the bound")
                << false << kSettingsBound + 1;
    }
    void settingsFileLargerThanItsBoundIsRefused()
    {
        QFETCH(bool, suite);
        QFETCH(qint64, size);
        const QString file = path("settings/BRISKTAP.conf");
        QVERIFY(TestPacks::writeRaw(file, "[NetworkLink]\nBroadcastAddress=127.0.0.1\n"));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        QCOMPARE(::truncate(QFile::encodeName(file).constData(), off_t(size)), 0);

        std::unique_ptr<QSettings> store = suite ? openSuiteSettings(file)
                                                 : openEngineSettings(file);
        QVERIFY(store);
        const QString why = QStringLiteral("%1 is %2 bytes long, larger than the %3 bytes a "
                                           "file of its kind may hold")
                                    .arg(file)
                                    .arg(size)
                                    .arg(kSettingsBound);
        QVERIFY(isKeptOffItsPath(*store));
        QCOMPARE(settingsFileProblem(*store), file + ": " + why + "; it is not used");
        QVERIFY(!store->contains(QStringLiteral("NetworkLink/BroadcastAddress")));
        QCOMPARE(leftInTemporary(), QStringList());

        store->setValue(QStringLiteral("NetworkLink/BroadcastAddress"), QStringLiteral("x"));
        QCoreApplication::processEvents();
        QString reason;
        QVERIFY(!saveSettings(*store, &reason));
        QCOMPARE(reason, settingsFileProblem(*store));
        QCOMPARE(QFileInfo(file).size(), size);
        store.reset();
        QCOMPARE(leftInTemporary(), QStringList());
    }

    // A save never writes a file that the next read would refuse: one that would grow past the
    // bound is refused with its size and the bound, and the file stays as it was; one that ends
    // at the bound exactly is written, as the read takes it.
    void saveIsBoundAsTheReadIs_data()
    {
        QTest::addColumn<bool>("suite");
        QTest::addColumn<qint64>("size"); // of the file before the save
        QTest::addColumn<bool>("saved");
        // The save adds the line "w=1\n", 4 bytes, to the file's one section.
        QTest::newRow("engine settings at the bound, grown") << false << kSettingsBound << false;
        QTest::newRow("suite settings at the bound, grown") << true << kSettingsBound << false;
        QTest::newRow("engine settings grown to the bound") << false << kSettingsBound - 4 << true;
    }
    void saveIsBoundAsTheReadIs()
    {
        QFETCH(bool, suite);
        QFETCH(qint64, size);
        QFETCH(bool, saved);
        const QString file = path("settings/BRISKTAP.conf");
        QByteArray bytes = "[A]\nv=";
        bytes += QByteArray(int(size - bytes.size() - 1), 'x') + '\n';
        QCOMPARE(qint64(bytes.size()), size);
        QVERIFY(TestPacks::writeRaw(file, bytes));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);

        std::unique_ptr<QSettings> store = suite ? openSuiteSettings(file)
                                                 : openEngineSettings(file);
        QVERIFY(store);
        QCOMPARE(settingsFileProblem(*store), QString());
        store->setValue(QStringLiteral("A/w"), 1);
        QString reason;
        QCOMPARE(saveSettings(*store, &reason), saved);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        if (saved) {
            QCOMPARE(reason, QString());
            QCOMPARE(written.readAll(), bytes + "w=1\n");
            QCOMPARE(settingsFileProblem(*openEngineSettings(file)), QString());
        } else {
            QCOMPARE(reason,
                     QStringLiteral("%1 would be %2 bytes long, larger than the %3 bytes a file "
                                    "of its kind may hold; it is left as it was")
                             .arg(file)
                             .arg(size + 4)
                             .arg(kSettingsBound));
            QVERIFY(written.readAll() == bytes);
        }
        store.reset();
        QCOMPARE(leftInTemporary(), QStringList());
    }

    // The store reads the file, keeps its changes, and saves them together with what another
    // program wrote to the file meanwhile; at no time is a copy of the file in the temporary
    // folder, so none is left behind however the program ends.
    void noCopyOfTheSettingsIsLeftInTheTemporaryFolder()
    {
        const QString file = path("settings/BRISKTAP.conf");
        QVERIFY(TestPacks::writeRaw(file, "[Kept]\nValue=1\n[Changed]\nValue=old\n"));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);

        std::unique_ptr<QSettings> store = openEngineSettings(file);
        QVERIFY(store);
        QCOMPARE(settingsFileProblem(*store), QString());
        QCOMPARE(settingsPath(*store), file);
        QCOMPARE(store->value(QStringLiteral("Kept/Value")).toString(), QStringLiteral("1"));
        QCOMPARE(leftInTemporary(), QStringList());

        store->setValue(QStringLiteral("Changed/Value"), QStringLiteral("new"));
        QCoreApplication::processEvents(); // the settings reader would write its copy here
        QCOMPARE(leftInTemporary(), QStringList());
        QCOMPARE(store->value(QStringLiteral("Changed/Value")).toString(), QStringLiteral("new"));
        QCOMPARE(store->status(), QSettings::NoError);

        {
            QSettings other(file, QSettings::IniFormat);
            other.setValue(QStringLiteral("Other/Value"), QStringLiteral("theirs"));
        }
        for (int save = 0; save < 2; ++save) {
            QString reason;
            QVERIFY2(saveSettings(*store, &reason), qPrintable(reason));
            QCOMPARE(leftInTemporary(), QStringList());
            QSettings saved(file, QSettings::IniFormat);
            QCOMPARE(saved.value(QStringLiteral("Kept/Value")).toString(), QStringLiteral("1"));
            QCOMPARE(saved.value(QStringLiteral("Changed/Value")).toString(),
                     QStringLiteral("new"));
            QCOMPARE(saved.value(QStringLiteral("Other/Value")).toString(),
                     QStringLiteral("theirs"));
            store->setValue(QStringLiteral("Changed/Value"), QStringLiteral("new"));
        }
        QCOMPARE(store->value(QStringLiteral("Other/Value")).toString(), QStringLiteral("theirs"));
        store.reset();
        QCOMPARE(leftInTemporary(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
