#include "utilstabwidget.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTabBar>

namespace {
// A tab bar that asks for the whole width of its tab widget: the tab widget places the bar by
// the width it asks for, and right to left it would place a narrower one at the right edge,
// where the full-width bar would lie partly outside the widget with its first tabs undrawn.
class FullWidthTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

    QSize sizeHint() const override
    {
        QSize hint = QTabBar::sizeHint();
        if (parentWidget())
            hint.setWidth(parentWidget()->width());
        return hint;
    }
};
} // namespace

UtilsTabWidget::UtilsTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UtilsTabWidget"));
    auto *bar = new FullWidthTabBar(this);
    // The name the tab widget gives its own bar.
    bar->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    setTabBar(bar);
    bar->installEventFilter(this);
    resize(400, 300);
    setWindowTitle(QStringLiteral("TabWidget"));
}

void UtilsTabWidget::resizeEvent(QResizeEvent *event)
{
    tabBar()->setFixedWidth(event->size().width());
    QTabWidget::resizeEvent(event);
}

bool UtilsTabWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar()) {
        if (event->type() == QEvent::HideToParent && !barHidden) {
            barHidden = true;
            shownBarPolicy = focusPolicy();
            setFocusPolicy(Qt::NoFocus);
        } else if (event->type() == QEvent::ShowToParent && barHidden) {
            barHidden = false;
            setFocusPolicy(shownBarPolicy);
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
