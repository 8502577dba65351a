/*
 * Builds the register table of an 8-bit PIC. The constructor gives the registers consecutive gdb
 * numbers from 0 in one general group, then numberByDescribedNames() matches them to the part's
 * description; targetFeatures() offers that group as a single feature.
 */
#include "target/coreregisterspic.h"

namespace brisktap {

CoreRegistersPic::CoreRegistersPic(HalvaneInterface *engine,
                                   const QList<DescribedRegister> &described)
    : CoreRegisters(engine)
{
    const QString general = QString::fromLatin1(kGeneral);
    // The PC takes three bytes, of which 0x1FFFFF covers the low 21 bits.
    addRegister(0, QStringLiteral("PC"), 24, general, 0, 0x1FFFFF, 0);
    addRegister(1, QStringLiteral("WREG"), 8, general);
    addRegister(2, QStringLiteral("STATUS"), 8, general);
    addRegister(3, QStringLiteral("FSR0L"), 8, general);
    addRegister(4, QStringLiteral("FSR0H"), 8, general);
    addRegister(5, QStringLiteral("SP"), 8, general);
    addRegister(6, QStringLiteral("PCLATH"), 8, general);
    addRegister(7, QStringLiteral("PCLATU"), 8, general, 7, 0x1F, 0);
    // The PIC18's stack pointer is STKPTR.
    numberByDescribedNames(described, {{QStringLiteral("SP"), QStringLiteral("STKPTR")}});
}

QString CoreRegistersPic::targetFeatures() const
{
    return features(QString(),
                    {{QStringLiteral("org.gnu.gdb.pic.m-profile"), QString::fromLatin1(kGeneral)}});
}

} // namespace brisktap
