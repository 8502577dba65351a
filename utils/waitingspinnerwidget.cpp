/*
 * Paints a ring of bars whose brightness trails off behind a bright one, and steps that bright bar
 * round with a repeating timer. The rotation handler only advances the bar index and requests a
 * repaint; the paint handler derives each bar's place and opacity afresh from that index and the
 * stored settings. A second timer lowers the number of seconds drawn in the centre. A countdown is
 * set first and begins to run in start(), and only when the rotation was at rest.
 */
#include "waitingspinnerwidget.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr int kCountdownTickMs = 1000;
constexpr int kCountdownFontPoints = 8;
} // namespace

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget *parent, bool centerOnParent_,
                                           bool disableParentWhenSpinning_)
    : QWidget(parent)
    , centerOnParent(centerOnParent_)
    , disableParentWhenSpinning(disableParentWhenSpinning_)
{
    // Has to run first: the setters called next reach updateTimer(), which dereferences the
    // rotation timer created here.
    initialize();
    setSpinnerDefaultProperties();
}

WaitingSpinnerWidget::WaitingSpinnerWidget(Qt::WindowModality modality, QWidget *parent,
                                           bool centerOnParent_, bool disableParentWhenSpinning_)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , centerOnParent(centerOnParent_)
    , disableParentWhenSpinning(disableParentWhenSpinning_)
{
    initialize();
    setSpinnerDefaultProperties();
    // The widget is still hidden at this point; Qt applies a changed modality only when a window
    // is next shown.
    setWindowModality(modality);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WaitingSpinnerWidget::initialize()
{
    barColor = Qt::black;
    barRoundness = 100.0;
    minTrailOpacity = M_PI;
    trailFade = 80.0;
    revolutionsPerSecond = M_PI / 2;
    lines = 20;
    barLength = 10;
    barWidth = 2;
    radius = 10;
    counter = 0;
    remaining = 0;
    spinning = false;
    rotationTimer = new QTimer(this);
    connect(rotationTimer, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
    updateSize();
    updateTimer();
    // An explicit hide keeps the spinner out of sight when its parent is shown, until start() is
    // called.
    hide();
}

void WaitingSpinnerWidget::setSpinnerDefaultProperties()
{
    setRoundness(70.0);
    setTrailFadePercentage(70.0);
    setMinimumTrailOpacity(15.0);
    setNumberOfLines(11);
    setLineLength(10);
    setLineWidth(4);
    setInnerRadius(10);
    setRevolutionsPerSecond(1.0);
    setColor(QColor(194, 194, 183, 255));
}

void WaitingSpinnerWidget::start()
{
    updatePosition();
    spinning = true;
    show();
    if (parentWidget() && disableParentWhenSpinning)
        parentWidget()->setEnabled(false);
    // A repeated start() while the ring turns leaves both the bar position and a running countdown
    // undisturbed.
    if (!rotationTimer->isActive()) {
        rotationTimer->start();
        if (countdownTimer && remaining != 0)
            countdownTimer->start();
        counter = 0;
    }
}

void WaitingSpinnerWidget::stop()
{
    spinning = false;
    hide();
    if (parentWidget() && disableParentWhenSpinning)
        parentWidget()->setEnabled(true);
    if (rotationTimer->isActive()) {
        rotationTimer->stop();
        counter = 0;
    }
}

void WaitingSpinnerWidget::setColor(QColor color)
{
    barColor = color;
}

void WaitingSpinnerWidget::setRoundness(double roundness)
{
    barRoundness = std::clamp(roundness, 0.0, 100.0);
}

void WaitingSpinnerWidget::setMinimumTrailOpacity(double opacity)
{
    minTrailOpacity = opacity;
}

void WaitingSpinnerWidget::setTrailFadePercentage(double percentage)
{
    trailFade = percentage;
}

void WaitingSpinnerWidget::setRevolutionsPerSecond(double revolutions)
{
    revolutionsPerSecond = revolutions;
    updateTimer();
}

void WaitingSpinnerWidget::setNumberOfLines(int lines_)
{
    lines = lines_;
    // The old index could lie beyond a smaller new count.
    counter = 0;
    updateTimer();
}

void WaitingSpinnerWidget::setLineLength(int length)
{
    barLength = length;
    updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width)
{
    barWidth = width;
    updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius_)
{
    radius = radius_;
    updateSize();
}

void WaitingSpinnerWidget::setText(const QString &text)
{
    storedText = text;
}

void WaitingSpinnerWidget::setCountdown(int seconds)
{
    // A countdown timer left alive would count the new countdown down twice a second.
    delete countdownTimer;
    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(kCountdownTickMs);
    connect(countdownTimer, &QTimer::timeout, this, &WaitingSpinnerWidget::updateCountdown);
    remaining = seconds;
}

bool WaitingSpinnerWidget::isCountingDown() const
{
    return countdownTimer && countdownTimer->isActive();
}

int WaitingSpinnerWidget::rotationInterval() const
{
    return rotationTimer->interval();
}

void WaitingSpinnerWidget::rotate()
{
    // With 11 bars the index runs from 0 to 10 and wraps to 0; the test avoids a modulo by zero.
    counter = lines > 0 ? (counter + 1) % lines : 0;
    update();
}

void WaitingSpinnerWidget::updateCountdown()
{
    // The timer stops one tick after the number reaches 0: from 3, the ticks leave 2, 1 and 0, and
    // the fourth stops it. Until then isCountingDown() stays true.
    if (remaining <= 0) {
        remaining = 0;
        countdownTimer->stop();
        return;
    }
    // No repaint is requested here; the new number appears with the next one, normally from
    // rotate().
    --remaining;
}

void WaitingSpinnerWidget::updatePosition()
{
    if (parentWidget() && centerOnParent)
        move(parentWidget()->width() / 2 - width() / 2,
             parentWidget()->height() / 2 - height() / 2);
}

void WaitingSpinnerWidget::updateSize()
{
    // Twice the distance from the centre to a bar's outer end: (10 + 10) * 2 = 40 pixels with the
    // defaults.
    const int size = (radius + barLength) * 2;
    setFixedSize(size, size);
}

void WaitingSpinnerWidget::updateTimer()
{
    // Without lines or revolutions there is no step to time: the interval stays as it was.
    if (lines <= 0 || revolutionsPerSecond <= 0.0)
        return;
    // One turn takes as many steps as there are bars: 11 bars at 1 turn a second give 90.9, stored
    // as 90 ms. The lower bound avoids a zero interval, which would fire on every pass of the
    // event loop; the upper one keeps the conversion to int in range.
    const double interval = 1000.0 / (lines * revolutionsPerSecond);
    rotationTimer->setInterval(int(std::clamp(interval, 1.0, double(INT_MAX))));
}

int WaitingSpinnerWidget::lineCountDistanceFromPrimary(int index, int counter, int lines)
{
    // Both positions must lie in 0 … lines - 1. With 11 bars and the bright one at 2, bar 9 gives
    // -7, which wraps to 4.
    const int distance = counter - index;
    return distance < 0 ? distance + lines : distance;
}

QColor WaitingSpinnerWidget::currentLineColor(int distance, int lines, double trailFadePercentage,
                                              double minimumTrailOpacity, QColor color)
{
    if (distance == 0)
        return color;
    const double minAlpha = minimumTrailOpacity / 100.0;
    // With 11 bars, a 70 percent fade and a 15 percent minimum, the threshold is 7, so distances 8
    // to 10 get the minimum alpha.
    const int threshold = int(std::ceil((lines - 1) * trailFadePercentage / 100.0));
    if (distance > threshold) {
        color.setAlphaF(float(minAlpha));
        return color;
    }
    // Dividing by one more than the threshold keeps the last fading bar a step above the minimum:
    // for an opaque colour the step is 0.85 / 8 = 0.10625, leaving about 0.256 at distance 7.
    const double step = (color.alphaF() - minAlpha) / (threshold + 1);
    color.setAlphaF(float(std::clamp(color.alphaF() - distance * step, 0.0, 1.0)));
    return color;
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent *)
{
    // Centring again on each paint lets the spinner follow a parent that has been resized.
    updatePosition();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (counter >= lines)
        counter = 0;

    if (remaining != 0) {
        painter.setFont(QFont(QStringLiteral("Open Sans"), kCountdownFontPoints));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(remaining));
    }

    // The pen set for the number would otherwise outline the bars.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < lines; ++i) {
        // Saving and restoring around each bar stops its translation and rotation from adding to
        // the next one's.
        painter.save();
        painter.translate(radius + barLength, radius + barLength);
        painter.rotate(360.0 * i / lines);
        painter.translate(radius, 0);
        painter.setBrush(currentLineColor(lineCountDistanceFromPrimary(i, counter, lines), lines,
                                          trailFade, minTrailOpacity, barColor));
        // Starting half a width above the axis centres the bar on its spoke; the radii count as
        // percentages of half the bar's sides.
        painter.drawRoundedRect(QRect(0, -(barWidth / 2), barLength, barWidth), barRoundness,
                                barRoundness, Qt::RelativeSize);
        painter.restore();
    }
}
