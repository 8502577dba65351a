// Choosing the MCU in the suite's window, with the real engine over the packs written at build
// time (two simulated ARM parts of "ST", the simulated PIC part of "Microchip", and STM32NOPACK
// listed without a pack): the target options page, the boxes and option rows of every page, the
// TARGET caption and the SWO page following each MCU the engine creates, the browser opened from
// both pages, and a refused MCU bringing the previous one back everywhere without being stored.

#include "mcufixtures.h"
#include "optionswidget.h"
#include "suitewindow.h"
#include "targetbrowsedialog.h"
#include "targetbrowsewidget.h"
#include "targetdescriptor.h"
#include "targetoptions.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilssidebaritem.h"
#include "utilssidebarwidget.h"
#include "utilssourcefile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <memory>

using McuFixtures::kArm;
using McuFixtures::kArmL0;
using McuFixtures::kNoPack;
using McuFixtures::kPic;

// Each test runs the window over an engine held in this object and drives it through named child
// widgets, as a user would. init() prepares settings and a stored choice, build() creates engine
// and window from them, and the tests then compare shown() and messages() with what is expected.
// Qt Test calls init() and cleanup() around every test function and data row, so window and engine
// never carry over. The helpers that go through the window are valid only between build() and its
// deletion.
class TestMcuChoice : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Null until build() fills it, unless a test puts its own engine here first. Both callables
    // given to SuiteEngineLink work on this member.
    std::unique_ptr<Halvane> engine;
    // Created without a parent, so this object owns it. Whoever deletes it also sets it to null,
    // because cleanup() deletes it again.
    SuiteWindow *window = nullptr;

    void build()
    {
        // An engine that is already there is kept. This lets wrongPassPhraseAtStart() supply its
        // own, and lets restart() go on with the engine unless it has been released.
        if (!engine)
            engine = McuFixtures::makeEngine(dir);
        // The link is set before the window is constructed, so that any lookup during construction
        // finds this engine. The second callable empties the member, after which the next build()
        // makes a new engine.
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [this] { engine.reset(); });
        window = new SuiteWindow(nullptr);
    }

    // Imitates closing and starting the suite. Settings are not cleared in between, so the new
    // window starts from whatever the old one left stored.
    void restart()
    {
        delete window;
        window = nullptr;
        build();
    }

    TargetOptionsWidget *page() const { return window->getTargetOptionsPage(); }
    QComboBox *vendorBox() const { return page()->findChild<QComboBox *>("comboBox_vendor"); }
    QComboBox *targetBox() const { return page()->findChild<QComboBox *>("comboBox_target"); }

    // The rows of an option form, by option name.
    static QStringList rows(QWidget *form)
    {
        QStringList names;
        auto *layout = form->findChild<QFormLayout *>("formLayout");
        for (int row = 0; row < layout->rowCount(); ++row) {
            // Rows without a field item are skipped. The names keep the layout's order, so
            // comparisons with the result check the order of the rows as well as their presence.
            if (QLayoutItem *item = layout->itemAt(row, QFormLayout::FieldRole))
                names.append(item->widget()->objectName());
        }
        return names;
    }

    // Looks the box up on each call. The rows depend on the MCU, so fetch the box again after a
    // choice instead of keeping a pointer across it.
    QComboBox *connectionBox(const QString &option) const
    {
        return McuFixtures::optionBox(page()->findChild<QWidget *>("widget_targetInterface"), option);
    }

    QStringList boxItems(QComboBox *box) const
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        return items;
    }

    // What every page shows of the MCU, and what the engine has.
    QString shown() const
    {
        // The fields are vendor box, MCU box, programming page button, sidebar caption, the
        // engine's own name and the SWO page. With MCU X of ST in place everywhere the result is
        // "ST | X | X | X | X | SWO", so a single comparison reveals any page out of step with the
        // engine.
        SuiteWindow &w = *window;
        const int target = w.getSidebar()->getSidebarItemId_target();
        const QString caption
                = w.getSidebar()->getSidebarWidget()->getItem(target)->getMainButton()->text();
        const QString programming
                = w.getProgrammingPage()->findChild<QToolButton *>("toolButton_mcuName")->text();
        // The page getter returns null when the MCU has no SWO page, so its presence is read from
        // the pointer alone.
        const bool swo = w.getSwoPage() != nullptr;
        return QStringList{vendorBox()->currentText(),
                           targetBox()->currentText(),
                           programming,
                           caption,
                           engine->GetMcuInfoValueString("Name"),
                           swo ? "SWO" : "no SWO"}
                .join(" | ");
    }

    // Types into the MCU box and finishes the edit with Return.
    void type(const QString &name)
    {
        targetBox()->lineEdit()->selectAll();
        targetBox()->lineEdit()->setText(name);
        // QLineEdit does not emit editingFinished() for a text set by code, so it is emitted by
        // hand. This also works while the window is hidden and has no focus.
        emit targetBox()->lineEdit()->editingFinished();
    }

    QStringList messages() const
    {
        // Gathers the non-empty label texts of all UtilsDialog objects below the window, at any
        // depth. An empty list therefore means that no message with a text exists.
        QStringList texts;
        for (UtilsDialog *dialog : window->findChildren<UtilsDialog *>()) {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    texts.append(label->text());
            }
        }
        return texts;
    }

