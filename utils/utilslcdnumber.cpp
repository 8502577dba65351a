/*
 * Turns a number into text and makes the display exactly as many positions wide as that text is
 * long. Both setters end in lcdNumberUpdate.
 */
#include "utilslcdnumber.h"

#include <QHBoxLayout>
#include <QLCDNumber>
#include <QSpacerItem>

UtilsLcdNumber::UtilsLcdNumber(QWidget *parent, double value)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("UtilsLcdNumber"));
    resize(104, 25);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(QStringLiteral("Frame"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(6, 1, 0, 1);
    lcdNumber = new QLCDNumber(this);
    lcdNumber->setObjectName(QStringLiteral("lcdNumber"));
    lcdNumber->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The point takes a position of its own, which lets the text length serve as the digit count.
    lcdNumber->setSmallDecimalPoint(false);
    lcdNumber->setDigitCount(1);
    lcdNumber->setSegmentStyle(QLCDNumber::Flat);
    layout->addWidget(lcdNumber);
    layout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    setValue(value);
}

void UtilsLcdNumber::setValue(int value)
{
    const QString text = QString::number(value);
    lcdNumberUpdate(text, int(text.size()));
}

void UtilsLcdNumber::setValue(double value)
{
    // 12.34 becomes "12.3", four characters and so four positions; -5 as an int becomes "-5", two.
    const QString text = QString::number(value, 'f', 1);
    lcdNumberUpdate(text, int(text.size()));
}

void UtilsLcdNumber::lcdNumberUpdate(const QString &text, int digits)
{
    // The count comes before the text, which would otherwise be laid out in the previous number's
    // positions.
    lcdNumber->setDigitCount(digits);
    lcdNumber->display(text);
    lcdNumber->updateGeometry();
}
