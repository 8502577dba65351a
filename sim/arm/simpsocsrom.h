#pragma once

#include "simbusdevice.h"
#include "simpartdescription.h"

#include <QList>

class SimBus;

// A PSoC 4-like system ROM reached through CPUSS_SYSARG and CPUSS_SYSREQ. Writing a request
// with bit 31 set to CPUSS_SYSREQ runs it at once (unless the ROM is knobbed to stay busy):
// bits 31 and 28 then read clear, and CPUSS_SYSARG holds 0xA in bits 31:28 on success or 0xF on
// failure. A request checks its keys: 0xB6 in the argument's low byte and 0xD3 + opcode in the
// next one (the erase-all request takes them from a parameter block in RAM whose address is in
// CPUSS_SYSARG).
//
// Requests: 0x00 silicon id (CPUSS_SYSARG low half = id bits 31:16, CPUSS_SYSREQ = family << 12
// | id bits 7:0), 0x15 unlock, 0x0A erase all (parameter block), 0x0D erase all (family 2).
class SimPsocSrom : public SimBusDevice
{
public:
    static constexpr quint32 kRequestTaken = 1u << 31;
    static constexpr quint32 kPrivileged = 1u << 28;
    static constexpr quint32 kSuccess = 0xA0000000;
    static constexpr quint32 kFailure = 0xF0000000;

    struct Call
    {
        quint32 request = 0;
        quint32 argument = 0;
        quint32 parameterKeys = 0; // the erase-all request's parameter block word
        bool operator==(const Call &o) const
        {
            return request == o.request && argument == o.argument
                    && parameterKeys == o.parameterKeys;
        }
    };

    SimPsocSrom(const SimPartDescription &part, SimBus &bus, quint8 *flash);

    bool read(quint32 address, int size, quint32 &value, SimBusMaster master) override;
    bool write(quint32 address, int size, quint32 value, SimBusMaster master) override;

    // Knobs and what happened, for tests.
    void setStaysBusy(bool busy) { m_staysBusy = busy; }
    void setFamily(quint8 family) { m_family = family; }
    const QList<Call> &calls() const { return m_calls; }
    int erases() const { return m_erases; }

private:
    void execute(quint32 request);
    bool keysMatch(quint32 keys, quint32 opcode) const;

    SimBus &m_bus;
    quint8 *m_flash;
    SimPartDescription m_part;
    quint32 m_sysarg = 0;
    quint32 m_sysreq = 0;
    quint8 m_family = 0;
    bool m_staysBusy = false;
    QList<Call> m_calls;
    int m_erases = 0;
};
