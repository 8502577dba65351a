#pragma once

#include "brisktaputils_global.h"
#include "utilsdialogframe.h"

class QLabel;
class WaitingSpinnerWidget;

// The overlay a window shows while it waits for something whose progress it cannot measure: a
// message above a busy indicator, optionally counting down whole seconds. It takes no keys and
// shows no buttons; its owner closes it.
class BRISKTAP_UTILS_EXPORT UtilsWaitingSpinner : public UtilsDialogFrame
{
    Q_OBJECT

public:
    explicit UtilsWaitingSpinner(QWidget *parent = nullptr, const QString &message = QString());
    ~UtilsWaitingSpinner() override;

    void setMessage(const QString &message);
    void setCountdown(int seconds);

    WaitingSpinnerWidget *getSpinner() const { return spinner; }
    QLabel *getMessageLabel() const { return label; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *label;
    WaitingSpinnerWidget *spinner;
};
