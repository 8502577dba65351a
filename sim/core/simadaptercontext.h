#pragma once

#include "simadapterstate.h"

#include <QVersionNumber>

// What an adapter command handler may see and change while it answers one command: the link the
// command came on, that link's connected port, and the probe-wide adapter state. Valid only for
// the duration of the call.
class SimAdapterContext
{
public:
    SimAdapterContext(int linkId, int &connectedPort, SimAdapterState &state,
                      const QVersionNumber &firmwareVersion, int &replyDelayUs)
        : m_linkId(linkId)
        , m_connectedPort(connectedPort)
        , m_state(state)
        , m_firmwareVersion(firmwareVersion)
        , m_replyDelayUs(replyDelayUs)
    { }

    int linkId() const { return m_linkId; }
    // 0 none, 1 SWD, 2 JTAG, 3 ICSP, 4 EJTAG 4-wire, 5 EJTAG 2-wire, 6 UPDI, 7 PDI, 8 AVR ISP,
    // 9 AVR JTAG, 10 RISC-V JTAG, 11 debugWIRE.
    int connectedPort() const { return m_connectedPort; }
    // Connecting a port (non-zero) makes this link the holder of the target interface; dropping
    // to 0 gives it up when this link held it.
    void setConnectedPort(int port)
    {
        m_connectedPort = port;
        if (port != 0)
            m_state.portHolder = m_linkId;
        else if (m_state.portHolder == m_linkId)
            m_state.portHolder = 0;
    }
    // True while another link has a port connected.
    bool portHeldByAnotherLink() const
    {
        return m_state.portHolder != 0 && m_state.portHolder != m_linkId;
    }
    SimAdapterState &state() { return m_state; }
    const QVersionNumber &firmwareVersion() const { return m_firmwareVersion; }
    // Lets a command take time on the probe: its reply leaves this much later.
    void addReplyDelayUs(int us) { m_replyDelayUs += us; }

private:
    int m_linkId;
    int &m_connectedPort;
    SimAdapterState &m_state;
    const QVersionNumber &m_firmwareVersion;
    int &m_replyDelayUs;
};
