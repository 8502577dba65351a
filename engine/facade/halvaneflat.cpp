// The flat exported functions: plain values, zero-terminated texts and caller-owned buffers over
// the engine's operations. Every copy into a caller's buffer is bounded by the size the function
// documents.

#include "facade/halvaneflat.h"

#include "facade/halvaneinterface.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/operationstop.h"
#include "base/mcuinfo.h"
#include "base/memorymanager.h"
#include "base/statustable.h"
#include "base/targetdescriptor.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// One scan hit together with the link it was found on. The link is kept beside the item because
// deviceText picks its suffix and transport letter from it and Scan_SelectDeviceFromList copies it
// into the selection record.
struct FlatDevice
{
    ProgDeviceListItem item;
    COMMUNICATION_TYPE link;
};

// Process-wide state of the flat layer; a host calls it from one thread at a time.
QString g_mcuName;
// The flat layer owns this image: CreateMemBuffer replaces it, DelphiDeInitializeHalvane deletes
// it, and while it is null the buffer functions answer Failed.
MemoryManager *g_image = nullptr;
// Hits of the last Scan_GetDevices. The index a host passes to the Scan functions is a position in
// this list, so it holds only until the next scan clears it.
QList<FlatDevice> g_devices;
// Static storage, so the pointer GetMinimumRequiredFirmwareVersion hands out stays valid for the
// whole process; it has room for 15 characters and the zero.
char g_minimumFirmware[16] = {};

// Builds the engine on the first call, so a flat function also works without
// DelphiInitializeHalvane before it. The result is null when the engine could not be allocated,
// which is why callers test it.
HalvaneInterface *engine()
{
    return InitializeHalvane(QString(), QString());
}

// A null pointer becomes an empty string, so the exported functions can pass a host's text
// arguments on without testing each one.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// A text field of a wire record, read up to its first zero and never past its width.
QString fieldText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

// Null stands for a missing engine, so a caller that has tested this result may use its engine
// pointer without a second test.
TargetOptionsConnection *connectionOptions(HalvaneInterface *halvane)
{
    return halvane ? halvane->GetTargetDescriptor()->getConnectionOptions() : nullptr;
}

// Group 0 is the connection options; every other number selects the operation options, so no group
// value is refused.
TargetOptions *optionSet(HalvaneInterface *halvane, int group)
{
    if (!halvane)
        return nullptr;
    const QSharedPointer<TargetDescriptor> descriptor = halvane->GetTargetDescriptor();
    if (group == 0)
        return descriptor->getConnectionOptions();
    return descriptor->getOperationOptions();
}

// Loads an image file for a temporary image and says why it cannot be programmed. 161: the file
// cannot be opened; 160: it is no valid image, none of its bytes lands in the MCU's memory, or
// some of them lie outside every memory section (writing it would silently lose them).
int loadImageFile(const char *file, MemoryManager &image)
{
    const QString path = text(file);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        LastProblem::set(QStringLiteral("%1: the file does not exist").arg(path));
        return Status::ImageFileOpenFailed;
    }
    if (!info.isFile() || !info.isReadable()) {
        LastProblem::set(QStringLiteral("%1: not a readable file").arg(path));
        return Status::ImageFileOpenFailed;
    }
    if (!image.loadSourceFile(path)) {
        LastProblem::set(path + QStringLiteral(": ") + image.getLoadProblem());
        return Status::ImageFileInvalid;
    }
    // Left-out bytes are checked before the test for an empty image, so a file that lies partly or
    // wholly outside the memories is refused with a description of those bytes and not with the
    // vaguer "holds no data".
    const MemoryManager::LeftOut leftOut = image.getLeftOutBytes();
    if (leftOut.count != 0 || !image.isBufferValid()) {
        LastProblem::set(path + QStringLiteral(": ") + MemoryManager::describeLeftOut(leftOut));
        return Status::ImageFileInvalid;
    }
    if (!image.isSourceLoaded()) {
        // The loader may have accepted the file and still have something to say; its text is added
        // in parentheses only when there is one.
        const QString why = image.getLoadProblem();
        LastProblem::set(QStringLiteral("%1: the file holds no data for this part%2")
                                 .arg(path, why.isEmpty() ? QString()
                                                          : QStringLiteral(" (%1)").arg(why)));
        return Status::ImageFileInvalid;
    }
    return Status::Success;
}

