/*
 * Plugs the PIC24/dsPIC algorithm into the PIC8 form by passing createPic16 as its factory, and
 * adds the executive download for a debug connect.
 */
#include "targetaccesspic16.h"

#include "debuginterfacepic.h"
#include "link/targetprotocol.h"
#include "picprogrammingfactories.h"
#include "programminginterfacepic16.h"

namespace {
ProgrammingInterfacePic *createPic16(PicDeviceInfo *device, QObject *owner)
{
    return createProgrammingInterfacePic16(device, owner);
}
} // namespace

TargetAccessPIC16::TargetAccessPIC16(const QString &mcuName, QObject *parent)
    : TargetAccessPIC8(mcuName, createPic16, parent)
{ }

int TargetAccessPIC16::connectAfterExecutiveDownload()
{
    auto *programming = qobject_cast<ProgrammingInterfacePic16 *>(programmingInterface());
    if (!programming)
        return debugInterface()->connectDebug();
    const int entered = programming->enterProgrammingMode(TargetProtocol::PortIcsp);
    // The algorithm leaves program mode itself once the executive is written.
    const int loaded = programming->loadExecutive(1);
    const int connected = debugInterface()->connectDebug();
    // All three steps run whatever the earlier ones returned. Zero means that each succeeded; a
    // non-zero value can mix several codes, as 1 | 2 gives 3.
    return entered | loaded | connected;
}
