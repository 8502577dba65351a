#pragma once

// The simulated STM32-like part for the suite's end-to-end tests: its MCU pack and flash
// algorithm written where the engine reads packs, and its flash read back through the simulated
// debug port. BRISKTAP_SIM_ARM_DATA_DIR names the simulated part's data folder.

#include "coresightsimfixture.h"
#include "testpacks.h"

#include <QFile>
#include <QJsonDocument>
#include <QString>

namespace SimulatedPartFixture {

inline const QString kPart = QStringLiteral("STM32SIM64");
inline const QString kFirmware
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.hex");
constexpr quint32 kFlash = 0x08000000;

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The part's pack and algorithm, enciphered under the test pass phrase, in `packsDir`.
inline bool writePacks(const QString &packsDir)
{
    TestPacks::useTestPassPhrase();
    const QString data = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/");
    return TestPacks::writePack(packsDir + "/" + kPart + ".json",
                                QJsonDocument::fromJson(readFile(data + kPart + ".json")).object())
            && TestPacks::writeRaw(packsDir + "/simstm32_algo.bin",
                                   readFile(data + "simstm32_algo.bin"));
}

// `length` bytes of the part's flash from `offset`, as the debugger reads them.
inline QByteArray flash(SimArmAdapterCommands &part, quint32 offset, int length)
{
    return coresightsim::busBytes(part, kFlash + offset, length);
}

} // namespace SimulatedPartFixture
