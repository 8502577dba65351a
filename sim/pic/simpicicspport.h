#pragma once

#include "simadaptercommandhandler.h"
#include "simgenericportcommands.h"
#include "simicspmodel.h"
#include "simpic24executive.h"
#include "simpicbyteexecutive.h"
#include "simpicpartconfig.h"
#include "simpowerlistener.h"

#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

class ProbeSimCore;

// A PIC on the probe's ICSP port (3): the pins a part sees (target supply, programming voltage on
// MCLR, the reset line), the rules by which it enters program mode, the keys it takes, and the
// shift-engine framing each unit must match. Command units that pass go to the part's model
// (SimIcspModel); everything the part sees is written to its event log.
//
// Power: the port listens to the probe's power module (output 13 the target supply, output 12
// Vpp) and answers the supply reading: flag 1 and the external volts when the target is powered
// from outside, else flag 0 and output 13's volts while it is on, else 0.
//
// Configuration check: each 0x13 sets the instruction and data lengths the next units must
// match: (0, 32) takes a key in a request 4 or 12; (1, 0), (4, 16) and (4, 24) are the extra
// clocks of some entry sequences and take their units as no-ops (except on a part of 4-bit
// commands, whose own framing (4, 16) is); any other configuration must
// name the part's command width, and a request 12 must carry as many bits as the data length.
// A mismatch is a framing error: the unit is dropped and logged.
//
// Thread-safe: the probe core calls in from its front's thread under its own lock, a test from
// its thread; m_mutex guards every member below it. The port never calls back into the core.
class SimPicIcspPort : public SimAdapterCommandHandler, public SimPowerListener
{
public:
    static constexpr int kPort = 3;
    static constexpr quint32 kVppOutput = 12;
    static constexpr quint32 kSupplyOutput = 13;

    // Executive: a PIC24 running its programming executive (entered by the executive key).
    enum class Mode { Off, Run, Reset, Program, Executive };

    SimPicIcspPort(const SimPicPartConfig &config, std::unique_ptr<SimIcspModel> model);

    // Builds the port for a part and installs it on the probe (port 3 and the power module).
    static std::shared_ptr<SimPicIcspPort> install(ProbeSimCore &probe,
                                                   const SimPicPartConfig &config,
                                                   std::unique_ptr<SimIcspModel> model);
    // The same with the model the configuration names.
    static std::shared_ptr<SimPicIcspPort> install(ProbeSimCore &probe,
                                                   const SimPicPartConfig &config);

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;
    void outputSwitched(quint32 output, quint32 state) override;
    void outputVoltageSet(quint32 output, float volts) override;
    std::optional<QByteArray> vccReading() override;

    // State for tests.
    Mode mode() const;
    bool isSupplyOn() const;
    bool isVppOn() const;
    float vppVolts() const;
    quint8 resetLevel() const;
    QList<quint32> keys() const; // every key the part received, in order
    QStringList events() const;
    void clearEvents();
    // Runs f on the model under the port's lock.
    void withModel(const std::function<void(SimIcspModel &)> &f);
    // Runs f on the debug executive and the part's memory under the port's lock; false (f not
    // run) for a part without an executive.
    bool withExecutive(const std::function<void(SimPicByteExecutive &, SimPicMemory &)> &f);

    // Set-up and faults.
    void setEntryRules(quint32 rules);
    void setExternalSupply(bool external, float volts);
    void setSupply(bool on, float volts);
    void setReadingFails(bool fails);
    // The transfer-block reply that would carry read item `items` + 1 from now holds only the
    // items before it while its count still announces all (once).
    void cutReadsAfter(int items);
    // The next extended-transfer reply that carries data holds only its first `bytes` data
    // bytes while its count still announces all (once).
    void cutTransferReplyAfter(int bytes);
    // The programming executive's next command fails or stays silent (PIC24 parts with one).
    void setExecutiveFault(SimPic24Executive::Fault fault);

private:
    using Unit = SimGenericPortCommands::Unit;

    // The extended transfer (0x05) and the transfer block (0x06).
    QByteArray dataCommand(const QByteArray &command);
    QByteArray configure(SimAdapterContext &context, const QByteArray &command);
    QByteArray resetLine(SimAdapterContext &context, const QByteArray &command);
    // Runs one unit; returns the reply item of a reading unit.
    quint32 runUnit(const Unit &unit, int width);
    bool framingFits(const Unit &unit, int width);
    // A unit while the programming executive runs: frame words, the wait, reply reads.
    quint32 executiveUnit(const Unit &unit, int width);
    bool isActive() const { return m_mode == Mode::Program || m_mode == Mode::Executive; }
    void receiveKey(quint32 key);
    bool isPowered() const;
    bool allows(quint32 rule) const;
    void enter(quint32 rule);
    void leave(const QString &why);
    void setMode(Mode mode, const QString &why = QString());
    void update();
    void log(const QString &event);

    mutable QMutex m_mutex;
    SimPicPartConfig m_config;
    std::unique_ptr<SimIcspModel> m_model;
    std::unique_ptr<SimPic24Executive> m_executive; // PIC24 parts with an executive magic
    std::unique_ptr<SimPicByteExecutive> m_debugExecutive; // answers while the part runs
    quint32 m_rules;
    bool m_supplyOn = true;
    float m_supplyVolts;
    bool m_external = false;
    float m_externalVolts = 0.0f;
    bool m_vppOn = false;
    float m_vppVolts = 0.0f;
    quint8 m_reset = 0;
    bool m_readingFails = false;
    int m_readsBeforeCut = -1;
    int m_transferCut = -1;
    Mode m_mode = Mode::Run;
    quint32 m_enteredBy = 0; // the rule that put the part into program mode
    bool m_poweredUpInReset = false;
    bool m_keyArmed = false; // a key came since the last reset-line command
    quint32 m_armedKey = 0;
    int m_instructionLength = 0;
    int m_dataLength = 0;
    QList<quint32> m_keys;
    QStringList m_events;
};
