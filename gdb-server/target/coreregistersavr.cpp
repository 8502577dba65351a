/*
 * Adds the registers in gdb's order, each with the number the engine knows it by, and then lets
 * the part's description, if there is one, replace those engine numbers.
 */
#include "target/coreregistersavr.h"

namespace brisktap {

namespace {

// The engine's AVR register numbers: PC, SP, SREG, then r0 to r31.
constexpr uint8_t kEnginePc = 0;
constexpr uint8_t kEngineSp = 1;
constexpr uint8_t kEngineSreg = 2;
constexpr uint8_t kEngineR0 = 3;
constexpr int kWorkingRegisters = 32;

} // namespace

CoreRegistersAvr::CoreRegistersAvr(HalvaneInterface *engine,
                                   const QList<DescribedRegister> &described)
    : CoreRegisters(engine)
{
    const QString general = QString::fromLatin1(kGeneral);
    // Counts gdb's numbers, which run on after r31: SREG is 32, SP 33 and PC 34.
    int number = 0;
    // The two numberings differ: r5 is 5 to gdb and 8 to the engine.
    for (int i = 0; i < kWorkingRegisters; ++i)
        addRegister(number++, QStringLiteral("r%1").arg(i), 8, general, uint8_t(kEngineR0 + i),
                    0xFF, 0);
    addRegister(number++, QStringLiteral("SREG"), 8, general, kEngineSreg, 0xFF, 0);
    addRegister(number++, QStringLiteral("SP"), 16, general, kEngineSp, 0xFFFF, 0);
    addRegister(number++, QStringLiteral("PC"), 32, general, kEnginePc, 0xFFFFFFFF, 0);
    numberByDescribedNames(described);
}

QString CoreRegistersAvr::targetFeatures() const
{
    return QString();
}

} // namespace brisktap
