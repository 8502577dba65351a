// The result presenter against the fake engine: which dialog a status and the flags bring, where
// an entered link password goes, and one closed signal per dialog.

#include "fakeengine.h"
#include "logcapture.h"
#include "utilsdialog.h"
#include "runners/utilshalvanestatus.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// The flags are kept as plain ints so that they fit the int column of the data table; flagsOf
// turns them back into the flag set that the presenter takes.
constexpr int kAuth = UtilsHalvaneStatus::STATUS_FLAG_AUTH;
constexpr int kBoth = UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC;
const QString kText = QStringLiteral("The probe refused the link password.");

// The bits are taken as they are: 0 gives the empty set, kBoth a set with both flags.
QFlags<UtilsHalvaneStatus::STATUS_FLAG> flagsOf(int value)
{
    return QFlags<UtilsHalvaneStatus::STATUS_FLAG>::fromInt(value);
}

// Delivers pending deferred deletions first, because a dialog given up with deleteLater stays a
// child of the page until that event is handled. The search also finds hidden dialogs, so an empty
// list means that the dialogs are gone, not just out of sight.
QList<UtilsDialog *> openDialogs(QWidget *page)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page->findChildren<UtilsDialog *>();
}

// Types the password into the dialog's field and accepts it.
void enterPassword(UtilsDialog *dialog, const QString &password)
{
    // The check macros return from this helper only. After a failure here the calling test is
    // marked as failed but goes on, without the accept click.
    auto *field = dialog->findChild<QLineEdit *>();
    QVERIFY(field);
    QTest::keyClicks(field, password);
    QCOMPARE(field->text(), password);
    // The field holds what was typed but shows something else, so the password cannot be read on
    // the screen.
    QVERIFY(field->displayText() != password);
    dialog->getAcceptButton()->click();
}

} // namespace

