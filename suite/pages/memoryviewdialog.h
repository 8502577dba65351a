#pragma once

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

private:
    FlashDataWidget *content;
};