// Runs `operation` on a temporary image of the flat MCU loaded from `file`; an image that cannot
// be programmed whole is refused before anything reaches the target.
template<typename Operation> int withImageFile(const char *file, Operation operation)
{
    // Cleared first, so that a reason left by an earlier call is not taken for this one's.
    LastProblem::clear();
    HalvaneInterface *halvane = engine();
    if (!halvane || g_mcuName.isEmpty())
        return Status::Failed;
    // The image needs only the MCU name, which CreateTarget stores whatever its result. It lives
    // until the operation returns, so an operation must not keep the pointer.
    MemoryManager image(g_mcuName);
    const int loaded = loadImageFile(file, image);
    if (loaded != Status::Success) {
        qCWarning(coredllCategory).noquote() << "Image refused:" << LastProblem::text();
        return loaded;
    }
    return operation(halvane, &image);
}

// The flat image's operations need an engine, an MCU and the image.
template<typename Operation> int withFlatImage(Operation operation)
{
    // Unlike withImageFile, this runs no check of its own on the image's contents: the host filled
    // it piece by piece and it goes to the engine as it is.
    HalvaneInterface *halvane = engine();
    if (!halvane || !g_image || g_mcuName.isEmpty())
        return Status::Failed;
    return operation(halvane, g_image);
}

// Builds the one-line description a host picks a probe from. A USB probe with serial number 123
// and the name Bench ends in ":=<sn>123usb [Bench]:=<xpt>h:=<drv>v:=end"; over the network the
// same probe has "wifi" and "e" in place of "usb" and "h".
QByteArray deviceText(const FlatDevice &device)
{
    const TScanInfo *scan = device.item.getScanInfo();
    const QString name = fieldText(scan->deviceName, sizeof scan->deviceName);
    // A probe that still carries the product name, in upper or lower case, gets no bracketed part,
    // as the text already holds that name.
    const QString namePart = name.compare(QLatin1String("BRISKTAP"), Qt::CaseInsensitive) == 0
            ? QString()
            : QStringLiteral(" [") + name + QLatin1Char(']');
    QString suffix;
    QString transport = QStringLiteral("b");
    if (device.link == COMMUNICATION_USB_HID) {
        suffix = QStringLiteral("usb");
        transport = QStringLiteral("h");
    } else if (device.link == COMMUNICATION_NETWORK) {
        suffix = QStringLiteral("wifi");
        transport = QStringLiteral("e");
    }
    return (QStringLiteral("1:=<vid>6C3F:=<rev>0100:=<man>Qforge:=<prod>BRISKTAP:=<sn>")
            + fieldText(scan->serialNumber, sizeof scan->serialNumber) + suffix + namePart
            + QStringLiteral(":=<xpt>") + transport + QStringLiteral(":=<drv>v:=end"))
            .toUtf8();
}

// Copies at most size - 1 bytes and a zero; true when the whole text fitted.
bool copyText(const QByteArray &bytes, char *out, size_t size)
{
    // With no room even for the zero nothing is written, and the false result tells the caller
    // that the buffer holds no text.
    if (!out || size == 0)
        return false;
    const size_t length = std::min(size_t(bytes.size()), size - 1);
    std::memcpy(out, bytes.constData(), length);
    out[length] = '\0';
    // With a size of 16, a text of 15 bytes fits and gives true; one of 16 bytes is cut to 15,
    // still ends in a zero, and gives false.
    return size_t(bytes.size()) < size;
}

// A byte array holds at most INT_MAX bytes; a longer length would wrap to a negative size.
bool fitsByteArray(uint32_t length)
{
    // 2147483647 passes and 2147483648 does not. The callers rely on this before they cast the
    // length to int.
    return length <= uint32_t(std::numeric_limits<int>::max());
}

} // namespace

