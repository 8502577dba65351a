/*
 * Wraps the memory table widget in a dialog that relays its log lines and closes when the model is
 * about to replace its images.
 */
#include "memoryviewdialog.h"

#include "flashdatawidget.h"

MemoryViewDialog::MemoryViewDialog(QWidget *parent)
    : UtilsDialogWindow(parent)
    , content(new FlashDataWidget)
{
    setTitle(QStringLiteral("Memory View"));
    setContent(content);
    // Closing also deletes the dialog, so a raw pointer to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setResizableWidth(false);
    connect(content, &FlashDataWidget::signalImagesGone, this, &QWidget::close);
    connect(content, &FlashDataWidget::signalLogMessage, this,
            &MemoryViewDialog::signalLogMessage);
}

void MemoryViewDialog::setMemoryModel(TargetMemoryModel *model)
{
    content->setMemoryModel(model);
}
