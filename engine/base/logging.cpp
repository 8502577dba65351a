/*
 * Defines the log categories; by default coreWarning drops debug and info.
 */
#include "base/logging.h"

Q_LOGGING_CATEGORY(coredllCategory, "coredll", QtDebugMsg)
Q_LOGGING_CATEGORY(coreWarningCategory, "coreWarning", QtWarningMsg)
Q_LOGGING_CATEGORY(debugAnalyzeCategory, "debugAnalyze", QtDebugMsg)
