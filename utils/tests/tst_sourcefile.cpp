/*
 * Tests how the selected firmware file is chosen, remembered, copied, removed and watched, and how
 * the file dialog that picks it lays out its columns. A test gets its UtilsSourceFile through
 * create(), which hangs it on a fresh owner object; deleting that owner ends the source file and
 * writes its path to the settings. The settings outlive a test, so a path stored by one is still
 * there when the next calls create(). The dialog tests queue a zero timer before they call
 * slotSearchFile(), because that call blocks until the dialog closes.
 */
#include "utilssingleinstance.h"
#include "utilssourcefile.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "filedialogcolumns.h"
#include "testfiles.h"

#include <cstdio>

namespace {
// Upper limit in milliseconds for one polled wait. A wait ends as soon as its condition holds, so
// the full time is spent only when the condition stays false.
constexpr int kWaitMs = 3000;

// Reads the settings directly instead of asking UtilsSourceFile, so a test sees what was really
// stored. A missing key and a stored empty path both come back as an empty string.
QString storedPath()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    return settings.value("LastSelectedFile").toString();
}
} // namespace

class TestSourceFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Null whenever no source file is alive. A test that deletes the owner itself must set this
    // back to null, or cleanup() would delete it a second time.
    QObject *owner = nullptr;

    // Overwrites owner without deleting the old one, so a test that calls this twice has to delete
    // the first owner in between.
    UtilsSourceFile *create()
    {
        owner = new QObject;
        return UtilsSourceFile::createSourceFile(owner);
    }

