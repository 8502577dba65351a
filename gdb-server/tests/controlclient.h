#pragma once

// A control-protocol client on loopback for tests whose server runs in the test's own thread:
// requests are framed and replies unframed here, independently of the server's code, and every
// wait runs the event loop so the server keeps serving.

#include "testwaits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslSocket>
#include <QtTest>

#include <memory>

class ControlClient
{
public:
    explicit ControlClient(std::unique_ptr<QTcpSocket> socket)
        : m_socket(std::move(socket))
    { }

    QTcpSocket &socket() { return *m_socket; }

    void sendRaw(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }

    void send(const QString &command, const QJsonObject &parameters = {})
    {
        const QByteArray body
                = QJsonDocument(QJsonObject{{"command", command}, {"parameters", parameters}})
                          .toJson(QJsonDocument::Compact);
        sendRaw("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    // The next frame's body parsed as a JSON object (the bare text "Not implemented" as
    // {"text": ...}); empty when none arrives in time.
    QJsonObject next(int waitMs = TestWaits::kAnswerMs)
    {
        QByteArray body;
        [[maybe_unused]] const bool arrived = QTest::qWaitFor(
                [&] {
                    m_buffer += m_socket->readAll();
                    return takeFrame(&body);
                },
                waitMs);
        if (body.isNull())
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(body);
        return document.isObject() ? document.object()
                                   : QJsonObject{{"text", QString::fromUtf8(body)}};
    }

    // True when no further frame arrives for a short while.
    bool isSilent() { return next(TestWaits::kSilenceMs).isEmpty() && m_buffer.isEmpty(); }

    // The "response" of the next reply envelope.
    QJsonValue response() { return next().value("response"); }

    static bool isProgress(const QJsonObject &frame)
    {
        return frame.value("type").toString() == QLatin1String("progress");
    }

    // The "response" of an operation's reply, past its progress messages (those in `progress`
    // when given); an empty object when none came, `waitMs` at most between two frames.
    QJsonObject operationReply(int waitMs, QList<QJsonObject> *progress = nullptr)
    {
        for (int i = 0; i < kMaxFrames; ++i) {
            const QJsonObject frame = next(waitMs);
            if (!isProgress(frame))
                return frame.value("response").toObject();
            if (progress)
                progress->append(frame.value("response").toObject());
        }
        return {};
    }

private:
    // Frames of one operation at most (its progress messages and its reply).
    static constexpr int kMaxFrames = 1000;

    bool takeFrame(QByteArray *body)
    {
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray header = m_buffer.left(end);
        if (!header.startsWith("Content-Length: "))
            return false;
        const int length = header.mid(16).toInt();
        if (m_buffer.size() < end + 4 + length)
            return false;
        *body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return true;
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};
