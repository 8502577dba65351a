/*
 * Shows one line of text in a label and, with a duration other than 0, covers it with a frame
 * whose left edge an animation moves to the right. appendText builds the animation from the pixel
 * widths of the old and the new text. The running animation writes hidingFrameStartPos, and
 * paintEvent turns that into the frame's place and size. The list item stays hidden until an
 * animation starts running, so a row in a queue appears only when its turn comes.
 */
#include "utilsloggerline.h"

#include "utilsmisc.h"
#include "utilssequentialanimation.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidgetItem>
#include <QStyle>
#include <QVBoxLayout>

namespace {
bool isBackgroundColor(const char *name)
{
    return qstrncmp(name, "background-color", 16) == 0;
}
} // namespace

UtilsLoggerLine::UtilsLoggerLine(QWidget *parent, int animationDuration_, QListWidgetItem *item_)
    : QWidget(parent)
    , animationDuration(animationDuration_)
    , item(item_)
{
    setObjectName(QStringLiteral("UtilsLoggerLine"));
    resize(336, 16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget::setContentsMargins(1, 1, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setProperty("font-size", QStringLiteral("level2"));
    label->setStyleSheet(QStringLiteral("border: 0px; padding: 0px;"));
    // A line longer than the log is wide wraps: the whole line stays readable.
    label->setWordWrap(true);
    layout->addWidget(label);

    if (animationDuration != 0) {
        // Created after the label and therefore stacked above it, which is what lets it cover the
        // text.
        hidingFrame = new QFrame(this);
        hidingFrame->setObjectName(QStringLiteral("hidingFrame"));
        hidingFrame->setFrameShape(QFrame::NoFrame);
        if (parent)
            hidingFrame->setStyleSheet(parent->styleSheet());
        hidingFrame->move(0, 0);
        hidingFrame->show();
        // The row stays invisible until its reveal begins.
        if (item)
            item->setHidden(true);
    }
}

UtilsLoggerLine::~UtilsLoggerLine()
{
    // Deleted here rather than as a child, so that its last state change reaches a whole row.
    delete animation;
}

void UtilsLoggerLine::setText(const QString &text)
{
    // With the old text gone, the reveal starts at 0 and runs over the whole new text.
    label->clear();
    appendText(text);
}

void UtilsLoggerLine::appendText(const QString &text)
{
    const QString oldText = label->text();
    // "ab" with "cd\nef" appended becomes "abcd".
    const QString newText = oldText + text.section(QLatin1Char('\n'), 0, 0);
    if (animationDuration != 0) {
        // The style sheet may change the font, so it is applied before the text is measured.
        label->style()->polish(label);
        const QFontMetrics metrics(label->font());
        auto *reveal = new QPropertyAnimation(this, "hidingFrameStartPos", this);
        // If the old text is 40 pixels wide and the new one 100, the cover's edge travels from 40
        // to 100, so only the added part is revealed.
        reveal->setStartValue(metrics.horizontalAdvance(oldText));
        reveal->setEndValue(metrics.horizontalAdvance(newText));
        reveal->setEasingCurve(QEasingCurve::InOutQuad);
        reveal->setDuration(animationDuration);
        // Held in a QPointer: once a finished reveal has been deleted it is null, and the
        // destructor's delete does nothing.
        animation = reveal;
        connect(reveal, &QAbstractAnimation::stateChanged, this,
                &UtilsLoggerLine::slotAnimationStateChanged);
        if (queue)
            queue->AddAnimation(reveal);
        else
            reveal->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The label takes the whole text at once; the cover alone hides the part still to be revealed.
    label->setText(newText);
    // The row is drawn by this widget; a screen reader reads the list's own item.
    if (item)
        item->setData(Qt::AccessibleTextRole, newText);
}

QString UtilsLoggerLine::getText() const
{
    return label->text();
}

QString UtilsLoggerLine::logTypeText(LOGGER_MESSAGE_TYPE type)
{
    switch (type) {
    case LOGGER_DEFAULT:
        return QStringLiteral("default");
    case LOGGER_INFO:
        return QStringLiteral("info");
    case LOGGER_WARNING:
        return QStringLiteral("warning");
    case LOGGER_SUCCESS:
        return QStringLiteral("success");
    case LOGGER_ERROR:
        return QStringLiteral("error");
    }
    return QString();
}

void UtilsLoggerLine::setType(LOGGER_MESSAGE_TYPE type_)
{
    // The kind reaches the label as a "log-type" property, set through UtilsMisc so that style
    // sheet rules are applied again. A value without a text leaves the label's previous "log-type"
    // in place.
    type = type_;
    const QString text = logTypeText(type);
    if (!text.isEmpty())
        UtilsMisc().SetProperty(label, "log-type", text);
}

void UtilsLoggerLine::setSequentAnimation(UtilsSequentialAnimation *queue_)
{
    queue = queue_;
}

bool UtilsLoggerLine::setProperty(const char *name, const QVariant &value)
{
    const bool set = QWidget::setProperty(name, value);
    if (!isBackgroundColor(name))
        return set;
    label->setProperty(name, value);
    if (hidingFrame)
        hidingFrame->setProperty(name, value);
    // QObject::setProperty returns false for a dynamic property, so its result would wrongly tell
    // the caller that the colour was not taken.
    return true;
}

void UtilsLoggerLine::setHidingFrameStartPos(int position)
{
    hidingFrameStartPos = position;
    // Only asks for a repaint; the cover itself is moved in paintEvent.
    update();
}

void UtilsLoggerLine::slotAnimationStateChanged(QAbstractAnimation::State newState,
                                                QAbstractAnimation::State)
{
    // Starting the reveal is what makes the hidden row take its place in the list.
    if (newState == QAbstractAnimation::Running && item)
        item->setHidden(false);
}

void UtilsLoggerLine::paintEvent(QPaintEvent *event)
{
    if (hidingFrame) {
        hidingFrame->move(hidingFrameStartPos + 1, 1);
        // In a row 336 wide with a start of 100, the cover begins at 101 and is 234 wide, so it
        // ends one pixel before the right edge. From a start of 334 on, its size stays and only
        // the move pushes it out.
        const int width = this->width() - 2 - hidingFrameStartPos;
        if (width > 0)
            hidingFrame->setFixedSize(width, height() - 2);
    }
    QWidget::paintEvent(event);
}
