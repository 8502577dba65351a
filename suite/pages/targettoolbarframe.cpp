#include "targettoolbarframe.h"

namespace {
constexpr int kClosedHeight = 5;
}

TargetToolbarFrame::TargetToolbarFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("toolbar"));
    setFixedHeight(kClosedHeight);
}

void TargetToolbarFrame::setExpandedHeight(int height)
{
    expandedHeight = height;
    if (opened)
        setFixedHeight(expandedHeight);
}

void TargetToolbarFrame::setButtonsVisible(bool visible)
{
    opened = visible;
    setFixedHeight(visible ? expandedHeight : kClosedHeight);
}
