#pragma once

// The ARM vendor families on their simulated parts: a pack for each made from the Kinetis-like
// part's pack (flash at 0, the committed Cortex-M algorithms) with the family's vendor, name and
// identity, a bench with the family's part, and the target the factory builds for the pack.

#include "armsimtarget.h"

#include <QJsonArray>

namespace ArmVendorSim {

using namespace ArmSimTarget;

inline QJsonObject basePack()
{
    return QJsonDocument::fromJson(
                   readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/MK20DX64SIM7.json")))
            .object();
}

// The base pack with another vendor and name and the given keys; a null value removes a key.
inline QJsonObject pack(const QString &vendor, const QString &name, const QJsonObject &changes)
{
    QJsonObject information = basePack();
    information[QStringLiteral("Vendor")] = vendor;
    information[QStringLiteral("Name")] = name;
    information.remove(QStringLiteral("MCU ID"));
    information.remove(QStringLiteral("MCU_ID"));
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            information.remove(it.key());
        else
            information[it.key()] = it.value();
    }
    return information;
}

// A packs directory with the Cortex-M algorithms the vendor packs name.
inline std::unique_ptr<Packs> vendorPacks()
{
    auto packs = std::make_unique<Packs>();
    for (const char *image : {"simcm4_algo.bin", "simcm4_algo_identity.bin"})
        if (!packs->writeFile(QLatin1String(image),
                              readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/flashalgo/")
                                       + QLatin1String(image))))
            qFatal("cannot write %s", image);
    return packs;
}

// The simulated part of a file in sim/arm/parts.
inline SimPartDescription part(const QString &name)
{
    return coresightsim::loadPart(name);
}

} // namespace ArmVendorSim