extern "C" {

// Besides building the engine, this takes the one copy of the firmware version that
// GetMinimumRequiredFirmwareVersion returns; until it has run, that text is empty.
void DelphiInitializeHalvane(void)
{
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return;
    copyText(halvane->GetMinimumRequiredFirmwareVersion().toLatin1(), g_minimumFirmware,
             sizeof g_minimumFirmware);
}

// The text belongs to this layer: the caller must neither free nor change it.
const char *GetMinimumRequiredFirmwareVersion(void)
{
    return g_minimumFirmware;
}

// The flat image goes together with the engine, so a host has to call CreateMemBuffer again before
// it uses the buffer functions. Any later flat call that needs an engine builds a new one.
void DelphiDeInitializeHalvane(void)
{
    delete g_image;
    g_image = nullptr;
    DeInitializeHalvane();
}

int ConnectDevice(uint32_t link)
{
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return Status::Failed;
    // Called for its effect inside the engine: no output is asked for, and its result does not
    // keep the connect from being tried.
    halvane->UpdatePairedStatus(nullptr, nullptr);
    // Any number other than the debug link's value opens the configuration link, so an unknown
    // value from a host never reaches the engine.
    return halvane->ConnectDevice(link == OPERATION_DEBUG_LINK ? OPERATION_DEBUG_LINK
                                                               : OPERATION_CONFIGURATION_LINK);
}

// Success is returned whatever the engine answers, and also when there is no engine, so the result
// says nothing about the link.
int DisconnectDevice(void)
{
    if (HalvaneInterface *halvane = engine())
        halvane->DisconnectDevice();
    return Status::Success;
}

int SetLinkPassword(const char *password, uint32_t link)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->SetLinkPassword(text(password), int(link)) : int(Status::Failed);
}

// Accepts any mode and changes nothing; the connection option is set through the second text of
// ConnectToTarget.
int SetConnectMode(uint32_t)
{
    return Status::Success;
}

int Scan_GetDevices(void)
{
    // Emptied before the engine is asked for, so that indexes of an earlier scan stop working even
    // when this scan cannot run.
    g_devices.clear();
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return 0;
    // USB hits come before network hits, and this order fixes the indexes. The status of each scan
    // is not looked at, so a link that fails still leaves the other one's hits; a result of 0
    // covers both nothing found and no engine.
    for (COMMUNICATION_TYPE link : {COMMUNICATION_USB_HID, COMMUNICATION_NETWORK}) {
        QList<ProgDeviceListItem> found;
        halvane->ScanDevices(found, link, kProbeProductId);
        for (const ProgDeviceListItem &item : found)
            g_devices.append({item, link});
    }
    return int(g_devices.size());
}

// The caller's buffer must hold BRISKTAP_DEVICE_TEXT_SIZE bytes, as no size is passed in. A longer
// description is cut to that size and still gives Success.
int Scan_ReadDeviceFromList(uint32_t index, char *out)
{
    if (!out || index >= uint32_t(g_devices.size()))
        return Status::Failed;
    copyText(deviceText(g_devices.at(int(index))), out, BRISKTAP_DEVICE_TEXT_SIZE);
    return Status::Success;
}

int Scan_ReadDeviceAddress(uint32_t index, char *out, uint32_t size)
{
    if (!out || size == 0 || index >= uint32_t(g_devices.size()))
        return Status::Failed;
    const FlatDevice &device = g_devices.at(int(index));
    QByteArray address;
    // Only a network probe has an address; for a USB probe the text stays empty and the call
    // succeeds. The highest byte of the number is printed first, and the configuration port comes
    // before the debug port.
    if (device.link == COMMUNICATION_NETWORK) {
        const uint32_t ip = device.item.getIp();
        address = QStringLiteral("%1.%2.%3.%4:%5:%6")
                          .arg(ip >> 24)
                          .arg((ip >> 16) & 0xFF)
                          .arg((ip >> 8) & 0xFF)
                          .arg(ip & 0xFF)
                          .arg(device.item.getPortConfig())
                          .arg(device.item.getPortDebug())
                          .toLatin1();
    }
    // A text that was cut is reported as Failed, because part of an address could be mistaken for
    // a different one.
    return copyText(address, out, size) ? int(Status::Success) : int(Status::Failed);
}

