/*
 * Queues core instructions and executive commands as requests and sends them to the part in
 * batches. six and regout add to m_transfer, and execute sends that queue and puts a fresh one in
 * its place. Two flags steer the rest: m_executiveRunning tells whether the executive is being
 * spoken to, and m_freshEntry asks the next exitResetVector for a slow first step. loadAndStart
 * reads an image, passes it to downloadExecutive and, except in mode 1, finishes in
 * startExecutive. The command helpers build a request, wait, and judge the reply by its code.
 */
#include "pic/prog/proginterfaceexecutivebase.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/qforgedap.h"
#include "link/protocol/targetprotocol.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/entry/programmingentryinterface.h"
#include "base/statustable.h"

namespace {
// Requests of the probe's shift engine.
constexpr uint8_t kReadItem = 2;
constexpr uint8_t kWriteItem = 4;
constexpr uint8_t kExecutiveWait = 5;
constexpr uint8_t kRegisterOut = 10;
constexpr uint8_t kInstruction = 12;

// Fills the results of readWords and readBytes below, which return a buffer of the requested size
// without an exchange with the part.
constexpr uint8_t kNotReadByte = 0xEE;
// Executive replies that pass: 0x1000 | opcode << 8, then the reply length.
constexpr uint16_t kSchecked = 0x1000;
constexpr uint16_t kReadcDone = 0x1100;
constexpr uint16_t kReadpDone = 0x1200;
constexpr uint16_t kProgpDone = 0x1500;
constexpr uint32_t kReadcWait = 40;
constexpr uint32_t kReadpWait = 40;
constexpr uint32_t kProgpWait = 5;

QList<uint16_t> addressWords(uint32_t address)
{
    // Only the low byte of the upper half is kept: 0x800800 becomes 0x0080 and 0x0800.
    return {uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF)};
}
} // namespace

