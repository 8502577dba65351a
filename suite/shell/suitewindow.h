#pragma once

#include "halvanetypes.h"
#include "targetswotracewidget.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

class AboutWidget;
class CommandLineOptions;
class DeviceConfigInterface;
class HalvaneInterface;
class OptionsWidget;
class PowerInterface;
class QGraphicsDropShadowEffect;
class QSplashScreen;
class QTimer;
class ScanDeviceInterface;
class TargetOptionsWidget;
class TargetProgrammingWidget;
class UpdatesWidget;
class UtilsHttpClient;
class UtilsDialog;
class UtilsSidebar;
class UtilsSourceFile;

namespace Ui {
class SuiteWindow;
}

// The suite's one main window: the sidebar of pages on the left, the quick toolbar and the page
// area on the right, the status bar at the bottom. It obtains the engine, builds the pages,
// chooses the page shown first and releases the engine when it is destroyed. A close is refused
// while a procedure the user started still runs, so the engine is never released under it; the
// user then chooses to have the window closed as soon as the procedure ends, or kept open.
class SuiteWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The interface ids of the plug-ins the window works with.
    static const char *const kPowerInterfaceId;
    static const char *const kScanInterfaceId;
    static const char *const kDeviceConfigInterfaceId;
    static const QString kBusyCloseMessage;
    // The choices of the refused close's dialog.
    static const QString kCloseWhenDoneText;
    static const QString kKeepOpenText;
    // What the question says once the operation it waited for has ended, and its close choice.
    static const QString kEndedCloseMessage;
    static const QString kSucceededCloseMessage;
    static const QString kFailedCloseMessage;
    static const QString kCloseText;
    // The room a window manager's title bar may take above the window.
    static constexpr int kTitleBarAllowance = 32;

    // The size the window opens at on a screen whose free area is `available`: its designed
    // size, within that area less a title bar, never below its least size.
    static QSize openingSize(const QSize &designed, const QSize &available, const QSize &least);

    explicit SuiteWindow(QWidget *parent = nullptr);
    ~SuiteWindow() override;

    void showStartPage(const QString &commandLine);
    void createSidebar();
    void createPages();
    void loadPlugins();
    // Loads every plug-in file of `folder` in file-name order (loadPlugins: "<program>/plugins").
    void loadPluginsFrom(const QString &folder);
    // Keeps a plug-in of a known interface id and wires it to the status bar; the first plug-in
    // of an id wins, and one that does not implement the interface of its id is ignored.
    bool registerPlugin(QObject *plugin, const QString &interfaceId);
    void readLibraryVersions();

    // For tests and the pictures: the pages and parts the window built.
    TargetProgrammingWidget *getProgrammingPage() const { return programmingPage; }
    TargetOptionsWidget *getTargetOptionsPage() const { return targetOptionsPage; }
    OptionsWidget *getOptionsPage() const { return optionsPage; }
    TargetSwoTraceWidget *getSwoPage() const { return swoPage; }
    AboutWidget *getAboutPage() const { return aboutPage; }
    UpdatesWidget *getUpdatesPage() const { return updatesPage; }
    UtilsSidebar *getSidebar() const { return sidebar; }
    QMap<QString, QString> getVersions() const { return versions ? *versions : QMap<QString, QString>(); }
    ScanDeviceInterface *getScanPlugin() const { return scanInterface; }
    PowerInterface *getPowerPlugin() const { return powerInterface; }
    DeviceConfigInterface *getDeviceConfigPlugin() const { return deviceConfigInterface; }

public slots:
    void SlotWidgetShown(QWidget *widget);
    void SlotDisableActions(bool disable);
    void SlotGetMyIpResponse(bool ok, QByteArray reply);
    void SlotSetToFocus(const QString &message);
    void SlotMcuChanged(QString vendor, QString mcu);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A procedure the user started (programming page, quick toolbar, firmware update) runs.
    bool isOperationRunning() const;
    // Which of them, while one runs.
    enum class Operation { None, ProgrammingPage, Toolbar, FirmwareUpdate };
    Operation runningOperation() const;
    // The open question, told that the operation has ended and how.
    void tellOperationEnded();
    // Once the procedure has ended: the window closes when the user chose so; a question not
    // yet answered stays open.
    void slotBusyWatch();
    void showPluginPage(QObject *plugin, const char *slot);
    bool keepPlugin(QObject *&stored, QObject *plugin, const QString &interfaceId);
    // Where the plug-in kept for a known interface id is stored; null for an unknown id.
    QObject *const *keptPluginOf(const QString &interfaceId) const;

    Ui::SuiteWindow *ui;
    HalvaneInterface *engine = nullptr;
    UtilsHttpClient *webClient = nullptr;
    QMap<QString, QString> *versions = nullptr;
    CommandLineOptions *commandLine = nullptr;
    QSplashScreen *splash = nullptr;
    QPointer<UtilsSourceFile> sourceFile;
    QGraphicsDropShadowEffect *sidebarShadow = nullptr;
    QObject *powerPlugin = nullptr;
    QObject *scanPlugin = nullptr;
    QObject *deviceConfigPlugin = nullptr;
    PowerInterface *powerInterface = nullptr;
    ScanDeviceInterface *scanInterface = nullptr;
    DeviceConfigInterface *deviceConfigInterface = nullptr;
    OptionsWidget *optionsPage = nullptr;
    TargetOptionsWidget *targetOptionsPage = nullptr;
    TargetProgrammingWidget *programmingPage = nullptr;
    QPointer<TargetSwoTraceWidget> swoPage;
    AboutWidget *aboutPage = nullptr;
    UpdatesWidget *updatesPage = nullptr;
    UtilsSidebar *sidebar = nullptr;
    QPointer<UtilsDialog> busyCloseDialog;
    QTimer *busyWatch = nullptr;
    bool closeWhenIdle = false;
    // The operation the open question waits for.
    Operation askedAbout = Operation::None;
};
