#include "targetaccesspic16.h"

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
