#pragma once

// Turns the engine's debug lines on while it lives, for tests that read them.

#include "logging.h"

#include <QLoggingCategory>

class EngineDebugLines
{
public:
    EngineDebugLines() { QLoggingCategory::setFilterRules(QStringLiteral("coredll.debug=true")); }
    ~EngineDebugLines()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
};
