// The about page, its versions dialog and release notes, and the splash screen's texts.

#include "aboutversionsdialog.h"
#include "aboutwhatsnewdialog.h"
#include "aboutwhatsnewwidget.h"
#include "aboutwidget.h"
#include "optionswidget.h"
#include "splashwidget.h"
#include "suitetestharness.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QToolButton>

using VersionMap = QMap<QString, QString>;

// Builds the about page, its dialogs and the splash screen directly, without the main window, and
// reads their child widgets by object name. The version tests hand a map of names and versions to
// a dialog and compare the clipboard or the form rows with fixed texts. The link tests cover three
// things: the colour taken from the theme, the environment passed to the desktop's opener, and the
// order of keyboard focus. Each test makes its own widgets, so the tests share no state in this
// class and need no order among themselves.
class TestAboutPages : public QObject
{
    Q_OBJECT

private slots:
    void copyTextOfTheVersions_data()
    {
        QTest::addColumn<VersionMap>("versions");
        QTest::addColumn<QString>("expected");
        // An empty map still gives the header and the rule, and the text ends without a line
        // break.
        QTest::newRow("empty") << VersionMap()
                               << "| Name | Version  |\n|------|--------- |";
        // The columns have least widths of 4 and 8, so "v2" is padded to 8 characters. The entries
        // go in as b, a and come out as a, b because QMap iterates in key order.
        QTest::newRow("short entries")
                << VersionMap{{"b", "2"}, {"a", "1.0"}}
                << "| Name | Version  |\n|------|--------- |\n| a    | v1.0     |\n| b    | v2       |";
        // The longest entry sets each width: 23 characters for the name and 11 for "v1.4.0-rc12".
        // The rule has two dashes more than the name width, here 25, and one more than the version
        // width, here 12, followed by a space.
        QTest::newRow("wide entries")
                << VersionMap{{"libbrisktap-dll-core.so", "1.4.0-rc12"}, {"x", "1"}}
                << "| Name                    | Version     |\n"
                   "|-------------------------|------------ |\n"
                   "| libbrisktap-dll-core.so | v1.4.0-rc12 |\n"
                   "| x                       | v1          |";
    }

    void copyTextOfTheVersions()
    {
        // The alias is needed here: a comma inside QMap<QString, QString> would split the macro's
        // arguments.
        QFETCH(VersionMap, versions);
        QFETCH(QString, expected);
        // The dialog receives the address of the local map, so the map has to outlive it; the
        // delete at the end of the test sees to that.
        auto *dialog = new AboutVersionsDialog(&versions, nullptr);
        // The button reached through getCancelButton() does the copying in this dialog, so its
        // caption is checked before it is clicked.
        QCOMPARE(dialog->getCancelButton()->text(), QStringLiteral("COPY"));
        dialog->getCancelButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Copying does not close the dialog.
        QVERIFY(dialog->result() == 0);
        delete dialog;
    }

    // The map iterates alpha.so first, yet beta.so is expected in row 0: the form runs against the
    // key order.
    void dialogListsNamesNewestSortedOnTop()
    {
        const QMap<QString, QString> versions{{"alpha.so", "1"}, {"beta.so", "2"}};
        AboutVersionsDialog dialog(&versions, nullptr);
        auto *form = dialog.findChild<QFormLayout *>();
        QVERIFY(form);
        // Checked before the cells are read, because itemAt() returns null for a row that does not
        // exist and the lambda below dereferences the result.
        QCOMPARE(form->rowCount(), 2);
        auto text = [&](int row, QFormLayout::ItemRole role) {
            return qobject_cast<QLabel *>(form->itemAt(row, role)->widget())->text();
        };
        // The label carries two trailing spaces after the name, and the value gets a "v" that the
        // map does not hold.
        QCOMPARE(text(0, QFormLayout::LabelRole), QStringLiteral("beta.so  "));
        QCOMPARE(text(0, QFormLayout::FieldRole), QStringLiteral("v2"));
        QCOMPARE(text(1, QFormLayout::LabelRole), QStringLiteral("alpha.so  "));
        QCOMPARE(dialog.findChild<QLabel *>("label_title")->text(),
                 QStringLiteral("BRISKTAP Suite v1.7.5"));
    }

