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

    // Where an entry's address lies, as a byte address counted as a read's start is.
    using ByteOf = std::function<uint64_t(uint32_t address)>;
    // Lays each entry's saved word over `buffer`, which holds the `length` flash bytes read from
    // byte `start`: a read shows the program's own words, not the BREAKs in their place.
    static void showSavedWords(const QList<AvrSoftwareBreakpoint> &list, uint64_t start,
                               uint8_t *buffer, uint32_t length, const ByteOf &byteOf);
    void showSavedWords(uint64_t start, uint8_t *buffer, uint32_t length,
                        const ByteOf &byteOf) const
    {
        showSavedWords(m_list, start, buffer, length, byteOf);
    }

private:
    int restore(int index);

    Patch m_patch;
    QList<AvrSoftwareBreakpoint> m_list;
};
