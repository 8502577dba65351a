#pragma once

#include <QWidget>

// The updates page: where the suite, the probe's firmware and the power module are updated.
class UpdatesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UpdatesWidget(QWidget *parent);

    void setScanPlugin(QObject *plugin) { scanPlugin = plugin; }
    void setPowerPlugin(QObject *plugin) { powerPlugin = plugin; }

private:
    QObject *scanPlugin = nullptr;
    QObject *powerPlugin = nullptr;
};
