/*
 * Makes the two small widgets, each owned by the parent passed in, and marks them with dynamic
 * properties that style sheet rules can match.
 */
#include "suiteformparts.h"

#include <QFrame>
#include <QLabel>

namespace SuiteFormParts {

QLabel *sectionTitle(QWidget *parent, const char *objectName, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("title", true);
    return label;
}

QFrame *delimiterLine(QWidget *parent, const char *objectName)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(objectName));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The fixed height stops a layout from giving the line more than its one pixel.
    line->setFixedHeight(1);
    line->setProperty("frame-border-color", "gradient-delimiter");
    line->setProperty("frame-type", "line-horizontal");
    return line;
}

} // namespace SuiteFormParts
