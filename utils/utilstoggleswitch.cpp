/*
 * Draws the switch and drives its thumb. The button's toggled() signal reaches slotToggled(),
 * which records the state and animates the thumbXPos property towards one end; each step calls
 * setThumbXPos(), which repaints. The object is its own event filter, so it sees mouse, key and
 * hover events before the button's handlers do. With toggling on click off, the filter consumes
 * the release and the activation keys and emits clicked() with the unchanged state.
 */
#include "utilstoggleswitch.h"

#include "utilsmisc.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>

namespace {
constexpr int kBorderAlpha = 200;
// Two pixels: a one-pixel ring on the rounded ends reads as a faint edge.
constexpr qreal kFocusRingWidth = 2.0;
}

UtilsToggleSwitch::UtilsToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
    , animation(new QPropertyAnimation(this, "thumbXPos", this))
{
    // A button that is not checkable emits no toggled(), and slotToggled() would then not follow
    // its clicks.
    setCheckable(true);
    // Hover events come only with this attribute.
    setAttribute(Qt::WA_Hover);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(kSlideMs);
    updatePositions();
    thumbXPos = offPos;
    connect(this, &QAbstractButton::toggled, this, &UtilsToggleSwitch::slotToggled);
    installEventFilter(this);
}

UtilsToggleSwitch::~UtilsToggleSwitch() = default;

void UtilsToggleSwitch::toggleOnMouseClick(bool enabled)
{
    toggleOnClick = enabled;
}

void UtilsToggleSwitch::setColors(const QColor &backgroundOff, const QColor &thumb)
{
    backgroundColorOff = backgroundOff;
    thumbColor = thumb;
}

void UtilsToggleSwitch::setOpacity(double opacity_)
{
    opacity = opacity_;
}

void UtilsToggleSwitch::setThumbXPos(int position)
{
    thumbXPos = position;
    update();
}

void UtilsToggleSwitch::setThumbColor(const QColor &color)
{
    thumbColor = color;
}

void UtilsToggleSwitch::setBorderColor(const QColor &color)
{
    borderColor = color;
}

void UtilsToggleSwitch::setBackgroundColorOff(const QColor &color)
{
    backgroundColorOff = color;
}

void UtilsToggleSwitch::setBackgroundColorOn(const QColor &color)
{
    backgroundColorOn = color;
}

QSize UtilsToggleSwitch::sizeHint() const
{
    // Twice as wide as the present height: a height of 30 asks for 60 by 30.
    return QSize(2 * height(), height());
}

void UtilsToggleSwitch::updatePositions()
{
    // Positions are those of the thumb's centre, half a height in from either end. At 60 by 30,
    // offPos is 15 and onPos is 60 - 15 = 45.
    centreHeight = height() / 2;
    offPos = height() / 2;
    onPos = width() - height() / 2;
}

void UtilsToggleSwitch::slotToggled(bool checked)
{
    state = checked;
    // Stopping, then starting from the present position, lets a switch toggled in mid-slide turn
    // back from where the thumb is, without a jump.
    animation->stop();
    animation->setStartValue(thumbXPos);
    animation->setEndValue(checked ? onPos : offPos);
    animation->start();
}

void UtilsToggleSwitch::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    updatePositions();
    // When on, the thumb is put on the new end first, so the slide started below has no distance
    // to cover.
    if (state) {
        setThumbXPos(onPos);
    }
    // Aims the animation at the ends just computed; one still running would stop at the old ones.
    slotToggled(state);
}

void UtilsToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(state ? backgroundColorOn : backgroundColorOff);
    QColor border = borderColor;
    border.setAlpha(kBorderAlpha);
    painter.setPen(QPen(border, 1.0, Qt::SolidLine));
    painter.setOpacity(opacity);
    const int radius = height() / 2;
    painter.drawRoundedRect(QRect(0, 0, width(), height()), radius, radius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbColor);
    // The opacity setting applies to the track alone; the thumb and the focus ring are painted at
    // full painter opacity.
    painter.setOpacity(1.0);
    // At a height of 30 the radius is 15, so a thumb at 15 covers x from 0 to 30 and fills the
    // left end of the track.
    painter.drawEllipse(QRect(thumbXPos - radius, centreHeight - radius, height(), height()));

    // The keyboard's focus rings the whole switch, thumb included, inside its own rectangle.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusRingWidth));
        // A pen paints half its width on either side of the line, so moving the ring in by 1 keeps
        // both of its pixels inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(kFocusRingWidth / 2, kFocusRingWidth / 2,
                                                    -kFocusRingWidth / 2, -kFocusRingWidth / 2);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

void UtilsToggleSwitch::enterEvent(QEnterEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QAbstractButton::enterEvent(event);
}

bool UtilsToggleSwitch::isActivationKey(const QEvent *event) const
{
    // The cast holds only for key events; the callers test the type first.
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
}

void UtilsToggleSwitch::reportWithoutToggling()
{
    // The press left the button down; nothing else would raise it.
    setDown(false);
    emit clicked(isChecked());
}

bool UtilsToggleSwitch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this)
        return QAbstractButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (toggleOnClick)
            break;
        event->accept();
        reportWithoutToggling();
        // Returning true keeps the release from the button, which would toggle on it.
        return true;
    case QEvent::KeyPress:
        // The keyboard must not toggle either when the owner confirms changes itself.
        if (toggleOnClick || !isActivationKey(event))
            break;
        event->accept();
        return true;
    case QEvent::KeyRelease:
        if (toggleOnClick || !isActivationKey(event))
            break;
        event->accept();
        // A held key sends repeated releases marked as auto-repeat. Skipping those gives one
        // clicked() for one press, at the real release.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            reportWithoutToggling();
        return true;
    case QEvent::HoverEnter:
        UtilsMisc().SetProperty(this, "hover", true);
        return true;
    case QEvent::HoverLeave:
        UtilsMisc().SetProperty(this, "hover", false);
        return true;
    default:
        break;
    }
    return QAbstractButton::eventFilter(watched, event);
}
