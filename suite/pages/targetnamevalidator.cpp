/*
 * Checks the typed MCU name against the model, the whole name first and then a part, and remembers
 * each accepted text so the user can delete back from it.
 */
#include "targetnamevalidator.h"

#include "targetbrowsetablemodel.h"

TargetNameValidator::TargetNameValidator(QObject *parent, TargetBrowseTableModel *model_)
    : QValidator(parent)
    , model(model_)
{
}

QValidator::State TargetNameValidator::validate(QString &input, int &pos) const
{
    pos = int(input.size());
    if (model->containsMcuName(input)) {
        lastAccepted = input;
        return Acceptable;
    }
    if (model->containsMcuNamePart(input) || lastAccepted.startsWith(input)) {
        lastAccepted = input;
        return Intermediate;
    }
    return Invalid;
}
