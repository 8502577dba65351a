#pragma once

#include "pic/common/targetaccesspic.h"

#include <atomic>

class PicDeviceInfo;
class ProgrammingInterfacePic;
class TargetOptionsConnectionPic;

// The form of the PIC10/12/16/18 parts: a protocol object on the ICSP port, the programming
// algorithm the MCU's "Programming Interface Type" names and the program-mode entry the
// "Programming Type" option and the MCU's entry type for it name.
//
// A "Programming Type" change may arrive on the thread that owns the options while a procedure
// runs on another: it is only noted, and the entry object is rebuilt by the next connect, which
// the engine calls with its device mutex held.
//
// A debug connection (connect mode 2) goes through the byte-command debug executive: a round
// trip through program mode, then the debug interface's connect; when no executive answers, the
// executive image is programmed and the connect tried once more. Its disconnect goes through
// the debug interface.
class BRISKTAP_CORE_EXPORT TargetAccessPIC8 : public TargetAccessPIC
{
    Q_OBJECT
public:
    explicit TargetAccessPIC8(const QString &mcuName, QObject *parent = nullptr);

    void setConnectionOptions(TargetOptionsConnection *options) override;
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    // Reads the device ID: recognized when (first word AND "Device ID Mask") = "MCU ID".
    int detectTarget(bool *recognized) override;
    // Erasing by sector is not offered on these parts: 61.
    int eraseChipBySector(MemoryManager *image) override;
    // On a debug connection: the part runs its debug executive, which does not answer the
    // programming interface's device ID read.
    bool identifiedByDebugConnection() const override;

    // Writes the "ICD Executive" image to DBG EXEC and the jump to DBG JUMP; nothing when the
    // image does not open.
    void programDebugExecutive();

protected:
    // The debug connect after the first one found no executive: the executive is put in place,
    // then the connect is tried again.
    virtual int connectAfterExecutiveDownload();

    using InterfaceCreator = ProgrammingInterfacePic *(*)(PicDeviceInfo *device, QObject *owner);
    // A form whose programming interface another factory builds.
    TargetAccessPIC8(const QString &mcuName, InterfaceCreator create, QObject *parent);
    // Reads the DEVICE ID section into the buffer for detectTarget.
    virtual int readDeviceIdSection(MemoryBuffer *buffer);

private:
    void rebuildEntry();

    TargetOptionsConnectionPic *m_options = nullptr;
    std::atomic<bool> m_entryChanged{false};
};
