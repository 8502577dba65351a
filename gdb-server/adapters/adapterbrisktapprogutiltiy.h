#pragma once

// The control adapter of one control client: forwards the probe commands to BrisktapControl, the
// target commands to BrisktapTargetOperations and the option commands to
// BrisktapOptionsHandler, all on the server's one engine. It never releases the engine: other
// sessions work on the same object (the server releases it once, at shut-down).
//
// While a GDB client is attached, the commands that would reopen the probe's links, change the
// target or reprogram it under the debugger do nothing and answer status 55 in their reply form.

#include "adapters/adapterinterfaceprogutility.h"

#include <QString>

#include <functional>

class BrisktapControl;
class BrisktapOptionsHandler;
class BrisktapTargetOperations;
class HalvaneInterface;

class AdapterBrisktapProgUtiltiy : public AdapterInterfaceProgUtility
{
    Q_OBJECT
public:
    // Selects `mcu` in the engine.
    AdapterBrisktapProgUtiltiy(HalvaneInterface *engine, const QString &mcu,
                               QObject *parent = nullptr);
    ~AdapterBrisktapProgUtiltiy() override;

    QByteArray scan(const QByteArray &parameters) override;
    QByteArray selectDevice(const QByteArray &parameters) override;
    QByteArray ping(const QByteArray &parameters) override;
    QByteArray authenticate(const QByteArray &parameters) override;
    QByteArray setSecurity(const QByteArray &parameters) override;
    QByteArray getConfiguration() override;
    QByteArray resetDevice() override;
    QByteArray setMcu(const QByteArray &parameters) override;
    QByteArray getAllOptions() override;
    QByteArray setOptionValue(const QByteArray &parameters) override;
    QByteArray getOptionValue(const QByteArray &parameters) override;
    QByteArray programming(const QByteArray &parameters) override;
    QByteArray erase(const QByteArray &parameters) override;
    QByteArray read(const QByteArray &parameters) override;
    QByteArray blank(const QByteArray &parameters) override;
    QByteArray detect(const QByteArray &parameters) override;
    QByteArray serverExit() override;

private:
    BrisktapControl *m_control;
    BrisktapTargetOperations *m_operations;
    BrisktapOptionsHandler *m_options;
};