int Scan_SelectDeviceFromList(int index)
{
    if (index < 0 || index >= g_devices.size())
        return Status::Failed;
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return Status::Failed;
    const FlatDevice &device = g_devices.at(index);
    const TScanInfo *scan = device.item.getScanInfo();
    TSelectedDevice record;
    record.productId = kProbeProductId;
    // The copy below takes its length from the destination, so the two fields must have the same
    // width or it would read past the source or lose part of the name.
    static_assert(sizeof record.deviceName == sizeof scan->deviceName);
    std::memcpy(record.deviceName, scan->deviceName, sizeof record.deviceName);
    // A name on the wire may fill its field without a zero. The last byte is given up for one, so
    // a name of full width loses its last character.
    record.deviceName[sizeof record.deviceName - 1] = '\0';
    std::memcpy(record.serialNumber, scan->serialNumber, sizeof record.serialNumber);
    record.sslFlag = scan->sslFlag;
    record.ipAddress = device.item.getIp();
    record.configurationPort = device.item.getPortConfig();
    record.debugPort = device.item.getPortDebug();
    record.linkType = device.link;
    halvane->SelectScannedDevice(&record, device.item.getHardwareFeatureList());
    return Status::Success;
}

// The address is passed on unparsed and the engine's answer is not returned: Success means only
// that there was an engine and a text.
int Scan_SetSpecificAddress(const char *address)
{
    HalvaneInterface *halvane = engine();
    if (!halvane || !address)
        return Status::Failed;
    halvane->ConfigureCommunication(COMMUNICATION_NETWORK, 0, {text(address)});
    return Status::Success;
}

int CreateTarget(const char *mcuName)
{
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return Status::Failed;
    // Stored before the engine is asked and kept when it refuses, so CheckImageFile,
    // CheckReadRange and the flat image can work from the MCU's name without a target object.
    g_mcuName = text(mcuName);
    const int status = halvane->CreateTarget(g_mcuName);
    // Cleared after the engine's call, so whatever was noted during it is dropped; only an
    // unsupported MCU gets a reason, written below.
    LastProblem::clear();
    if (status == Status::TargetUnsupported) {
        // A problem with loading the MCU's data explains the refusal better than a missing family,
        // so it goes first; the general text is used only when loading reported nothing.
        QString problem = McuInfo::getLoadProblem();
        if (problem.isEmpty())
            problem = QStringLiteral("this engine has no target family for %1 (architecture "
                                     "\"%2\", vendor \"%3\")")
                              .arg(g_mcuName,
                                   McuInfo::getValueString(QStringLiteral("Architecture")),
                                   McuInfo::getValueString(QStringLiteral("Vendor")));
        LastProblem::set(problem);
    }
    return status;
}

int ConnectToTarget(const char *protocol, const char *underReset, const char *programmingType)
{
    HalvaneInterface *halvane = engine();
    TargetOptionsConnection *options = connectionOptions(halvane);
    if (!options)
        return Status::Failed;
    // A text outside the option's list is refused by the option set and changes nothing.
    options->setValue(options->m_connectionOption, text(underReset));
    options->setValue(options->m_protocolOption, text(protocol));
    options->setValue(options->m_programmingTypeOption, text(programmingType));
    // Only the exact text "Debug" selects mode 2; a null pointer, another spelling or any other
    // type connects with mode 0.
    const bool debug = programmingType && std::strcmp(programmingType, "Debug") == 0;
    return halvane->ConnectToTarget(debug ? 2 : 0);
}

// Connects with the connection options as they stand, where ConnectToTarget sets three of them
// first.
int ConnectToTargetDefault(uint32_t mode)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ConnectToTarget(int(mode)) : int(Status::Failed);
}

int DisconnectFromTarget(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->DisconnectFromTarget() : int(Status::Failed);
}

int LockTargetInterface(uint8_t lock)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->LockTargetInterface(lock != 0) : int(Status::Failed);
}

int SetClock(const char *speed)
{
    HalvaneInterface *halvane = engine();
    TargetOptionsConnection *options = connectionOptions(halvane);
    if (!options)
        return Status::Failed;
    // The engine's SetClock takes no argument, so the speed has to be in the option set before the
    // call.
    options->setValue(options->m_speedOption, text(speed));
    return halvane->SetClock();
}

// On entry count is the room in values, on return the number of entries written. Negative option
// values come back as their unsigned 32-bit pattern.
int TargetOptionGetProperties(int group, uint32_t option, uint32_t *values, uint32_t *count,
                              uint32_t *current)
{
    TargetOptions *options = optionSet(engine(), group);
    if (!options || !values || !count || !current)
        return Status::Failed;
    // An empty list marks an option this group does not have; nothing is written to the caller's
    // variables then.
    const QList<int> list = options->getAllIntValuesForOption(int(option));
    if (list.isEmpty())
        return Status::Failed;
    // With five values and room for three, three are copied and count becomes 3. A result equal to
    // the room may therefore mean that more values exist, and the current value need not be among
    // those copied.
    const uint32_t copied = std::min(*count, uint32_t(list.size()));
    for (uint32_t i = 0; i < copied; ++i)
        values[i] = uint32_t(list.at(int(i)));
    *count = copied;
    *current = uint32_t(options->getIntValue(int(option)));
    return Status::Success;
}

