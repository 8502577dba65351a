#include "targetbrowsedialog.h"

#include "targetbrowsetablemodel.h"
#include "targetbrowsewidget.h"

#include "utilsscreenfit.h"

#include <QToolButton>

namespace {
// Room left beside the window for the window system's frame.
constexpr int kScreenMargin = 32;
} // namespace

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
    // The window follows its content's size, which never asks for more than the screen has.
    const QWidget *opener = parent ? parent->window() : nullptr;
    if (const QRect area = UtilsScreenFit::availableArea(opener); !area.isEmpty())
        content->setMaximumWidth(area.width() - kScreenMargin);
}

TargetBrowseDialog::~TargetBrowseDialog()
{
    content->deleteLater();
}
