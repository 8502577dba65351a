#include "ipitemvalidator.h"

IPItemValidator::IPItemValidator(int minimum, int maximum, QObject *parent)
    : QIntValidator(minimum, maximum, parent)
{ }

void IPItemValidator::fixup(QString &input) const
{
    if (input.isEmpty()) {
        input = QStringLiteral("0");
        return;
    }
    // Three digits above the top pass as intermediate input while typing.
    bool number = false;
    const int value = input.toInt(&number);
    if (number && value > top())
        input = QString::number(top());
}
