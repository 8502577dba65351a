#include "target/coreregisterspic32.h"

namespace brisktap {

namespace {

constexpr int kFpuRegisters = 32; // F0 to F31, each with its high half

} // namespace

CoreRegistersPic32::CoreRegistersPic32(HalvaneInterface *engine)
    : CoreRegisters(engine)
{
    m_replyGroups << QString::fromLatin1(kFloat);
    static const char *const generalNames[] = {
            "ZERO",    "AT",      "V0",    "V1",     "A0",       "A1",       "A2",      "A3",
            "T0",      "T1",      "T2",    "T3",     "T4",       "T5",       "T6",      "T7",
            "S0",      "S1",      "S2",    "S3",     "S4",       "S5",       "S6",      "S7",
            "T8",      "T9",      "K0",    "K1",     "GP",       "SP",       "FP",      "RA",
            "STATUS",  "LOW",     "HIGH",  "HWRENA", "BADVADDR", "COUNT",    "COMPARE", "INTCTL",
            "SRSCTL",  "SRSMAP",  "CAUSE", "EPC",    "PRID",     "EBASE",    "CONFIG",  "CONFIG1",
            "CONFIG2", "CONFIG3", "DEBUG", "DEBUG2", "PC",       "ERROREPC", "DESAVE"};
    int number = 0;
    for (const char *name : generalNames)
        addRegister(number++, QString::fromLatin1(name), 32, QString::fromLatin1(kGeneral));
    const QString floatGroup = QString::fromLatin1(kFloat);
    for (int i = 0; i < kFpuRegisters; ++i) {
        addRegister(number++, QStringLiteral("F%1").arg(i), 32, floatGroup);
        addRegister(number++, QStringLiteral("F%1H").arg(i), 32, floatGroup);
    }
    addRegister(number++, QStringLiteral("FIR"), 32, floatGroup);
    addRegister(number++, QStringLiteral("FCSR"), 32, floatGroup);
}

QString CoreRegistersPic32::targetFeatures() const
{
    return features(QString(),
                    {{QStringLiteral("org.gnu.gdb.pic.m-profile"), QString::fromLatin1(kGeneral)},
                     {QStringLiteral("org.gnu.gdb.pic.m-float"), QString::fromLatin1(kFloat)}});
}

} // namespace brisktap
