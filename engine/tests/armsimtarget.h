#pragma once

// The STM32 family object of the engine on the simulated STM32-like part behind the simulated
// probe: the part's pack (and variants of it) written to a temporary packs directory beside the
// committed flash algorithm images, the target made by the ARM factory from the loaded pack, and
// handed its connection options and the network transport as the engine hands them.

#include "arm/dap/coresight.h"
#include "arm/target/elapsedclock.h"
#include "arm/target/targetarmfactory.h"
#include "arm/target/targetprogrammingarm.h"
#include "coresightsimfixture.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "targetoptionsconnectionarm.h"
#include "testpacks.h"

#include "simarmtarget.h"
#include "simflashcontroller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

namespace ArmSimTarget {

inline const QString kPart = QStringLiteral("STM32SIM64");
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kFlashSize = 0x10000;
constexpr quint32 kRam = 0x20000000;
constexpr quint32 kRamEnd = 0x20005000;

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The committed pack source of the simulated part.
inline QJsonObject partPack()
{
    return QJsonDocument::fromJson(readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                           "/packs/STM32SIM64.json")))
            .object();
}

// The part's pack with other values, under another name.
inline QJsonObject variant(const QString &name, const QJsonObject &changes)
{
    QJsonObject pack = partPack();
    pack[QStringLiteral("Name")] = name;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        pack[it.key()] = it.value();
    return pack;
}

// A clock whose milliseconds pass a thousand times as fast: a 40 s limit runs out in 40 ms.
class FastClock : public ElapsedClock
{
public:
    qint64 elapsedMs() override { return ElapsedClock::elapsedMs() * 1000; }
};

// One temporary packs directory with the part's algorithm images, and the part's settings file.
class Packs
{
public:
    Packs()
    {
        TestPacks::useTestPassPhrase();
        copy(QStringLiteral("packs/simstm32_algo.bin"));
        copy(QStringLiteral("packs/simstm32_algo_double.bin"));
        for (const char *image : {"simcm4_algo_noreturn.bin", "simcm4_algo_fault.bin"})
            copy(QStringLiteral("flashalgo/") + QLatin1String(image));
    }

    QString dir() const { return m_dir.filePath(QStringLiteral("packs")); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("options.ini")); }
    bool writeFile(const QString &name, const QByteArray &bytes) const
    {
        return TestPacks::writeRaw(dir() + QLatin1Char('/') + name, bytes);
    }

    // Makes `pack` the loaded MCU information and builds its target as the engine does:
    // connection options first, then the transport.
    std::unique_ptr<TargetProgrammingArm> target(const QJsonObject &pack, Communication *link)
    {
        if (!TestPacks::loadInformation(dir(), pack))
            qFatal("pack %s not loaded", qPrintable(pack.value(QStringLiteral("Name")).toString()));
        TargetArmFactory factory;
        auto *made = dynamic_cast<TargetProgrammingArm *>(
                factory.create(pack.value(QStringLiteral("Vendor")).toString(),
                               pack.value(QStringLiteral("Name")).toString()));
        if (!made)
            qFatal("no ARM target for the pack");
        std::unique_ptr<TargetProgrammingArm> target(made);
        m_options = std::make_unique<TargetOptionsConnectionArm>(nullptr, settingsFile());
        target->setConnectionOptions(m_options.get());
        target->setCommunication(link);
        return target;
    }
    TargetOptionsConnectionArm &options() { return *m_options; }

    // An image of the loaded MCU's memory map holding `bytes` at `address`.
    static MemoryManager image(const QByteArray &bytes, quint32 address = kFlash)
    {
        MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
        image.addToMemory(&bytes, address);
        return image;
    }

private:
    void copy(const QString &source)
    {
        const QString name = source.section(QLatin1Char('/'), -1);
        if (!writeFile(name, readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/") + source)))
            qFatal("cannot write %s", qPrintable(name));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TargetOptionsConnectionArm> m_options;
};

} // namespace ArmSimTarget
