/*
 * Composes the line's text and decides when the stop time is taken: the label's own hidden state
 * tells the first failure from a repeated one.
 */
#include "powerreadingsstoppednote.h"

PowerReadingsStoppedNote::PowerReadingsStoppedNote(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("label_readingsStopped"));
    setWordWrap(true);
    hide();
}

void PowerReadingsStoppedNote::showStopped(const QString &reason, const QTime &lastReading,
                                           const QTime &now)
{
    // isHidden() is false once show() was called, even while the page is off screen, so a repeated
    // failure keeps stoppedAt.
    if (isHidden())
        stoppedAt = now;
    const QString format = QStringLiteral("HH:mm:ss");
    const QString why = reason.isEmpty() ? QStringLiteral("The reading failed.") : reason;
    const QString shown = lastReading.isValid()
            ? QStringLiteral("The values shown were read at %1.").arg(lastReading.toString(format))
            : QStringLiteral("No values were read.");
    setText(QStringLiteral("The readings stopped at %1: %2 %3")
                    .arg(stoppedAt.toString(format), why, shown));
    show();
}
