#pragma once

#include <QString>
#include <QValidator>

class TargetBrowseTableModel;

// The MCU name field of the browser: a name of a shown row is Acceptable, a part of one (or the
// start of the last accepted text, so deleting from the end always works) Intermediate; any
// other edit is refused.
class TargetNameValidator : public QValidator
{
    Q_OBJECT

public:
    TargetNameValidator(QObject *parent, TargetBrowseTableModel *model);

    State validate(QString &input, int &pos) const override;

private:
    TargetBrowseTableModel *model;
    mutable QString lastAccepted;
};
