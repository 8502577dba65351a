#pragma once

// The register map of the target's core as the GDB server offers it: every register with its GDB
// number, name, width and group, and the engine register it lives in. From it come the replies to
// "g", "p", "G" and "P" and the feature elements of the target description. Values read from the
// engine are kept until invalidate(); the adapter invalidates before every command, so a kept
// value is reused only within one command. Worker thread only.

#include "registerdescription.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class HalvaneInterface;

namespace brisktap {

class CoreRegisters
{
public:
    struct Register
    {
        uint8_t engineIndex = 0; // engine register number; also its position in the read-all list
        uint32_t value = 0;
        QString name;
        int bitSize = 32; // 8, 16, 24 or 32
        QString group;
        uint32_t mask = 0xFFFFFFFF; // the bits of the engine word that belong to the register
        uint8_t shiftBytes = 0; // whole bytes the masked word is shifted right
        bool valid = false;
        // Why the last read or write of the register failed, in words gdb shows; empty after
        // a read.
        QString problem;
        // Why the target does not give the register at all; empty when it does.
        QString absence;
    };

    static constexpr char kGeneral[] = "general";
    static constexpr char kSystem[] = "system";
    static constexpr char kFloat[] = "float";
    static const QByteArray kError;

    explicit CoreRegisters(HalvaneInterface *engine);
    virtual ~CoreRegisters();

    CoreRegisters(const CoreRegisters &) = delete;
    CoreRegisters &operator=(const CoreRegisters &) = delete;

    // 0, or the engine's status; 1 for a number without record.
    virtual int readRegister(int number);
    void invalidate();
    // "g": the registers of the reply groups in number order, each its bytes least significant
    // first. A register the target does not give is marked unavailable ("xx" for each of its
    // bytes); "E01" when the engine's list of all registers cannot be read, and the error text
    // of the first failure when no register could be read.
    QByteArray readAllReply();
    // "p": one register's bytes; "E01" for a number without record, and an error text that says
    // why when the target does not give the register.
    QByteArray readReply(int number);
    // "P": `value` holds exactly the register's bytes (bitSize / 4 hex digits), least significant
    // first. A register that shares its engine word with others (ARM primask ... control), or
    // shows fewer bits than its width (dsPIC SR), is written by read-modify-write of its bits;
    // a value with bits the register does not hold (above a PIC PC's 21, a dsPIC SR's 8) is
    // refused. "OK"; "E01" for a malformed request, and an error text that says why a write
    // failed.
    QByteArray writeReply(int number, const QByteArray &value);
    // "G": exactly the layout of the g reply; a register given as "x" digits (unavailable) is
    // left as it is. Nothing is written unless the whole payload fits the layout; the first
    // failed write answers the error text that says why.
    QByteArray writeAllReply(const QByteArray &data);
    // The elements placed inside <target> of "target.xml".
    virtual QString targetFeatures() const = 0;

    const QMap<int, Register> &registers() const { return m_registers; }

protected:
    void addRegister(int number, const QString &name, int bitSize, const QString &group);
    void addRegister(int number, const QString &name, int bitSize, const QString &group,
                     uint8_t engineIndex, uint32_t mask, uint8_t shiftBytes);
    // The engine reads these registers by the numbers of the part's register description: each
    // record takes the number listed for its name, or for the other name `alsoNamed` gives it
    // (case ignored), and one whose name is not listed is not given. Without a description the
    // numbers stay as added.
    void numberByDescribedNames(const QList<DescribedRegister> &described,
                                const QHash<QString, QString> &alsoNamed = {});
    // Reads the engine's list of all registers; records of `groups` that the list does not reach
    // are read one by one, and those that fail stay invalid with their problem. 0 or the
    // status of the list's read.
    int readAll(const QStringList &groups);
    // One feature element per (feature name, group), after `architecture` when it is not empty.
    QString features(const QString &architecture,
                     const QList<QPair<QString, QString>> &featureGroups) const;

    HalvaneInterface *const m_engine;
    bool m_useCache = false;
    QStringList m_replyGroups{QString::fromLatin1(kGeneral)};

    int readSingle(Register &record);
    // The record of a GDB number, or null.
    Register *findRegister(int number);

private:
    static uint32_t valueFromWord(const Register &record, uint32_t word);
    // The bits of a value the register holds (its mask, shifted as its value is).
    static uint32_t heldBits(const Register &record);
    // True, with the record's problem saying why, when `value` has bits the register does not
    // hold.
    static bool refuseUnheldBits(Register &record, uint32_t value);
    bool sharesEngineWord(int number) const;
    // 0, or the status with the record's problem saying why.
    int writeValue(int number, uint32_t value);
    // The reply to a failed read or write of the record: its problem as an error text, else
    // "E01".
    static QByteArray failureReply(const Register &record);
    QList<int> replyNumbers() const;

    QMap<int, Register> m_registers;
    // Registers whose unavailability the server has said.
    QSet<int> m_reportedUnavailable;
};

} // namespace brisktap
