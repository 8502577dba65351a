#pragma once

#include <QLabel>

// The line a reading page shows while monitoring is off: its values are not kept up to date, and
// where the user turns monitoring on.
class PowerMonitoringOffNote : public QLabel
{
    Q_OBJECT

public:
    static const QString kText;

    explicit PowerMonitoringOffNote(QWidget *parent);
};
