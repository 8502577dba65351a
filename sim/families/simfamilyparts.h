#pragma once

// The simulated parts of the PIC, PIC32 and AVR families behind one probe, installed from the
// files that describe them, as the brisktap-sim program and the tests put them there:
// - a PIC10/12/16/18 or PIC24/dsPIC part configuration (the fixture tool's "<MCU>_sim.json",
//   whose "model" picks the part's model) behind port 3 (ICSP);
// - a PIC32 part configuration (the same form, model "pic32-ejtag") behind ports 4 and 5 (EJTAG);
// - an AVR part file (avr/parts/*.json) behind the port of its front (UPDI 6, PDI 7, ISP 8).
// Install the plain port model (SimGenericPortCommands) first: the family parts take their
// ports over from it.

#include <QString>
#include <QStringList>

#include <memory>

class ProbeSimCore;
class SimAvrAdapterCommands;
class SimPic32EjtagPort;
class SimPicIcspPort;

class SimFamilyParts
{
public:
    // Each installs its part on `probe` (replacing one installed before); false with the cause
    // in `error` when the file cannot be read.
    bool installPic(ProbeSimCore &probe, const QString &configurationFile, QString *error);
    bool installPic32(ProbeSimCore &probe, const QString &configurationFile, QString *error);
    bool installAvr(ProbeSimCore &probe, const QString &partFile, QString *error);

    std::shared_ptr<SimPicIcspPort> pic() const { return m_pic; }
    std::shared_ptr<SimPic32EjtagPort> pic32() const { return m_pic32; }
    std::shared_ptr<SimAvrAdapterCommands> avr() const { return m_avr; }

    // One line per installed part: "Target on port 3: PIC18F2SIM", ...
    QStringList describe() const;

private:
    std::shared_ptr<SimPicIcspPort> m_pic;
    QString m_picName;
    std::shared_ptr<SimPic32EjtagPort> m_pic32;
    QString m_pic32Name;
    std::shared_ptr<SimAvrAdapterCommands> m_avr;
    QString m_avrName;
};
