#pragma once

#include "brisktaputils_global.h"
#include "halvanetypes.h"
#include "utilsdialogframe.h"

#include <QString>

class UtilsDialogProcessingContent;

// The overlay a window shows while one engine procedure runs, fed by the runner's three signals:
// progress drives the bar (busy while no percentage applies), log lines go to the animated log,
// and the completion ends it. Once the log has revealed its last line, a success the owner does
// not want kept closes the dialog a second later; any other end grows a "CLOSE" button and waits
// for the user. The frame deletes itself when closed, so owners hold it by QPointer.
class BRISKTAP_UTILS_EXPORT UtilsDialogProcessing : public UtilsDialogFrame
{
    Q_OBJECT

public:
    // How long a success stays on screen after the last log line has been revealed: long enough
    // to read the result line.
    static constexpr int kAutoCloseMs = 2500;

    // `autoClose`, when given, must outlive the dialog: false keeps a success on screen.
    explicit UtilsDialogProcessing(QWidget *parent = nullptr, bool *autoClose = nullptr);
    ~UtilsDialogProcessing() override;

    // Keeps every end on screen, successes included.
    void enableShowingSuccessfulProcess(bool enable);
    void setMessage(const QString &message);

    // Whether the end, as far as it is known, stays on screen for the user to close.
    bool shouldShowResult() const;
    // The end is on screen: the dialog may be closed with Escape.
    bool isEndShown() const { return endShown; }
    UtilsDialogProcessingContent *getContent() const { return content; }

public slots:
    void slotLoggerAnimationsCompleted();
    void slotClose();
    // A negative value shows the busy indicator, any other a percentage.
    void slotUpdateProgressbar(int percent);
    void slotUpdateLog(QString text, LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT);
    // The text is not shown: the owner presents the result itself.
    void slotProcedureCompleted(int status, QString text = QString());

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the end: the button row grows and Escape closes from now on.
    void errorHandler();

    UtilsDialogProcessingContent *content;
    bool *autoClose;
    int completionStatus = 0;
    bool showSuccessful = false;
    bool endShown = false;
    bool completed = false;
    bool endHandled = false;
};