    void versionLinkOpensTheReleaseNotes()
    {
        const QMap<QString, QString> versions;
        AboutWidget page(nullptr, &versions);
        QCOMPARE(page.objectName(), QStringLiteral("About"));
        auto *version = page.findChild<QLabel *>("label_appVersion");
        // With openExternalLinks on, QLabel would hand the link to the desktop and not emit
        // linkActivated, which the page needs to open its notes.
        QVERIFY(!version->openExternalLinks());
        QVERIFY(version->text().contains(QStringLiteral(">1.7.5</a>")));
        // isHidden() tells whether the button was hidden explicitly. The page is never shown here,
        // so isVisible() would be false for every child and prove nothing.
        QVERIFY(page.findChild<QToolButton *>("toolButton_appVersion")->isHidden());
        QVERIFY(page.findChild<QLabel *>("label_titleCopyright")
                        ->text()
                        .contains(QString::number(QDate::currentDate().year())));
        // Emitting the label's signal takes the place of a click. The dialog is looked up straight
        // afterwards, so the handler has to create it as a descendant of the page and return
        // without waiting for it to close.
        emit version->linkActivated(QStringLiteral("whatsnew"));
        auto *notes = page.findChild<AboutWhatsNewDialog *>();
        QVERIFY(notes);
        QVERIFY(notes->getCancelButton()->isHidden());
        const QString text = notes->findChild<QTextEdit *>("textEdit")->toPlainText();
        // MultilineOption lets ^ and $ match at each line, so only a line that is a heading and
        // nothing else counts. The first group captures the bare number, such as 1.7.5 from a line
        // starting with "v1.7.5".
        const QRegularExpression heading(QStringLiteral("^v(\\d+\\.\\d+\\.\\d+) \\((\\d{4}-\\d\\d-\\d\\d)\\)$"),
                                         QRegularExpression::MultilineOption);
        QStringList releases;
        for (auto it = heading.globalMatch(text); it.hasNext();)
            releases << it.next().captured(1);
        // The count and the first entry change with each release added to the notes. The newest
        // stands first and 1.0.0 last.
        QCOMPARE(releases.size(), 29);
        QCOMPARE(releases.first(), QStringLiteral("1.7.5"));
        QCOMPARE(releases.last(), QStringLiteral("1.0.0"));
        QVERIFY(text.contains(QStringLiteral("v1.7.5 (2026-03-11)\n") + QString(80, '-')));
        // Deleting the dialog also takes it out of its parent's child list, so the page does not
        // delete it a second time.
        delete notes;
    }

