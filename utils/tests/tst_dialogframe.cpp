/*
 * Shows modal frames and message dialogs over test windows and checks what they cover, where the
 * focus starts, which keys close them and which signals they send. A frame picks the window to
 * cover from its parent, the active window or the registered main widget, follows that window
 * while shown, and deletes itself later once it is closed or hidden. Tests therefore hold most
 * frames in a QPointer and use isGone() to deliver the pending deletion. Tests of focus and active
 * windows wait for the window system before they send keys or compare.
 */
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilsdialogframe.h"
#include "utilssingleinstance.h"

#include <QButtonGroup>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QIntValidator>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {
// Frames delete themselves later; a test's frame is gone once this returns true.
bool isGone(const QPointer<QWidget> &frame)
{
    // A deferred deletion normally waits for the event loop, which these tests do not return to,
    // so it is delivered here for all objects. A caller may pass a raw pointer: the QPointer made
    // for the argument is cleared by the deletion too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return frame.isNull();
}
} // namespace

class TestDialogFrame : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Some tests register a widget that lives on their stack. The registration is taken back
        // after each test or data row, so that a later frame does not look for a widget that is
        // gone.
        UtilsSingleInstance::setAppMainWidget(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With no window active, a frame covers its parent's window, else the main widget.
    void coversWhenNoWindowIsActive_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::newRow("no parent: the main widget") << false;
        QTest::newRow("parent inside a window: that window") << true;
    }
    void coversWhenNoWindowIsActive()
    {
        QFETCH(bool, withParent);
        // An active window would take part in the choice and hide what this test is about, so none
        // may be left over from an earlier test.
        QVERIFY(!QApplication::activeWindow());
        QWidget main;
        main.setGeometry(40, 50, 500, 300);
        UtilsSingleInstance::setAppMainWidget(&main);
        QWidget window;
        window.setGeometry(60, 70, 770, 800);
        auto *page = new QWidget(&window);
        // The page differs from its window in both place and size (600 by 700 against 770 by 800),
        // so a frame laid over the page itself would fail the checks below.
        page->setGeometry(150, 60, 600, 700);
        QPointer<QWidget> frame = new UtilsDialogFrame(withParent ? page : nullptr);
        QWidget *expected = withParent ? &window : &main;
        QCOMPARE(static_cast<UtilsDialogFrame *>(frame.data())->coveredWindow(), expected);
        frame->show();
        QCOMPARE(frame->size(), expected->size());
        // The frame is a window with screen coordinates, hence the expected widget's origin is
        // mapped to the screen before the two are compared.
        QCOMPARE(frame->pos(), expected->mapToGlobal(QPoint(0, 0)));
        frame->hide();
        QVERIFY(isGone(frame));
    }

    void coversTheActiveWindow()
    {
        QWidget window;
        window.setGeometry(100, 80, 640, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget other;
        // A main widget is registered as well, to show that the active window comes before it when
        // the frame has no parent.
        UtilsSingleInstance::setAppMainWidget(&other);
        auto *frame = new UtilsDialogFrame;
        QCOMPARE(frame->coveredWindow(), &window);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(frame->geometry(), window.geometry());
        QCOMPARE(frame->getAcceptButton()->text(), QStringLiteral("OK"));
        QCOMPARE(frame->getCancelButton()->text(), QStringLiteral("CANCEL"));
        // expandedTo() takes the larger value of each dimension, so the two sizes are equal
        // exactly when the minimum is at least 115 wide and 27 high.
        QVERIFY(frame->getAcceptButton()->minimumSize().expandedTo(QSize(115, 27))
                == frame->getAcceptButton()->minimumSize());
        delete frame;
    }

    // The window moved or resized while the frame is shown (during an operation, say): the
    // frame follows it, and its picture under the layer shows the window at its new size.
    void followsTheWindowItCovers()
    {
        QWidget window;
        window.setGeometry(100, 80, 640, 400);
        window.setStyleSheet(QStringLiteral("background: #c03020;"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame(&window);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(frame->geometry(), window.geometry());
        window.setGeometry(60, 40, 900, 560);
        // The change reaches the frame through events, so the checks retry until it has caught up.
        // The picture is checked apart from the geometry, because a frame could follow its window
        // and still show it at the old 640 by 400.
        QTRY_COMPARE(frame->geometry(), window.geometry());
        QTRY_COMPARE(frame->backdropPicture().size(), window.size());
        window.move(120, 90);
        QTRY_COMPARE(frame->geometry(), window.geometry());
        delete frame;
    }

    void coversTheParentOfAWindowThatGoes()
    {
        QWidget main;
        main.setGeometry(100, 80, 640, 400);
        // The window flag makes this a top-level window that still has main as its parent, and
        // that parent is what the frame falls back on.
        auto *tool = new QWidget(&main, Qt::Window);
        tool->setGeometry(150, 120, 300, 200);
        main.show();
        tool->show();
        tool->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tool));
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame;
        QCOMPARE(frame->coveredWindow(), tool);
        // The window goes after the frame has chosen it but before the frame is shown. The frame
        // must survive this, and must not keep a pointer to the deleted window.
        delete tool;
        QCOMPARE(frame->coveredWindow(), &main);
        frame->show();
        QCOMPARE(frame->geometry(), main.geometry());
        delete frame;
    }

    // A frame opened from a page covers the page's window even while another window (one about
    // to close) is active, and is opaque: that window's picture lies under its layer, so a display
    // without a compositing manager shows it too, never a black box.
    void coversItsParentsWindowWithThatWindowsPicture()
    {
        QWidget main;
        main.setGeometry(100, 80, 640, 400);
        main.setStyleSheet(QStringLiteral("background: #c03020;"));
        auto *page = new QWidget(&main);
        page->setGeometry(0, 0, 640, 400);
        auto *browser = new QWidget(&main, Qt::Window);
        browser->setGeometry(150, 120, 300, 200);
        main.show();
        browser->show();
        browser->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(browser));
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame(page);
        // The parent wins over the active window here: the browser is active, but the page belongs
        // to main.
        QCOMPARE(frame->coveredWindow(), &main);
        delete browser;
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QVERIFY(!frame->testAttribute(Qt::WA_TranslucentBackground));
        // grab() renders the frame's own content, so the window's colour near the corner must come
        // from the picture the frame paints and not from the window behind it on the screen.
        const QImage picture = frame->grab().toImage();
        QCOMPARE(picture.pixelColor(3, 3), QColor(0xc0, 0x30, 0x20));
        delete frame;
    }

    // The cancel action and then the dialog's own key handling both reject; the frame still
    // closes once.
    void escapeClosesOnce()
    {
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame;
        QSignalSpy closed(frame.data(), &UtilsDialogFrame::signalDialogClosed);
        QSignalSpy rejected(frame.data(), &QDialog::rejected);
        frame->show();
        QTest::keyClick(frame, Qt::Key_Escape);
        // The frame still exists at this second key, since its deletion is only pending. It must
        // take the key without sending either signal again.
        QTest::keyClick(frame, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!frame->getCancelButton()->isEnabled());
        QVERIFY(isGone(frame.data()));
    }

    // The box fades in and then wears a drop shadow; closing starts no fade-out.
    void boxFadesInThenCastsAShadow()
    {
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame;
        auto *box = frame->findChild<QFrame *>(QStringLiteral("frame_dialog"));
        QVERIFY(box->isHidden());
        frame->show();
        QVERIFY(!box->isHidden());
        // A widget has one graphics effect at a time, and setting a new one deletes the old. The
        // type of the effect thus tells the phase: opacity during the fade, a drop shadow
        // afterwards.
        QVERIFY(qobject_cast<QGraphicsOpacityEffect *>(box->graphicsEffect()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QGraphicsDropShadowEffect *>(box->graphicsEffect()),
                                 TestWaits::kAnswerMs);
        auto *shadow = static_cast<QGraphicsDropShadowEffect *>(box->graphicsEffect());
        QCOMPARE(shadow->blurRadius(), 20.0);
        QCOMPARE(shadow->offset(), QPointF(2, 2));
        frame->reject();
        // A fade-out would need an opacity effect in place of the shadow, so finding the same
        // object after reject() shows that none was started.
        QCOMPARE(box->graphicsEffect(), shadow);
        QVERIFY(isGone(frame.data()));
    }

    void closeEventClosesOnce()
    {
        QPointer<UtilsDialogFrame> frame = new UtilsDialogFrame;
        QSignalSpy closed(frame.data(), &UtilsDialogFrame::signalDialogClosed);
        frame->show();
        // Closing through the window takes another way in than a key or a button, but must lead to
        // the same single signal and the same deletion.
        frame->close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(isGone(frame.data()));
    }

    void disabledInputControlsTakeNoKeys_data()
    {
        QTest::addColumn<bool>("messageDialog");
        QTest::addColumn<int>("key");
        QTest::newRow("frame, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("frame, Return") << false << int(Qt::Key_Return);
        QTest::newRow("message dialog, Escape") << true << int(Qt::Key_Escape);
        QTest::newRow("message dialog, Return") << true << int(Qt::Key_Return);
        QTest::newRow("message dialog, Enter") << true << int(Qt::Key_Enter);
    }
    void disabledInputControlsTakeNoKeys()
    {
        QFETCH(bool, messageDialog);
        QFETCH(int, key);
        QPointer<UtilsDialogFrame> frame = messageDialog ? new UtilsDialog : new UtilsDialogFrame;
        QSignalSpy closed(frame.data(), &UtilsDialogFrame::signalDialogClosed);
        // With both buttons hidden the user has no way to end the dialog, which suits an operation
        // that must run to its end. The keys that would press those buttons have to be ignored as
        // well.
        frame->disableInputControls();
        frame->show();
        QVERIFY(frame->getAcceptButton()->isHidden());
        QVERIFY(frame->getCancelButton()->isHidden());
        QTest::keyClick(frame, Qt::Key(key));
        QVERIFY(!isGone(frame.data()));
        QCOMPARE(closed.count(), 0);
        // Nothing in this test closes the frame, so it is deleted by hand.
        delete frame;
    }

    // Return and Enter press the dialog's default button where the focus starts: OK when it is
    // shown, else the one button a message shows (its cancel button, captioned "OK" or
    // "CLOSE"). An OK that waits for valid input is pressed by neither: the focus starts on
    // CANCEL.
    void enterPressesTheDefaultButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("acceptShown");
        QTest::addColumn<bool>("acceptEnabled");
        // The numbers are those of QDialog::finished(): 1 for accepted and 0 for rejected.
        QTest::addColumn<int>("result"); // -1: stays open
        QTest::newRow("OK and CANCEL, Return") << int(Qt::Key_Return) << true << true << 1;
        QTest::newRow("OK and CANCEL, Enter") << int(Qt::Key_Enter) << true << true << 1;
        QTest::newRow("only OK, Return") << int(Qt::Key_Return) << false << false << 0;
        QTest::newRow("only OK, Enter") << int(Qt::Key_Enter) << false << false << 0;
        // The focus stays on CANCEL, and Enter presses what it shows.
        QTest::newRow("OK waits for input") << int(Qt::Key_Return) << true << false << 0;
    }
    void enterPressesTheDefaultButton()
    {
        QFETCH(int, key);
        QFETCH(bool, acceptShown);
        QFETCH(bool, acceptEnabled);
        QFETCH(int, result);
        QWidget window;
        window.show();
        QPointer<UtilsDialog> dialog = new UtilsDialog(&window);
        dialog->setMessage(QStringLiteral("Maintenance tool missing"));
        // The single button of such a message is the cancel button under another caption. That is
        // why the "only OK" rows expect 0 although the user reads "OK".
        if (!acceptShown)
            dialog->getCancelButton()->setText(QStringLiteral("OK"));
        dialog->getAcceptButton()->setVisible(acceptShown);
        dialog->enableAcceptButton(acceptEnabled);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        dialog->show();
        // The application has a focus widget only while one of its windows is active, so the key
        // must not be sent before that.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // As the user's key arrives: at the control with the focus.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dialog.data(), Qt::Key(key));
        if (result < 0) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(!isGone(dialog.data()));
            delete dialog;
            return;
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(isGone(dialog.data()));
    }

    // The focus starts on the button Return and Enter press; once the user has moved it to the
    // other button, Return and Enter press that one, as Space does.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<bool>("messageDialog");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        struct Row
        {
            const char *name;
            int tabs;
            Qt::Key key;
            int result;
        };
        const Row rows[] = {{"as shown, Return", 0, Qt::Key_Return, 1},
                            {"moved to CANCEL, Return", 1, Qt::Key_Return, 0},
                            {"moved to CANCEL, Enter", 1, Qt::Key_Enter, 0},
                            {"moved to CANCEL, Space", 1, Qt::Key_Space, 0},
                            {"moved back to OK, Enter", 2, Qt::Key_Enter, 1}};
        // Crosses the five cases with both kinds of dialog, which gives ten rows. The kind goes
        // into the row name to keep the names apart.
        for (const bool message : {false, true})
            for (const Row &row : rows)
                QTest::addRow("%s, %s", message ? "message dialog" : "frame", row.name)
                        << message << row.tabs << int(row.key) << row.result;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(bool, messageDialog);
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, result);
        QWidget window;
        window.show();
        QPointer<UtilsDialogFrame> dialog;
        if (messageDialog) {
            // setMessage() belongs to the message dialog, so it is called through that type before
            // the pointer is stored as one to the base class.
            auto *message = new UtilsDialog(&window);
            message->setMessage(QStringLiteral("An operation is in progress."));
            dialog = message;
        } else {
            dialog = new UtilsDialogFrame(&window);
        }
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(QApplication::focusWidget(), dialog->getAcceptButton());
        // Each Tab goes to the widget that has the focus at that moment, so the target is looked
        // up again in every round. The buttons form a ring of two: one Tab leads from OK to
        // CANCEL, two lead back to OK.
        for (int tab = 0; tab < tabs; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Checking the focus before the key is sent separates a wrong tab order from a button that
        // reacts wrongly.
        QCOMPARE(QApplication::focusWidget(),
                 result == 1 ? dialog->getAcceptButton() : dialog->getCancelButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(isGone(dialog.data()));
    }

    // A dialog that asks for one value starts with the focus in its field, so that the value is
    // typed at once.
    void oneInputTakesTheFocus_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("line edit") << "line edit";
        QTest::newRow("text edit") << "text edit";
        QTest::newRow("spin box") << "spin box";
    }
    void oneInputTakesTheFocus()
    {
        QFETCH(QString, input);
        QWidget window;
        window.show();
        QPointer<UtilsDialog> dialog = new UtilsDialog(&window);
        dialog->setMessage(QStringLiteral("Set voltage for target board (V)."));
        QWidget *field = nullptr;
        if (input == "line edit")
            field = dialog->addLineEdit(false);
        else if (input == "text edit")
            field = dialog->addTextEdit();
        else
            field = dialog->addSpinBox(-1, 0.0, 5.0);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QWidget *focus = QApplication::focusWidget();
        // A compound field may hand the focus to a widget inside it, so a descendant counts as
        // well. On failure the message names the widget that has the focus instead.
        QVERIFY2(focus && (focus == field || field->isAncestorOf(focus)),
                 qPrintable(focus ? focus->objectName() + " " + focus->metaObject()->className()
                                  : QStringLiteral("no focus")));
        delete dialog;
    }

    void validatorGatesAccept()
    {
        QPointer<UtilsDialog> dialog = new UtilsDialog;
        // accepted is overloaded: QDialog has one without arguments, and this dialog adds one for
        // text and one for a number. qOverload picks the one to watch.
        QSignalSpy texts(dialog.data(), qOverload<const QString &>(&UtilsDialog::accepted));
        QLineEdit *edit = dialog->addLineEdit(false);
        // An empty field is not acceptable to a validator for 1 to 10, so setting it must turn OK
        // off before anything is typed. The dialog is the validator's parent and deletes it.
        dialog->setLineEditValidator(new QIntValidator(1, 10, dialog));
        dialog->show();
        QVERIFY(!dialog->getAcceptButton()->isEnabled());
        // Return goes to the dialog itself here. While OK is disabled it must neither send the
        // text nor close the dialog.
        QTest::keyClick(dialog, Qt::Key_Return);
        QCOMPARE(texts.count(), 0);
        QVERIFY(!isGone(dialog.data()));

        edit->setText(QStringLiteral("7"));
        QVERIFY(dialog->getAcceptButton()->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Return);
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.first().first().toString(), QStringLiteral("7"));
        QVERIFY(isGone(dialog.data()));
    }

    void acceptEmitsTheValuesInOrder()
    {
        auto *dialog = new UtilsDialog;
        QStringList order;
        connect(dialog, qOverload<const QString &>(&UtilsDialog::accepted), this,
                [&order](const QString &text) { order << "text " + text; });
        connect(dialog, qOverload<double>(&UtilsDialog::accepted), this,
                [&order](double value) { order << "value " + QString::number(value); });
        connect(dialog, &UtilsDialogFrame::signalDialogClosed, this,
                [&order] { order << "closed"; });
        // The spin box is added before the line edit, yet the text is expected first: the order of
        // the signals does not follow the order in which the fields were added. The closing signal
        // comes last, so a listener has both values by then.
        dialog->addSpinBox(2.5, 0.0, 10.0);
        dialog->addLineEdit(false)->setText(QStringLiteral("name"));
        dialog->show();
        dialog->getAcceptButton()->click();
        QCOMPARE(order, (QStringList{"text name", "value 2.5", "closed"}));
    }

    void spinBoxDrivesAccept()
    {
        UtilsDialog dialog;
        // A start value below the range is raised to its lower end, so -1.0 in a range from 0.5 to
        // 12.0 gives 0.5.
        QDoubleSpinBox *fromBottom = dialog.addSpinBox(-1.0, 0.5, 12.0);
        QCOMPARE(fromBottom->value(), 0.5);
        QCOMPARE(fromBottom->decimals(), 4);
        // A dialog has at most one spin box: a second call returns the first one.
        QCOMPARE(dialog.addSpinBox(3.0, 0.0, 1.0), fromBottom);

        UtilsDialog withZero;
        QDoubleSpinBox *spin = withZero.addSpinBox(3.0, 0.0, 5.0);
        QCOMPARE(spin->value(), 3.0);
        // Zero lies inside the range from 0 to 5, but it still counts as no value and turns OK
        // off. Any change to another value, such as 1.5, turns it on again.
        spin->setValue(0.0);
        QVERIFY(!withZero.getAcceptButton()->isEnabled());
        spin->setValue(1.5);
        QVERIFY(withZero.getAcceptButton()->isEnabled());
    }

    void radioGroupCaptionsAndValue()
    {
        auto *dialog = new UtilsDialog;
        QSignalSpy values(dialog, qOverload<double>(&UtilsDialog::accepted));
        // The ids are the positions in the list, and each caption is the value, a space and the
        // unit. With an empty selection no button is checked.
        QButtonGroup *group = dialog->addRadioButtonGroup({"3.3", "5.0"}, "V", QString());
        QCOMPARE(group->buttons().size(), 2);
        QCOMPARE(group->button(0)->text(), QStringLiteral("3.3 V"));
        QCOMPARE(group->button(1)->text(), QStringLiteral("5.0 V"));
        QVERIFY(!group->checkedButton());
        // As nothing is chosen yet, the test turns OK off itself. The click on a radio button must
        // turn it on.
        dialog->enableAcceptButton(false);
        dialog->show();

        group->button(1)->click();
        QVERIFY(dialog->getAcceptButton()->isEnabled());
        dialog->getAcceptButton()->click();
        QCOMPARE(values.count(), 1);
        // The signal carries the chosen list entry as a number, without its unit: "5.0" becomes
        // 5.0.
        QCOMPARE(values.first().first().toDouble(), 5.0);
    }

    void radioSelectionThatMatchesNothingChecksTheFirst()
    {
        UtilsDialog dialog;
        // A selection that is given but not in the list falls back to the first entry, unlike the
        // empty selection, which leaves every button unchecked.
        QButtonGroup *group = dialog.addRadioButtonGroup({"1.8", "3.3"}, "V", "9.9");
        QCOMPARE(group->checkedId(), 0);
        UtilsDialog chosen;
        QCOMPARE(chosen.addRadioButtonGroup({"1.8", "3.3"}, "V", "3.3")->checkedId(), 1);
    }

    void secondLineEditIsTheFirst()
    {
        UtilsDialog dialog;
        QLineEdit *first = dialog.addLineEdit(false);
        // The second call returns the existing field and its argument has no effect: the field
        // keeps showing plain text although a password field was asked for.
        QCOMPARE(dialog.addLineEdit(true), first);
        QCOMPARE(first->echoMode(), QLineEdit::Normal);
        UtilsDialog password;
        QCOMPARE(password.addLineEdit(true)->echoMode(), QLineEdit::Password);
    }

    // A message reads whole: it wraps to the width of a small window, the box grows past the
    // window's height up to the screen, a word wider than the screen (a long path) is shortened in
    // its middle, and a short message keeps one line.
    void messageReadsWhole_data()
    {
        // The path has 204 characters and no space, so word wrap finds no place to break it and
        // the dialog has to shorten it.
        const QString folder = QStringLiteral("/home/someone/.local/share/Qforge/Suite/packs/")
                + QString(140, QLatin1Char('x')) + QStringLiteral("/STM32L0SIM64.pack");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("longWord");
        QTest::newRow("one short line")
                << QStringLiteral("An operation is in progress.") << QString();
        QTest::newRow("sentences wider than the window")
                << QStringLiteral("STM32L0SIM64: Selected target is unsupported. Its pack "
                                  "\"STM32L0SIM64\" is not installed in the folder of packs "
                                  "of this profile, so the part cannot be chosen; install the "
                                  "pack and choose the part again.")
                << QString();
        QTest::newRow("a path wider than the screen")
                << QStringLiteral("Its pack is not installed in ") + folder << folder;
    }
    void messageReadsWhole()
    {
        QFETCH(QString, message);
        QFETCH(QString, longWord);
        QWidget window;
        // The window is kept small, so that long messages must wrap and the box must grow past its
        // 200 pixels of height.
        window.setGeometry(10, 10, 320, 200);
        window.show();
        QPointer<UtilsDialog> dialog = new UtilsDialog(&window);
        dialog->setMessage(message);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto *label = dialog->findChild<QLabel *>();
        QVERIFY(label);
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY(screen.contains(dialog->frameGeometry()));
        // Every line of the label lies inside the dialog and gets the height it needs.
        const QRect shown(label->mapTo(dialog.data(), QPoint(0, 0)), label->size());
        QVERIFY(dialog->rect().contains(shown));
        // A wrapped label needs more height the narrower it is. If it got less than
        // heightForWidth() asks for, its last lines would be cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->wordWrap());
        const QFontMetrics metrics(label->font());
        // Measures the text the label really holds, which for the long path is the shortened one,
        // as if it stood on a single line.
        const int lineWidth = metrics.horizontalAdvance(label->text());
        // As wide as the text needs, up to the width of the window it covers.
        QVERIFY(dialog->width() <= window.width());
        // Stops the label from becoming a narrow column: in a window 320 wide, a long text gets at
        // least 160, and a text shorter than that gets its full width.
        QVERIFY(label->width() >= qMin(lineWidth, window.width() / 2));
        if (lineWidth <= screen.width() / 2) {
            // Short enough for one line: never wrapped.
            QVERIFY(label->width() >= lineWidth);
            QCOMPARE(label->text(), message);
        }
        if (!longWord.isEmpty()) {
            // Shortened in the middle: its start and its end are shown.
            QVERIFY(!label->text().contains(longWord));
            // These 20 characters are "/home/someone/.local", enough to show where the path
            // begins.
            QVERIFY(label->text().contains(longWord.left(20)));
            QVERIFY(label->text().endsWith(QStringLiteral("STM32L0SIM64.pack")));
            // The shortened text loses a part of the path, so the tool tip has to carry the whole
            // message.
            QCOMPARE(label->toolTip(), message);
        } else {
            QCOMPARE(label->text(), message);
        }
        dialog->hide();
        QVERIFY(isGone(dialog.data()));
    }

    void hidingDestroysTheFrame()
    {
        QPointer<UtilsDialogFrame> frame = new UtilsDialog;
        frame->show();
        // Hiding calls neither accept() nor reject(), yet it ends the frame too. OK is disabled at
        // once, so it cannot be pressed in the time before the deletion is delivered.
        frame->hide();
        QVERIFY(!frame->getAcceptButton()->isEnabled());
        QVERIFY(isGone(frame.data()));
    }
};

// Widgets need a full QApplication, so this test does not use the GUI-less main.
QTEST_MAIN(TestDialogFrame)
#include "tst_dialogframe.moc"
