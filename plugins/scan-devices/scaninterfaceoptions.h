#pragma once

#include "halvanetypes.h"

#include <QList>
#include <QObject>

class QSettings;

// The link types each scan of a page covers, in scan order. A persistent set is kept in the
// suite's settings group "Scan interface selection" (read when created, written when destroyed);
// a set that is not persistent is always [USB] and never touches the settings.
class ScanInterfaceOptions : public QObject
{
    Q_OBJECT

public:
    ScanInterfaceOptions(QObject *parent, bool persistent);
    ~ScanInterfaceOptions() override;

    QList<COMMUNICATION_TYPE> interfaces() const { return linkTypes; }
    void addInterface(COMMUNICATION_TYPE type);
    void removeInterface(COMMUNICATION_TYPE type);

    void load();
    void save();

private:
    const QString groupName;
    QList<COMMUNICATION_TYPE> linkTypes;
    QSettings *settings;
    const bool persistent;
};
