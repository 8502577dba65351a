#pragma once

// gdb run in batch mode by the session tests, under a hard kill time-out (it can spin and ignore
// SIGTERM), with what it printed on both streams.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct GdbBatch
{
    QString output;
    bool finished = false;

    // Runs `gdb` with `arguments`: `startMs` to start and to be killed, `runMs` to finish.
    static GdbBatch run(const QString &gdb, const QStringList &arguments, int startMs, int runMs)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(gdb, arguments);
        GdbBatch batch;
        batch.finished = process.waitForStarted(startMs) && process.waitForFinished(runMs);
        if (!batch.finished) {
            process.kill();
            process.waitForFinished(startMs);
        }
        batch.output = QString::fromUtf8(process.readAll());
        return batch;
    }

    // Whether a line of the output matches `pattern` (^ and $ match at each line).
    bool contains(const QString &pattern) const
    {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption)
                .match(output)
                .hasMatch();
    }
};
