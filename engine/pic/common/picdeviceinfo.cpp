/*
 * Turns the record of the MCU loaded in McuInfo into typed fields: texts become numbers, file keys
 * become full paths. The constructor does this once and its order matters. The memory map exists
 * first, the ICD executive's path is resolved before adjustDebugExecutiveSize measures that file,
 * and readDebugBits then searches the map for the section that holds the debug bits.
 */
#include "pic/common/picdeviceinfo.h"

#include "base/logging.h"
#include "base/mcuinfo.h"

#include <QFile>
#include <QStringList>

namespace {

// Base 16 takes the text with or without a 0x prefix, so "3FFF" and "0x3FFF" both give 16383. Text
// that does not parse as a whole, or does not fit 32 bits, gives 0.
uint32_t hexKey(const char *key)
{
    bool ok = false;
    const uint32_t value = McuInfo::getValueString(QLatin1String(key)).trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

uint32_t decimalKey(const char *key)
{
    bool ok = false;
    const uint32_t value = McuInfo::getValueString(QLatin1String(key)).trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

// QString::toFloat reads in the C locale whatever the system's settings: "3.3" gives 3.3, while
// "3,3" fails and gives 0.
float voltsKey(const char *key)
{
    bool ok = false;
    const float value = McuInfo::getValueString(QLatin1String(key)).trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

// The pack directory and the file the key names; a value the checked path rule refuses, like an
// absent one, leaves the bare pack directory.
QString packFile(const char *key)
{
    const QString path = McuInfo::dataFilePath(QLatin1String(key));
    return path.isEmpty() ? McuInfo::getPackagePath() : path;
}

} // namespace

PicDeviceInfo::PicDeviceInfo(const QString &mcuName)
    : m_mcuName(mcuName)
    , m_memoryDescriptor(std::make_unique<MemoryDescriptor>())
{
    // 8 bits of a decimal text ("260" reads as 4).
    m_programmingInterfaceType = uint8_t(decimalKey("Programming Interface Type") & 0xFF);

    const QString commandSetPath = packFile("Command Set File");
    m_commandSet = std::make_unique<PicCommandSet>(commandSetPath);
    qCDebug(coredllCategory).noquote() << commandSetPath << "loaded!";

    m_breakpointsPath = packFile("Breakpoints");
    qCDebug(coredllCategory).noquote() << m_breakpointsPath << "loaded!";
    m_programmingExecutivePath = packFile("Programming Executive");
    qCDebug(coredllCategory).noquote() << m_programmingExecutivePath << "loaded!";
    m_icdExecutivePath = packFile("ICD Executive");
    qCDebug(coredllCategory).noquote() << m_icdExecutivePath << "loaded!";
    m_registersDescriptionPath = packFile("Registers description");

    m_icdJumpOpcode = hexKey("ICD Jump Opcode");
    m_icdJumpSize = hexKey("ICD Jump Size");
    m_mcuId = hexKey("MCU ID");

    adjustDebugExecutiveSize();

    m_programmingParameters.writeBufferSize = decimalKey("Write Buffer Size");
    m_programmingParameters.eraseRowSize = decimalKey("Erase Row Size");
    m_programmingParameters.writeBufferDivisor = 1;
    m_programmingParameters.vppFirstEntryType = decimalKey("Vpp First Entry Programming Type");
    m_programmingParameters.vddFirstEntryType = decimalKey("Vdd First Entry Programming Type");
    m_programmingParameters.lowVoltageEntryType = decimalKey("Low-Voltage Programming Type");

    m_voltageInfo.minimum = voltsKey("Operation Voltage Min.(V)");
    m_voltageInfo.maximum = voltsKey("Operation Voltage Max.(V)");
    m_voltageInfo.vppEntry = voltsKey("Vpp Entry Voltage");

    m_deviceIdMask = hexKey("Device ID Mask");
    readDebugBits();
    m_ssm = decimalKey("SSM") != 0;
    m_countsPackedBytes = McuInfo::getValueString(QStringLiteral("Architecture")).trimmed()
            == QLatin1String("dsPIC");
}

PicDeviceInfo::~PicDeviceInfo() = default;

// The debug executive's section takes the image's size when the image lies above program
// memory, and vanishes (size 0) when it would lie inside it. A map without CODE or DBG EXEC has
// nothing to adjust.
void PicDeviceInfo::adjustDebugExecutiveSize()
{
    // The bare pack directory is how packFile reports that no file is named, so there is no image
    // to measure and the section keeps the size from the map.
    if (m_icdExecutivePath == McuInfo::getPackagePath())
        return;
    MemorySection *code = m_memoryDescriptor->getSector(CODE);
    MemorySection *executive = m_memoryDescriptor->getSector(DBG_EXEC);
    if (!code || !executive)
        return;
    QByteArray image;
    if (!McuInfo::readDataFile(m_icdExecutivePath, &image))
        return;
    // Sizes count bytes but start addresses count address units, hence the division; a width of 0
    // is taken as 1 so that it cannot divide by zero. A CODE section at 0 with 0x8000 bytes and 2
    // bytes per address ends at 0x4000: an executive at 0x4000 takes the image's size, one at
    // 0x3F00 gets 0.
    const uint32_t width = qMax<uint32_t>(1, code->getBytesPerAddress());
    const uint32_t endOfProgram = code->getStartAddress() + code->getSize() / width;
    const uint32_t size = executive->getStartAddress() >= endOfProgram ? uint32_t(image.size()) : 0;
    *executive = MemorySection(executive->getType(), executive->getName(),
                               executive->getStartAddress(), size, executive->getBytesPerAddress(),
                               executive->isSeparate());
}

// "Debug Bits": [address (hex), mask (hex), value (decimal)].
void PicDeviceInfo::readDebugBits()
{
    // Stays false on each early return below, so callers must test it before they use the other
    // fields.
    m_debugBits.present = false;
    const QStringList bits = McuInfo::getValueList(QStringLiteral("Debug Bits"));
    if (bits.isEmpty())
        return;
    const uint32_t address = bits.at(0).trimmed().toUInt(nullptr, 16);
    const MemorySection *holder = nullptr;
    for (const MemorySection *section : m_memoryDescriptor->getSortedSectors()) {
        const uint32_t width = qMax<uint32_t>(1, section->getBytesPerAddress());
        // The end is exclusive, so an address shared by the end of one section and the start of
        // the next belongs to the later one.
        if (section->getStartAddress() <= address
            && address < section->getStartAddress() + section->getSize() / width) {
            holder = section;
            break;
        }
    }
    if (!holder || bits.size() < 2)
        return;
    const uint32_t mask = bits.at(1).trimmed().toUInt(nullptr, 16);
    // Finds the lowest byte of the mask that has a bit set; only that byte of mask and value is
    // kept. Mask 0x3000 with value 4096 stops at k = 1 and leaves mask 0x30 and value 0x10.
    int k = 0;
    while (k < 4 && ((mask >> (8 * k)) & 0xFF) == 0)
        ++k;
    // An all-zero mask would leave k at 4 and shift a 32-bit value by 32, which is undefined. With
    // k back at 0 the mask byte is 0 and present stays false.
    if (k == 4)
        k = 0;
    // Words before the address, times the word width, plus the byte within the word: width 2, an
    // address 3 past the section's start and k = 1 give 7.
    m_debugBits.byteOffset
            = m_memoryDescriptor->getMemoryWordWidth() * (address - holder->getStartAddress())
            + uint32_t(k);
    m_debugBits.mask = uint8_t((mask >> (8 * k)) & 0xFF);
    m_debugBits.present = m_debugBits.mask != 0;
    m_debugBits.sectionType = uint32_t(holder->getType());
    if (bits.size() > 2)
        m_debugBits.value = uint8_t((bits.at(2).trimmed().toUInt(nullptr, 10) >> (8 * k)) & 0xFF);
}
