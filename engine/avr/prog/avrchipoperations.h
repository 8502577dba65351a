#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <cstdint>
#include <functional>

class MemoryDescriptor;
class MemoryManager;
class ProgrammingInterfaceAvr;
class ProgressUpdater;
class TargetMemorySelection;

// The whole-chip operations of an AVR target on its programming back end: read the selected
// sections into an image, write an image, verify against an image (always by reading back) and
// check that the chip is blank. Sections are visited in ascending type order (CODE, DATA, CONFIG,
// DEVICE ID); those the memory selection disables are skipped. The target owns this object and
// hands it its back end again whenever the back end is rebuilt.
class BRISKTAP_CORE_EXPORT AvrChipOperations
{
public:
    AvrChipOperations(TargetMemorySelection *selection, ProgressUpdater *progress,
                      int interfaceType);

    // No back end (an options object of another family): every operation answers 1.
    void setProgrammingInterface(ProgrammingInterfaceAvr *backEnd) { m_backEnd = backEnd; }
    void setMemorySelection(TargetMemorySelection *selection) { m_selection = selection; }
    // Where the explicit 100 % of write and blank check goes (the target's progress signal).
    void setProgressSignal(std::function<void(int)> signal)
    {
        m_progressSignal = std::move(signal);
    }

    int readChip(MemoryManager *image);
    // The CONFIG image's debug-enable fuse is patched in place (types 4 and 5): programmed for
    // debug 1, unprogrammed for 0.
    int writeChip(MemoryManager *image, uint8_t debug);
    int verifyChip(MemoryManager *image, bool *equal);
    int checkChipBlank(bool *blank);

    // Set by a write that patched the debug-enable fuse for debugging; the target power-cycles
    // the part on its next disconnect and clears it.
    bool debugFuseChanged() const { return m_debugFuseChanged; }
    void clearDebugFuseChanged() { m_debugFuseChanged = false; }
    // How the last write that patched the debug-enable fuse changed its image, to change another
    // image the same way; empty before one.
    const std::function<void(MemoryManager &)> &writePatch() const { return m_writePatch; }

    // The summed sizes of the map's enabled sections.
    int selectedMemorySize(const MemoryDescriptor &map) const;

private:
    bool enabled(int type) const;
    static bool configMatches(const QByteArray &actual, const QByteArray &expected,
                              const QByteArray &unusedMask);
    int patchConfig(MemoryManager *image, uint8_t debug);
    void emitProgress(int percent);

    ProgrammingInterfaceAvr *m_backEnd = nullptr;
    TargetMemorySelection *m_selection;
    ProgressUpdater *m_progress;
    int m_interfaceType;
    bool m_debugFuseChanged = false;
    std::function<void(MemoryManager &)> m_writePatch;
    std::function<void(int)> m_progressSignal;
};
