/*
 * Puts a procedure's result on screen: the policy chooses the presentation and the code here does
 * the widget work. Start() stores the result, present() runs the chosen branch, and a dialog is
 * built from the stored fields. A typed password goes through sendPassword() to the engine, while
 * closing a dialog is passed on as SignalStatusDialogClosed().
 */
#include "runners/utilshalvanestatus.h"

#include "halvaneinterface.h"
#include "utilsdialog.h"

#include <QLineEdit>
#include <QToolButton>

using Policy = UtilsHalvaneStatusPolicy;

UtilsHalvaneStatus::UtilsHalvaneStatus(HalvaneInterface *engine, QFlags<STATUS_FLAG> flags,
                                       QObject *parent)
    : QObject(parent)
    , engine(engine)
    , flags(flags)
{ }

UtilsHalvaneStatus::~UtilsHalvaneStatus() = default;

void UtilsHalvaneStatus::Start(int status, QString text, QWidget *parent)
{
    // Stored before present() runs, because the dialog builders read the text, parent and status
    // from these fields.
    lastStatus = status;
    lastText = text;
    dialogParent = parent;
    present(Policy::presentation(status, flags, engine != nullptr));
}

void UtilsHalvaneStatus::present(Policy::Presentation presentation)
{
    switch (presentation) {
    case Policy::PRESENT_MESSAGE_DIALOG:
        ShowDialog();
        break;
    case Policy::PRESENT_PASSWORD_DIALOG:
        ShowPasswordDialog();
        break;
    case Policy::PRESENT_CLOSED_AT_ONCE:
        emit SignalStatusDialogClosed();
        break;
    case Policy::PRESENT_NOTHING:
        break;
    }
}

void UtilsHalvaneStatus::ShowDialog()
{
    auto *dialog = new UtilsDialog(dialogParent);
    dialog->setMessage(lastText);
    dialog->getCancelButton()->hide();
    connect(dialog, &UtilsDialogFrame::signalDialogClosed, this,
            &UtilsHalvaneStatus::SignalStatusDialogClosed);
    dialog->show();
}

void UtilsHalvaneStatus::ShowPasswordDialog()
{
    auto *dialog = new UtilsDialog(dialogParent);
    dialog->setMessage(lastText);
    dialog->setFocus(dialog->addLineEdit(true));
    // The dialog answers the status it was opened for, even when a later result is presented
    // while it is still open.
    const int link = Policy::passwordLink(lastStatus);
    // With `this` as the context object the connection ends with the presenter, so the lambda
    // cannot run after it is destroyed.
    connect(dialog, qOverload<const QString &>(&UtilsDialog::accepted), this,
            [this, link](const QString &password) { sendPassword(password, link); });
    connect(dialog, &UtilsDialogFrame::signalDialogClosed, this,
            &UtilsHalvaneStatus::SignalStatusDialogClosed);
    dialog->show();
}

void UtilsHalvaneStatus::SlotStatusDialogClosed(QString password)
{
    // Goes by the latest status, unlike the dialog's own connection; before any Start() that is 0,
    // giving link -1, so nothing is sent.
    sendPassword(password, Policy::passwordLink(lastStatus));
}

void UtilsHalvaneStatus::sendPassword(const QString &password, int link)
{
    if (link < 0 || !engine)
        return;
    engine->SetLinkPassword(password, link);
}
