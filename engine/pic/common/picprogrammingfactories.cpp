/*
 * Maps the numbers of a device record to the classes that implement them. The 8-bit and 16-bit
 * interface factories scan a table of type and creator pairs, the entry factory indexes a grid by
 * mode and type, and the PIC32 factory decides with plain conditions. On a match the new object
 * gets the caller's owner as its parent; otherwise the reason is logged and null is returned, so
 * callers must check the result before using it.
 */
#include "pic/common/picprogrammingfactories.h"

#include "base/logging.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/entry/progentryinterfacelow.h"
#include "pic/entry/progentryinterfacelow_1.h"
#include "pic/entry/progentryinterfacelow_2.h"
#include "pic/entry/progentryinterfacelow_3.h"
#include "pic/entry/progentryinterfacelow_5.h"
#include "pic/entry/progentryinterfacevddfirst.h"
#include "pic/entry/progentryinterfacevddfirst_2.h"
#include "pic/entry/progentryinterfacevddfirst_3.h"
#include "pic/entry/progentryinterfacevddfirst_4.h"
#include "pic/entry/progentryinterfacevddfirst_5.h"
#include "pic/entry/progentryinterfacevppfirst.h"
#include "pic/entry/progentryinterfacevppfirst_2.h"
#include "pic/entry/progentryinterfacevppfirst_3.h"
#include "pic/prog/proginterfacecommand.h"
#include "pic/prog/proginterfacecommand_1.h"
#include "pic/prog/proginterfacecommand_2.h"
#include "pic/prog/proginterfacecommand_3.h"
#include "pic/prog/proginterfacecommand_4.h"
#include "pic/prog/proginterfacecommand_6.h"
#include "pic/prog/proginterfacecommand_7.h"
#include "pic/prog/proginterfacecoreinstruction.h"
#include "pic/prog/proginterfacecoreinstruction_1.h"
#include "pic/prog/proginterfacecoreinstruction_2.h"
#include "pic/prog/proginterfacecoreinstruction_3.h"
#include "pic/prog/proginterfacecoreinstruction_6.h"
#include "pic/prog/proginterfacecoreinstruction_8.h"
#include "pic/prog/proginterfacecoreinstruction_10.h"
#include "pic/prog/proginterfacecoreinstruction_11.h"
#include "pic/prog/proginterfacecoreinstruction_14.h"
#include "pic/prog/proginterfacecoreinstruction_16.h"
#include "pic/prog/proginterfacecoreinstruction_17.h"
#include "pic/prog/proginterfacenoexec.h"
#include "pic/prog/proginterfacenoexec_1.h"
#include "pic/prog/proginterfacewithexec.h"

