#pragma once

#include "brisktaputils_global.h"

#include <QMap>
#include <QObject>
#include <QString>

// One named option of a settings screen: a set of choices (a 16-bit value with its text) and the
// selected value, which need not be one of the choices.
class BRISKTAP_UTILS_EXPORT UtilsOption : public QObject
{
public:
    explicit UtilsOption(const QString &name);

    // An existing value gets the new text.
    void addItem(quint16 value, const QString &text);
    // Ascending by value.
    QMap<quint16, QString> getItems() const { return items; }
    QString getName() const { return name; }
    quint16 getSelectedItemValue() const { return selected; }
    // Empty when the selected value is not among the choices.
    QString getSelectedItemName() const;
    // Stored without checking it.
    void selectItemByValue(quint16 value);
    // The smallest value with exactly this text; 0 when there is none.
    void selectItemByName(const QString &text);
    void slotChangeSelected(const QString &text);

private:
    QString name;
    QMap<quint16, QString> items;
    quint16 selected = 0;
};