private slots:
    void init()
    {
        // Clearing comes before storeChoice(), otherwise it would wipe the choice that the test is
        // to start with. A failed check here makes Qt Test skip the test function.
        SuiteTestHarness::clearSettings();
        QVERIFY(McuFixtures::installDevicesCsv());
        McuFixtures::storeChoice("ST", kArm);
        TestPacks::useTestPassPhrase();
    }

    // Also runs after a failed check, because those return early from the test. The window goes
    // before the engine its pages work on, and the link is emptied last so that no callable
    // pointing into this object stays behind.
    void cleanup()
    {
        delete window;
        window = nullptr;
        engine.reset();
        SuiteEngineLink::replace({}, {});
    }

    void startShowsTheStoredChoice()
    {
        build();
        QCOMPARE(page()->objectName(), QStringLiteral("Options"));
        QCOMPARE(shown(), "ST | " + kArm + " | " + kArm + " | " + kArm + " | " + kArm + " | SWO");
        QCOMPARE(boxItems(vendorBox()), QStringList({"All", "ST", "Microchip"}));
        // The stored vendor filters this list, so the Microchip part is absent. The MCU without a
        // pack is still offered; it is refused only when chosen.
        QCOMPARE(boxItems(targetBox()), QStringList({kArm, kArmL0, kNoPack}));
        QCOMPARE(rows(page()->findChild<QWidget *>("widget_targetInterface")),
                 QStringList({"Protocol", "Speed", "Connection", "Halt on Connect", "Reset Type"}));
        QCOMPARE(rows(window->getOptionsPage()->findChild<QWidget *>("widget_targetOperation")),
                 QStringList({"Erase Type", "Verify Type", "Verify after Write"}));
    }

    // Each step: "vendor:<name>" chooses in the vendor box, "type:<name>" types an MCU name.
    void choices_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another MCU of the vendor")
                << QStringList{"type:" + kArmL0}
                << "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | SWO";
        // The box matches a typed name to its list ignoring letter case.
        QTest::newRow("typed in other letter case")
                << QStringList{"type:stm32l0sim64"}
                << "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | SWO";
        // Choosing a vendor is enough to change the MCU: the first one of its list is taken
        // without a name being typed.
        QTest::newRow("Microchip part drops the SWO page")
                << QStringList{"vendor:Microchip"}
                << "Microchip | " + kPic + " | " + kPic + " | " + kPic + " | " + kPic + " | no SWO";
        // Returning to ST lands on kArm because it comes first in that vendor's list, not because
        // it was the MCU in use before.
        QTest::newRow("an ARM part brings it back")
                << QStringList{"vendor:Microchip", "vendor:ST"}
                << "ST | " + kArm + " | " + kArm + " | " + kArm + " | " + kArm + " | SWO";
        QTest::newRow("All keeps the current first MCU")
                << QStringList{"vendor:All"}
                << "All | " + kArm + " | " + kArm + " | " + kArm + " | " + kArm + " | SWO";
        // The name is known, but not under ST, so the boxes and the engine stay on kArm. The row
        // after next types the same name with "All" chosen and is accepted.
        QTest::newRow("another vendor's MCU is refused")
                << QStringList{"type:" + kPic}
                << "ST | " + kArm + " | " + kArm + " | " + kArm + " | " + kArm + " | SWO";
        QTest::newRow("after All every MCU is accepted")
                << QStringList{"vendor:All", "type:" + kPic}
                << "All | " + kPic + " | " + kPic + " | " + kPic + " | " + kPic + " | no SWO";
    }

    void choices()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        build();
        for (const QString &step : std::as_const(steps)) {
            // Takes everything after the first colon, so "vendor:Microchip" gives "Microchip".
            const QString value = step.section(':', 1);
            if (step.startsWith("vendor:"))
                vendorBox()->setCurrentText(value);
            else
                type(value);
        }
        QCOMPARE(shown(), expected);
        // Holds for the refused row too: a name outside the vendor's list is dropped without a
        // dialog.
        QVERIFY(messages().isEmpty());
        // The completer offers the names of the vendor shown, ignoring letter case.
        QCompleter *completer = targetBox()->completer();
        QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(completer->popup()->property("abstract-view-type").toString(),
                 QStringLiteral("completer-popup"));
        QStringList offered;
        // Reads the completer's source model, not its completionModel(), which would hold only the
        // matches for the current prefix.
        for (int row = 0; row < completer->model()->rowCount(); ++row)
            offered.append(completer->model()->index(row, 0).data().toString());
        QCOMPARE(offered, page()->getModel()->getMcuNames(vendorBox()->currentText()));
        // The connection rows are those of the MCU now in the engine: a choice reaches it.
        TargetOptions *connection = engine->GetTargetDescriptor()->getConnectionOptions();
        auto *protocol = connectionBox("Protocol");
        QVERIFY(protocol);
        // Taking the last entry avoids naming a protocol, so the same check serves the ARM and the
        // PIC rows.
        const QString other = protocol->itemText(protocol->count() - 1);
        protocol->setCurrentText(other);
        QCOMPARE(connection->getStringValue("Protocol"), other);
        // The PIC part has a shorter form: "Programming Type" stands where the ARM parts have
        // "Connection", "Halt on Connect" and "Reset Type".
        if (expected.contains(kPic))
            QCOMPARE(rows(page()->findChild<QWidget *>("widget_targetInterface")),
                     QStringList({"Protocol", "Speed", "Programming Type"}));
    }

    // A pick from the box's list takes effect at once, as a typed name does with Return.
    void pickFromTheListApplies()
    {
        build();
        // The page has to be the one on display and the window exposed before the popup can open
        // and receive real mouse events.
        window->getSidebar()->slotShowWidget(page());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QComboBox *box = targetBox();
        const int row = box->findText(kArmL0);
        QVERIFY(row >= 0);
        box->showPopup();
        QAbstractItemView *list = box->view();
        QTRY_VERIFY(list->isVisible());
        const QModelIndex item = list->model()->index(row, box->modelColumn());
        // visualRect() may lie outside the viewport for a row that is scrolled away, and the click
        // would then miss it.
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(box->currentText(), kArmL0);
        QCOMPARE(shown(), "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0
                         + " | SWO");
        QVERIFY(messages().isEmpty());
    }

    // A typed MCU without a pack: the reason is shown, every page and the engine are back on the
    // previous MCU, and it is what the next start creates.
    void refusedMcuBringsThePreviousBack_data()
    {
        QTest::addColumn<bool>("fromTheBrowser");
        QTest::newRow("typed") << false;
        QTest::newRow("picked in the browser") << true;
    }

    void refusedMcuBringsThePreviousBack()
    {
        QFETCH(bool, fromTheBrowser);
        build();
        // As narrow as the user can make the window: the message is wider than that.
        window->resize(window->minimumWidth(), window->height());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Moves away from the stored kArm first. Coming back to kArmL0 then proves that the last
        // accepted MCU is restored and not the one from the start.
        type(kArmL0);
        if (fromTheBrowser) {
            page()->findChild<QToolButton *>("toolButton_targetBrowse")->click();
            // The click returns while the browser is still open, so the test can go on to operate
            // it.
            auto *dialog = page()->findChild<TargetBrowseDialog *>();
            QVERIFY(dialog);
            auto *table = dialog->getContent()->findChild<QTableView *>("tableView_targetBrowse");
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                // Column 1 of the table holds the MCU name. Making the cell current selects what
                // the OK button will take.
                if (table->model()->index(row, 1).data().toString() == kNoPack)
                    table->setCurrentIndex(table->model()->index(row, 1));
            }
            dialog->getContent()->findChild<QToolButton *>("toolButton_ok")->click();
        } else {
            type(kNoPack);
        }
        // messages().contains() compares whole label texts, so this must be the complete sentence,
        // with the directory written in the platform's own separators.
        const QString refusal = kNoPack + ": Selected target is unsupported. Its pack \""
                + kNoPack + "\" is not installed in " + QDir::toNativeSeparators(McuFixtures::packsDir())
                + ".";
        QVERIFY2(messages().contains(refusal), qPrintable(messages().join('|')));
        // Over the suite's window, not over the browse window that has closed, and inside it:
        // the long message wraps to the window's width rather than widening the cover past it.
        const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
        for (UtilsDialog *dialog : window->findChildren<UtilsDialog *>()) {
            QCOMPARE(dialog->coveredWindow(), window);
            QVERIFY(dialog->isVisible());
            QVERIFY2(windowArea.contains(dialog->geometry()),
                     qPrintable(QString("cover %1x%2 at %3,%4, window %5x%6 at %7,%8")
                                        .arg(dialog->width()).arg(dialog->height())
                                        .arg(dialog->x()).arg(dialog->y())
                                        .arg(windowArea.width()).arg(windowArea.height())
                                        .arg(windowArea.x()).arg(windowArea.y())));
        }
        QCOMPARE(shown(), "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | SWO");
        QVERIFY(window->getProgrammingPage()->findChild<QToolButton *>("toolButton_detect")->isEnabled());
        // A value set in the form must arrive in the engine's current descriptor. This would fail
        // if the rows still belonged to the refused MCU or to an earlier descriptor.
        auto *speed = connectionBox("Speed");
        speed->setCurrentText("2 MHz");
        QCOMPARE(engine->GetTargetDescriptor()->getConnectionOptions()->getStringValue("Speed"),
                 QStringLiteral("2 MHz"));
        // The stored name is read only after the old window is gone, so anything it saves while
        // closing is counted too.
        restart();
        QCOMPARE(McuFixtures::storedTarget(), kArmL0);
        QCOMPARE(shown(), "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | SWO");
    }

    // Every refusal says why in the programming page's log, and the disabled buttons' tool tips
    // carry the reason of a refused source file.
    void refusalsLeaveTheirReasonInTheLog_data()
    {
        // A row fills either "mcu" or the file columns; an empty "mcu" sends the test down the
        // file path. "reason" needs only to occur somewhere in the log, while "toolTip" must match
        // exactly.
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("unknown MCU typed")
                << "NOSUCHMCU9" << QString() << QByteArray()
                << "NOSUCHMCU9: Unknown MCU, not in the MCU list. " + kArm + " stays selected."
                << QString();
        QTest::newRow("MCU without a pack typed")
                << kNoPack << QString() << QByteArray()
                << kNoPack + ": Selected target is unsupported. Its pack \"" + kNoPack + "\""
                << QString();
        const QString checksum = QStringLiteral("line 1: checksum 0xF1, expected 0xF2");
        // The record's bytes 04 00 00 00 01 02 03 04 add up to 0x0E, whose two's complement is
        // 0xF2. The line ends in F1, hence the two values in the reason.
        QTest::newRow("damaged HEX image")
                << QString() << "damaged.hex"
                << QByteArray(":0400000001020304F1\n:00000001FF\n")
                << "damaged.hex: Chosen source file can't be loaded (" + checksum + ")"
                << "Chosen source file can't be loaded\n" + checksum;
        const QString beyond
                = QStringLiteral("16 bytes of the file lie past the end of the program memory");
        // The file has 0x10000 + 16 = 65552 bytes and the flash 65536, which leaves the 16 bytes
        // named in the reason.
        QTest::newRow("image larger than the flash")
                << QString() << "large.bin" << QByteArray(0x10000 + 16, '\x5A')
                << "large.bin: Source file exceeded flash size (" + beyond + ")"
                << "Source file exceeded flash size\n" + beyond;
        // Erased bytes past the end count as well.
        QTest::newRow("image larger than the flash, erased bytes past its end")
                << QString() << "erased.bin"
                << QByteArray(0x10000, '\x5A') + QByteArray::fromHex("FF5A").repeated(8)
                << "erased.bin: Source file exceeded flash size (" + beyond + ")"
                << "Source file exceeded flash size\n" + beyond;
    }

    void refusalsLeaveTheirReasonInTheLog()
    {
        QFETCH(QString, mcu);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFETCH(QString, toolTip);
        build();
        auto *programming = window->getProgrammingPage();
        auto *log = programming->findChild<UtilsLogger *>("utilsLogger_program");
        if (!mcu.isEmpty()) {
            type(mcu);
        } else {
            QFile file(dir.filePath(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
            // Closing flushes the content to disk before the suite is told to load the file.
            file.close();
            UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(file.fileName()));
            auto *write = programming->findChild<QToolButton *>("toolButton_write");
            // Loading may finish after setFileInfo() returns, so the tool tip is waited for. Only
            // then is the button's state meaningful.
            QTRY_COMPARE_WITH_TIMEOUT(write->toolTip(), toolTip, TestWaits::kAnswerMs);
            QVERIFY(!write->isEnabled());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(log->getLoggerData().contains(reason),
                                  qPrintable(log->getLoggerData()), TestWaits::kAnswerMs);
        // The source file is not owned by the window that cleanup() deletes, so it is reset here
        // to keep the refused file out of the next row.
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo());
    }

    // The browser marks the MCUs whose pack this installation lacks.
    void browserMarksMcusWithoutAPack()
    {
        build();
        page()->findChild<QToolButton *>("toolButton_targetBrowse")->click();
        auto *dialog = page()->findChild<TargetBrowseDialog *>();
        QVERIFY(dialog);
        auto *table = dialog->getContent()->findChild<QTableView *>("tableView_targetBrowse");
        QStringList marked;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex name = table->model()->index(row, 1);
            // The mark is the tool tip on the name cell: an MCU whose pack is installed has an
            // empty one.
            if (!name.data(Qt::ToolTipRole).toString().isEmpty())
                marked << name.data().toString();
        }
        QCOMPARE(marked, QStringList({kNoPack}));
        dialog->close();
    }

    // A wrong pack pass phrase at start: no MCU anywhere, the reason once the window is up, and
    // the stored MCU stays for the next start.
    void wrongPassPhraseAtStart()
    {
        // The variable has to be set before the engine is constructed. The engine is made here
        // directly, and build() then keeps it.
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Wrong-Phrase-987");
        engine = std::make_unique<Halvane>(HalvaneFixture::settingsFile(dir), McuFixtures::packsDir());
        build();
        // The environment belongs to the whole process, so the right phrase is put back as soon as
        // engine and window exist.
        TestPacks::useTestPassPhrase();
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), TestWaits::kAnswerMs);
        // Asks for the MCU name followed by some reason, without fixing its wording.
        QVERIFY2(!messages().filter(QRegularExpression("^" + kArm + ": .+")).isEmpty(),
                 qPrintable(messages().join('|')));
        QCOMPARE(vendorBox()->currentText(), QStringLiteral("ST"));
        QCOMPARE(targetBox()->currentText(), QString());
        QVERIFY(!window->getProgrammingPage()->findChild<QToolButton *>("toolButton_write")->isEnabled());
        // Deleted before the stored choice is read, to show that closing with an empty MCU box
        // does not overwrite it.
        delete window;
        window = nullptr;
        QCOMPARE(McuFixtures::storedTarget(), kArm);
    }

    void browserOpensOverTheAskingPage_data()
    {
        QTest::addColumn<bool>("fromProgrammingPage");
        QTest::newRow("... button") << false;
        QTest::newRow("programming page") << true;
    }

    void browserOpensOverTheAskingPage()
    {
        QFETCH(bool, fromProgrammingPage);
        build();
        // Gives the browser a filter other than the stored vendor. The later switch to ST is made
        // in the browser's own box and must reach the target options page.
        vendorBox()->setCurrentText("Microchip");
        QWidget *opener = page();
        if (fromProgrammingPage) {
            opener = window->getProgrammingPage();
            opener->findChild<QToolButton *>("toolButton_mcuName")->click();
        } else {
            page()->findChild<QToolButton *>("toolButton_targetBrowse")->click();
        }
        // Searching below the opener already ties the browser to the page that asked for it; the
        // parent check then rules out a deeper owner.
        auto *dialog = opener->findChild<TargetBrowseDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), opener);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Target Browse"));
        QCOMPARE(page()->getModel()->getVendorFilter(), QStringLiteral("Microchip"));
        auto *content = dialog->getContent();
        content->findChild<QComboBox *>("comboBox_vendor")->setCurrentText("ST");
        auto *table = content->findChild<QTableView *>("tableView_targetBrowse");
        int row = 0;
        while (table->model()->index(row, 1).data().toString() != kArmL0)
            ++row;
        // Computed after the vendor change, because the row number and the cell position belong to
        // the filtered table.
        const QRect cell = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        // The double click applies the row by itself, without the OK button.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(shown(), "ST | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | " + kArmL0 + " | SWO");
        // The dialog object may outlive its closing until the event loop deletes it, so its
        // disappearance is waited for.
        QTRY_VERIFY(!opener->findChild<TargetBrowseDialog *>());
    }

    void lightThemeAtOnceAndAfterARestart()
    {
        build();
        auto *theme = window->getOptionsPage()->findChild<QComboBox *>("comboBox_theme");
        theme->setCurrentText("Light");
        // The expected sheet comes from the same function the suite offers for themes, so edits to
        // the theme itself do not break this test.
        const QString light = OptionsWidget::themedStyleSheet("theme_light");
        QCOMPARE(window->centralWidget()->styleSheet(), light);
        restart();
        QCOMPARE(window->centralWidget()->styleSheet(), light);
        QCOMPARE(window->getOptionsPage()->findChild<QComboBox *>("comboBox_theme")->currentText(),
                 QStringLiteral("Light"));
    }
};

SUITE_TEST_MAIN(TestMcuChoice)
#include "tst_mcuchoice.moc"
