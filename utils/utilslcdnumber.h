#pragma once

#include "brisktaputils_global.h"

#include <QFrame>

class QLCDNumber;

// A seven-segment number display that is always exactly as many digit positions wide as the
// number it shows (a minus sign and a decimal point count as positions).
class BRISKTAP_UTILS_EXPORT UtilsLcdNumber : public QFrame
{
    Q_OBJECT

public:
    explicit UtilsLcdNumber(QWidget *parent = nullptr, double value = 0.0);

    void setValue(int value);
    // Shown with one decimal.
    void setValue(double value);

    QLCDNumber *getLcdNumber() const { return lcdNumber; }

private:
    void lcdNumberUpdate(const QString &text, int digits);

    QLCDNumber *lcdNumber;
};
