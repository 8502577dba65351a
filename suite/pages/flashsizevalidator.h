#pragma once

#include <QIntValidator>

// A size limit field of the browser: empty, or a whole number from bottom to top.
class FlashSizeValidator : public QIntValidator
{
    Q_OBJECT

public:
    FlashSizeValidator(QObject *parent, int bottom, int top);

    State validate(QString &input, int &pos) const override;
};
