/*
 * Puts the programming executive in front of the chip operations of the 8-bit form. An operation
 * asks pic16() for the algorithm, has prepareExecutive() load the executive and then hands over to
 * TargetAccessPIC8, which does the actual work. The algorithm object comes from createPic16,
 * passed to the base constructor as a function pointer. A failed load ends the operation before
 * the base class is reached.
 */
#include "pic/common/targetaccesspic16.h"

#include "pic/debug/debuginterfacepic.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/common/programminginterfacepic16.h"
#include "base/statustable.h"

namespace {
ProgrammingInterfacePic *createPic16(PicDeviceInfo *device, QObject *owner)
{
    return createProgrammingInterfacePic16(device, owner);
}
} // namespace

TargetAccessPIC16::TargetAccessPIC16(const QString &mcuName, QObject *parent)
    : TargetAccessPIC8(mcuName, createPic16, parent)
{ }

// Null when there is no programming interface or it is of another class, so callers check the
// result before using it.
ProgrammingInterfacePic16 *TargetAccessPIC16::pic16() const
{
    return qobject_cast<ProgrammingInterfacePic16 *>(programmingInterface());
}

// Turns a DapException into a status, so callers need only compare with 0. The chip operations
// then replace the value with the status of their own operation.
int TargetAccessPIC16::prepareExecutive()
{
    ProgrammingInterfacePic16 *programming = pic16();
    if (!programming)
        return Status::NotImplemented;
    try {
        const int status = programming->loadExecutive(0);
        if (status != 0) {
            qCDebug(coredllCategory, "The programming executive is not ready: %d", status);
            // The operation that needs it fails with its own status; this is why.
            if (LastProblem::text().isEmpty()) {
                // An earlier text is kept; this one only fills an empty record.
                LastProblem::set(QStringLiteral("the programming executive could not be loaded "
                                                "(status %1)")
                                         .arg(status));
            }
        }
        return status;
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::DebugExecutiveProgramFailed;
    }
}

int TargetAccessPIC16::readDeviceIdSection(MemoryBuffer *buffer)
{
    ProgrammingInterfacePic16 *programming = pic16();
    return programming ? programming->readDeviceId(buffer) : int(Status::NotImplemented);
}

// The separate pic16() check keeps NotImplemented apart from ReadFailed: prepareExecutive() also
// returns NotImplemented without an algorithm, but any nonzero result of it becomes ReadFailed
// here.
int TargetAccessPIC16::readChip(MemoryManager *image)
{
    if (!pic16())
        return Status::NotImplemented;
    if (prepareExecutive() != 0)
        return Status::ReadFailed;
    return TargetAccessPIC8::readChip(image);
}

int TargetAccessPIC16::verifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    // Cleared before the first check, so an early return cannot leave an old true behind.
    if (equal)
        *equal = false;
    if (!pic16())
        return Status::NotImplemented;
    if (prepareExecutive() != 0)
        return Status::VerifyFailed;
    return TargetAccessPIC8::verifyChip(image, equal, verifyType);
}

int TargetAccessPIC16::writeChip(MemoryManager *image, uint8_t flag)
{
    if (!pic16())
        return Status::NotImplemented;
    if (prepareExecutive() != 0)
        return Status::WriteFailed;
    return TargetAccessPIC8::writeChip(image, flag);
}

int TargetAccessPIC16::eraseChipMass()
{
    ProgrammingInterfacePic16 *programming = pic16();
    if (!programming)
        return Status::NotImplemented;
    // The order of the two tests matters: when the algorithm does not ask for the executive, no
    // load is tried.
    if (programming->loadsExecutiveBeforeErase() && prepareExecutive() != 0)
        return Status::MassEraseFailed;
    return TargetAccessPIC8::eraseChipMass();
}

int TargetAccessPIC16::checkChipBlank(bool *blank, uint8_t mode)
{
    if (blank)
        *blank = false;
    if (!pic16())
        return Status::NotImplemented;
    if (prepareExecutive() != 0)
        return Status::BlankCheckFailed;
    return TargetAccessPIC8::checkChipBlank(blank, mode);
}

int TargetAccessPIC16::connectAfterExecutiveDownload()
{
    ProgrammingInterfacePic16 *programming = pic16();
    if (!programming)
        return debugInterface()->connectDebug();
    const int entered = programming->enterProgrammingMode(TargetProtocol::PortIcsp);
    // The algorithm leaves program mode itself once the executive is written.
    const int loaded = programming->loadExecutive(1);
    const int connected = debugInterface()->connectDebug();
    // The three steps run whatever the earlier ones return, and a failed entry or load is reported
    // even when the connect succeeds: 0, 5 and 0 give 5.
    return firstFailure(firstFailure(entered, loaded), connected);
}
