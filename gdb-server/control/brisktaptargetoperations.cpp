/*
 * Runs the flash commands of one client on an engine it shares with others. A command that touches
 * the part asks refusal() first, then hands its engine call to runOperation, which opens the
 * connections, runs the call, releases them and leaves the outcome in m_status and m_reason.
 * reply() turns these into JSON and clears the reason. The selected MCU, the memory image and the
 * debug flag outlive a command: a write loads the image before it connects, and a read replaces it
 * with an empty one.
 */
#include "control/brisktaptargetoperations.h"

#include "halvaneinterface.h"
#include "lastproblem.h"
#include "mcuinfo.h"
#include "memorymanager.h"
#include "statustable.h"
#include "target/connectpurpose.h"
#include "targetdescriptor.h"
#include "targetoptionsoperation.h"

#include <QDebug>
#include <QJsonDocument>

#include <exception>

namespace {

// The connect mode of a procedure that only looks at the part: the core halted (2 would ask
// for a debug connection). Erasing and writing connect to write or erase.
constexpr int kProgrammingConnectMode = ConnectMode::Halted;
// A step after the probe was connected whose probe's link failed (closed, or no answer).
constexpr char kProbeLostReason[]
        = "the probe stopped answering: check that it is on and reachable, then send the request "
          "again";

// Text that is not a JSON object gives an empty object, so each lookup falls back to its default,
// such as true for "crc" in blank().
QJsonObject parametersOf(const QByteArray &parameters)
{
    return QJsonDocument::fromJson(parameters).object();
}

// Ties the engine's progress signal to the receiver's progress slot; the engine declares its
// signals on the interface and emits them as a QObject.
void connectProgress(HalvaneInterface *engine, QObject *receiver)
{
    // The string form of connect is checked at run time, so renaming the signal or slot still
    // compiles but stops the progress. An engine that is no QObject simply reports none.
    if (auto *object = dynamic_cast<QObject *>(engine))
        QObject::connect(object, SIGNAL(SignalUpdateProgress(int)), receiver,
                         SLOT(slotOperationProgress(int)));
}

} // namespace

