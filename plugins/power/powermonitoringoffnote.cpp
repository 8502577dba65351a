/*
 * Builds a fixed-text label that stays hidden until its owner shows it.
 */
#include "powermonitoringoffnote.h"

const QString PowerMonitoringOffNote::kText = QStringLiteral(
        "Monitoring is off: the values are not updated. Turn it on under Power > Options > "
        "Monitoring.");

PowerMonitoringOffNote::PowerMonitoringOffNote(QWidget *parent)
    : QLabel(kText, parent)
{
    setObjectName(QStringLiteral("label_monitoringOff"));
    // Lets the long sentence fit a narrow page.
    setWordWrap(true);
    hide();
}
