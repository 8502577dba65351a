/*
 * Passes construction on to XMC, whose behaviour is inherited without change.
 */
#include "arm/vendors/gigadevice.h"

GIGADEVICE::GIGADEVICE(const QString &mcuName, const QString &vendor)
    : XMC(mcuName, vendor)
{ }

GIGADEVICE::~GIGADEVICE() = default;
