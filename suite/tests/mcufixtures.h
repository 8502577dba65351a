#pragma once

// The MCU choice's fixtures: the MCU list and the packs written at build time (two simulated ARM
// parts of the vendor "ST" and the simulated PIC part of "Microchip"; the list also names
// STM32NOPACK, which has no pack), and an engine of a test's own that reads those packs.

#include "halvanefixture.h"
#include "suitetestharness.h"
#include "targetbrowsetablemodel.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>

namespace McuFixtures {

inline const QString kArm = QStringLiteral("STM32SIM64");
inline const QString kArmL0 = QStringLiteral("STM32L0SIM64");
inline const QString kNoPack = QStringLiteral("STM32NOPACK");
inline const QString kPic = QStringLiteral("PIC16SIM1");

inline QString packsDir()
{
    return QStringLiteral(BRISKTAP_SUITE_FIXTURES "/packs");
}

// Puts `text` where the suite reads its MCU list.
inline bool writeDevicesCsv(const QByteArray &text)
{
    const QString path = TargetBrowseTableModel::devicesCsvPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Puts the fixture list where the suite reads its MCU list.
inline bool installDevicesCsv()
{
    QFile fixture(QStringLiteral(BRISKTAP_SUITE_FIXTURES "/Devices.csv"));
    return fixture.open(QIODevice::ReadOnly) && writeDevicesCsv(fixture.readAll());
}

// The real engine over the fixture packs, its settings in `dir`.
inline std::unique_ptr<Halvane> makeEngine(const QTemporaryDir &dir)
{
    TestPacks::useTestPassPhrase();
    HalvaneFixture::writeNetworkSettings(dir);
    return std::make_unique<Halvane>(HalvaneFixture::settingsFile(dir), packsDir());
}

inline void storeChoice(const QString &vendor, const QString &target)
{
    auto settings = SuiteTestHarness::suiteSettings();
    settings.setValue("TargetOptions/Vendor", vendor);
    settings.setValue("TargetOptions/Target", target);
    settings.sync();
}

inline QString storedTarget()
{
    return SuiteTestHarness::suiteSettings().value("TargetOptions/Target").toString();
}

// The box of an option row now shown in an option form (rows being replaced are left out).
inline QComboBox *optionBox(QWidget *form, const QString &option)
{
    auto *layout = form->findChild<QFormLayout *>("formLayout");
    for (int row = 0; layout && row < layout->rowCount(); ++row) {
        QLayoutItem *item = layout->itemAt(row, QFormLayout::FieldRole);
        if (item && item->widget() && item->widget()->objectName() == option)
            return qobject_cast<QComboBox *>(item->widget());
    }
    return nullptr;
}

} // namespace McuFixtures
