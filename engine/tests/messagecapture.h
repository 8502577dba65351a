#pragma once

// Captures the log lines written while it is alive, through a message handler of the test's own.

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct LoggedLine
{
    QtMsgType type;
    QString category;
    QString text;
};

class MessageCapture
{
public:
    MessageCapture()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        lock.unlock();
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QList<LoggedLine> lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // The texts of the lines of one category and type, in order.
    QStringList texts(const QString &category, QtMsgType type) const
    {
        QStringList found;
        const QList<LoggedLine> all = lines();
        for (const LoggedLine &line : all) {
            if (line.category == category && line.type == type)
                found.append(line.text);
        }
        return found;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append({type, QString::fromLatin1(context.category), text});
    }
    // Lines may come from any thread (the simulated probe runs on its own).
    static inline QMutex s_mutex;
    static inline QList<LoggedLine> s_lines;
    QtMessageHandler m_previous;
};
