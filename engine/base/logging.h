#pragma once

#include "base/brisktapcore_global.h"

#include <QLoggingCategory>

// "coredll": all engine code. "coreWarning": engine warnings (missing MCU information keys and the
// like). "debugAnalyze": the timing and transfer-count lines of the timed operations.
BRISKTAP_CORE_EXPORT const QLoggingCategory &coredllCategory();
BRISKTAP_CORE_EXPORT const QLoggingCategory &coreWarningCategory();
BRISKTAP_CORE_EXPORT const QLoggingCategory &debugAnalyzeCategory();

// The filter rules the engine installs when it is built: its own categories and every other
// category's debug output off until somebody sets other rules.
inline constexpr char kEngineLoggingRules[] = "*.debug=false\ncoredll.debug=false\ndebugAnalyze."
                                              "debug=false\ncoreWarning.warning=false\n";
