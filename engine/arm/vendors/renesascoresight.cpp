/*
 * Sends dual-core parts a 16-bit enable write after each connect. A null description, or any core
 * count but two, makes the hook return without an access.
 */
#include "arm/vendors/renesascoresight.h"

RenesasCoresight::RenesasCoresight(const QSharedPointer<ArmTargetDescription> &description)
    : Coresight(description)
    , m_dualCore(description && description->cores.size() == 2)
{ }

RenesasCoresight::~RenesasCoresight() = default;

void RenesasCoresight::afterConnect()
{
    if (!m_dualCore)
        return;
    selectCore(-1);
    dap().writeMem(kDualCoreRegister, kDualCoreEnable, 16);
}
