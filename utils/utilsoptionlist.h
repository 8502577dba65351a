#pragma once

#include "brisktaputils_global.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;
class UtilsOption;

// The named options of a settings screen, and a generated form with a label and a combo box per
// option that writes the user's choice back into the option.
class BRISKTAP_UTILS_EXPORT UtilsOptionList : public QObject
{
public:
    UtilsOptionList();
    ~UtilsOptionList() override;

    // Owned by the list.
    UtilsOption *addOption(const QString &name);
    QList<UtilsOption *> getListOfOptions() const { return options; }
    // A grid of "name:" labels and combo boxes, a child of `parent`. A combo box stops writing to
    // its option when the option is deleted.
    QWidget *createGraphicInterface(QWidget *parent);

private:
    QList<UtilsOption *> options;
    UtilsOption *lastAdded = nullptr;
};
