#pragma once

// Collects what a runner reports, on the test's thread: the runner's signals arrive queued from
// the procedure thread, as they do in a window.

#include "runners/utilshalvanethread.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

class RunnerProbe : public QObject
{
    Q_OBJECT

public:
    explicit RunnerProbe(UtilsHalvaneThread *runner)
    {
        connect(runner, &UtilsHalvaneThread::SignalOperationLogMessage, this,
                [this](const QString &text, LOGGER_MESSAGE_TYPE type) {
                    log << QString::number(int(type)) + QLatin1Char(':') + text;
                    events << log.last();
                });
        connect(runner, &UtilsHalvaneThread::SignalOperationProgress, this, [this](int percent) {
            progress << percent;
            events << QLatin1Char('%') + QString::number(percent);
        });
        connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
                [this](int status, const QString &text) {
                    completions << qMakePair(status, text);
                });
        connect(runner, &UtilsHalvaneThread::finished, this, [this] { ++finishedCount; });
    }

    // The percentages that came after the log line `line` ("type:text") and before the next one.
    QList<int> progressAfter(const QString &line) const
    {
        QList<int> percents;
        for (qsizetype i = events.indexOf(line) + 1; i > 0 && i < events.size(); ++i) {
            if (!events.at(i).startsWith(QLatin1Char('%')))
                break;
            percents << events.at(i).mid(1).toInt();
        }
        return percents;
    }

    // Log lines as "type:text".
    QStringList log;
    // Log lines and progress ("%percent") in the order they came.
    QStringList events;
    QList<int> progress;
    QList<QPair<int, QString>> completions;
    int finishedCount = 0;
};
