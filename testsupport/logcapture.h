#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Every message logged while a capture is alive (one capture at a time), with its type and
// category, instead of on the console. Messages of categories that are switched off never reach
// it.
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
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Line> &lines() const { return s_lines; }
    QStringList texts() const
    {
        QStringList texts;
        for (const Line &line : s_lines)
            texts << line.text;
        return texts;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_lines.append({type, QString::fromLatin1(context.category), text});
    }

    static inline QList<Line> s_lines;
    QtMessageHandler m_previous;
};
