/*
 * Keeps the MCU name; operations are left to the base class.
 */
#include "targetaccesspic.h"

TargetAccessPIC::TargetAccessPIC(const QString &mcuName, QObject *parent)
    : TargetAccessNotImplemented(parent)
    , m_mcuName(mcuName)
{ }