namespace {

// These texts go to the debug log only; the warning logged beside them carries the device name and
// the offending value.
constexpr char kNoInformation[] = "There is no INFO on programming interface type in MCU_Info!!!!";
constexpr char kNoInterfaceWithExecutive[]
        = "There is no INFO on type of programming interface with executive in MCU_Info!!!!";
constexpr char kNoInterfaceWithoutExecutive[]
        = "There is no INFO on type of programming interface without executive in MCU_Info!!!!";

// Gives constructors of different classes one function signature, so that a table can hold them as
// plain pointers. T must derive from Base and from QObject and be constructible from the device
// alone. The parent is set after construction, so T's constructor cannot rely on parent(); with a
// null owner the object has no parent and the caller must delete it.
template<typename T, typename Base> Base *make(PicDeviceInfo *device, QObject *owner)
{
    auto *object = new T(device);
    object->setParent(owner);
    return object;
}

using InterfaceCreator = ProgrammingInterfacePic8 *(*)(PicDeviceInfo *, QObject *);
using Pic16Creator = ProgrammingInterfacePic16 *(*)(PicDeviceInfo *, QObject *);
using EntryCreator = ProgrammingEntryInterface *(*)(PicDeviceInfo *, QObject *);

// Ties one interface type to its creator. The lookup takes the first row that matches, so a type
// repeated further down a table would never be reached.
struct InterfaceRow
{
    uint8_t type;
    InterfaceCreator create;
};

// The type numbers do not follow the class suffixes: type 2 creates ProgInterfaceCommand_1, type 6
// ProgInterfaceCoreInstruction_2 and type 7 ProgInterfaceCoreInstruction_1. Look up the row
// instead of deriving one number from the other.
const InterfaceRow kPic8Interfaces[] = {
        {1, make<ProgInterfaceCommand, ProgrammingInterfacePic8>},
        {2, make<ProgInterfaceCommand_1, ProgrammingInterfacePic8>},
        {3, make<ProgInterfaceCommand_2, ProgrammingInterfacePic8>},
        {4, make<ProgInterfaceCoreInstruction, ProgrammingInterfacePic8>},
        {5, make<ProgInterfaceCommand_3, ProgrammingInterfacePic8>},
        {6, make<ProgInterfaceCoreInstruction_2, ProgrammingInterfacePic8>},
        {7, make<ProgInterfaceCoreInstruction_1, ProgrammingInterfacePic8>},
        {8, make<ProgInterfaceCommand_4, ProgrammingInterfacePic8>},
        {9, make<ProgInterfaceCommand_6, ProgrammingInterfacePic8>},
        {10, make<ProgInterfaceCommand_7, ProgrammingInterfacePic8>},
};

// Separate from InterfaceRow because the creator returns another base class, and function pointers
// with different return types do not convert implicitly.
struct Pic16Row
{
    uint8_t type;
    Pic16Creator create;
};

// Types 8, 9 and 10 also stand in the 8-bit table with different classes, so a type number has a
// meaning only together with the factory that is called.
const Pic16Row kPic16Interfaces[] = {
        {8, make<ProgInterfaceCoreInstruction_3, ProgrammingInterfacePic16>},
        {9, make<ProgInterfaceCoreInstruction_6, ProgrammingInterfacePic16>},
        {10, make<ProgInterfaceCoreInstruction_8, ProgrammingInterfacePic16>},
        {11, make<ProgInterfaceCoreInstruction_10, ProgrammingInterfacePic16>},
        {12, make<ProgInterfaceCoreInstruction_11, ProgrammingInterfacePic16>},
        {13, make<ProgInterfaceCoreInstruction_14, ProgrammingInterfacePic16>},
        {14, make<ProgInterfaceCoreInstruction_16, ProgrammingInterfacePic16>},
        {15, make<ProgInterfaceCoreInstruction_17, ProgrammingInterfacePic16>},
};

// Entry types 1 to 5 of each mode; null where a mode has no such type.
const EntryCreator kEntries[3][5] = {
        {make<ProgEntryInterfaceLow_1, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceLow, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceLow_3, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceLow_2, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceLow_5, ProgrammingEntryInterface>},
        {make<ProgEntryInterfaceVddFirst, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVddFirst_2, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVddFirst_3, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVddFirst_4, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVddFirst_5, ProgrammingEntryInterface>},
        {make<ProgEntryInterfaceVppFirst, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVppFirst_2, ProgrammingEntryInterface>,
         make<ProgEntryInterfaceVppFirst_3, ProgrammingEntryInterface>, nullptr, nullptr},
};

// Indexed by mode like the rows of kEntries: 0 low voltage, 1 Vdd first, 2 Vpp first. The warning
// uses it to name the key whose value found no class, so both arrays must keep the order of
// PicEntryMode.
const char *const kEntryKeys[3]
        = {"Low-Voltage Programming Type", "Vdd First Entry Programming Type",
           "Vpp First Entry Programming Type"};

// Called once a lookup has failed. The value is logged as read, so a key that is absent or
// unreadable shows up as 0.
void noClass(const PicDeviceInfo *device, const char *key, uint32_t value)
{
    qCDebug(coredllCategory, "%s", kNoInformation);
    qCWarning(coreWarningCategory, "%s: no class for \"%s\" %u", qPrintable(device->getMcuName()),
              key, value);
}

} // namespace

