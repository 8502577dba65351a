#pragma once

#include "base/brisktapcore_global.h"
#include "target/flashalgo/ramalgorithmdescriptor.h"
#include "target/flashalgo/ramalgorithmparameters.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The host side of a RAM flash algorithm: its image, read whole from the MCU pack's directory,
// the descriptor inside it, where it sits in target RAM (image, parameter block, program buffer,
// stack), how a CODE image is cut into program chunks, and the CRC its CRC command must return.
//
// Nothing here touches the target. An image is checked against the target's RAM before it is
// used: an image that would not fit, whose entry or return lies outside it, or whose buffers
// collide with it or with the stack, is refused with 69 before anything is written, so that no
// unchecked code ever runs on the target.
class BRISKTAP_CORE_EXPORT FlashAlgorithm
{
public:
    // Bytes kept free below the end of RAM for the algorithm's stack on ARM parts.
    static constexpr uint32_t kArmStackReserve = 110;

    // One program run: `pages` whole pages of the CODE bytes from `offset`, written to the RAM
    // buffer and programmed at `address`. A blank chunk equals the empty-word pattern and is
    // neither written nor run; `progress` is the percentage done once the chunk is handled.
    struct Chunk
    {
        int offset = 0;
        uint32_t address = 0;
        uint32_t length = 0;
        uint32_t pages = 0;
        bool blank = false;
        int progress = 0;

        bool operator==(const Chunk &o) const
        {
            return offset == o.offset && address == o.address && length == o.length
                    && pages == o.pages && blank == o.blank && progress == o.progress;
        }
    };

    explicit FlashAlgorithm(uint32_t stackReserve = kArmStackReserve);

    // Reads the file whole and its descriptor. 0; 69 when the path is empty, names no regular
    // file, cannot be read or is too large, or when other users could change the file or a
    // folder on its way (FileTrust judges it as it reads it) (the image is then empty).
    int load(const QString &path);
    // Takes an image already in memory.
    void setImage(const QByteArray &image);

    // Checks the image against the target RAM [ramAddress, ramAddress + ramSize): 0 when it is
    // safe to load and run, else 69 with problem() saying why.
    int validate(uint32_t ramAddress, uint32_t ramSize);
    bool isValidated() const { return m_validated; }
    QString problem() const { return m_problem; }
    // Why the algorithm that load(path) and validate() were given cannot serve the part, as a
    // reason a pack is refused for: the pack names no algorithm file (an empty path), or what
    // the checks found wrong with the file ("its \"Flash algorithm\" file /p/a.bin is unusable:
    // the image of 0 bytes holds no descriptor (it needs 1344)"); empty once validated.
    QString unusableInPack(const QString &path) const;

    const QByteArray &image() const { return m_image; }
    const RamAlgorithmDescriptor &descriptor() const { return m_descriptor; }
    uint32_t stackReserve() const { return m_stackReserve; }

    // Placement, meaningful once validate() returned 0.
    uint32_t loadAddress() const { return m_descriptor.loadAddress; }
    // The entry in Thumb state.
    uint32_t entryPoint() const { return m_descriptor.entryPoint | 1u; }
    uint32_t returnAddress() const { return m_descriptor.returnAddress & ~1u; }
    uint32_t stackPointer() const { return uint32_t(m_ramEnd - 4); }
    // Bytes of whole pages from the RAM buffer address up to the stack reserve.
    uint32_t bufferCapacity() const;
    // With a usable second RAM buffer: the second buffer's address and the bytes of whole pages
    // each of the two buffers holds; 0 for both when the algorithm has one buffer only.
    uint32_t secondBufferAddress() const { return m_doubleCapacity ? m_secondBuffer : 0; }
    uint32_t doubleBufferCapacity() const { return m_doubleCapacity; }

    // Pads `code` with 0xFF bytes to a whole number of pages.
    static void padToPages(QByteArray &code, uint32_t pageSize);
    // The program runs for `code` (already padded to whole pages) flashed from `startAddress`.
    // Chunks are `chunkLength` bytes (whole pages; 0: as large as the RAM buffer holds); the
    // last one takes what remains. `emptyRun` holds at least one chunk of the CODE empty-word
    // pattern. Empty when the algorithm is not validated, the code is not whole pages or the
    // length is not whole pages.
    QList<Chunk> planChunks(const QByteArray &code, uint32_t startAddress,
                            const QByteArray &emptyRun, uint32_t chunkLength = 0) const;

    // Command 3 (erase chip) with its arguments: flash size / sector size sectors from the
    // descriptor's flash base, unless the sector size is 0xFFFFFFFF (the algorithm takes none;
    // the argument words stay as they were). 0; 69 for a sector size of 0.
    int eraseChipParameters(uint32_t flashSize, RamAlgorithmParameters &parameters) const;

    // The reflected CRC-32 (polynomial 0xEDB88320) with the register starting at ~initial and
    // the result complemented. Callers pass 0xFFFFFFFF, so the register starts at 0: "abc" gives
    // 0x359A672F, not the standard 0x352441C2. The algorithm's CRC command must agree.
    static uint32_t calculateCrc32(uint32_t initial, const QByteArray &data);

    // Whether the algorithm answers `command` in the parameter block's result word, 0 for
    // success: programming and erasing do. Init may leave the part's identity there, CRC leaves
    // its sum, and an unlock is judged by the connection made after it.
    static bool reportsInResultWord(uint32_t command);
    // Where the result word lies: the parameter block's last word.
    uint32_t resultWordAddress() const;
    // Why a run failed whose result word read `result`, for the user: "the flash algorithm
    // reported error 2 programming 256 bytes at 0x08000000".
    static QString reportedFailure(uint32_t result, const QString &what);
    // "the flash algorithm `why` `what`": "the flash algorithm stopped at 0x20000010 instead of
    // its return address 0x20000008 computing the CRC of 1024 bytes at 0x08000000".
    static QString failureText(const QString &why, const QString &what);
    // What the run of `parameters` did, as reportedFailure takes it: "programming 1 page at
    // 0x08000000", "erasing the sector at offset 0x1000", "erasing the chip".
    static QString describeRun(const RamAlgorithmParameters &parameters);

private:
    int refuse(const QString &why);
    // Takes the second RAM buffer when it lies in free RAM beside the first.
    void checkSecondBuffer(uint64_t usableBegin, uint64_t usableEnd);

    uint32_t m_stackReserve;
    QByteArray m_image;
    RamAlgorithmDescriptor m_descriptor;
    uint64_t m_ramEnd = 0;
    bool m_validated = false;
    QString m_problem;
    uint32_t m_secondBuffer = 0;
    uint32_t m_doubleCapacity = 0;
};