// Success says only that the option set was there, not that it took the value;
// TargetOptionGetProperties shows which value is in force.
int TargetOptionSetValue(int group, uint32_t option, uint32_t value)
{
    TargetOptions *options = optionSet(engine(), group);
    if (!options)
        return Status::Failed;
    options->setValue(int(option), int(value));
    return Status::Success;
}

int TargetOptionGetCurrentText(int group, uint32_t option, char *buffer, uint32_t size)
{
    TargetOptions *options = optionSet(engine(), group);
    // The list of values is asked for only to tell whether the option exists, as in
    // TargetOptionGetProperties.
    if (!options || options->getAllIntValuesForOption(int(option)).isEmpty())
        return Status::Failed;
    const QByteArray current = options->getStringValue(int(option)).toUtf8();
    return copyText(current, buffer, size) ? int(Status::Success) : int(Status::Failed);
}

int ResetTarget(const char *resetType, const char *halt)
{
    HalvaneInterface *halvane = engine();
    TargetOptionsConnection *options = connectionOptions(halvane);
    if (!options)
        return Status::Failed;
    options->setValue(options->m_resetTypeOption, text(resetType));
    // Only the exact text "Enabled" halts the core after the reset; null or any other text lets it
    // run.
    return halvane->ResetTarget(halt && std::strcmp(halt, "Enabled") == 0);
}

int ResetTargetDefault(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ResetTarget(false) : int(Status::Failed);
}

int PowerSetTargetVoltage(float volts)
{
    static constexpr uint8_t kTargetSupplyOutput = 13;
    HalvaneInterface *halvane = engine();
    if (!halvane)
        return Status::Failed;
    qCDebug(coredllCategory) << "Target voltage:" << volts;
    // Zero volts means switching the output off; no voltage is set in that case.
    if (volts == 0.0f)
        return halvane->PowerSwitch(kTargetSupplyOutput, 0);
    // The voltage is set before the output is switched on, so the target is not first powered at
    // the level of an earlier call. When setting it fails, the switch-on is left out.
    const int result = halvane->PowerSetVoltage(kTargetSupplyOutput, volts);
    if (result != Status::Success)
        return result;
    return halvane->PowerSwitch(kTargetSupplyOutput, 1);
}

int WriteChip(const char *file, uint8_t flag)
{
    return withImageFile(file, [flag](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->WriteChip(image, flag);
    });
}

int VerifyChip(const char *file, bool *verified, uint32_t verifyType)
{
    if (!verified)
        return Status::Failed;
    // A refused image is not a verified one.
    *verified = false;
    // Capturing by reference is sound because withImageFile runs the operation before it returns.
    return withImageFile(file, [&](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->VerifyChip(image, verified, int(verifyType));
    });
}

// The file goes through the same checks as for a write, so one that could not be programmed whole
// is refused before any sector is erased.
int EraseChipBySector(const char *file)
{
    return withImageFile(file, [](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->EraseChipBySector(image);
    });
}

// The operation does nothing, so the result is that of the checks alone: the status and last
// problem with which WriteChip would refuse the file. The target is not touched, but CreateTarget
// must have stored an MCU name.
int CheckImageFile(const char *file)
{
    return withImageFile(file, [](HalvaneInterface *, MemoryManager *) {
        return int(Status::Success);
    });
}

int EraseChipMass(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->EraseChipMass() : int(Status::Failed);
}

int CheckChipBlank(bool *blank, uint8_t mode)
{
    HalvaneInterface *halvane = engine();
    if (!halvane || !blank)
        return Status::Failed;
    return halvane->CheckChipBlank(blank, mode);
}

// The image is laid out for the MCU name of this moment and is not rebuilt when CreateTarget
// stores another, so a host calls CreateTarget first and this after it. Bytes added to an earlier
// buffer are gone.
int CreateMemBuffer(void)
{
    delete g_image;
    g_image = new MemoryManager(g_mcuName);
    g_image->createDefaultConfigBuffer();
    return Status::Success;
}