// Each test builds its engine, page and presenter in that order, so the presenter is destroyed
// first and never outlives the engine it points to.
class TestHalvaneStatus : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The calls column is compared only in rows that expect a dialog; the rows without one must
    // leave the engine untouched.
    void presentsByStatusAndFlags_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("withEngine");
        // "", "message" or "password".
        QTest::addColumn<QString>("dialog");
        // The engine's calls once the dialog is accepted with the password "pw".
        QTest::addColumn<QStringList>("calls");

        QTest::newRow("success, no flags") << 0 << 0 << true << "" << QStringList();
        QTest::newRow("success, both") << 0 << kBoth << false << "" << QStringList();
        // The number after the password names the link it is for: 1 for status 14, 0 for status
        // 13.
        QTest::newRow("debug link password")
                << 14 << kAuth << true << "password" << QStringList{"SetLinkPassword(pw,1)"};
        QTest::newRow("configuration link password")
                << 13 << kAuth << true << "password" << QStringList{"SetLinkPassword(pw,0)"};
        // A refused link password is not counted among the other failures, so the MISC flag alone
        // does not even bring a message for it.
        QTest::newRow("configuration link, other failures only")
                << 13 << int(UtilsHalvaneStatus::STATUS_FLAG_MISC) << true << "" << QStringList();
        QTest::newRow("other failure, password only") << 53 << kAuth << true << "" << QStringList();
        QTest::newRow("other failure, both") << 53 << kBoth << true << "message" << QStringList();
        // Without an engine nothing could take the password, so the status and flag of the debug
        // link row end in a plain message and no call.
        QTest::newRow("debug link, no engine")
                << 14 << kAuth << false << "message" << QStringList();
    }

    void presentsByStatusAndFlags()
    {
        QFETCH(int, status);
        QFETCH(int, flags);
        QFETCH(bool, withEngine);
        QFETCH(QString, dialog);
        QFETCH(QStringList, calls);
        FakeEngine engine;
        QWidget page;
        UtilsHalvaneStatus presenter(withEngine ? &engine : nullptr, flagsOf(flags));
        // The spy is connected before Start because for status 0 the signal has to be counted by
        // the time the dialogs are looked up; a spy made later would miss it.
        QSignalSpy closed(&presenter, &UtilsHalvaneStatus::SignalStatusDialogClosed);

        presenter.Start(status, kText, &page);
        const QList<UtilsDialog *> dialogs = openDialogs(&page);
        if (dialog.isEmpty()) {
            QVERIFY(dialogs.isEmpty());
            // Without a dialog only a success reports closed: one signal for status 0, none for a
            // failure that the flags leave out, such as 53 with kAuth.
            QCOMPARE(closed.count(), status == 0 ? 1 : 0);
            QVERIFY(engine.calls().isEmpty());
            return;
        }
        QCOMPARE(dialogs.size(), 1);
        QPointer<UtilsDialog> shown = dialogs.first();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->findChild<QLabel *>()->text(), kText);
        QCOMPARE(closed.count(), 0);
        if (dialog == "password") {
            QCOMPARE(shown->findChild<QLineEdit *>()->echoMode(), QLineEdit::Password);
            QVERIFY(!shown->getCancelButton()->isHidden());
            enterPassword(shown, "pw");
        } else {
            QVERIFY(!shown->findChild<QLineEdit *>());
            QVERIFY(shown->getCancelButton()->isHidden());
            shown->getAcceptButton()->click();
        }
        // For a message row the expected list is empty: accepting a message must not reach the
        // engine.
        QCOMPARE(FakeEngine::describe(engine.calls()), calls);
        QCOMPARE(closed.count(), 1);
        QVERIFY(openDialogs(&page).isEmpty());
    }

    // A password already typed is dropped on cancel, but the closed signal still comes once, so
    // whoever waits for it can go on.
    void cancelSendsNoPassword()
    {
        FakeEngine engine;
        QWidget page;
        UtilsHalvaneStatus presenter(&engine, flagsOf(kAuth));
        QSignalSpy closed(&presenter, &UtilsHalvaneStatus::SignalStatusDialogClosed);
        presenter.Start(14, kText, &page);
        // On an empty list value(0) gives null, so a dialog that did not open fails the next check
        // instead of being dereferenced.
        UtilsDialog *dialog = openDialogs(&page).value(0);
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), "pw");
        dialog->getCancelButton()->click();
        QVERIFY(engine.calls().isEmpty());
        QCOMPARE(closed.count(), 1);
    }

    // A result presented while an earlier password dialog is still open does not redirect it:
    // each dialog hands its password to the link that refused it, and each closes once.
    void eachDialogAnswersItsOwnLink()
    {
        FakeEngine engine;
        QWidget page;
        UtilsHalvaneStatus presenter(&engine, flagsOf(kBoth));
        QSignalSpy closed(&presenter, &UtilsHalvaneStatus::SignalStatusDialogClosed);
        // All three results are presented before one is answered, so the last status is 53 when
        // the first password is entered. A presenter that went by its last status would send that
        // password to no link.
        presenter.Start(13, "configuration link", &page);
        presenter.Start(14, "debug link", &page);
        presenter.Start(53, "other", &page);
        QList<UtilsDialog *> dialogs = openDialogs(&page);
        QCOMPARE(dialogs.size(), 3);
        UtilsDialog *configuration = nullptr;
        UtilsDialog *debug = nullptr;
        UtilsDialog *other = nullptr;
        // The dialogs are told apart by their label, so the order of the search does not matter.
        // If two of the three fell into the same pointer, another would stay null and fail the
        // check after the loop.
        for (UtilsDialog *dialog : dialogs) {
            const QString text = dialog->findChild<QLabel *>()->text();
            (text == "configuration link"   ? configuration
                     : text == "debug link" ? debug
                                            : other)
                    = dialog;
        }
        QVERIFY(configuration && debug && other);

        QStringList messages;
        {
            LogCapture capture;
            enterPassword(configuration, "first");
            QCOMPARE(closed.count(), 1);
            enterPassword(debug, "second");
            QCOMPARE(closed.count(), 2);
            messages = capture.texts();
        }
        QCOMPARE(FakeEngine::describe(engine.calls()),
                 (QStringList{"SetLinkPassword(first,0)", "SetLinkPassword(second,1)"}));
        // The passwords are never written out.
        QVERIFY(messages.filter("first").isEmpty());
        QVERIFY(messages.filter("second").isEmpty());

        // Escape, then a close of the window: still one closed signal for that dialog.
        QPointer<UtilsDialog> last = other;
        last->show();
        // The key may already close and delete the dialog, which is why it is held in a QPointer
        // and tested before the close.
        QTest::keyClick(last, Qt::Key_Escape);
        if (last)
            last->close();
        // The count runs on from the two password dialogs, so one signal for this dialog makes 3;
        // a second one from the close would make 4.
        QCOMPARE(closed.count(), 3);
        QVERIFY(openDialogs(&page).isEmpty());
    }

    // The slot answers the last status presented, as a front end that wires its own dialog to it
    // expects.
    void slotAnswersTheLastStatus()
    {
        // No dialog is operated in this test: the passwords reach the presenter only through the
        // direct slot calls.
        FakeEngine engine;
        QWidget page;
        UtilsHalvaneStatus presenter(&engine, flagsOf(0));
        presenter.Start(14, kText, &page);
        presenter.SlotStatusDialogClosed("pw");
        presenter.Start(53, kText, &page);
        // Status 53 belongs to no link, so this password adds no call and the list keeps only the
        // one sent for status 14.
        presenter.SlotStatusDialogClosed("ignored");
        QCOMPARE(FakeEngine::describe(engine.calls()), QStringList{"SetLinkPassword(pw,1)"});
    }
};

QTEST_MAIN(TestHalvaneStatus)
#include "tst_halvanestatus.moc"
