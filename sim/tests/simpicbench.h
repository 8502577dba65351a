#pragma once

// One probe core with a simulated PIC on port 3 and a debug link connected to that port, driven
// by raw probe commands: the power module, the reset line, the shift-engine configuration and
// the part's model.

#include "probesimcore.h"
#include "simgenericportcommands.h"
#include "simpicicspport.h"
#include "simtestbytes.h"
#include "simtestclient.h"

#include <QtEndian>

#include <cstring>
#include <memory>

class SimPicBench
{
public:
    SimPicBench(const SimPicPartConfig &config, std::unique_ptr<SimIcspModel> model)
        : m_ports(SimGenericPortCommands::install(m_core))
        , m_config(config)
        , m_port(SimPicIcspPort::install(m_core, m_config, std::move(model)))
        , m_link(m_core.openLink(SimLinkKind::Debug))
    {
        send(hex("02 03"));
    }

    QByteArray send(const QByteArray &command)
    {
        return m_core.handlePacket(m_link, command).packets.value(0);
    }
    // A power request (control group 5, command 1): code, 0, u16 length, u16 0, payload.
    QByteArray power(quint8 code, const QByteArray &payload = {})
    {
        QByteArray inner(6, '\0');
        inner[0] = char(code);
        qToLittleEndian<quint16>(quint16(payload.size()), inner.data() + 2);
        return send(SimTestClient::control(5, 1, 0, inner + payload));
    }
    void output(quint32 output, bool on) { power(3, u32(output) + u32(on ? 1 : 0)); }
    void voltage(quint32 output, float volts)
    {
        quint32 bits = 0;
        std::memcpy(&bits, &volts, sizeof bits);
        power(5, u32(output) + u32(bits));
    }
    void reset(quint8 level) { send(hex("0a") + QByteArray(1, char(level)) + hex("000000")); }
    void configure(quint8 instruction, quint8 data)
    {
        send(hex("13") + QByteArray(1, char(instruction)) + QByteArray(1, char(data))
             + QByteArray(6, '\0') + hex("0400 0700 00 00"));
    }
    // High-voltage entry on a probe-powered part, the shift engine left at (command bits, data
    // bits).
    void enterByVpp(quint8 instruction, quint8 data)
    {
        voltage(12, 9.0f);
        output(12, true);
        configure(instruction, data);
    }
    SimPicIcspPort &port() { return *m_port; }
    bool eventsContain(const QString &event) { return m_port->events().contains(event); }

private:
    ProbeSimCore m_core;
    std::shared_ptr<SimGenericPortCommands> m_ports;
    SimPicPartConfig m_config;
    std::shared_ptr<SimPicIcspPort> m_port;
    int m_link;
};
