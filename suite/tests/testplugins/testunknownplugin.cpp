// A plug-in of an interface id the suite does not know: loaded and listed, nothing wired.

#include <QObject>
#include <QtPlugin>

class TestUnknownPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qforge.Qt.UnknownInterface")

public slots:
    void slotShowProgWidget() { setProperty("calls", QStringList{"slotShowProgWidget"}); }
};

#include "testunknownplugin.moc"
