#pragma once

#include "base/brisktapcore_global.h"
#include "avr/debug/debuginterfaceavr.h"

#include <QList>
#include <cstdint>
#include <functional>

// The BREAK instructions a debug back end has written into flash, each with the word it
// replaced. The back end says how one flash word is rewritten (`Patch`: read its page, give the
// old word to the function, write the page with the word it returns; a status); this list keeps
// an entry only while its BREAK is in flash.
class BRISKTAP_CORE_EXPORT AvrSoftwareBreakpoints
{
public:
    using WordChange = std::function<uint16_t(uint16_t)>;
    using Patch = std::function<int(uint32_t address, const WordChange &change)>;

    explicit AvrSoftwareBreakpoints(Patch patch)
        : m_patch(std::move(patch))
    { }

    const QList<AvrSoftwareBreakpoint> &list() const { return m_list; }
    bool isEmpty() const { return m_list.isEmpty(); }
    // The entry at the address (in the back end's own form), or null.
    const AvrSoftwareBreakpoint *find(uint32_t address) const;

    // Writes BREAK at the address: 1 when one is there already, else the patch's status.
    int set(uint32_t address);
    // Puts the saved word back: 1 when there is no breakpoint at the address.
    int clear(uint32_t address);
    // Every saved word back, the last set first; the statuses ORed. An entry whose word did not
    // go back stays listed, so that a later clear can still restore it.
    int clearAll();

private:
    int restore(int index);

    Patch m_patch;
    QList<AvrSoftwareBreakpoint> m_list;
};
