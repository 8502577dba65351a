/*
 * Keeps the slot list and the searches over it that the derived handlers share, while arming and
 * clearing a slot are left to them. A handler made without a device has no breakpoint description.
 */
#include "pic/debug/breakpointhandler.h"

#include "pic/common/piccommandset.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

BreakpointHandler::BreakpointHandler(PicDeviceInfo *device, DebugCommand *command)
    : m_device(device)
    , m_command(command)
{
    if (m_device)
        m_description = std::make_unique<PicCommandSet>(m_device->getBreakpointsPath());
}

BreakpointHandler::~BreakpointHandler() = default;

int BreakpointHandler::clearAll()
{
    if (m_slots.isEmpty())
        return Status::DebugClearAllBreakpointsFailed;
    int status = Status::Success;
    // Goes through clear() by address and stops at the first failure, so later slots may stay
    // armed. The size is read anew on each pass.
    for (int i = 0; i < m_slots.size() && status == Status::Success; ++i)
        status = clear(m_slots.at(i).address);
    return status;
}

BreakpointEntry *BreakpointHandler::find(uint32_t address)
{
    BreakpointEntry *first = nullptr;
    for (BreakpointEntry &entry : m_slots) {
        if (entry.address != address)
            continue;
        if (entry.state == 1)
            return &entry;
        if (!first)
            first = &entry;
    }
    return first;
}

int BreakpointHandler::freeCount() const
{
    int count = 0;
    for (const BreakpointEntry &entry : m_slots)
        count += entry.state == 0 ? 1 : 0;
    return count;
}
