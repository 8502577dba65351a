/*
 * Supplies defaults for the optional operations and keeps the latest write's patch, which
 * imageAsWritten replays on a copy.
 */
#include "target/targetaccess.h"

#include "base/memorymanager.h"

TargetAccess::TargetAccess(QObject *parent)
    : QObject(parent)
{ }

TargetAccess::~TargetAccess() = default;

void TargetAccess::setAlgorithmTimeLimits(const AlgorithmTimeLimits &) { }

bool TargetAccess::identifiedByDebugConnection() const
{
    return false;
}

QString TargetAccess::flashAlgorithmProblem() const
{
    return {};
}

MemoryManager TargetAccess::imageAsWritten(const MemoryManager &image) const
{
    MemoryManager written(image);
    if (m_writePatch) {
        // The copy gets buffers of its own before the patch runs, so the caller's image stays as
        // it is.
        written.detachBuffers();
        m_writePatch(written);
    }
    return written;
}

void TargetAccess::rememberWritePatch(ImagePatch patch)
{
    if (patch)
        m_writePatch = std::move(patch);
}
