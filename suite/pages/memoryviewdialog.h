#pragma once

#include "halvanetypes.h"
#include "utilsdialogwindow.h"

class FlashDataWidget;
class TargetMemoryModel;

// The "Memory View" window: a memory view of the programming page's images, deleted when closed.
// It closes by itself when the images are replaced for another MCU.
class MemoryViewDialog : public UtilsDialogWindow
{
    Q_OBJECT

public:
    explicit MemoryViewDialog(QWidget *parent = nullptr);

    void setMemoryModel(TargetMemoryModel *model);
    FlashDataWidget *getFlashDataWidget() const { return content; }

signals:
    // What a save wrote, for the log of the page the window was opened from.
    void signalLogMessage(const QString &text, LOGGER_MESSAGE_TYPE type);

private:
    FlashDataWidget *content;
};
