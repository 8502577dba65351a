#include "utilswaitingspinner.h"

#include "waitingspinnerwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kContentSpacing = 20;
}

UtilsWaitingSpinner::UtilsWaitingSpinner(QWidget *parent, const QString &message)
    : UtilsDialogFrame(parent)
{
    disableInputControls();
    // A wait takes no input and covers its window all the same; modal, it would also swallow
    // the user's close of that window, which the window system sends to a blocked window.
    setWindowModality(Qt::NonModal);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(kContentSpacing);
    label = new QLabel(message, content);
    label->setAlignment(Qt::AlignCenter);
    label->setVisible(!message.isEmpty());
    layout->addWidget(label);
    spinner = new WaitingSpinnerWidget(this, false, false);
    auto *spinnerRow = new QHBoxLayout;
    spinnerRow->addWidget(spinner);
    layout->addLayout(spinnerRow);
    setContent(content);
}

UtilsWaitingSpinner::~UtilsWaitingSpinner() = default;

void UtilsWaitingSpinner::setMessage(const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

void UtilsWaitingSpinner::setCountdown(int seconds)
{
    spinner->setCountdown(seconds);
}

void UtilsWaitingSpinner::showEvent(QShowEvent *event)
{
    UtilsDialogFrame::showEvent(event);
    spinner->start();
}
