#pragma once

// What the control executor asks of the target and the probe. Every operation answers the reply
// body (JSON text); those with a parameter take the request's "parameters" object as JSON text.
// Worker thread only.

#include <QByteArray>
#include <QObject>

class AdapterInterfaceProgUtility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AdapterInterfaceProgUtility() override = default;

    virtual QByteArray scan(const QByteArray &parameters) = 0;
    virtual QByteArray selectDevice(const QByteArray &parameters) = 0;
    virtual QByteArray ping(const QByteArray &parameters) = 0;
    virtual QByteArray authenticate(const QByteArray &parameters) = 0;
    virtual QByteArray setSecurity(const QByteArray &parameters) = 0;
    virtual QByteArray getConfiguration() = 0;
    virtual QByteArray resetDevice() = 0;
    virtual QByteArray setMcu(const QByteArray &parameters) = 0;
    virtual QByteArray getAllOptions() = 0;
    virtual QByteArray setOptionValue(const QByteArray &parameters) = 0;
    virtual QByteArray getOptionValue(const QByteArray &parameters) = 0;
    virtual QByteArray programming(const QByteArray &parameters) = 0;
    virtual QByteArray erase(const QByteArray &parameters) = 0;
    virtual QByteArray read(const QByteArray &parameters) = 0;
    virtual QByteArray blank(const QByteArray &parameters) = 0;
    virtual QByteArray detect(const QByteArray &parameters) = 0;
    // Answers "OK" and emits signalExitRequested().
    virtual QByteArray serverExit() = 0;

signals:
    // One progress message of a long operation; it leaves before the operation's reply.
    void signalOperationProgress(const QByteArray &message);
    // The client asked the program to end.
    void signalExitRequested();
};
