#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <cstdint>

class BinaryConverter;
class QFile;

// A memory image: one MemoryBuffer per section of a memory map. Addresses are in the map's
// address units, sizes in bytes. Front ends load firmware files into it; the engine's read, write,
// verify and sector-erase operations take it by pointer for the length of a call.
//
// Not thread-safe: one thread uses an image at a time.
class BRISKTAP_CORE_EXPORT MemoryManager
{
public:
    enum InputType : int {
        IntelHex = 0,
        RawBinary = 1,
    };

    // Takes ownership of the map; it is deleted with the last image that shares it.
    explicit MemoryManager(MemoryDescriptor *descriptor);
    explicit MemoryManager(QSharedPointer<MemoryDescriptor> descriptor);
    // The map of the MCU currently loaded in McuInfo; the name is not consulted.
    explicit MemoryManager(const QString &mcuName);
    // No map and no buffers.
    MemoryManager();
    // Copies share the map and the buffers.
    MemoryManager(const MemoryManager &other) = default;
    MemoryManager &operator=(const MemoryManager &other) = default;

    // When set, pieces cut from a file keep their trailing empty words.
    void setShouldFillWithEmptyWords(bool fill) { m_fillWithEmptyWords = fill; }
    void setObjectName(const QString &name) { m_objectName = name; }
    QString getObjectName() const { return m_objectName; }

    // A new, empty buffer at each section's start address, replacing any buffer of that type.
    void createMemoryBuffers();
    // The CONFIG buffer's bytes become the map's configuration default mask.
    void createDefaultConfigBuffer();

    // Places bytes that start at `address` into the buffers of the sections they overlap; bytes
    // outside every section are dropped.
    void addToMemory(const QByteArray *data, uint32_t address);
    // Copies the image's bytes for the addresses that `out` covers into it; `out` keeps its length
    // and bytes the image does not hold.
    void getFromMemory(QByteArray *out, uint32_t address) const;

    // Pads `bytes` with the type's empty-word pattern until it holds `size` bytes.
    void appendEmptyWords(QByteArray &bytes, int size, MemoryTypes type) const;
    void fillBufferWithEmptyWords(MemoryTypes type);
    void fillBuffersWithEmptyWords(bool onlyCreate = false);

    // Null when the image holds no buffer of the type.
    MemoryBuffer *getBuffer(MemoryTypes type) const;
    // The image takes ownership of `buffer`, which replaces the buffer of that type.
    void setBuffer(MemoryTypes type, MemoryBuffer *buffer);
    // Gives the image copies of its own of the buffers it shares with its copies: a change to its
    // bytes afterwards leaves theirs as they are.
    void detachBuffers();
    // Null when the map has no section of the type.
    MemorySection *getSection(MemoryTypes type) const;
    QSharedPointer<MemoryDescriptor> getDescriptor() const { return m_descriptor; }

    // The buffer's bytes without trailing empty words (CONFIG and USER ID untrimmed); always empty
    // for DEVICE ID.
    QByteArray getBufferWithoutEmptyWords(MemoryTypes type) const;
    // The image as one flat array: the sections that are not separate, in address order, with the
    // gaps between them padded.
    QByteArray getEntireMemoryBuffer() const;

    // True when some buffer of a section holds a byte. The default configuration words that a
    // file load gives the image (createDefaultConfigBuffer) are not the file's: after a file that
    // brings no configuration bytes, a CONFIG buffer that holds just them does not count. A file
    // with no bytes for the part thus leaves the image not loaded, on every family.
    bool isSourceLoaded() const;
    // False when the last file loaded held data (other than erased words) past the end of the
    // program memory, which the image had to leave out: writing it would lose that data. The load
    // problem then counts every byte the file defines there.
    bool isBufferValid() const { return !m_dataBeyondCode; }
    // Why the last file load was refused, left the image invalid, or (Intel HEX whose data all
    // lie outside the part, or with start address records alone) left nothing in it, in words
    // for the user; empty after a load that took the whole file.
    QString getLoadProblem() const { return m_loadProblem; }

    // When the bytes of the last file loaded that lie outside every memory section of the part,
    // and were left out, include data (bytes other than erased words): how many bytes the file
    // defines there, erased ones included, and the file addresses of the first and the last of
    // them. All zero when the file lost nothing: erased bytes alone read back the same.
    struct LeftOut
    {
        uint64_t count = 0;
        uint64_t first = 0;
        uint64_t last = 0;
    };
    LeftOut getLeftOutBytes() const { return m_leftOut; }
    // The left-out bytes in words for the user: "1 byte of the file lies outside every memory
    // section of the part, at 0x08010000", or "16 bytes of the file lie ..., from 0x... to 0x...".
    // Whether that refuses the file is for the caller to say.
    static QString describeLeftOut(const LeftOut &leftOut);