ProgInterfaceExecutiveBase::ProgInterfaceExecutiveBase(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgrammingInterfacePic16(deviceInfo, parent)
    , m_transfer(makeProtocolTransfer1(0, 4))
{
    const PicCommandSet *commands = m_deviceInfo->getCommandSet();
    // The codes that announce an instruction or a register read come from the device's command set
    // and accompany each such request.
    m_sixCode = commands->getCommand(0).value;
    m_regoutCode = commands->getCommand(1).value;
    m_applicationId = commands->getExecutiveInfo(QStringLiteral("ApplicationId"));
    m_tblpagAddress = commands->getRegisterAddress(QStringLiteral("TBLPAG"));
    m_padBlocks = true;
}

ProgInterfaceExecutiveBase::~ProgInterfaceExecutiveBase() = default;

// ---- requests ------------------------------------------------------------------------------

uint32_t ProgInterfaceExecutiveBase::movLiteral(uint32_t value, uint8_t workingRegister)
{
    // Encodes MOV #value, Wn. The value 0x4003 with register 10 gives 0x200000 | 0x40030 | 0xA =
    // 0x24003A. Bits above the sixteenth are cut off, so callers split long addresses first.
    return 0x200000 | (value & 0xFFFF) << 4 | (workingRegister & 0xF);
}

uint32_t ProgInterfaceExecutiveBase::movToRegister(uint16_t address, uint8_t workingRegister)
{
    // Encodes MOV Wn, address. The lowest address bit is dropped because the move works on whole
    // words: 0x0760 shifted by three is 0x3B00, and with register 10 the result is 0x883B0A.
    return 0x880000 | uint32_t(address & 0xFFFE) << 3 | (workingRegister & 0xF);
}

void ProgInterfaceExecutiveBase::six(uint32_t instruction)
{
    // Nothing is sent yet; the instruction waits in the queue until execute.
    m_transfer->addRequest(kInstruction, m_sixCode, instruction);
}

void ProgInterfaceExecutiveBase::six(const QList<uint32_t> &instructions)
{
    for (const uint32_t instruction : instructions)
        six(instruction);
}

void ProgInterfaceExecutiveBase::regout()
{
    m_transfer->addRequest(kRegisterOut, m_regoutCode, 0);
}

int ProgInterfaceExecutiveBase::execute(QByteArray *response)
{
    // A fresh list for what follows: a failed exchange must not send its requests again.
    const QSharedPointer<ProtocolTransfer1> sent = m_transfer;
    // The swap comes before the exchange, so the queue is fresh even when enqueue throws. The
    // local pointer keeps the sent list alive for its response.
    m_transfer = makeProtocolTransfer1(0, 4);
    const int status = m_protocol->enqueue(sent, true);
    const QByteArray results = sent->getResponse();
    if (response)
        *response = results;
    return status;
}

uint16_t ProgInterfaceExecutiveBase::visiValue(const QByteArray &result, int index)
{
    // A result takes four bytes and carries its value in the second and third, low byte first.
    // Index 1 therefore reads bytes 5 and 6. A response that is too short gives 0, which cannot be
    // told from a register that holds 0.
    const int at = 4 * index;
    if (at + 3 > result.size())
        return 0;
    return uint16_t(uint8_t(result.at(at + 1)) | uint8_t(result.at(at + 2)) << 8);
}

// ---- shared operations ---------------------------------------------------------------------

void ProgInterfaceExecutiveBase::configureProtocol()
{
    ProtocolConfigureIcsp icsp(4, 24, 1, 7, 0, 0);
    m_protocol->configure(icsp);
    // These settings are for core instructions, so the executive counts as not running from here
    // on. Code that needs the former state has to read the flag before this call.
    m_executiveRunning = false;
}

QByteArray ProgInterfaceExecutiveBase::readWords(uint32_t count)
{
    return QByteArray(int(count), char(kNotReadByte));
}

QByteArray ProgInterfaceExecutiveBase::readBytes(uint32_t, uint32_t length)
{
    return QByteArray(int(length), char(kNotReadByte));
}

int ProgInterfaceExecutiveBase::readEeprom(MemoryBuffer *)
{
    return Status::NotImplemented;
}

int ProgInterfaceExecutiveBase::writeEeprom(const QByteArray &)
{
    return Status::NotImplemented;
}

int ProgInterfaceExecutiveBase::writeBuffer(MemoryBuffer *, bool)
{
    return Status::NotImplemented;
}

int ProgInterfaceExecutiveBase::checkExecutive()
{
    return Status::NotImplemented;
}

int ProgInterfaceExecutiveBase::exitResetVector()
{
    if (m_freshEntry) {
        // Once after an entry the part takes its first instructions under a slower clock, after
        // ten idle bytes.
        ProtocolConfigureIcsp entry(9, 24, 20, 7, 0, 0);
        m_protocol->configure(entry);
        if (Qforgedap *probe = qobject_cast<Qforgedap *>(m_protocol))
            probe->swjSequence(QByteArray(10, '\0'));
        // Goes back to the normal clock after the idle bytes. It also clears m_executiveRunning,
        // as core instructions follow.
        configureProtocol();
        m_freshEntry = false;
    }
    // The jump joins whatever is still queued, so requests added earlier go out ahead of it in the
    // same exchange.
    six({kNop, kGoto200, kNop});
    return execute();
}

void ProgInterfaceExecutiveBase::setNvmcon(uint16_t value, uint8_t workingRegister)
{
    // Both instructions are only queued, and the chosen working register loses its content.
    six({movLiteral(value, workingRegister), movToRegister(uint16_t(m_nvmconAddress),
                                                           workingRegister)});
}

void ProgInterfaceExecutiveBase::loadTableAddress(uint32_t address, uint8_t workingRegister)
{
    // W0 is scratch for the table page and gets overwritten, so nothing needed later may be kept
    // there.
    six({movLiteral((address >> 16) & 0xFF, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(address & 0xFFFF, workingRegister), kNop});
}

int ProgInterfaceExecutiveBase::enterPart()
{
    ProgrammingEntryInterface *entry = programmingEntry();
    // Without an entry object the part cannot be entered, which is reported like a failed entry.
    return entry ? entry->enter() : int(Status::ProgrammingEntryFailed);
}

int ProgInterfaceExecutiveBase::reenterExecutive()
{
    ProgrammingEntryInterface *entry = programmingEntry();
    return entry ? entry->reenterProgrammingMode() : int(Status::ProgrammingEntryFailed);
}

int ProgInterfaceExecutiveBase::reenterIcsp()
{
    const int status = enterPart();
    if (status == 0) {
        // The next exitResetVector must use the slow clock again, as the part has just been
        // entered. On a failed entry both the flag and the protocol settings stay as they were.
        m_freshEntry = true;
        configureProtocol();
    }
    return status;
}

void ProgInterfaceExecutiveBase::writeLatches(const QList<uint16_t> &packed)
{
    // Six packed words are two instruction pairs and go into W0 to W5. Both pairs are written for
    // each group, so the list should come in multiples of six words.
    for (int i = 0; i < packed.size(); i += 6) {
        for (int k = 0; k < 6 && i + k < packed.size(); ++k)
            six(movLiteral(packed.at(i + k), uint8_t(k)));
        // W6 at 0 makes the table writes read from W0 upwards. W7, the latch pointer, is not set
        // here: the caller loads it, and it runs on from group to group. TBLPAG has to be set
        // before too, since W0 is used for data.
        six({0xEB0300, kNop}); // CLR W6
        for (int pair = 0; pair < 2; ++pair) {
            // The four writes take the first instruction's low word, its high byte, the second's
            // high byte and the second's low word, which is the order of the packed words.
            for (const uint32_t write : {0xBB0BB6, 0xBBDBB6, 0xBBEBB6, 0xBB1BB6})
                six({uint32_t(write), kNop, kNop});
        }
    }
}

int ProgInterfaceExecutiveBase::writeConfig(MemoryBuffer *buffer)
{
    try {
        const QList<uint16_t> words = bytesToWords(buffer->getData());
        if (m_executiveRunning) {
            // A running executive does not take core instructions, so program mode is entered
            // again first.
            const int entered = reenterIcsp();
            if (entered != 0)
                return entered;
        }
        const uint32_t address = buffer->getStartAddress();
        exitResetVector();
        // W7 takes the offset, W10 the value 0x4003 for NVMCON, and W0 the table page. W7 is
        // loaded once and moves on with the table write in the loop.
        six({movLiteral(address & 0xFFFF, 7), 0x24003A, 0x883B0A,
             movLiteral((address >> 16) & 0xFFFF, 0), movToRegister(uint16_t(m_tblpagAddress), 0)});
        int status = 0;
        // The second word of an instruction image carries no configuration value and is stepped
        // over.
        for (int i = 0; i < words.size(); i += 2) {
            six({movLiteral(words.at(i), 6), kNop, 0xBB1B86, kNop, kNop});
            // The latch write has to reach the part before commitNvm starts the operation. Words
            // are committed one at a time, so a failure leaves the earlier ones written.
            execute();
            status = commitNvm(0, 0x4003);
            if (status != 0)
                break;
            // Left in the queue on purpose of order: the jump goes out ahead of the next word, or
            // with the final exitResetVector.
            six({kGoto200, kNop});
        }
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceExecutiveBase::readProgramPasses(uint32_t address, uint32_t passes,
                                                  QByteArray &out)
{
    exitResetVector();
    six({movLiteral((address >> 16) & 0xFF, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(address & 0xFFFF, 6), movLiteral(kVisi, 7), kNop});
    // One pass reads two instructions and produces three results of four bytes, 12 in total. The
    // passes are queued together and sent in one exchange, so a failed status appends nothing to
    // out.
    for (uint32_t i = 0; i < passes; ++i) {
        six({0xBA0B96, kNop, kNop}); // TBLRDL [W6], [W7]
        regout();
        // TBLRDH.B [W6++], [W7++] and TBLRDH.B [++W6], [W7--]: both high bytes into VISI.
        six({kNop, 0xBADBB6, kNop, kNop, 0xBAD3D6, kNop, kNop});
        regout();
        six({kNop, 0xBA0BB6, kNop, kNop}); // TBLRDL [W6++], [W7]
        regout();
        six(kNop);
    }
    QByteArray results;
    const int status = execute(&results);
    if (status == 0)
        out.append(unpackReadWords(results));
    return status;
}

uint32_t ProgInterfaceExecutiveBase::u32At(const QByteArray &bytes, int offset)
{
    // Out of range gives 0xFFFFFFFF, which matches none of the reply codes or lengths compared
    // below, so a short reply fails those tests by itself.
    if (offset < 0 || offset + 4 > bytes.size())
        return 0xFFFFFFFF;
    return uint32_t(uint8_t(bytes.at(offset))) | uint32_t(uint8_t(bytes.at(offset + 1))) << 8
            | uint32_t(uint8_t(bytes.at(offset + 2))) << 16
            | uint32_t(uint8_t(bytes.at(offset + 3))) << 24;
}

bool ProgInterfaceExecutiveBase::allErased(const QByteArray &data)
{
    // Compares whole instructions. Up to three bytes left at the end are not looked at, and empty
    // data counts as erased.
    for (int i = 0; i + 4 <= data.size(); i += 4) {
        if (u32At(data, i) != kEmptyInstruction)
            return false;
    }
    return true;
}

QByteArray ProgInterfaceExecutiveBase::readDeviceRangeIcsp(uint32_t address, uint32_t length)
{
    QByteArray data;
    try {
        if (enterPart() == 0)
            configureProtocol();
        const bool wasRunning = m_executiveRunning;
        data = readRangeIcsp(address, length);
        if (wasRunning)
            startExecutive();
        else
            reenterExecutive();
    } catch (const DapException &) {
        data.clear();
    }
    return data;
}

QByteArray ProgInterfaceExecutiveBase::unpackReadWords(const QByteArray &raw)
{
    QByteArray image;
    for (int i = 0; i + 12 <= raw.size(); i += 12) {
        const char *r = raw.constData() + i;
        // Undoes the order of the three register reads. For the instructions 0x561234 and 0x9A5678
        // the results carry 34 12, then 56 9A, then 78 56 in their second and third bytes; the
        // image becomes 34 12 56 and 78 56 9A, with a fourth byte after each. An incomplete group
        // of 12 at the end is dropped.
        image.append(r[1]).append(r[2]).append(r[5]).append(r[0]);
        image.append(r[9]).append(r[10]).append(r[6]).append(r[8]);
    }
    return image;
}

QByteArray ProgInterfaceExecutiveBase::unpackPackedWords(const QByteArray &data)
{
    QByteArray image;
    int i = 0;
    for (; i + 12 <= data.size(); i += 12) {
        const char *w = data.constData() + i;
        // w0 = low word of the first, w1 = the two high bytes, w2 = low word of the second.
        image.append(w[0]).append(w[1]).append(w[4]).append('\0');
        image.append(w[8]).append(w[9]).append(w[5]).append('\0');
    }
    if (i < data.size()) {
        // An odd last instruction: its low word and high byte, the pair's second dropped.
        const QByteArray rest = data.mid(i).leftJustified(8, '\0');
        image.append(rest.at(0)).append(rest.at(1)).append(rest.at(4)).append('\0');
    }
    return image;
}

uint32_t ProgInterfaceExecutiveBase::readpReplyWords(uint32_t count)
{
    // Two words are the reply's code and length. An instruction pair adds three words and an odd
    // last instruction two: a count of 4 gives 8, a count of 5 gives 3 * 2 + 4 = 10.
    return count % 2 == 0 ? 3 * (count / 2) + 2 : 3 * ((count - 1) / 2) + 4;
}

bool ProgInterfaceExecutiveBase::isProgramMemory(uint32_t address) const
{
    const MemoryDescriptor *map = m_deviceInfo->getMemoryDescriptor();
    // Executive memory holds instructions like the program area does, so both count; a
    // configuration address does not.
    return map->isAddressInSector(CODE, address) || map->isAddressInSector(DBG_EXEC, address);
}

uint32_t ProgInterfaceExecutiveBase::sectionStart(int type) const
{
    const MemorySection *section
            = m_deviceInfo->getMemoryDescriptor()->getSector(static_cast<MemoryTypes>(type));
    // A section the device does not have gives 0, the same as a section that starts at 0.
    return section ? section->getStartAddress() : 0;
}

// ---- executive download --------------------------------------------------------------------

int ProgInterfaceExecutiveBase::downloadExecutive(MemoryBuffer *image, int mode)
{
    // Mode 0 first looks for an executive that is already there and returns without touching flash
    // when it finds one. Other modes go straight to the download.
    if (mode == 0) {
        if (!m_executiveRunning) {
            if (enterPart() == 0) {
                if (freshEntryOnDownload())
                    m_freshEntry = true;
                configureProtocol();
            }
            // A matching application ID means that the programming executive is in place.
            if (checkApplicationId(m_applicationId))
                return 0;
        } else if (checkExecutive() == 0) {
            return 0;
        } else {
            // The part runs an executive that does not answer: core instructions reach it only
            // after program mode is entered again.
            reenterIcsp();
        }
    }
    QList<uint16_t> words = bytesToWords(image->getData());
    // The diagnostic data is saved before the erase of the executive section and put back straight
    // after it, before the new words are written. When the erase fails nothing is restored or
    // programmed.
    saveDiagnostic();
    int status = eraseSection(DBG_EXEC);
    if (status == 0)
        status = restoreDiagnostic();
    if (status != 0)
        return status;
    status = writeExecutiveWords(words, image->getStartAddress());
    if (status != 0)
        return status;
    if (mode != 0)
        return 0;
    // Reading the ID again shows whether the download took; the other modes have returned by now
    // without this test.
    return checkApplicationId(m_applicationId) ? 0 : int(Status::DebugExecutiveProgramFailed);
}

bool ProgInterfaceExecutiveBase::loadExecutiveImage(int mode, QByteArray &image) const
{
    const QString path = mode == 1 ? m_deviceInfo->getIcdExecutivePath()
                                   : m_deviceInfo->getProgrammingExecutivePath();
    MemoryManager files;
    // An empty path is caught before any file access. The image is meant for use only when true is
    // returned.
    if (path.isEmpty() || files.loadFile(path, image) != 0) {
        qCWarning(coreWarningCategory, "The executive image \"%s\" does not load",
                  qPrintable(path));
        return false;
    }
    return true;
}

int ProgInterfaceExecutiveBase::startExecutive()
{
    const int entered = reenterExecutive();
    if (entered != 0)
        return entered;
    // The flag is set and the protocol configured here directly, as configureProtocol would select
    // the core settings and clear the flag.
    m_executiveRunning = true;
    ProtocolConfigureIcsp executive(16, 16, m_executiveIcspTiming, 7, 1, 0);
    m_protocol->configure(executive);
    // Prepares the way back: the first exitResetVector after the executive has run takes the slow
    // path.
    m_freshEntry = true;
    return 0;
}

int ProgInterfaceExecutiveBase::loadAndStart(int mode)
{
    try {
        QByteArray bytes;
        if (!loadExecutiveImage(mode, bytes))
            return Status::DebugExecutiveProgramFailed;
        // The device's sizes are checked before the part is touched, since the erase and the block
        // writes are computed from them.
        if (!hasSizes(true, true, "loadExecutive") || writeBlockWords() < 2)
            return Status::DebugExecutiveProgramFailed;
        MemoryBuffer image(bytes, kExecutiveStart);
        const int status = downloadExecutive(&image, mode);
        if (status != 0)
            return status;
        // The executive loaded in mode 1 is not started from here; the part is released instead.
        if (mode == 1) {
            exitProgrammingMode();
            return 0;
        }
        return startExecutive();
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
}

// ---- executive commands --------------------------------------------------------------------

QByteArray ProgInterfaceExecutiveBase::sendExecutiveCommand(uint16_t opcode, uint16_t length,
                                                            uint32_t replyWords, uint32_t wait,
                                                            const QList<uint16_t> &data)
{
    // The command word holds the opcode in its top four bits and the length below it: opcode 1
    // with length 3 is 0x1003. The length counts the command word itself, so length - 1 data words
    // follow. Missing ones are sent as 0 and surplus ones are left out.
    m_transfer->addRequest(kWriteItem, 0, uint32_t(opcode) << 12 | (length & 0xFFF));
    for (int i = 0; i + 1 < int(length); ++i)
        m_transfer->addRequest(kWriteItem, 0, i < data.size() ? data.at(i) : 0);
    m_transfer->addRequest(kExecutiveWait, 0, wait);
    // Two reply words give two reads. The sum on the left keeps the unsigned arithmetic from
    // wrapping when replyWords is 0.
    for (uint32_t i = 0; i + 2 < 2 * replyWords; ++i)
        m_transfer->addRequest(kReadItem, 0, 0);
    QByteArray results;
    execute(&results);
    QByteArray reply;
    // Two of the four bytes in a result are reply data. The status of the exchange is not passed
    // on, so callers have to judge the reply by its length and content.
    for (int i = 0; i + 1 < results.size(); i += 4)
        reply.append(results.mid(i, 2));
    return reply;
}

QList<uint16_t> ProgInterfaceExecutiveBase::executiveCommand(uint16_t opcode, uint16_t length,
                                                             uint32_t replyWords, uint32_t wait,
                                                             const QList<uint16_t> &data)
{
    const QByteArray reply = sendExecutiveCommand(opcode, length, replyWords, wait, data);
    QList<uint16_t> words;
    // Words arrive low byte first, so 00 15 becomes 0x1500. A single byte left over is ignored.
    for (int i = 0; i + 1 < reply.size(); i += 2)
        words << uint16_t(uint8_t(reply.at(i)) | uint8_t(reply.at(i + 1)) << 8);
    return words;
}

int ProgInterfaceExecutiveBase::sanityCheck(bool logPassed)
{
    const QList<uint16_t> check = executiveCommand(SCHECK, 1, 2, 1);
    // Both the code and the reply length of 2 must match, so an empty or shortened reply fails.
    const bool passed = check == QList<uint16_t>{kSchecked, 0x0002};
    if (passed) {
        if (logPassed)
            qCDebug(coredllCategory, "Sanity Check passed!");
        // The version goes to the log alone and has no influence on the result.
        const QList<uint16_t> version = executiveCommand(QVER, 1, 2, 1);
        if (!version.isEmpty())
            qCDebug(coredllCategory, "PE version: %x", version.first() & 0xFF);
    }
    return passed ? 0 : int(Status::TargetCommunicationFailed);
}

QByteArray ProgInterfaceExecutiveBase::readcCommand(uint32_t address, uint32_t words)
{
    // words counts image words, two per configuration value, and at least one value is requested:
    // 8 gives 4. The count shares a word with the upper address byte, so 4 values at 0xF80000 are
    // sent as 0x04F8, and a count must stay below 256 to fit.
    const uint32_t count = words < 3 ? 1 : words / 2;
    m_transfer->addRequest(kWriteItem, 0, uint32_t(READC) << 12 | 3);
    m_transfer->addRequest(kWriteItem, 0, (count << 8 | ((address >> 16) & 0xFF)) & 0xFFFF);
    m_transfer->addRequest(kWriteItem, 0, address & 0xFFFF);
    m_transfer->addRequest(kExecutiveWait, 0, kReadcWait);
    for (uint32_t i = 0; i < count + 2; ++i)
        m_transfer->addRequest(kReadItem, 0, 0);
    QByteArray results;
    execute(&results);
    // The reply starts with its code and its length, which includes these two words. They take
    // four bytes each, so the data begins at byte 8.
    if (u32At(results, 0) != kReadcDone || u32At(results, 4) != count + 2) {
        qCDebug(coredllCategory, "READC at %x not answered", address);
        return {};
    }
    return results.mid(8);
}

int ProgInterfaceExecutiveBase::readpCommand(uint32_t address, uint32_t words,
                                             bool lengthTested, QByteArray &raw)
{
    // Two image words make one instruction. For 8 words the count is 4, the reply has 8 words or
    // 32 bytes, and 24 bytes remain in raw, which unpackPackedWords turns into 16 image bytes.
    const uint32_t count = words / 2;
    const uint32_t replyWords = readpReplyWords(count);
    m_transfer->addRequest(kWriteItem, 0, uint32_t(READP) << 12 | 4);
    m_transfer->addRequest(kWriteItem, 0, count & 0xFFFF);
    m_transfer->addRequest(kWriteItem, 0, (address >> 16) & 0xFF);
    m_transfer->addRequest(kWriteItem, 0, address & 0xFFFF);
    m_transfer->addRequest(kExecutiveWait, 0, kReadpWait);
    for (uint32_t i = 0; i < replyWords; ++i)
        m_transfer->addRequest(kReadItem, 0, 0);
    QByteArray results;
    execute(&results);
    if (lengthTested && u32At(results, 4) != replyWords) {
        qCDebug(coredllCategory, "READP at %x answered %u words, %u expected", address,
                u32At(results, 4), replyWords);
        return Status::ReadFailed;
    }
    // Without its code, or short of words, the data cannot be trusted: nothing is appended.
    if (u32At(results, 0) != kReadpDone || uint32_t(results.size()) < 4 * replyWords)
        return Status::ReadFailed;
    // raw is replaced as a whole, and only after the tests passed; on failure the caller's array
    // keeps its content.
    raw = results.mid(8);
    return 0;
}

int ProgInterfaceExecutiveBase::progpCommand(const QList<uint16_t> &packed, bool bothWords)
{
    // Each block sends its address: the next one is set again before it.
    m_reloadAddress = true;
    // A blank block is reported as written without a command, as erased flash already holds it.
    if (isPackedBlank(packed))
        return 0;
    // The length field of a command word holds 12 bits.
    if (3 + packed.size() > 0xFFF)
        return Status::WriteFailed;
    const QList<uint16_t> data = addressWords(m_targetAddress) + packed;
    const QList<uint16_t> reply
            = executiveCommand(PROGP, uint16_t(data.size() + 1), 2, kProgpWait, data);
    // With bothWords the reply length has to match as well; otherwise the code in the first word
    // is enough.
    const bool passed = bothWords ? reply == QList<uint16_t>{kProgpDone, 0x0002}
                                  : !reply.isEmpty() && reply.first() == kProgpDone;
    if (!passed)
        qCDebug(coredllCategory, "PROGP at %x not acknowledged", m_targetAddress);
    return passed ? 0 : int(Status::WriteFailed);
}
