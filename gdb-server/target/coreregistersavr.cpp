#include "target/coreregistersavr.h"

namespace brisktap {

namespace {

constexpr int kWorkingRegisters = 26; // scR0 to scR25
constexpr int kGeneralPurposeIo = 4; // scGPIOR0 to scGPIOR3

} // namespace

CoreRegistersAvr::CoreRegistersAvr(HalvaneInterface *engine)
    : CoreRegisters(engine)
{
    const QString general = QString::fromLatin1(kGeneral);
    int number = 0;
    addRegister(number++, QStringLiteral("PC"), 24, general);
    addRegister(number++, QStringLiteral("SP"), 16, general);
    for (const char *name : {"SREG", "XL", "XH", "YL", "YH", "ZL", "ZH"})
        addRegister(number++, QString::fromLatin1(name), 8, general);
    for (int i = 0; i < kWorkingRegisters; ++i)
        addRegister(number++, QStringLiteral("scR%1").arg(i), 8, general);
    for (int i = 0; i < kGeneralPurposeIo; ++i)
        addRegister(number++, QStringLiteral("scGPIOR%1").arg(i), 8, general);
}

QString CoreRegistersAvr::targetFeatures() const
{
    return features(QString(),
                    {{QStringLiteral("org.gnu.gdb.pic.m-profile"), QString::fromLatin1(kGeneral)}});
}

} // namespace brisktap
