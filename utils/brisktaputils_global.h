#pragma once

#include <QtCore/qglobal.h>

// Symbols of the utilities library that the windowed front ends and the plug-ins link against.
#if defined(BRISKTAP_UTILS_LIBRARY)
#define BRISKTAP_UTILS_EXPORT Q_DECL_EXPORT
#else
#define BRISKTAP_UTILS_EXPORT Q_DECL_IMPORT
#endif
