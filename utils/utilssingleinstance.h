#pragma once

#include "brisktaputils_global.h"

#include <QObject>
#include <QString>

#include <memory>

class QSettings;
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

    // The settings of the organization and application names, "<organization>/<application>.conf"
    // in the user's configuration folder, read from the bytes that were judged and kept off a
    // path that another user could change, as the engine keeps its own (openSuiteSettings()).
    static std::unique_ptr<QSettings> openSettings();
    // Writes `store`, one of openSettings(), back through the judged write (saveSettings()); says
    // in the log why when nothing was written.
    static void saveSettings(QSettings &store);

    static QWidget *getAppMainWidget();
    static void setAppMainWidget(QWidget *widget);

private:
    explicit UtilsSingleInstance(QObject *parent);
};
