#pragma once

#include <QtCore/qglobal.h>

// Symbols of the engine library that other deliverables link against.
#if defined(BRISKTAP_CORE_LIBRARY)
#define BRISKTAP_CORE_EXPORT Q_DECL_EXPORT
#else
#define BRISKTAP_CORE_EXPORT Q_DECL_IMPORT
#endif
