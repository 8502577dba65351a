/*
 * Integer range check in which blank input also passes.
 */
#include "flashsizevalidator.h"

FlashSizeValidator::FlashSizeValidator(QObject *parent, int bottom, int top)
    : QIntValidator(bottom, top, parent)
{
}

QValidator::State FlashSizeValidator::validate(QString &input, int &pos) const
{
    // QIntValidator rates empty text Intermediate, which keeps QLineEdit from emitting
    // editingFinished.
    if (input.isEmpty())
        return Acceptable;
    return QIntValidator::validate(input, pos);
}