BrisktapTargetOperations::BrisktapTargetOperations(HalvaneInterface *engine, const QString &mcu,
                                                   QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_descriptor(engine->GetTargetDescriptor())
{
    // The descriptor in the initialiser list was asked for before this selection and may be null;
    // descriptor() then asks again.
    selectMcu(mcu);
    connectProgress(engine, this);
}

// Defined here because unique_ptr needs the complete MemoryManager to delete it, and the header
// only declares that class.
BrisktapTargetOperations::~BrisktapTargetOperations() = default;

QSharedPointer<TargetDescriptor> BrisktapTargetOperations::descriptor()
{
    // The engine is asked only while the pointer is null; after that the same object is returned.
    if (!m_descriptor)
        m_descriptor = m_engine->GetTargetDescriptor();
    return m_descriptor;
}

int BrisktapTargetOperations::selectMcu(const QString &mcu)
{
    // Stored first because createTarget reads m_mcu. If that fails the earlier image stays, and
    // m_mcuStatus keeps later procedures and file loads from starting.
    m_mcu = mcu;
    if (createTarget() == 0)
        resetImage(mcu);
    return m_mcuStatus;
}

int BrisktapTargetOperations::reselectMcu()
{
    // A failed selection is not tried again here; a new selectMcu call is needed to get past it.
    if (m_mcuStatus != 0)
        return m_mcuStatus;
    const QSharedPointer<TargetDescriptor> target = descriptor();
    if (target && target->getMcuName() == m_mcu)
        return 0;
    // The image is left alone on purpose: write() loads its data before runOperation comes here,
    // and a reset would throw those bytes away.
    return createTarget();
}

int BrisktapTargetOperations::createTarget()
{
    m_mcuStatus = m_engine->CreateTarget(m_mcu);
    // Any other status clears the text, so an old pack problem is not shown with a new failure.
    m_mcuProblem = m_mcuStatus == Status::TargetUnsupported ? McuInfo::getLoadProblem() : QString();
    return m_mcuStatus;
}

int BrisktapTargetOperations::runOperation(int connectMode, const std::function<int()> &body)
{
    m_reason.clear();
    // Nothing has been opened yet, so there is nothing to release on this return.
    if (reselectMcu() != 0)
        return m_status = m_mcuStatus;
    m_running = true;
    // With false, a probe that could not be reached at all is not reported as one that stopped
    // answering; the later steps pass true.
    m_status = keepReason(m_engine->ConnectDevice(OPERATION_DEBUG_LINK), false);
    const bool locked = m_status == 0
            && (m_status = keepReason(m_engine->LockTargetInterface(true), true)) == 0;
    if (locked) {
        m_status = keepReason(m_engine->ConnectToTarget(connectMode), true);
        if (m_status == 0) {
            try {
                // keepReason runs before the disconnect calls below, since the engine's next call
                // would discard the reason.
                m_status = keepReason(body(), true);
            } catch (const std::exception &) {
                // The exception ends here so that the releases below still run. keepReason was
                // skipped, so the reply carries the plain status text without a reason.
                m_status = Status::Failed;
            } catch (...) {
                m_status = Status::Failed;
            }
            // The results of the release calls are ignored, which keeps m_status at the step that
            // failed. Target and lock are released only if they were taken.
            m_engine->DisconnectFromTarget();
        }
        m_engine->LockTargetInterface(false);
    }
    // Called even when ConnectDevice itself failed.
    m_engine->DisconnectDevice();
    m_running = false;
    return m_status;
}

int BrisktapTargetOperations::loadProgrammingFile(const QJsonObject &parameters)
{
    if (m_mcuStatus != 0)
        return m_mcuStatus;
    // A missing or non-boolean member counts as true. The flag is kept even if the load fails, and
    // later programTarget calls use it.
    m_debugEnable = parameters.value(QStringLiteral("debugEnable")).toBool(true);
    const QString fileType
            = parameters.value(QStringLiteral("fileType")).toString(QStringLiteral("hex"));
    // The content comes in the "hex" member for every file type, raw images included.
    const QString text = parameters.value(QStringLiteral("hex")).toString();
    QByteArray data;
    MemoryManager::InputType type = MemoryManager::IntelHex;
    m_imageProblem.clear();
    if (fileType == QLatin1String("hex")) {
        data = text.toLatin1();
    } else {
        // Every other file type is a raw image in Base64; content that is none (a HEX text, or
        // Base64 with other characters among it) is refused rather than decoded by skipping
        // what is not Base64. Line breaks between the characters are no fault; a character
        // outside Latin-1 becomes '?', which is no Base64 character either.
        QByteArray encoded = text.toLatin1();
        // "AQ==" followed by a line break becomes "AQ==" and decodes to the single byte 0x01.
        encoded.removeIf([](char c) { return c == '\r' || c == '\n'; });
        QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
                encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            m_imageProblem = QStringLiteral("Chosen source file can't be loaded (file type "
                                            "\"%1\" takes a raw image in Base64, and the content "
                                            "is not valid Base64; an Intel HEX text takes file "
                                            "type \"hex\")")
                                     .arg(fileType);
            return Status::ImageFileInvalid;
        }
        data = std::move(*decoded);
        type = MemoryManager::RawBinary;
    }
    // m_imageProblem is still empty here, so the client sees the status text alone.
    if (!m_image)
        return Status::ImageFileInvalid;
    if (!m_image->loadSourceFile(data, type) || !m_image->isSourceLoaded()) {
        m_imageProblem = QStringLiteral("Chosen source file can't be loaded");
    } else if (!m_image->isBufferValid()) {
        m_imageProblem = QStringLiteral("Source file exceeded flash size");
    } else {
        // Bytes no section takes are said once; the image goes on without them.
        const MemoryManager::LeftOut leftOut = m_image->getLeftOutBytes();
        if (leftOut.count != 0)
            qWarning().noquote() << MemoryManager::describeLeftOut(leftOut)
                            + QStringLiteral(": left out of the image");
        return 0;
    }
    // Added to either problem, as in "Source file exceeded flash size (...)".
    const QString where = m_image->getLoadProblem();
    if (!where.isEmpty())
        m_imageProblem += QStringLiteral(" (%1)").arg(where);
    return Status::ImageFileInvalid;
}