ProgrammingInterfacePic8 *createProgrammingInterfacePic8(PicDeviceInfo *device, QObject *owner)
{
    const uint8_t type = device->getProgrammingInterfaceType();
    // A linear scan lets the types have gaps or stand in any order. Type 4, for example, passes
    // three rows and creates ProgInterfaceCoreInstruction.
    for (const InterfaceRow &row : kPic8Interfaces) {
        if (row.type == type)
            return row.create(device, owner);
    }
    noClass(device, "Programming Interface Type", type);
    return nullptr;
}

ProgrammingInterfacePic16 *createProgrammingInterfacePic16(PicDeviceInfo *device, QObject *owner)
{
    const uint8_t type = device->getProgrammingInterfaceType();
    // Type 12 reaches the fifth row and creates ProgInterfaceCoreInstruction_11; types 1 to 7
    // match nothing here and end in the warning.
    for (const Pic16Row &row : kPic16Interfaces) {
        if (row.type == type)
            return row.create(device, owner);
    }
    noClass(device, "Programming Interface Type", type);
    return nullptr;
}

ProgrammingEntryInterface *createProgrammingEntry(int mode, PicDeviceInfo *device, QObject *owner)
{
    // The mode indexes three arrays of three elements below, so it must be range-checked first.
    // This message shows the mode itself, since no entry type has been chosen yet.
    if (mode < PicEntryLowVoltage || mode > PicEntryVppFirst) {
        qCDebug(coredllCategory, "%s", kNoInformation);
        qCWarning(coreWarningCategory, "%s: no program-mode entry for \"Programming Type\" %d",
                  qPrintable(device->getMcuName()), mode);
        return nullptr;
    }
    const PicProgrammingParameters parameters = device->getProgrammingParameters();
    // The order must match PicEntryMode and differs from the order of the fields in
    // PicProgrammingParameters.
    const uint32_t types[3] = {parameters.lowVoltageEntryType, parameters.vddFirstEntryType,
                               parameters.vppFirstEntryType};
    const uint32_t type = types[mode];
    // Entry types count from 1 and columns from 0: mode 1 with type 3 takes kEntries[1][2],
    // ProgEntryInterfaceVddFirst_3. The range test comes first because type 0, the value of an
    // absent key, would wrap to a huge index. Vpp first with type 4 or 5 passes the test but finds
    // a null cell, so both cases end in the same warning.
    const EntryCreator create = type >= 1 && type <= 5 ? kEntries[mode][type - 1] : nullptr;
    if (!create) {
        noClass(device, kEntryKeys[mode], type);
        return nullptr;
    }
    return create(device, owner);
}

ProgrammingInterfacePic32 *createProgrammingInterfacePic32(int mode, PicDeviceInfo *device,
                                                           EjtagAccess *ejtag, QObject *owner)
{
    const uint8_t type = device->getProgrammingInterfaceType();
    // Without the executive (mode 0) each type has its own class; with it (mode 1) types 1 and 2
    // share one. These constructors take the owner and the EJTAG access themselves, so make() does
    // not fit them.
    ProgrammingInterfacePic32 *created = nullptr;
    if (mode == 0 && type == 1)
        created = new ProgInterfaceNoExec(device, owner, ejtag);
    else if (mode == 0 && type == 2)
        created = new ProgInterfaceNoExec_1(device, owner, ejtag);
    else if (mode == 1 && (type == 1 || type == 2))
        created = new ProgInterfaceWithExec(device, owner, ejtag);
    if (created)
        return created;
    // Any mode other than 0 logs the text about the executive, even one outside 0 and 1; the
    // warning below shows the actual mode.
    qCDebug(coredllCategory, "%s",
            mode == 0 ? kNoInterfaceWithoutExecutive : kNoInterfaceWithExecutive);
    qCWarning(coreWarningCategory, "%s: no class for \"Programming Interface Type\" %u with "
              "\"Programming Type\" %d",
              qPrintable(device->getMcuName()), type, mode);
    return nullptr;
}
