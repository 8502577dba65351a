#pragma once

#include "brisktaputils_global.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

class QFrame;
class QToolButton;
class QVBoxLayout;
class UtilsFade;

// The base of every modal dialog of the windowed front ends: a frameless, opaque window that
// covers its parent's window (or else the active window, or else the application's main widget)
// with a picture of that window under a semi-transparent layer, and shows a small box in it with
// a content area, an accept and a cancel button. The box fades in when shown. A frame is shown with show() (never exec()) and
// used once: every path that would hide it (accept, reject, close, hide) deletes it instead, and
// signalDialogClosed() comes once.
class BRISKTAP_UTILS_EXPORT UtilsDialogFrame : public QDialog
{
    Q_OBJECT

public:
    explicit UtilsDialogFrame(QWidget *parent = nullptr);
    ~UtilsDialogFrame() override;

    void setContent(QWidget *content);
    void setButtonsVisible(bool visible);
    // Hides the buttons; from then on every key press is ignored.
    void disableInputControls();
    void enableCancelButton(bool enabled);
    QToolButton *getAcceptButton() const;
    QToolButton *getCancelButton() const;
    using QDialog::setFocus;
    void setFocus(QWidget *widget);
    void setDialogMaxHeight(int height);
    void setDialogMaxWidth(int width);
    // The window the frame covers, or null.
    QWidget *coveredWindow() const { return covered; }
    // The picture of the covered window the frame shows under its layer.
    QPixmap backdropPicture() const { return backdrop; }
    // Takes a new picture of the covered window, for a window that changed under the frame.
    void refreshBackdrop();

    // Showing works as usual; hiding hides, disables the buttons and deletes the frame later.
    void setVisible(bool visible) override;

signals:
    void signalDialogClosed();

public slots:
    virtual void on_toolButton_accept_clicked();
    virtual void on_toolButton_cancel_clicked();
    void slotEnableAcceptButton(int);
    // Enabled exactly when the value is above 0.
    void slotEnableAcceptButton(double value);
    void enableAcceptButton(bool enabled);

public:
    // Accepting or rejecting ends the frame once; a second request is ignored.
    void done(int result) override;

protected:
    bool isInputDisabled() const { return inputDisabled; }
    // The button Return and Enter press: OK while it is shown (none while it is disabled), else
    // the cancel button when it is the one button shown (a message's "OK").
    QToolButton *defaultButton() const;
    // The button Return and Enter press: the one of the two with the focus, else the default.
    QToolButton *buttonForEnter() const;
    // Accepted or rejected already: the frame is on its way out.
    bool isFinishing() const { return finishing; }
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Makes the content up to `pixels` narrower where it can (text that wraps further), so that
    // the box fits inside the covered window; returns whether it became narrower.
    virtual bool narrowContentBy(int pixels);

private slots:
    void slotFadeInFinished();
    void slotFadeOutFinished();
    void slotDialogIsClosing();
    void slotActiveWindowDestroyed(QObject *window);

private:
    void buildForm();
    void setCoveredWindow(QWidget *window);
    // Covers the covered window (or, for a box larger than it, as much of the screen as the box
    // needs) and takes its picture.
    void fitToCoveredWindow();

    QFrame *frame_main;
    QFrame *frame_dialog;
    QFrame *frame_content;
    QVBoxLayout *contentLayout;
    QFrame *line_buttonSeparator;
    QToolButton *toolButton_accept;
    QToolButton *toolButton_cancel;
    UtilsFade *fade;
    QPointer<QWidget> covered;
    QPixmap backdrop;
    bool inputDisabled = false;
    bool finishing = false;
    bool closedSignalled = false;
    bool refitPending = false;
};
