/*
 * Replaces the key step with two separately configured sends, which the inherited enter runs while
 * the part is in reset.
 */
#include "pic/entry/progentryinterfacelow_1.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

int ProgEntryInterfaceLow_1::sendEntryKey()
{
    FirstFailure first;
    configureIcsp(0, 32, 4, 7, 0);
    auto transfer = makeProtocolTransfer1(0, 4);
    transfer->addRequest(12, 0, kKeyWord);
    // A failure here does not stop the second send; the earlier status is the one returned.
    first(m_protocol ? m_protocol->enqueue(transfer, true) : int(Status::Failed));
    configureIcsp(1, 0, 4, 7, 0);
    transfer->addRequest(8, 0, 0);
    first(m_protocol ? m_protocol->enqueue(transfer, true) : int(Status::Failed));
    return first.status();
}
