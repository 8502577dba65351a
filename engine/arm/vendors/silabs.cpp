/*
 * Adds no behaviour of its own; the constructor forwards to XMC.
 */
#include "arm/vendors/silabs.h"

SILABS::SILABS(const QString &mcuName, const QString &vendor)
    : XMC(mcuName, vendor)
{ }

SILABS::~SILABS() = default;