private slots:
    void initTestCase()
    {
        // Both redirections come before any settings object is made, since QSettings::setPath()
        // does not affect objects that already exist. They keep the test's stored path apart from
        // the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        UtilsSingleInstance::setApplicationName("source file test");
        QCOMPARE(UtilsSingleInstance::getOrganization(), QString("Quillforge"));
    }
    // Runs after each test function and each data row, also when a failed check has returned
    // early. Deleting a null owner does nothing.
    void cleanup()
    {
        delete owner; // the source file goes with its parent and stores its choice
        owner = nullptr;
    }

    void storedFileThatIsGone()
    {
        // The temporary QSettings is destroyed at the end of this statement and writes its value
        // out then, so create() below already finds the path of a file that does not exist.
        QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
                .setValue("LastSelectedFile", dir.filePath("gone.hex"));
        UtilsSourceFile *source = create();
        // A second call must hand back the existing object, even though it passes another parent.
        QCOMPARE(UtilsSourceFile::createSourceFile(nullptr), source);
        QVERIFY(UtilsSourceFile::getFileName().isEmpty());
        QVERIFY(UtilsSourceFile::getAbsoluteFilePath().isEmpty());
        // With no file selected there is no folder to start from, so the search falls back to the
        // home folder.
        QCOMPARE(UtilsSourceFile::searchStartFolder(), QDir::homePath());
    }

    void choosingCopyingAndRemoving()
    {
        const QString path = dir.filePath("image.bin");
        writeTestFile(path, "abc");
        UtilsSourceFile *source = create();
        // Attached before the first choice, so the count covers the whole test: 1 after choosing
        // the file, 2 after removing it.
        QSignalSpy changed(source, &UtilsSourceFile::signalFileChanged);
        source->setFileInfo(QFileInfo(path));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(UtilsSourceFile::getFileName(), QString("image.bin"));
        QCOMPARE(UtilsSourceFile::getAbsoluteFilePath(), path);
        QCOMPARE(UtilsSourceFile::searchStartFolder(), dir.path());

        source->slotCopyAbsolutePath();
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        source->slotCopyFileName();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("image.bin"));

        source->slotRemoveFile();
        QCOMPARE(changed.count(), 2);
        QVERIFY(UtilsSourceFile::getFileName().isEmpty());
        // A known text tells the two outcomes apart: if copying with no file selected wrote an
        // empty name, "kept" would be gone.
        QGuiApplication::clipboard()->setText("kept");
        source->slotCopyFileName();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));

        // The path is stored when the source file is destroyed, so it has to go before
        // storedPath() is read.
        delete owner;
        owner = nullptr;
        // Removal must be stored too; otherwise the next run would bring image.bin back.
        QVERIFY(storedPath().isEmpty());
    }

    void choiceSurvivesTheRun()
    {
        const QString path = dir.filePath("kept.hex");
        // The file has to exist, because a stored path whose file is gone is dropped on the next
        // create().
        writeTestFile(path, ":00000001FF\n");
        create()->setFileInfo(QFileInfo(path));
        delete owner;
        owner = nullptr;
        QCOMPARE(storedPath(), path);
        // Stands for the next run of the program: a new source file that can know the path only
        // from the settings.
        create();
        QCOMPARE(UtilsSourceFile::getAbsoluteFilePath(), path);
    }

    void searchStartsInTheFileFolderAndTakesTheChoice()
    {
        const QString first = writeTestFile(dir.filePath("first.bin"), "1");
        const QString second = writeTestFile(dir.filePath("second.hex"), "2");
        UtilsSourceFile *source = create();
        source->setFileInfo(QFileInfo(first));
        QString startFolder;
        QStringList filters;
        // The timer fires inside the event loop that the modal dialog runs. Queued after
        // slotSearchFile(), it would come too late, as that call returns only once the dialog is
        // closed. For the same reason the locals captured by reference are still alive when it
        // runs.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Read before selectFile(), which can itself move the dialog to another folder.
            startFolder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            dialog->selectFile(second);
            // QFileDialog declares accept() protected, while QDialog has it public. The call
            // through the base class is virtual and still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        });
        source->slotSearchFile();
        QCOMPARE(startFolder, dir.path());
        QCOMPARE(filters, QStringList{"Flash image files (*.bin *.hex)"});
        QCOMPARE(UtilsSourceFile::getAbsoluteFilePath(), second);
    }

    // The name column is never narrower than the names it shows: the size, type and date
    // columns give way first.
    void dialogShowsWholeNames()
    {
        // A folder of its own, since the shared one holds files of other tests. With exactly three
        // files in it, a row count of 3 means that the listing is complete.
        QTemporaryDir folder;
        const QString first
                = writeTestFile(folder.filePath("bootloader_stm32f407_release_v1.2.3.hex"), "1");
        writeTestFile(folder.filePath("simstm32_algo.bin"), "2");
        writeTestFile(folder.filePath("a.hex"), "3");
        UtilsSourceFile *source = create();
        source->setFileInfo(QFileInfo(first));
        // If the dialog or its listing does not appear, both stay at -1 and the check that needed
        // is above 0 fails, instead of -1 >= -1 passing.
        int needed = -1;
        int given = -1;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            // The file system model fills in the background, so the count starts too low and is
            // polled. The view is dereferenced only when the lambda runs, after the null check
            // below.
            const auto listed = [view] { return view->model()->rowCount(view->rootIndex()) == 3; };
            if (view && QTest::qWaitFor(listed, kWaitMs)) {
                const QModelIndex root = view->rootIndex();
                // Takes the widest size hint in column 0, the name column, over all the rows.
                for (int row = 0; row < view->model()->rowCount(root); ++row)
                    needed = qMax(
                            needed,
                            view->sizeHintForIndex(view->model()->index(row, 0, root)).width());
                // The header sizes its sections at its next layout: waited for, not assumed.
                const bool sized = QTest::qWaitFor(
                        [&] { return view->header()->sectionSize(0) >= needed; }, kWaitMs);
                Q_UNUSED(sized) // a section that stays narrow fails below, with its width
                given = view->header()->sectionSize(0);
            }
            // Stands outside the condition so that the dialog also closes after a timeout;
            // slotSearchFile() would not return otherwise.
            dialog->reject();
        });
        source->slotSearchFile();
        QVERIFY(needed > 0);
        QVERIFY2(given >= needed, qPrintable(QString("%1 < %2").arg(given).arg(needed)));
    }

    // At the size the dialog opens with, every column shows its whole texts: the header's and
    // each row's (a date such as "18 Dec 2026 11:59" included) fit their column, and every
    // column lies inside the view rather than behind its right edge. In the platform's look, and
    // in the suite's: 14 px text and a header with a border of its own.
    void dialogShowsEveryColumnWhole_data()
    {
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("platform look") << QString();
        QTest::newRow("suite look") << "QWidget { font-size: 14px; }\n"
                                       "QHeaderView { border: 1px solid gray; }";
    }

    void dialogShowsEveryColumnWhole()
    {
        QFETCH(QString, styleSheet);
        qApp->setStyleSheet(styleSheet);
        // The style sheet belongs to the whole application. The guard resets it on every way out,
        // including the early return of a failed check, so that it does not reach later tests.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QTemporaryDir folder;
        // This folder and the three files below make the four rows that the listing waits for.
        QVERIFY(QDir(folder.path()).mkdir("build"));
        const QString first = writeTestFile(folder.filePath("bootloader_v1.2.hex"), "1");
        writeTestFile(folder.filePath("blinky_release.bin"), QByteArray(12288, 'Z'));
        writeTestFile(folder.filePath("blinky.hex"), "3");
        UtilsSourceFile *source = create();
        source->setFileInfo(QFileInfo(first));
        QStringList cut;
        bool listed = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            listed = view
                    && QTest::qWaitFor(
                             [view] { return view->model()->rowCount(view->rootIndex()) == 4; },
                             kWaitMs);
            // Without a complete listing the widths mean nothing. The dialog must still be closed
            // here to let slotSearchFile() return.
            if (!listed) {
                dialog->reject();
                return;
            }
            // The columns take their widths at the view's next layouts: waited for, not assumed.
            const bool whole = QTest::qWaitFor(
                    [view] { return FileDialogColumns::cutColumns(view).isEmpty(); }, kWaitMs);
            Q_UNUSED(whole) // what stays cut fails below, with its widths
            cut = FileDialogColumns::cutColumns(view);
            dialog->reject();
        });
        source->slotSearchFile();
        // Checked first, because cut is also empty when the columns were not examined at all.
        QVERIFY(listed);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // Every file dialog of the suite and its plug-ins is the one whose columns fit: none is
    // opened through QFileDialog's static functions, which build a dialog of their own.
    void noStaticFileDialogInTheFrontEnds()
    {
        // Matches a call such as "QFileDialog::getOpenFileName (". This file lies in a scanned
        // folder too, but the pattern does not match its own source text, where a backslash
        // follows "get".
        const QRegularExpression staticCall(QStringLiteral("QFileDialog::get\\w+\\s*\\("));
        QStringList found;
        for (const char *folder : {"utils", "suite", "plugins"}) {
            QDirIterator files(QStringLiteral(BRISKTAP_SOURCE_DIR "/") + QLatin1String(folder),
                               {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                int line = 0;
                while (!file.atEnd()) {
                    ++line;
                    if (staticCall.match(QString::fromUtf8(file.readLine())).hasMatch())
                        found << QStringLiteral("%1:%2").arg(file.fileName()).arg(line);
                }
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

    void fileReplacedByRenameIsFollowed()
    {
        const QString path = dir.filePath("firmware.hex");
        writeTestFile(path, "first");
        UtilsSourceFile *source = create();
        source->setFileInfo(QFileInfo(path));
        // Attached after setFileInfo(), so the signal of the choice itself is not taken for a
        // change on disk.
        QSignalSpy changed(source, &UtilsSourceFile::signalFileChanged);

        // Two rounds, because a watch tied to the file that was first chosen could report its
        // replacement and then miss the next one.
        for (const QByteArray &content : {QByteArray("second"), QByteArray("third")}) {
            // The way editors and build tools write: a new file renamed over the old one.
            const QString next = path + ".new";
            writeTestFile(next, content);
            // QFile::rename() refuses to overwrite an existing file, so the C function does the
            // replacing.
            QCOMPARE(std::rename(QFile::encodeName(next).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
            // One replacement may raise more than one signal, hence at least 1. The count is
            // cleared so that the next round waits for a signal of its own.
            QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);
            changed.clear();
        }
        QCOMPARE(UtilsSourceFile::getFileName(), QString("firmware.hex"));

        // After two replacements, an ordinary write to the same path has to be noticed as well.
        writeTestFile(path, "fourth, in place");
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);
    }
};

QTEST_MAIN(TestSourceFile)
#include "tst_sourcefile.moc"
