/*
 * Builds the PIC32 register table, pairing gdb's register numbers with the engine's own, which
 * differ from `lo` on. The constructor lists the registers in gdb's order and sorts them into
 * three groups; targetFeatures() then maps each group to one of gdb's MIPS features.
 */
#include "target/coreregisterspic32.h"

namespace brisktap {

namespace {

// The engine's PIC32 register numbers (its saved debug context).
constexpr uint8_t kEngineStatus = 32;
constexpr uint8_t kEngineLow = 33;
constexpr uint8_t kEngineHigh = 34;
constexpr uint8_t kEngineBadVAddr = 36;
constexpr uint8_t kEngineCause = 42;
constexpr uint8_t kEnginePc = 52;
constexpr uint8_t kEngineF0 = 55; // F0, F0H, F1, F1H, ...
constexpr uint8_t kEngineFir = 119;
constexpr uint8_t kEngineFcsr = 120;
constexpr int kGeneralRegisters = 32;
constexpr int kFpuRegisters = 32;

} // namespace

CoreRegistersPic32::CoreRegistersPic32(HalvaneInterface *engine)
    : CoreRegisters(engine)
{
    // With the system group added, the g reply takes in status, badvaddr and cause: 32 + 6 = 38
    // registers.
    m_replyGroups << QString::fromLatin1(kSystem);
    const QString general = QString::fromLatin1(kGeneral);
    const QString system = QString::fromLatin1(kSystem);
    const QString floatGroup = QString::fromLatin1(kFloat);
    const auto add = [this](int number, const char *name, const QString &group, uint8_t engine) {
        addRegister(number, QString::fromLatin1(name), 32, group, engine, 0xFFFFFFFF, 0);
    };
    // Order is what assigns gdb's numbers here: status gets 32, pc 37, f0 38, fcsr 70 and fir 71.
    // A line moved or inserted shifts each number after it.
    int number = 0;
    for (int i = 0; i < kGeneralRegisters; ++i, ++number)
        addRegister(number, QStringLiteral("r%1").arg(i), 32, general, uint8_t(i), 0xFFFFFFFF, 0);
    add(number++, "status", system, kEngineStatus);
    add(number++, "lo", general, kEngineLow);
    add(number++, "hi", general, kEngineHigh);
    add(number++, "badvaddr", system, kEngineBadVAddr);
    add(number++, "cause", system, kEngineCause);
    add(number++, "pc", general, kEnginePc);
    // The engine's list has a second entry after each float register, hence the step of two: f1 is
    // 55 + 2 = 57 and f31 is 117.
    for (int i = 0; i < kFpuRegisters; ++i, ++number)
        addRegister(number, QStringLiteral("f%1").arg(i), 32, floatGroup,
                    uint8_t(kEngineF0 + 2 * i), 0xFFFFFFFF, 0);
    add(number++, "fcsr", floatGroup, kEngineFcsr);
    add(number++, "fir", floatGroup, kEngineFir);
}

QString CoreRegistersPic32::targetFeatures() const
{
    return features(QStringLiteral("mips:isa32r2"),
                    {{QStringLiteral("org.gnu.gdb.mips.cpu"), QString::fromLatin1(kGeneral)},
                     {QStringLiteral("org.gnu.gdb.mips.cp0"), QString::fromLatin1(kSystem)},
                     {QStringLiteral("org.gnu.gdb.mips.fpu"), QString::fromLatin1(kFloat)}});
}

} // namespace brisktap
