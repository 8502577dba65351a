// Loaded into the suite program by a test (QT_QPA_GENERIC_PLUGINS=suiteclosedriver): once the
// window shows its SCAN DEVICES button the driver clicks it and, with the scan's overlay up,
// closes the window, saying so on the standard error. The program must then end by itself.

#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kTickMs = 20;
const char *const kClosedLine = "suiteclosedriver: window closed during the scan";

QWidget *visibleTopLevel(const char *className)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && window->inherits(className))
            return window;
    }
    return nullptr;
}

class CloseDuringScanDriver : public QObject
{
public:
    CloseDuringScanDriver()
    {
        connect(&tick, &QTimer::timeout, this, [this] { step(); });
        tick.start(kTickMs);
    }

private:
    void step()
    {
        QWidget *window = visibleTopLevel("SuiteWindow");
        if (!window)
            return;
        auto *scan = window->findChild<QAbstractButton *>(QStringLiteral("toolButton_scanDevices"));
        if (!scan || !scan->isVisible() || !scan->isEnabled())
            return;
        tick.stop();
        // In one go, with no event handled in between: the scan pass has just started (it lasts
        // a scan window) and its overlay is up when the window closes.
        scan->click();
        if (!visibleTopLevel("UtilsWaitingSpinner"))
            return;
        std::fprintf(stderr, "%s\n", kClosedLine);
        std::fflush(stderr);
        window->close();
    }

    QTimer tick;
};

} // namespace

class CloseDuringScanPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "closeduringscandriver.json")

public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("suiteclosedriver"), Qt::CaseInsensitive) == 0
                ? new CloseDuringScanDriver
                : nullptr;
    }
};

#include "closeduringscandriver.moc"
