#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every message logged while a capture is alive (one capture at a time), with its type and
// category, instead of on the console. Messages of categories that are switched off never reach
// it. Lines may come from any thread (the simulated probe and the network library run their own).
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        lock.unlock();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    QStringList texts() const
    {
        QStringList texts;
        for (const Line &line : lines())
            texts << line.text;
        return texts;
    }
    // The texts of the lines of one category and type, in order.
    QStringList texts(const QString &category, QtMsgType type) const
    {
        QStringList texts;
        for (const Line &line : lines()) {
            if (line.category == category && line.type == type)
                texts << line.text;
        }
        return texts;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append({type, QString::fromLatin1(context.category), text});
    }

    static inline QMutex s_mutex;
    static inline QList<Line> s_lines;
    QtMessageHandler m_previous;
};
