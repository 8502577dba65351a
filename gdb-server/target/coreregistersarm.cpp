/*
 * Adds the core's registers in three groups under gdb's numbers, which outside the special
 * registers are also the engine's. The reply groups stay at their default, so the g packet carries
 * only the general group, and the system and float registers are reached by number.
 */
#include "target/coreregistersarm.h"

namespace brisktap {

namespace {

// Engine register 20 holds CONTROL, FAULTMASK, BASEPRI and PRIMASK in bytes 3, 2, 1 and 0.
constexpr uint8_t kSpecialRegisters = 20;
constexpr int kFirstFloat = 64; // s0; also its engine number
constexpr int kFloatCount = 32;

} // namespace

CoreRegistersArm::CoreRegistersArm(HalvaneInterface *engine)
    : CoreRegisters(engine)
{
    // A value already read within the command is then reused instead of being fetched from the
    // core again.
    m_useCache = true;
    const QString general = QString::fromLatin1(kGeneral);
    const QString system = QString::fromLatin1(kSystem);
    for (int number = 0; number <= 12; ++number)
        addRegister(number, QStringLiteral("r%1").arg(number), 32, general);
    addRegister(13, QStringLiteral("sp"), 32, general);
    addRegister(14, QStringLiteral("lr"), 32, general);
    addRegister(15, QStringLiteral("pc"), 32, general);
    addRegister(16, QStringLiteral("xpsr"), 32, general);
    addRegister(17, QStringLiteral("msp"), 32, system);
    addRegister(18, QStringLiteral("psp"), 32, system);
    // These four are single bytes of one word: 0x01004000 gives basepri 0x40 and control 1.
    // Writing one therefore reads the word first and keeps the other three bytes.
    addRegister(20, QStringLiteral("primask"), 8, system, kSpecialRegisters, 0x000000FF, 0);
    addRegister(21, QStringLiteral("basepri"), 8, system, kSpecialRegisters, 0x0000FF00, 1);
    addRegister(22, QStringLiteral("faultmask"), 8, system, kSpecialRegisters, 0x00FF0000, 2);
    addRegister(23, QStringLiteral("control"), 8, system, kSpecialRegisters, 0xFF000000, 3);
    addRegister(33, QStringLiteral("fpscr"), 32, system);
    // Takes the numbers 64 to 95.
    for (int i = 0; i < kFloatCount; ++i)
        addRegister(kFirstFloat + i, QStringLiteral("s%1").arg(i), 32, QString::fromLatin1(kFloat));
}

QString CoreRegistersArm::targetFeatures() const
{
    // gdb learns from this list the numbers it uses in p and P packets.
    return features(QStringLiteral("arm"),
                    {{QStringLiteral("org.gnu.gdb.arm.m-profile"), QString::fromLatin1(kGeneral)},
                     {QStringLiteral("org.gnu.gdb.arm.m-system"), QString::fromLatin1(kSystem)},
                     {QStringLiteral("org.gnu.gdb.arm.m-float"), QString::fromLatin1(kFloat)}});
}

} // namespace brisktap