int AddToMemBuffer(uint32_t address, const char *data, uint32_t length)
{
    // A null pointer is accepted only together with a length of zero.
    if (!g_image || (!data && length) || !fitsByteArray(length))
        return Status::Failed;
    const QByteArray bytes(data, int(length));
    g_image->addToMemory(&bytes, address);
    return Status::Success;
}

int GetFromMemBuffer(uint32_t address, uint8_t *out, uint32_t length)
{
    if (!g_image || (!out && length) || !fitsByteArray(length))
        return Status::Failed;
    // Filled with 0xFF beforehand, so bytes that getFromMemory leaves alone reach the caller as
    // 0xFF and not as leftover data.
    QByteArray bytes(int(length), char(0xFF));
    g_image->getFromMemory(&bytes, address);
    // Skipped for a length of zero, where the caller may pass null, which memcpy must not be
    // given.
    if (length)
        std::memcpy(out, bytes.constData(), length);
    return Status::Success;
}

// Works from the memory map of the MCU name alone and reads nothing from the target. The length
// and the result count bytes, while positions count addresses, which can hold more than one byte
// each.
int CheckReadRange(uint32_t address, uint32_t length, uint32_t *available)
{
    LastProblem::clear();
    if (!available || !engine() || g_mcuName.isEmpty())
        return Status::Failed;
    *available = 0;
    MemoryManager image(g_mcuName);
    const QSharedPointer<MemoryDescriptor> map = image.getDescriptor();
    if (!map)
        return Status::Failed;
    // The sections a read of the chip fills, as GetFromMemBuffer copies them (the debug
    // executive's sections are the engine's own).
    QList<const MemorySection *> memories;
    // Empty sections are dropped here because lastAddress would put their end one below their
    // start.
    for (const MemorySection *section : map->getSortedSectors()) {
        if (section->getType() != DBG_JUMP && section->getType() != DBG_EXEC
            && section->getSize() != 0)
            memories.append(section);
    }
    // A section at 0x1000 with 0x400 bytes and 2 bytes per address ends at 0x11FF. The sum is made
    // in 64 bits, so a section that reaches the top of the 32-bit space does not wrap; the max
    // keeps a width of 0 from dividing by zero.
    const auto lastAddress = [](const MemorySection &section) {
        return uint64_t(section.getStartAddress())
                + section.getSize() / std::max(section.getBytesPerAddress(), 1u) - 1;
    };
    // One run from `address` on, through sections that follow each other without a gap.
    uint64_t at = address;
    uint64_t bytes = 0;
    // Each pass looks for the section holding `at` and goes on only if that section was used to
    // its end. With sections 0x0 to 0xFF and 0x100 to 0x17F, one byte per address, 0x40 bytes from
    // 0xF0 take 0x10 from the first and 0x30 from the second; without the second the answer would
    // be 0x10.
    for (bool extended = true; extended && bytes < length;) {
        extended = false;
        for (const MemorySection *section : memories) {
            if (at < section->getStartAddress() || at > lastAddress(*section))
                continue;
            const uint64_t width = std::max(section->getBytesPerAddress(), 1u);
            const uint64_t room = (lastAddress(*section) + 1 - at) * width;
            const uint64_t taken = std::min<uint64_t>(room, length - bytes);
            bytes += taken;
            // The division drops a remainder only when the request ends inside an address, and
            // then the loop ends as well; a section used to its end always gives whole addresses.
            at += taken / width;
            extended = taken == room;
            break;
        }
    }
    *available = uint32_t(bytes);
    // A run shorter than asked for is still a success, so the caller has to compare available with
    // its length. A length of zero succeeds at any address.
    if (bytes != 0 || length == 0)
        return Status::Success;
    QStringList described;
    for (const MemorySection *section : memories) {
        described << QStringLiteral("%1 from 0x%2 to 0x%3")
                             .arg(section->getName())
                             .arg(section->getStartAddress(), 8, 16, QLatin1Char('0'))
                             .arg(lastAddress(*section), 8, 16, QLatin1Char('0'));
    }
    LastProblem::set(QStringLiteral("0x%1 lies outside the memories of %2: %3")
                             .arg(address, 8, 16, QLatin1Char('0'))
                             .arg(g_mcuName,
                                  described.isEmpty() ? QStringLiteral("it has none")
                                                      : described.join(QStringLiteral(", "))));
    return Status::Failed;
}

