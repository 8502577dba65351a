#pragma once

// Collects what a runner reports, on the test's thread: the runner's signals arrive queued from
// the procedure thread, as they do in a window.

#include "utilshalvanethread.h"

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
                });
        connect(runner, &UtilsHalvaneThread::SignalOperationProgress, this,
                [this](int percent) { progress << percent; });
        connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
                [this](int status, const QString &text) { completions << qMakePair(status, text); });
        connect(runner, &UtilsHalvaneThread::finished, this, [this] { ++finishedCount; });
    }

    // Log lines as "type:text".
    QStringList log;
    QList<int> progress;
    QList<QPair<int, QString>> completions;
    int finishedCount = 0;
};