int BrisktapTargetOperations::programTarget(bool verifyFirst)
{
    if (!m_image)
        return Status::WriteFailed;
    int status = 0;
    // VerifyChip reports a match through m_result and its own failure through the status. A match
    // skips erase and write; a mismatch with status 0 goes on to program.
    if (verifyFirst) {
        m_result = false;
        status = m_engine->VerifyChip(m_image.get(), &m_result, 0);
        if (status != 0)
            return status;
        if (m_result)
            return m_engine->ResetTarget(m_debugEnable);
    }
    const QSharedPointer<TargetDescriptor> target = descriptor();
    // Without a descriptor or options the chip is mass erased and not verified afterwards.
    TargetOptionsOperation *options = target ? target->getOperationOptions() : nullptr;
    const bool bySector = options && options->getIntValue(TargetOptionsOperation::ERASE_TYPE)
                    == TargetOptionsOperation::SectorErase;
    status = bySector ? m_engine->EraseChipBySector(m_image.get()) : m_engine->EraseChipMass();
    // From here a step runs only if the one before returned 0, so a failed erase is not followed
    // by a write.
    if (status == 0)
        status = m_engine->WriteChip(m_image.get(), m_debugEnable ? 1 : 0);
    if (status == 0 && options
        && options->getIntValue(TargetOptionsOperation::VERIFY_AFTER_WRITE) != 0) {
        // write() answers this flag as "verification". With the option off it keeps the false that
        // write() set, which then means not checked rather than different.
        m_result = false;
        status = m_engine->VerifyChip(m_image.get(), &m_result, 0);
    }
    if (status != 0)
        return status;
    return m_engine->ResetTarget(m_debugEnable);
}

QByteArray BrisktapTargetOperations::setMcu(const QByteArray &parameters)
{
    if (const int refused = refusal())
        return reply(QStringLiteral("setMcu"), refused);
    // A request without "mcu" passes an empty name to the engine, and its status is the answer.
    m_status = selectMcu(parametersOf(parameters).value(QStringLiteral("mcu")).toString());
    return reply(QStringLiteral("setMcu"), m_status);
}

QByteArray BrisktapTargetOperations::blank(const QByteArray &parameters)
{
    m_operationName = QStringLiteral("Blank");
    m_result = false;
    if (const int refused = refusal())
        return reply(m_operationName, refused, "blank", false);
    // "crc": false selects mode 1; true or no such member selects mode 0.
    const bool crc = parametersOf(parameters).value(QStringLiteral("crc")).toBool(true);
    const uint8_t mode = crc ? 0 : 1;
    runOperation(kProgrammingConnectMode,
                 [this, mode] { return m_engine->CheckChipBlank(&m_result, mode); });
    return reply(m_operationName, m_status, "blank", m_result);
}

QByteArray BrisktapTargetOperations::detect(const QByteArray &)
{
    m_operationName = QStringLiteral("Detect");
    m_result = false;
    if (const int refused = refusal())
        return reply(m_operationName, refused, "detect", false);
    runOperation(kProgrammingConnectMode, [this] { return m_engine->DetectTarget(&m_result); });
    return reply(m_operationName, m_status, "detect", m_result);
}

QByteArray BrisktapTargetOperations::erase(const QByteArray &)
{
    m_operationName = QStringLiteral("Erase");
    if (const int refused = refusal())
        return reply(m_operationName, refused);
    // Sent directly, because slotOperationProgress drops everything until runOperation sets
    // m_running. The -1 comes with a text, while engine percentages come without one.
    emitProgress(-1, QStringLiteral("Erasing chip..."));
    runOperation(connectModeFor(ConnectPurpose::MassErase),
                 [this] { return m_engine->EraseChipMass(); });
    return reply(m_operationName, m_status);
}

QByteArray BrisktapTargetOperations::read(const QByteArray &)
{
    m_operationName = QStringLiteral("Read chip");
    if (const int refused = refusal())
        return reply(m_operationName, refused, "flashContent", QString());
    emitProgress(-1, QStringLiteral("Reading chip..."));
    // Read into an image of its own, so that nothing a programming request loaded before
    // shows in the answer: the part's program memory as read, its whole size. The image takes
    // the map of the MCU the engine has loaded, so this client's MCU is selected again first.
    if (reselectMcu() == 0)
        resetImage(m_mcu);
    runOperation(kProgrammingConnectMode, [this] {
        return m_image ? m_engine->ReadChip(m_image.get()) : int(Status::ReadFailed);
    });
    const MemoryBuffer *program = m_image ? m_image->getBuffer(CODE) : nullptr;
    const MemorySection *code = m_image ? m_image->getSection(CODE) : nullptr;
    // A failed read answers no bytes, rather than erased ones the part may not hold.
    QString content;
    if (m_status == 0 && program && code) {
        // The image leaves out the erased bytes at its end; the part holds them.
        QByteArray bytes = program->getData();
        // Pads the local copy up to the section's size; the image itself is not changed.
        m_image->appendEmptyWords(bytes, int(code->getSize()), CODE);
        content = QString::fromLatin1(bytes.toBase64());
    }
    return reply(m_operationName, m_status, "flashContent", content);
}

