/*
 * Covers the parent widget and shows a message in the middle of it. Two nested layouts with
 * stretching spacers centre the box, and the box takes its size from the label. The size of the
 * layer comes from the parent in two ways: an event filter reports each resize, and showEvent
 * takes over the size the parent has when the layer appears. Without a parent it is a plain frame
 * with its starting size.
 */
#include "utilshidingwidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

UtilsHidingWidget::UtilsHidingWidget(QWidget *parent)
    : QFrame(parent)
    , covered(parent)
{
    setObjectName(QStringLiteral("UtilsHidingWidget"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(QStringLiteral("Frame"));
    setProperty("background-color", QStringLiteral("semi-transparent"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin below the frame share the spare height: in a layer 300 high, a box
    // 100 high gets about 100 above and 100 below. The horizontal pair does the same for the
    // width.
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *frame_1 = new QFrame(this);
    frame_1->setObjectName(QStringLiteral("frame_1"));
    // The selector names frame_1 because a bare QFrame rule would also reach frame_2 and the
    // label, which is a QFrame too, and make the box itself transparent.
    frame_1->setStyleSheet(
            QStringLiteral("QFrame#frame_1\n{\nbackground-color: rgba( 0, 0, 0, 0);\n}"));
    frame_1->setFrameShape(QFrame::StyledPanel);
    frame_1->setFrameShadow(QFrame::Raised);
    frame_1->setProperty("background-color", QStringLiteral("semi-transparent"));
    verticalLayout->addWidget(frame_1);
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *horizontalLayout_3 = new QHBoxLayout(frame_1);
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_3->addItem(
            new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    frame_2 = new QFrame(frame_1);
    frame_2->setObjectName(QStringLiteral("frame_2"));
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    frame_2->setProperty("border-radius", true);
    frame_2->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    frame_2->setProperty("background-color", QStringLiteral("main"));
    horizontalLayout_3->addWidget(frame_2);
    horizontalLayout_3->addItem(
            new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto *horizontalLayout_2 = new QHBoxLayout(frame_2);
    horizontalLayout_2->setContentsMargins(20, 20, 20, 20);
    label_info = new QLabel(QStringLiteral("Message"), frame_2);
    label_info->setObjectName(QStringLiteral("label_info"));
    // Fixed keeps the label at its size hint, so the box grows and shrinks with the text.
    label_info->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_info->setAlignment(Qt::AlignCenter);
    label_info->setProperty("title", false);
    horizontalLayout_2->addWidget(label_info);

    if (parent)
        parent->installEventFilter(this);
}

void UtilsHidingWidget::SetInfoText(const QString &text)
{
    label_info->setText(text);
}

void UtilsHidingWidget::SetInfoVisible(bool visible)
{
    // Hides the message box alone; the layer goes on covering the parent.
    frame_2->setVisible(visible);
}

void UtilsHidingWidget::followCovered()
{
    // A fixed size also keeps the layer from being resized by other means between two calls.
    if (covered)
        setFixedSize(covered->size());
}

bool UtilsHidingWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives. The event is passed on, so the
    // parent still handles it.
    if (watched == covered && event->type() == QEvent::Resize)
        followCovered();
    return QFrame::eventFilter(watched, event);
}

void UtilsHidingWidget::showEvent(QShowEvent *event)
{
    // A parent sized before this layer was made sends no resize event for it, so the size is taken
    // here as well.
    followCovered();
    QFrame::showEvent(event);
}
