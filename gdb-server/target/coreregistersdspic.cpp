/*
 * Adds PC, eleven 16-bit registers and SR under numbers shared by gdb and engine, until a part
 * description replaces the engine's.
 */
#include "target/coreregistersdspic.h"

namespace brisktap {

CoreRegistersDsPic::CoreRegistersDsPic(HalvaneInterface *engine,
                                       const QList<DescribedRegister> &described)
    : CoreRegisters(engine)
{
    const QString general = QString::fromLatin1(kGeneral);
    addRegister(0, QStringLiteral("PC"), 24, general, 0, 0xFFFFFF, 0);
    static const char *const words[]
            = {"W0", "W1", "W2", "W3", "W4", "W5", "W12", "W13", "W15", "SPLIM", "TBLPAG"};
    // Numbers follow the position in the list, not the name: W12 is 7 and W15 is 9.
    uint8_t number = 1;
    for (const char *name : words) {
        addRegister(number, QString::fromLatin1(name), 16, general, number, 0xFFFF, 0);
        ++number;
    }
    // Shows 16 bits but holds 8, so a write keeps the word's other bits.
    addRegister(12, QStringLiteral("SR"), 16, general, 12, 0xFF, 0);
    numberByDescribedNames(described);
}

QString CoreRegistersDsPic::targetFeatures() const
{
    return features(
            QString(),
            {{QStringLiteral("org.gnu.gdb.dspic.m-profile"), QString::fromLatin1(kGeneral)}});
}

} // namespace brisktap
