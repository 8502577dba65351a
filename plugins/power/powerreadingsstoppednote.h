#pragma once

#include <QLabel>
#include <QTime>

// The line a reading page shows once a reading of the power module failed: the values shown
// are the last ones read, from when, and why the readings stopped. Hidden again by the next
// reading that succeeds.
class PowerReadingsStoppedNote : public QLabel
{
    Q_OBJECT

public:
    explicit PowerReadingsStoppedNote(QWidget *parent);

    // `reason` as the engine runner gave it (a lost probe named with its address); may be empty.
    // The readings stopped `now` unless the line is already shown: a later failed reading gives
    // its reason and keeps the time they stopped.
    void showStopped(const QString &reason, const QTime &lastReading,
                     const QTime &now = QTime::currentTime());

private:
    QTime stoppedAt;
};
