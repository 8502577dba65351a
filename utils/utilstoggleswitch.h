#pragma once

#include "brisktaputils_global.h"

#include <QAbstractButton>
#include <QColor>

class QPropertyAnimation;

// A painted on/off switch: a rounded track in the off or on colour with a round thumb that slides
// between its ends. An owner that confirms a change itself turns toggling on click off: then no
// click and no key changes the switch, each only reports the present state through clicked(bool).
class BRISKTAP_UTILS_EXPORT UtilsToggleSwitch : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int thumbXPos READ getThumbXPos WRITE setThumbXPos)
    Q_PROPERTY(QColor thumbColor READ getThumbColor WRITE setThumbColor)
    Q_PROPERTY(QColor borderColor READ getBorderColor WRITE setBorderColor)
    Q_PROPERTY(QColor backgroundColorOff READ getBackgroundColorOff WRITE setBackgroundColorOff)
    Q_PROPERTY(QColor backgroundColorOn READ getBackgroundColorOn WRITE setBackgroundColorOn)

public:
    static constexpr int kSlideMs = 120;

    explicit UtilsToggleSwitch(QWidget *parent = nullptr);
    ~UtilsToggleSwitch() override;

    // The value of the last toggled() signal.
    bool getState() const { return state; }
    void toggleOnMouseClick(bool enabled);
    void setColors(const QColor &backgroundOff, const QColor &thumb);
    void setOpacity(double opacity);

    int getThumbXPos() const { return thumbXPos; }
    void setThumbXPos(int position);
    // The colour writers store only; the colours show at the next repaint.
    QColor getThumbColor() const { return thumbColor; }
    void setThumbColor(const QColor &color);
    QColor getBorderColor() const { return borderColor; }
    void setBorderColor(const QColor &color);
    QColor getBackgroundColorOff() const { return backgroundColorOff; }
    void setBackgroundColorOff(const QColor &color);
    QColor getBackgroundColorOn() const { return backgroundColorOn; }
    void setBackgroundColorOn(const QColor &color);

    int offPosition() const { return offPos; }
    int onPosition() const { return onPos; }
    QPropertyAnimation *thumbAnimation() const { return animation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotToggled(bool checked);

private:
    void updatePositions();
    bool isActivationKey(const QEvent *event) const;
    void reportWithoutToggling();

    int thumbXPos = 0;
    QColor thumbColor = Qt::white;
    QColor borderColor;
    QColor backgroundColorOff = Qt::black;
    QColor backgroundColorOn = Qt::black;
    bool state = false;
    double opacity = 1.0;
    int centreHeight = 0;
    int offPos = 0;
    int onPos = 0;
    QPropertyAnimation *animation;
    bool toggleOnClick = true;
};
