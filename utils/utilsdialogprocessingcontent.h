#pragma once

#include "brisktaputils_global.h"

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class UtilsLogger;
class UtilsProgressBar;

namespace Ui {
class UtilsDialogProcessingContent;
}

// The inside of the progress dialog: the operation's title, the animated log, the progress bar
// and a button row that stays collapsed until the end is shown.
class BRISKTAP_UTILS_EXPORT UtilsDialogProcessingContent : public QWidget
{
    Q_OBJECT

public:
    // The button row's height once expanded, and how long it takes to get there.
    static constexpr int kButtonRowHeight = 27;
    static constexpr int kExpandMs = 150;
    // How long the logger takes to reveal one line here.
    static constexpr int kLineAnimationMs = 250;
    static constexpr int kProgressAnimationMs = 100;

    explicit UtilsDialogProcessingContent(QWidget *parent = nullptr);
    ~UtilsDialogProcessingContent() override;

    UtilsLogger *getLogger() const;
    QWidget *getButtonRow() const;
    UtilsProgressBar *getProgressBar() const { return progressBar; }
    QToolButton *getButton() const;
    void setMessage(const QString &message);
    // Grows the button row to its full height; the button is captioned when it is there.
    void expand();

private slots:
    void slotExpandAnimFinished();

private:
    std::unique_ptr<Ui::UtilsDialogProcessingContent> ui;
    UtilsProgressBar *progressBar;
    bool expanded = false;
};
