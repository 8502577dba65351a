/*
 * Exports the marked classes when the network library is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(BRISKTAP_NETWORK_LIBRARY)
#define BRISKTAP_NETWORK_EXPORT Q_DECL_EXPORT
#else
#define BRISKTAP_NETWORK_EXPORT Q_DECL_IMPORT
#endif