QByteArray BrisktapTargetOperations::write(const QByteArray &parameters)
{
    m_operationName = QStringLiteral("Programming");
    m_result = false;
    if (const int refused = refusal())
        return reply(m_operationName, refused, "verification", false);
    // Loading comes before any connection, so a bad file is refused with the flash untouched.
    m_status = loadProgrammingFile(parametersOf(parameters));
    if (m_status == 0) {
        emitProgress(-1, QStringLiteral("Programming mcu..."));
        runOperation(connectModeFor(ConnectPurpose::Write),
                     [this] { return programTarget(false); });
    }
    return reply(m_operationName, m_status, "verification", m_result);
}

void BrisktapTargetOperations::resetImage(const QString &mcu)
{
    // The old image is destroyed here, so a pointer taken earlier from image() must not be used
    // afterwards.
    m_image = std::make_unique<MemoryManager>(mcu);
    m_image->createMemoryBuffers();
}

// The sum is made in 64 bits: address 0xFFFFFFFF with length 2 ends at 0x100000000 and is refused,
// while length 1 goes on to the map. Length 0 has no last byte and is false.
bool BrisktapTargetOperations::isAddressInFlash(uint32_t address, uint32_t length) const
{
    // A range that runs past the end of the address space would wrap around into flash.
    if (!m_image || !m_image->getDescriptor() || length == 0
        || uint64_t(address) + length - 1 > UINT32_MAX)
        return false;
    const MemoryDescriptor &map = *m_image->getDescriptor();
    return map.isAddressInSector(CODE, address)
            && map.isAddressInSector(CODE, address + length - 1);
}

bool BrisktapTargetOperations::addToImage(uint32_t address, const QByteArray &bytes)
{
    if (!m_image)
        return false;
    // The result speaks for the whole image, not just for these bytes.
    m_image->addToMemory(&bytes, address);
    return m_image->isBufferValid();
}

void BrisktapTargetOperations::slotOperationProgress(int percent)
{
    // The engine is shared, so without this test another session's progress would go out under
    // this client's last operation name.
    if (m_running)
        emitProgress(percent, QString());
}

void BrisktapTargetOperations::emitProgress(int percent, const QString &info)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("progress")},
                              {QStringLiteral("response"),
                               QJsonObject{{QStringLiteral("operation"), m_operationName},
                                           {QStringLiteral("progress"), percent},
                                           {QStringLiteral("info"), info}}}};
    emit signalProgress(QJsonDocument(message).toJson(QJsonDocument::Indented));
}

int BrisktapTargetOperations::keepReason(int status, bool probeConnected)
{
    // Success leaves m_reason as it was; runOperation clears it at the start.
    if (status == 0)
        return status;
    m_reason = LastProblem::text();
    if (m_reason.isEmpty() && probeConnected && Status::isProbeLost(status))
        m_reason = QLatin1String(kProbeLostReason);
    return status;
}

QString BrisktapTargetOperations::statusText(int status) const
{
    const QString text = m_engine->GetStatusMsg(status);
    if (status == Status::TargetUnsupported && !m_mcuProblem.isEmpty())
        return text + QStringLiteral(" (%1)").arg(m_mcuProblem);
    if (status == Status::ImageFileInvalid && !m_imageProblem.isEmpty())
        return text + QLatin1Char(' ') + m_imageProblem;
    // The reason belongs to m_status; comparing the two keeps it off a reply that carries some
    // other status, such as a refusal.
    if (status != 0 && status == m_status && !m_reason.isEmpty())
        return text + QStringLiteral(" (") + m_reason + QLatin1Char(')');
    return text;
}

QByteArray BrisktapTargetOperations::reply(const QString &command, int status, const char *member,
                                           const QJsonValue &value)
{
    QJsonObject body{{QStringLiteral("command"), command},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("statusMsg"), statusText(status)}};
    // Must stay after statusText above, which still reads the reason.
    m_reason.clear();
    if (member)
        body.insert(QLatin1String(member), value);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}
