#pragma once

// The control port's reply writer: each reply body goes out framed as
// "Content-Length: <UTF-8 byte count>\r\n\r\n<body>" in one write. Main thread only.

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

class CommandResponseProgUtility : public QObject
{
    Q_OBJECT
public:
    explicit CommandResponseProgUtility(QObject *parent = nullptr);

    void setSocket(QIODevice *socket) { m_socket = socket; }

    // The framed form of one reply body.
    static QByteArray frame(const QString &text);
    // Writes one framed reply; dropped when the socket is gone or not writable.
    void sendResponse(const QString &text);

private:
    QPointer<QIODevice> m_socket;
};
