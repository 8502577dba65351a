/*
 * Builds the table of the RV32 general and float registers and changes how one register is read.
 * readRegister() answers from a record that is still valid, else refreshes the set with readAll(),
 * and turns to readSingle() only for a register that the full read left invalid. The first
 * register asked for thus pays for those that follow.
 */
#include "target/coreregistersriscv.h"

#include "statustable.h"

namespace brisktap {

CoreRegistersRiscV::CoreRegistersRiscV(HalvaneInterface *engine)
    : CoreRegisters(engine)
{
    m_useCache = true;
    // A name's place is its gdb number, so the order is that of x0 to x31, not alphabetical: t3 to
    // t6 come after s11 because they are x28 to x31. pc follows as 32.
    static const char *const generalNames[]
            = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
               "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
               "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6", "pc"};
    static const char *const floatNames[]
            = {"ft0", "ft1", "ft2", "ft3", "ft4",  "ft5",  "ft6", "ft7", "fs0",  "fs1", "fa0",
               "fa1", "fa2", "fa3", "fa4", "fa5",  "fa6",  "fa7", "fs2", "fs3",  "fs4", "fs5",
               "fs6", "fs7", "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
    int number = 0;
    for (const char *name : generalNames)
        addRegister(number++, QString::fromLatin1(name), 32, QString::fromLatin1(kGeneral));
    // The count runs on from pc, so ft0 is 33 and ft11 is 64.
    for (const char *name : floatNames)
        addRegister(number++, QString::fromLatin1(name), 32, QString::fromLatin1(kFloat));
}

int CoreRegistersRiscV::readRegister(int number)
{
    Register *record = findRegister(number);
    if (!record)
        return Status::DebugReadRegisterFailed;
    if (record->valid)
        return 0;
    // `record` is used again after this call, so readAll() must update the records in place.
    const int status = readAll({});
    if (status != 0)
        return status;
    // Beyond the end of the read-all list: this one register alone.
    return record->valid ? 0 : readSingle(*record);
}

QString CoreRegistersRiscV::targetFeatures() const
{
    // gdb accepts an rv32 description only with its general registers in the "cpu" feature.
    return features(QStringLiteral("riscv:rv32"),
                    {{QStringLiteral("org.gnu.gdb.riscv.cpu"), QString::fromLatin1(kGeneral)},
                     {QStringLiteral("org.gnu.gdb.riscv.m-system"), QString::fromLatin1(kSystem)},
                     {QStringLiteral("org.gnu.gdb.riscv.m-float"), QString::fromLatin1(kFloat)}});
}

} // namespace brisktap
