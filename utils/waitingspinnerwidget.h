#pragma once

#include "brisktaputils_global.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

// The rotating busy indicator: a ring of rounded bars of which one is fully opaque and the
// following ones fade out, the bright bar stepping round on a timer. It can centre itself on its
// parent, disable the parent while it spins, and count down whole seconds in its centre.
class BRISKTAP_UTILS_EXPORT WaitingSpinnerWidget : public QWidget
{
    Q_OBJECT

public:
    WaitingSpinnerWidget(QWidget *parent = nullptr, bool centerOnParent = true,
                         bool disableParentWhenSpinning = true);
    // A frameless, translucent dialog window of the given modality.
    WaitingSpinnerWidget(Qt::WindowModality modality, QWidget *parent = nullptr,
                         bool centerOnParent = true, bool disableParentWhenSpinning = true);

    bool isSpinning() const { return spinning; }

    void setColor(QColor color);
    QColor color() const { return barColor; }
    // Stored within 0 … 100.
    void setRoundness(double roundness);
    double roundness() const { return barRoundness; }
    void setMinimumTrailOpacity(double opacity);
    double minimumTrailOpacity() const { return minTrailOpacity; }
    void setTrailFadePercentage(double percentage);
    double trailFadePercentage() const { return trailFade; }
    void setRevolutionsPerSecond(double revolutions);
    double revolutionsPersSecond() const { return revolutionsPerSecond; }
    void setNumberOfLines(int lines);
    int numberOfLines() const { return lines; }
    void setLineLength(int length);
    int lineLength() const { return barLength; }
    void setLineWidth(int width);
    int lineWidth() const { return barWidth; }
    void setInnerRadius(int radius);
    int innerRadius() const { return radius; }
    // Stored, not painted.
    void setText(const QString &text);
    QString text() const { return storedText; }

    // Counts `seconds` down once a second, from the next start() that finds the spinner still;
    // replaces a countdown set before.
    void setCountdown(int seconds);
    // The seconds still shown; 0 shows no number.
    int countdown() const { return remaining; }
    bool isCountingDown() const;
    int rotationInterval() const;

    // How many bars behind the bright one the bar `index` is.
    static int lineCountDistanceFromPrimary(int index, int counter, int lines);
    // The colour of a bar `distance` bars behind the bright one.
    static QColor currentLineColor(int distance, int lines, double trailFadePercentage,
                                   double minimumTrailOpacity, QColor color);

public slots:
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void rotate();
    void updateCountdown();

private:
    void initialize();
    void setSpinnerDefaultProperties();
    void updatePosition();
    void updateSize();
    void updateTimer();

    QColor barColor;
    double barRoundness = 0.0;
    double minTrailOpacity = 0.0;
    double trailFade = 0.0;
    double revolutionsPerSecond = 0.0;
    int lines = 0;
    int barLength = 0;
    int barWidth = 0;
    int radius = 0;
    QString storedText;
    QTimer *rotationTimer = nullptr;
    QPointer<QTimer> countdownTimer;
    int remaining = 0;
    int counter = 0;
    bool spinning = false;
    bool centerOnParent;
    bool disableParentWhenSpinning;
};