    // A run of bytes by byte address (the map's address times its width): [start, end).
    struct Span
    {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    // The runs of the type's section that hold the image's data, in address order and merged:
    // the bytes the last file load gave (a HEX file's records, a raw binary from its start for
    // its length) and those added since, together with every byte of the buffer that is not the
    // erased pattern. The erased fill between a HEX file's records is no data. A buffer that was
    // set whole (setBuffer, a read of the part), or filled in without a file load, holds all of
    // its bytes.
    QList<Span> getHeldSpans(MemoryTypes type) const;
    // The spans in address order, those that overlap or touch made one.
    static QList<Span> mergeSpans(QList<Span> spans);
    // True when the type's buffer holds data in every byte it has, fill included.
    bool holdsWholeBuffer(MemoryTypes type) const;
    // After a sector erase, which erased only the sectors that hold the image's data, the write
    // and the verify of the image cover those sectors alone; otherwise the whole CODE buffer.
    void setHeldSectorsOnly(bool only) { m_heldSectorsOnly = only; }
    bool heldSectorsOnly() const { return m_heldSectorsOnly; }

    // Reads a whole auxiliary file into `out` (appended): Intel HEX as its flat image when the name
    // contains ".hex", or when it is not named ".bin" and its first line is an Intel HEX record;
    // otherwise the file's bytes. 0; 161 when the file cannot be opened; 160 when a file taken as
    // Intel HEX is damaged or the file is larger than any image file can be (`out` unchanged).
    int loadFile(const QString &path, QByteArray &out);

    // Replaces the image's contents with the file's data. For IntelHex, `bytes` holds the HEX text
    // and becomes the flat image; a damaged text is refused with false and the image stays as it
    // was. For RawBinary the bytes go to the lowest section start (DEVICE ID left aside); bytes
    // that begin with the ELF signature are refused the same way: an ELF file is no raw image.
    bool loadSourceFile(QByteArray &bytes, InputType type);
    // Reads the file as Intel HEX when its name ends in ".hex", or when it is not named ".bin" and
    // its first line is an Intel HEX record; otherwise as raw binary. False, with the image
    // unchanged, when the file is missing, unreadable, larger than any image file can be, or
    // damaged Intel HEX.
    bool loadSourceFile(const QString &path);

    // Empties every buffer except DBG JUMP and DBG EXEC and moves it back to its section's start.
    void unloadMemoryBuffer();

private:
    // A run of bytes at an address, cut from data to fit one section.
    struct Piece
    {
        uint32_t startAddress = 0;
        QByteArray bytes;
    };

    uint32_t width() const;
    uint32_t emptyWordOf(MemoryTypes type) const;
    bool overlapsSection(const MemorySection &section, uint64_t byteStart, uint64_t length) const;
    Piece createBufferContainedInSector(MemoryTypes type, const QByteArray &data,
                                        uint32_t address) const;
    void placeIntoBuffer(MemoryBuffer &buffer, const Piece &piece) const;
    // Notes that the piece's bytes, about to be placed in the type's buffer, hold data.
    void recordHeld(MemoryTypes type, const MemoryBuffer &buffer, const Piece &piece);
    void copyIntoBuffer(MemoryBuffer &buffer, uint32_t address, const QByteArray &bytes) const;
    void prepareConfigBuffer();
    void removeTrailingEmptyWords(QByteArray &bytes) const;
    // The three record why they refused (getLoadProblem). `defined` gets the byte addresses the
    // file's records give data for.
    bool convertHex(QByteArray &bytes, uint32_t &startAddress,
                    QList<QPair<quint64, quint64>> &defined);
    bool convertHex(QFile &file, QByteArray &image, uint32_t &startAddress,
                    QList<QPair<quint64, quint64>> &defined);
    // The converter's image made to start and end on whole addresses; false when it refused.
    bool acceptHex(const BinaryConverter &converter, QByteArray &image, uint32_t lowest,
                   uint32_t &startAddress);
    uint32_t lowestSectionStart() const;
    // After a HEX load that left nothing of the file in the image: the load problem names the
    // line and the cause, where the file gives one.
    void explainNothingLoaded();
    // `defined`: the byte addresses of the image that the file gives; the rest is fill.
    void replaceContents(const QByteArray &image, uint32_t startAddress,
                         const QList<QPair<quint64, quint64>> &defined);

    bool m_fillWithEmptyWords = false;
    bool m_heldSectorsOnly = false;
    bool m_dataBeyondCode = false;
    // The CONFIG buffer holds the defaults the last file load put there, the file having given
    // no configuration bytes.
    bool m_configIsDefault = false;
    LeftOut m_leftOut;
    QString m_loadProblem;
    // Set by a HEX conversion: why the file would leave nothing in the image; made the load
    // problem when it does.
    QString m_nothingLandsReason;
    QString m_objectName;
    QSharedPointer<MemoryDescriptor> m_descriptor;
    QMap<MemoryTypes, QSharedPointer<MemoryBuffer>> m_buffers;
    // The byte ranges each buffer's data came from, where a file load or an addition recorded
    // them; a type without an entry holds its whole buffer.
    QMap<MemoryTypes, QList<QPair<quint64, quint64>>> m_held;
};
