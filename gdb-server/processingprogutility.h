#pragma once

// The control port's processor. The port takes one client at a time; the control protocol's
// reader, writer and executor are not built yet, so the client's bytes are read and dropped and
// nothing is answered.

#include "processingserver.h"

class ProcessingProgUtility : public ProcessingServer
{
    Q_OBJECT
public:
    explicit ProcessingProgUtility(const QString &settingsPath, QObject *parent = nullptr);

    void createExecutor() override {}
    void attachSocket(QTcpSocket *socket) override;
    void deleteExecutor() override {}

public slots:
    void slotResponseReady(const QByteArray &reply) override;
};
