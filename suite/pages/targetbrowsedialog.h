#pragma once

#include "utilsdialogwindow.h"

class TargetBrowseTableModel;
class TargetBrowseWidget;

// The "Target Browse" window around the MCU browser. It is application-modal, deletes itself when
// it closes, and follows its content's width.
class TargetBrowseDialog : public UtilsDialogWindow
{
    Q_OBJECT

public:
    TargetBrowseDialog(QWidget *parent, TargetBrowseTableModel *model);
    ~TargetBrowseDialog() override;

    TargetBrowseWidget *getContent() const { return content; }

signals:
    void signalMcuChanged();

private:
    TargetBrowseWidget *content;
};
