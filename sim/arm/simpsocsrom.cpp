/*
 * Answers a host's system calls through two 32-bit words on the bus. The host stores an argument,
 * then writes a request with bit 31 set; that write runs the call, records it and puts the answer
 * in both words, so the argument must be in place first.
 */
#include "simpsocsrom.h"

#include "simbus.h"

#include <cstring>

namespace {
constexpr quint32 kSiliconId = 0x00;
constexpr quint32 kEraseAll = 0x0A;
constexpr quint32 kEraseAllFamily2 = 0x0D;
constexpr quint32 kUnlock = 0x15;
constexpr quint32 kKey1 = 0xB6;
constexpr quint32 kKey2Base = 0xD3;
} // namespace

SimPsocSrom::SimPsocSrom(const SimPartDescription &part, SimBus &bus, quint8 *flash)
    : m_bus(bus)
    , m_flash(flash)
    , m_part(part)
    , m_family(quint8(part.psocFamily))
{ }

bool SimPsocSrom::read(quint32 address, int size, quint32 &value, SimBusMaster)
{
    value = 0;
    // Narrower accesses fail on the two words themselves; any other address accepts them and reads
    // 0.
    if (size != 4)
        return address != m_part.psocSysarg && address != m_part.psocSysreq;
    if (address == m_part.psocSysarg)
        value = m_sysarg;
    else if (address == m_part.psocSysreq)
        value = m_sysreq;
    return true;
}

bool SimPsocSrom::write(quint32 address, int size, quint32 value, SimBusMaster)
{
    if (address != m_part.psocSysarg && address != m_part.psocSysreq)
        return true;
    if (size != 4)
        return false;
    if (address == m_part.psocSysarg) {
        m_sysarg = value;
        return true;
    }
    m_sysreq = value;
    if (value & kRequestTaken)
        execute(value);
    return true;
}

bool SimPsocSrom::keysMatch(quint32 keys, quint32 opcode) const
{
    // For opcode 0x0A the second key is 0xD3 + 0x0A = 0xDD, so the low half must be 0xDDB6; the
    // upper half is ignored.
    return (keys & 0xFF) == kKey1 && ((keys >> 8) & 0xFF) == ((kKey2Base + opcode) & 0xFF);
}

void SimPsocSrom::execute(quint32 request)
{
    Call call{request, m_sysarg, 0};
    const quint32 opcode = request & 0xFFFF;
    if (opcode == kEraseAll)
        m_bus.read(m_sysarg, 4, call.parameterKeys, SimBusMaster::Debugger);
    m_calls.append(call);
    if (m_staysBusy) {
        // Bit 31 stays set, so a polling host never sees the call finish, though it is already
        // recorded.
        m_sysreq = request | kPrivileged;
        return;
    }
    bool ok = false;
    quint32 answer = 0;
    quint32 requestAfter = request & ~(kRequestTaken | kPrivileged);
    switch (opcode) {
    case kSiliconId:
        ok = keysMatch(call.argument, opcode);
        answer = m_part.psocSiliconId >> 16;
        // Id 0x12340056 with family 0x9A answers 0xA0001234 in one word and 0x0009A056 in the
        // other.
        if (ok)
            requestAfter = (quint32(m_family) << 12) | (m_part.psocSiliconId & 0xFF);
        break;
    case kUnlock:
        ok = keysMatch(call.argument, opcode);
        break;
    case kEraseAll:
    case kEraseAllFamily2:
        // Family 2 accepts only 0x0D, every other family only 0x0A.
        ok = keysMatch(opcode == kEraseAll ? call.parameterKeys : call.argument, opcode)
                && (opcode == kEraseAll) == (m_family != 2);
        if (ok && m_flash) {
            std::memset(m_flash, m_part.flashErasedValue, m_part.flash.size);
            m_bus.notifyContentsChanged(m_part.flash.base, m_part.flash.size);
            ++m_erases;
        }
        break;
    default:
        break;
    }
    m_sysarg = ok ? (kSuccess | answer) : kFailure;
    m_sysreq = requestAfter;
}
