#pragma once

#include "brisktaputils_global.h"

#include <QObject>
#include <QString>

class QWidget;

// The process's identity: the organization and application names every deliverable opens its
// settings with, and the main window.
class BRISKTAP_UTILS_EXPORT UtilsSingleInstance : public QObject
{
    Q_OBJECT

public:
    static UtilsSingleInstance *getInstance(QObject *parent);

    static QString getOrganization();
    static QString getApplicationName();
    static void setApplicationName(QString name);

    static QWidget *getAppMainWidget();
    static void setAppMainWidget(QWidget *widget);

private:
    explicit UtilsSingleInstance(QObject *parent);
};
