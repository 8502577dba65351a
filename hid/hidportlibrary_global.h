/*
 * Sets HID_PORT_LIBRARY_EXPORT to export while building the library, otherwise to import.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(HID_PORT_LIBRARY_BUILD)
#define HID_PORT_LIBRARY_EXPORT Q_DECL_EXPORT
#else
#define HID_PORT_LIBRARY_EXPORT Q_DECL_IMPORT
#endif
