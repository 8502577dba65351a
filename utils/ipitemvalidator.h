#pragma once

#include "brisktaputils_global.h"

#include <QIntValidator>

// The validator of one octet of an IPv4 address editor. Its correction turns an empty octet into
// "0" and one above the range into the range's top, so that no octet is ever left out of range.
class BRISKTAP_UTILS_EXPORT IPItemValidator : public QIntValidator
{
    Q_OBJECT

public:
    IPItemValidator(int minimum, int maximum, QObject *parent = nullptr);

    void fixup(QString &input) const override;
};