int GetCodeStartAddress(uint32_t *address)
{
    LastProblem::clear();
    if (!address || !engine() || g_mcuName.isEmpty())
        return Status::Failed;
    const MemoryManager image(g_mcuName);
    const MemorySection *code = image.getSection(CODE);
    // An MCU without this section and one whose section is empty are treated alike, so a start
    // address is returned only for a memory that can hold code.
    if (!code || code->getSize() == 0) {
        LastProblem::set(QStringLiteral("%1 has no program memory (CODE)").arg(g_mcuName));
        return Status::Failed;
    }
    *address = code->getStartAddress();
    return Status::Success;
}

int DownloadMemBufferToTarget(uint8_t flag)
{
    return withFlatImage([flag](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->WriteChip(image, flag);
    });
}

// Fills the flat image from the chip; the host then fetches the bytes with GetFromMemBuffer.
int UploadMemBufferFromTarget(void)
{
    return withFlatImage([](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->ReadChip(image);
    });
}

int VerifyMemBuffer(bool *verified, uint32_t verifyType)
{
    if (!verified)
        return Status::Failed;
    // When the engine, the MCU name or the image is missing, verified keeps the caller's value, so
    // the status has to be looked at first.
    return withFlatImage([&](HalvaneInterface *halvane, MemoryManager *image) {
        return halvane->VerifyChip(image, verified, int(verifyType));
    });
}

// Goes to the target through the engine, not to the flat image, and checks neither range nor
// buffer here.
int ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ReadMemory(address, buffer, length, kind) : int(Status::Failed);
}

int WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->WriteMemory(address, data, length, kind) : int(Status::Failed);
}

int ReadCoreRegister(uint32_t reg, uint32_t *value)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ReadCoreRegister(reg, value) : int(Status::Failed);
}

int WriteCoreRegister(uint32_t reg, uint32_t value)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->WriteCoreRegister(reg, value) : int(Status::Failed);
}

int SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->SetBreakpoint(address, a, b, type) : int(Status::Failed);
}

int ClearBreakpoint(uint32_t address, uint8_t type)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ClearBreakpoint(address, type) : int(Status::Failed);
}

int ClearAllBreakpoints(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->ClearAllBreakpoints() : int(Status::Failed);
}

int HaltTarget(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->HaltTarget() : int(Status::Failed);
}

int IsHalted(bool *halted)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->IsHalted(halted) : int(Status::Failed);
}

int RunTarget(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->RunTarget() : int(Status::Failed);
}

// The flat call has no count and asks the engine for exactly one step.
int StepTarget(void)
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->StepTarget(1) : int(Status::Failed);
}

// The engine's function returns nothing, so there is no failure to report, and Success comes back
// even without an engine.
int SetPeripheralFreeze(uint8_t freeze)
{
    if (HalvaneInterface *halvane = engine())
        halvane->SetPeripheralFreeze(freeze != 0);
    return Status::Success;
}

int SetUpdateCallback(void (*callback)(int percent))
{
    HalvaneInterface *halvane = engine();
    return halvane ? halvane->SetUpdateCallback(callback) : int(Status::Failed);
}

// Does not ask for the engine or touch this layer's globals, so it does not queue behind a running
// operation that holds the engine's device mutex.
void StopOperation(void)
{
    OperationStop::request();
}

// Failed means that the buffer was too small and holds a cut text. Reading does not clear the
// text, so the caller can ask again with a larger buffer.
int GetLastProblem(char *buffer, uint32_t size)
{
    return copyText(LastProblem::text().toUtf8(), buffer, size) ? int(Status::Success)
                                                                : int(Status::Failed);
}

int GetStatusMsg(int code, char *buffer, uint32_t size)
{
    HalvaneInterface *halvane = engine();
    // The shared status table answers when the engine could not be built, so a host can still get
    // a text for the code it received.
    const QByteArray message
            = halvane ? halvane->GetStatusMsg(code).toUtf8() : statusMessage(code).toUtf8();
    return copyText(message, buffer, size) ? int(Status::Success) : int(Status::Failed);
}

} // extern "C"
