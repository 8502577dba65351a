#include "targetbrowsedialog.h"

#include "targetbrowsetablemodel.h"
#include "targetbrowsewidget.h"

#include <QToolButton>

TargetBrowseDialog::TargetBrowseDialog(QWidget *parent, TargetBrowseTableModel *model)
    : UtilsDialogWindow(parent)
{
    setTitle(QStringLiteral("Target Browse"));
    content = new TargetBrowseWidget(this, model);
    connect(content->getCancelButton(), &QToolButton::clicked, this, &QWidget::close);
    connect(content, &TargetBrowseWidget::signalMcuChanged, this,
            &TargetBrowseDialog::signalMcuChanged);
    connect(content, &TargetBrowseWidget::signalMcuChanged, this, &QWidget::close);
    connect(content, &TargetBrowseWidget::signalClosed, this, &QWidget::close);
    connect(model, &TargetBrowseTableModel::signalListUpdated, content,
            &TargetBrowseWidget::slotUpdateView);
    setAttribute(Qt::WA_DeleteOnClose);
    setContent(content);
    setResizableWidth(false);
}

TargetBrowseDialog::~TargetBrowseDialog()
{
    content->deleteLater();
}
