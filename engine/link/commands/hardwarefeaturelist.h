#pragma once

#include "base/brisktapcore_global.h"
#include "link/commands/hwtokengroup.h"

#include <QByteArray>

// Reads the probe's hardware feature list: a u32 little-endian total length (these four bytes
// included), then records of group id (u8), length L (u8) and L bytes of data.
class BRISKTAP_CORE_EXPORT HardwareFeatureList
{
public:
    // Size of the total-length field in front of the records.
    static constexpr int kHeaderSize = 4;

    // True when the total-length field equals the list's size and at least one record byte
    // follows it. Any other list is read as empty.
    static bool hasRecords(const QByteArray &list);

    // Data of the first record of `group`; fewer than L bytes when the list ends first. Empty when
    // the group is absent or the list is not well formed.
    static QByteArray tokensFromGroup(const QByteArray &list, HwTokenGroup group);
};