    // The web and mail links read in the theme's colour of those labels, not in the default
    // link blue that is hard to read on the dark theme's grey.
    void linksTakeTheThemeColour_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "theme_dark";
        QTest::newRow("light") << "theme_light";
    }

    void linksTakeTheThemeColour()
    {
        QFETCH(QString, theme);
        const QMap<QString, QString> versions;
        QWidget central;
        central.setObjectName(QStringLiteral("centralWidget"));
        // The style sheet sits on the parent, as the page has to inherit its colours from there.
        central.setStyleSheet(OptionsWidget::themedStyleSheet(theme));
        auto *layout = new QHBoxLayout(&central);
        auto *page = new AboutWidget(&central, &versions);
        layout->addWidget(page);
        central.show();
        // Widgets are polished with their style sheet by the time they are shown, so the palettes
        // are read only after this.
        QVERIFY(QTest::qWaitForWindowExposed(&central));
        for (const char *name : {"label_website", "label_email"}) {
            auto *link = page->findChild<QLabel *>(QLatin1String(name));
            QVERIFY(link);
            const QColor text = link->palette().color(QPalette::WindowText);
            // Guards the next check: if the theme set no colour for the label, both would fall
            // back to the default and the comparison would say nothing about the theme.
            QVERIFY2(text != QGuiApplication::palette().color(QPalette::WindowText), name);
            // The anchor carries the colour itself: rich text takes no style sheet colour.
            QVERIFY2(link->text().contains(QStringLiteral("color: %1;").arg(text.name())),
                     qPrintable(link->text()));
        }
    }

    // The Website and Email links open in the desktop's opener, which gets this process's
    // environment without the MCU pack pass phrase.
    void linksOpenWithoutThePassPhrase()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString seen = dir.filePath(QStringLiteral("seen"));
        // A script of this name in a directory at the front of PATH is found before the system's
        // own opener, so no browser or mail program starts.
        QFile opener(dir.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and renames it at the end. The test waits for the
        // final name, so it cannot read a half-written record.
        opener.write(QStringLiteral("#!/bin/sh\n{ env; echo \"link: $1\"; } >> '%1.part'\n"
                                    "mv '%1.part' '%1'\n")
                             .arg(seen)
                             .toLocal8Bit());
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        const QByteArray savedPhrase = qgetenv("BRISKTAP_PACK_PASSPHRASE");
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
        // A phrase is set on purpose: without one, its absence from the opener's environment would
        // prove nothing.
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Test-Phrase-0123");
        // The guard runs on every way out, including the early return of a failed QVERIFY, so
        // later tests get their environment back. qgetenv() gives a null array for an unset
        // variable and an empty one for a variable set to nothing, hence the two branches.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            if (savedPhrase.isNull())
                qunsetenv("BRISKTAP_PACK_PASSPHRASE");
            else
                qputenv("BRISKTAP_PACK_PASSPHRASE", savedPhrase);
        });

        const QMap<QString, QString> versions;
        AboutWidget page(nullptr, &versions);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const char *name : {"label_website", "label_email"}) {
            // The record of the previous link has to go first, or the wait below would succeed at
            // once on the old file.
            QFile::remove(seen);
            auto *link = page.findChild<QLabel *>(QLatin1String(name));
            QVERIFY(link);
            // A click on the link's first letters.
            const QPoint onText(link->contentsRect().left() + 4, link->contentsRect().center().y());
            QTest::mouseClick(link, Qt::LeftButton, {}, onText);
            // The opener is a process of its own and finishes some time after the click, so its
            // file is polled for up to five seconds.
            QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(seen), name, 5000);
            QFile file(seen);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray lines = file.readAll();
            // The leading line break pins the match to the start of a line; it is always there
            // because the output of env comes before the link.
            QVERIFY2(lines.contains("\nlink: http") || lines.contains("\nlink: mailto:"),
                     lines.constData());
            // Shows that the environment was recorded at all, which gives the next check its
            // meaning.
            QVERIFY2(lines.contains("PATH="), lines.constData());
            QVERIFY2(!lines.contains("BRISKTAP_PACK_PASSPHRASE"), lines.constData());
        }
    }

    // Tab goes through the three links to the help button, and Shift+Tab back through them and
    // on: the keys leave the links either way, also after the links were visited once.
    void tabAndShiftTabLeaveTheLinks()
    {
        const QMap<QString, QString> versions;
        QWidget before;
        auto *layout = new QVBoxLayout(&before);
        auto *first = new QToolButton(&before);
        first->setObjectName("before");
        layout->addWidget(first);
        layout->addWidget(new AboutWidget(&before, &versions));
        before.resize(800, 700);
        before.show();
        // An exposed window is not enough: key events and focusWidget() depend on the window being
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&before));
        const QStringList forward{"label_appVersion", "label_website", "label_email",
                                  "toolButton_help", "before"};
        // The focus widget is asked for again at each press, so every key goes to wherever the
        // previous one led.
        const auto walk = [](Qt::KeyboardModifiers modifiers, int presses) {
            QStringList stops;
            for (int i = 0; i < presses; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                stops << QApplication::focusWidget()->objectName();
            }
            return stops;
        };
        for (int round = 0; round < 2; ++round) {
            first->setFocus(Qt::TabFocusReason);
            QCOMPARE(walk(Qt::NoModifier, int(forward.size())), forward);
            // Going back from "before" wraps round to the help button. The reversed list starts
            // with "before", so that entry moves to the end, giving help, email, website, version,
            // before.
            QStringList backward = forward;
            std::reverse(backward.begin(), backward.end());
            backward.removeFirst();
            backward << "before";
            QCOMPARE(walk(Qt::ShiftModifier, int(backward.size())), backward);
        }
    }

    void splashShowsVersionAndYear()
    {
        SplashWidget splash;
        // Equal size, minimum and maximum mean that the splash cannot be resized.
        QCOMPARE(splash.size(), QSize(533, 313));
        QCOMPARE(splash.minimumSize(), QSize(533, 313));
        QCOMPARE(splash.maximumSize(), QSize(533, 313));
        QCOMPARE(splash.findChild<QLabel *>("label_version")->text(), QStringLiteral("1.7.5"));
        QVERIFY(splash.findChild<QLabel *>("label_copyright")
                        ->text()
                        .contains(QString::number(QDate::currentDate().year())));
    }
};

SUITE_TEST_MAIN(TestAboutPages)
#include "tst_aboutpages.moc"
