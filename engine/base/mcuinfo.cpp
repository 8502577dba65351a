#include "base/mcuinfo.h"

#include "base/filetrust.h"
#include "base/logging.h"
#include "base/packcipher.h"
#include "base/packlayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include <sys/stat.h>

const QMap<QString, TargetArchitecture> McuInfo::m_architectures = {
        {QStringLiteral("ARM"), ARM},     {QStringLiteral("PIC"), PIC},
        {QStringLiteral("PIC32"), PIC32}, {QStringLiteral("dsPIC"), dsPIC},
        {QStringLiteral("RISCV"), RISCV}, {QStringLiteral("AVR"), AVR},
};
QJsonObject McuInfo::m_information;
QString McuInfo::m_rootDir;
QString McuInfo::m_dir;
QString McuInfo::m_loadProblem;
McuInfo::DataFiles McuInfo::m_dataFiles;

namespace {

// Guards the process-wide information, its pack directory and the packs root: a load builds the
// new information aside and swaps it in whole, so that a reader on another thread sees either the
// old information or the new, never a mix.
std::shared_mutex &informationLock()
{
    static std::shared_mutex lock;
    return lock;
}

QJsonObject information()
{
    std::shared_lock locker(informationLock());
    return McuInfo::m_information;
}

QString packDirectory()
{
    std::shared_lock locker(informationLock());
    return McuInfo::m_dir;
}

void warnKeyNotFound(const QString &key)
{
    qCWarning(coreWarningCategory, "%s",
              qPrintable(QStringLiteral("The key: ") + key
                         + QStringLiteral("key was not found in mcu information")));
}

// Why a file that `information` names cannot be the file it means, in the pack directory `dir`:
// a value that is no name of a file beside the pack ("/etc/passwd", "../x": a pack names the
// files beside it by their names alone), or a flash algorithm that is not there, which every
// programming operation loads; empty when none. Said at the load, before the probe is asked
// anything, rather than at the first erase.
QString dataFilesUnusable(const QJsonObject &information, const QString &dir,
                          const QString &packPath)
{
    const QString subject
            = QStringLiteral("the MCU pack %1 cannot be used: ").arg(QDir::cleanPath(packPath));
    for (const QString &key : McuInfo::dataFileKeys()) {
        const QJsonValue value = information.value(key);
        if (!value.isString() || value.toString().isEmpty())
            continue; // names no file
        if (!McuInfo::isPlainFileName(value.toString()))
            return subject
                    + QStringLiteral("\"%1\" \"%2\" is not the name of a file beside the pack")
                              .arg(key, value.toString());
    }
    const QString algorithm = information.value(QLatin1String("Flash algorithm")).toString();
    if (algorithm.isEmpty())
        return {};
    const QFileInfo file(dir + algorithm);
    if (!file.exists())
        return subject
                + QStringLiteral("its \"Flash algorithm\" file %1 is missing")
                          .arg(QDir::cleanPath(file.filePath()));
    if (!file.isFile())
        return subject
                + QStringLiteral("its \"Flash algorithm\" %1 is not a regular file")
                          .arg(QDir::cleanPath(file.filePath()));
    return {};
}

// Why the folder `path` cannot be reached, as ": <the system's reason>"; empty when it can, or
// when it is not there (no folder, no pack): a path too long for the system, or a folder on the
// way that is no folder or that may not be searched, would otherwise read as a folder without
// packs.
QString unreachable(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 || errno == ENOENT)
        return {};
    return QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// `subject` (the pack, or a data file of it) is refused for `problem`.
QString changeableByOthers(const QString &subject, const FileTrust::Problem &problem)
{
    return FileTrust::refusal(subject, problem, QStringLiteral("change what runs on the probe"));
}

// Why the pack at `packPath`, found below `folders`, may not be used as it stands; empty when
// only the user or root can change it and the folders that hold it.
QString packChangeableByOthers(const QString &packPath, const QStringList &folders)
{
    const QString subject = QStringLiteral("the MCU pack ") + QDir::cleanPath(packPath);
    FileTrust::Problem problem = FileTrust::judge(packPath);
    for (int i = 0; problem.isEmpty() && i < folders.size(); ++i)
        problem = FileTrust::judge(folders.at(i));
    return problem.isEmpty() ? QString() : changeableByOthers(subject, problem);
}

} // namespace

McuInfo::McuInfo(const QString &packsDirectory, QObject *parent, const QString &settingsFile)
    : QObject(parent)
    , m_defaults(nullptr)
    , m_settingsFile(settingsFile)
{
    const QString root = packsDirectory.isEmpty() ? defaultPacksDirectory() : packsDirectory;
    std::unique_lock locker(informationLock());
    m_rootDir = root;
}

const QStringList &McuInfo::dataFileKeys()
{
    static const QStringList keys{QStringLiteral("Flash algorithm"),
                                  QStringLiteral("Registers description"),
                                  QStringLiteral("Command Set File"),
                                  QStringLiteral("Breakpoints"),
                                  QStringLiteral("ICD Executive"),
                                  QStringLiteral("Programming Executive")};
    return keys;
}

QString McuInfo::defaultPacksDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Quillforge/BriskTap/resources/packs");
}

void McuInfo::loadMcuInfo(const QString &mcuName, QString dir)
{
    Loaded loaded;
    m_supported = loadInformation(mcuName, dir, loaded);
    m_packFound = loaded.found;
    m_mcuName = mcuName;
    m_packFile = m_supported ? loaded.file : QString();
    if (!m_supported) {
        loaded.information = m_defaults.getDefaultInformation(mcuName);
        if (!loaded.found) {
            std::shared_lock locker(informationLock());
            const QString root = dir.isEmpty() ? m_rootDir : dir;
            loaded.problem = QStringLiteral("no pack for %1 in %2%3")
                                     .arg(mcuName, QDir::cleanPath(root), unreachable(root));
        }
    } else {
        loaded.problem.clear();
    }
    std::unique_lock locker(informationLock());
    m_information = loaded.information;
    m_loadProblem = loaded.problem;
    m_dataFiles = m_supported ? loaded.files : DataFiles();
    if (loaded.found)
        m_dir = loaded.dir;
}

void McuInfo::refuseLoadedPack(const QString &why)
{
    const QString problem = QStringLiteral("the MCU pack %1 cannot be used: %2")
                                    .arg(QDir::cleanPath(m_packFile), why);
    qCWarning(coredllCategory).noquote() << problem;
    m_supported = false;
    m_packFile.clear();
    const QJsonObject defaults = m_defaults.getDefaultInformation(m_mcuName);
    std::unique_lock locker(informationLock());
    m_information = defaults;
    m_loadProblem = problem;
    m_dataFiles = DataFiles();
}

QString McuInfo::getLoadProblem()
{
    std::shared_lock locker(informationLock());
    return m_loadProblem;
}

bool McuInfo::isMcuSupported() const
{
    return m_supported;
}

bool McuInfo::isPackFound() const
{
    return m_packFound;
}

bool McuInfo::loadInformation(const QString &mcuName, QString dir, Loaded &loaded)
{
    if (dir.isEmpty()) {
        std::shared_lock locker(informationLock());
        dir = m_rootDir;
    }
    QSet<QString> visited;
    QStringList folders;
    return searchDirectory(mcuName, dir, visited, folders, loaded);
}

// Depth-first. A matching file ends the search of its directory with the file's load result, so
// a pack that fails inside a subdirectory lets the directories above go on searching. Directories
// are keyed by their canonical path so that a symbolic link back up the tree is not followed a
// second time. Entries are taken in name order so that the outcome does not depend on the file
// system when two files match.
bool McuInfo::searchDirectory(const QString &mcuName, const QString &dir, QSet<QString> &visited,
                              QStringList &folders, Loaded &loaded)
{
    const QFileInfo dirInfo(dir);
    if (!dirInfo.isDir())
        return false;
    const QString canonical = dirInfo.canonicalFilePath();
    if (visited.contains(canonical))
        return false;
    visited.insert(canonical);

    folders.append(dir);
    bool result = false;
    // System entries too: a FIFO, a device or a socket of the MCU's name is the pack the user
    // meant, refused with what it is rather than passed over.
    const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            if (searchDirectory(mcuName, entry.filePath(), visited, folders, loaded)) {
                result = true;
                break;
            }
            continue;
        }
        if (entry.baseName().compare(mcuName, Qt::CaseInsensitive) == 0) {
            result = loadPack(entry, folders, loaded);
            break;
        }
    }
    folders.removeLast();
    return result;
}

bool McuInfo::loadPack(const QFileInfo &pack, const QStringList &folders, Loaded &loaded)
{
    loaded.found = true;
    loaded.dir = pack.absolutePath() + QLatin1Char('/');
    loaded.file = pack.filePath();
    QString unsafe = packChangeableByOthers(pack.filePath(), folders);
    if (unsafe.isEmpty()) {
        if (!loadJsonFile(pack.filePath(), loaded.information, loaded.problem))
            return false;
        // The memories are allocated and read whole by these numbers.
        const QString layout = PackLayout::problem(loaded.information);
        if (!layout.isEmpty()) {
            loaded.problem = QStringLiteral("the MCU pack %1 cannot be used: %2")
                                     .arg(QDir::cleanPath(pack.filePath()), layout);
            qCWarning(coredllCategory).noquote() << loaded.problem;
            return false;
        }
        unsafe = dataFilesUnusable(loaded.information, loaded.dir, pack.filePath());
        if (unsafe.isEmpty())
            unsafe = readDataFiles(loaded.information, loaded.dir, pack.filePath(), loaded.files);
        if (unsafe.isEmpty())
            return true;
    }
    loaded.problem = unsafe;
    qCWarning(coredllCategory).noquote() << unsafe;
    return false;
}

bool McuInfo::loadJsonFile(const QString &path, QJsonObject &information, QString &problem)
{
    // Read from the descriptor that was judged: the pack's folders may have changed names since
    // the search found it.
    QByteArray fileBytes;
    const FileTrust::Problem read = FileTrust::read(path, &fileBytes, FileTrust::Content::Public,
                                                    PackCipher::kMaxPackBytes);
    if (read.fault == FileTrust::Fault::Missing || read.fault == FileTrust::Fault::Unreadable) {
        qCDebug(coredllCategory).noquote() << "Failed to open JSON file:" << path;
        problem = QStringLiteral("the pack %1 cannot be opened").arg(path);
        return false;
    }
    if (!read.isEmpty()) {
        problem = changeableByOthers(QStringLiteral("the MCU pack ") + QDir::cleanPath(path), read);
        qCWarning(coredllCategory).noquote() << problem;
        return false;
    }

    if (PackCipher::keyFromConfiguration(m_settingsFile).isEmpty()) {
        problem = QStringLiteral("the pack pass phrase is missing, or is not 16 printable ASCII "
                                 "characters (%1): the pack %2 cannot be read")
                          .arg(PackCipher::missingPassPhraseAdvice(), path);
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decrypt_aes(fileBytes), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(coredllCategory).noquote() << "Failed to parse JSON file:" << error.errorString();
        problem = QStringLiteral("the pack %1 cannot be read: the pass phrase does not open it, "
                                 "or it is damaged")
                          .arg(path);
        return false;
    }
    information = document.object();
    return true;
}

QByteArray McuInfo::decrypt_aes(const QByteArray &fileBytes)
{
    return PackCipher::decrypt(fileBytes, PackCipher::keyFromConfiguration(m_settingsFile));
}

TargetArchitecture McuInfo::getArchitecture()
{
    return m_architectures.value(getValueString(QStringLiteral("Architecture")),
                                 UNKNOWN_ARCHITECTURE);
}

QString McuInfo::getPackagePath()
{
    return packDirectory();
}

QJsonValue McuInfo::getValue(QString key)
{
    const QJsonObject current = information();
    const auto it = current.constFind(key);
    if (it == current.constEnd()) {
        warnKeyNotFound(key);
        return QJsonValue(QJsonValue::Null);
    }
    return it.value();
}

QStringList McuInfo::getValueList(QString key)
{
    const QJsonObject current = information();
    const auto it = current.constFind(key);
    if (it == current.constEnd())
        return {};
    const QJsonValue value = it.value();
    if (value.isArray()) {
        QStringList texts;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            texts << element.toString();
        return texts;
    }
    if (value.isString())
        return {value.toString()};
    warnKeyNotFound(key);
    return {};
}

QString McuInfo::getValueString(QString key)
{
    return getValue(key).toString();
}

bool McuInfo::isFlagSet(const QString &key)
{
    bool ok = false;
    const uint value = getValueString(key).toUInt(&ok, 10);
    return ok && value != 0;
}

bool McuInfo::isPlainFileName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return false;
    // ':' covers drive paths ("C:x") and alternate data streams on Windows.
    for (const QChar c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.unicode() == 0) {
            return false;
        }
    }
    return !QDir::isAbsolutePath(fileName);
}

// Judged and read from one descriptor, with the pack: what runs on the probe is what was judged
// when the part was loaded, however the folder changes before the run. A file that is not there
// is kept as missing (where it is needed, that is said there); one that cannot be read, that is
// no regular file, or that others could change refuses the pack.
QString McuInfo::readDataFiles(const QJsonObject &information, const QString &dir,
                               const QString &packPath, DataFiles &files)
{
    for (const QString &key : dataFileKeys()) {
        const QString fileName = information.value(key).toString();
        if (!isPlainFileName(fileName))
            continue; // an unusable value is refused where it is used
        const QString path = dir + fileName;
        if (files.contains(path))
            continue;
        const bool algorithm = key == QLatin1String("Flash algorithm");
        DataFile file;
        file.problem = FileTrust::read(path, &file.bytes, FileTrust::Content::Public,
                                       algorithm ? kMaxFlashAlgorithmBytes : kMaxDataFileBytes);
        const QString subject = QStringLiteral("the \"%1\" file of the MCU pack %2")
                                        .arg(key, QDir::cleanPath(packPath));
        switch (file.problem.fault) {
        case FileTrust::Fault::None:
            break;
        case FileTrust::Fault::Missing:
            break;
        case FileTrust::Fault::Size:
            // An algorithm too large to be one is refused where the part needs it, as every
            // unusable algorithm is; a part programmed otherwise is still made.
            if (algorithm)
                break;
            [[fallthrough]];
        default:
            return changeableByOthers(subject, file.problem);
        }
        files.insert(path, file);
    }
    return {};
}

FileTrust::Problem McuInfo::readPackFile(const QString &path, QByteArray *bytes, qint64 maxBytes)
{
    {
        std::shared_lock locker(informationLock());
        const auto kept = m_dataFiles.constFind(path);
        if (kept != m_dataFiles.constEnd()) {
            bytes->clear();
            if (!kept->problem.isEmpty())
                return kept->problem;
            if (kept->bytes.size() > maxBytes)
                return FileTrust::tooLarge(QDir::cleanPath(path), kept->bytes.size(), maxBytes);
            *bytes = kept->bytes;
            return {};
        }
    }
    return FileTrust::read(path, bytes, FileTrust::Content::Public, maxBytes);
}

bool McuInfo::readDataFile(const QString &path, QByteArray *bytes, QString *problem,
                           qint64 maxBytes)
{
    const FileTrust::Problem read = readPackFile(path, bytes, maxBytes);
    return read.isEmpty() || refuseDataFile(path, read, problem);
}

bool McuInfo::refuseDataFile(const QString &path, const FileTrust::Problem &read,
                             QString *problem)
{
    // The pack's folder stands for a file the pack does not name; that is said where it matters.
    const bool quiet = read.fault == FileTrust::Fault::Missing || QFileInfo(path).isDir();
    const QString why = read.remedy.isEmpty() || read.fault == FileTrust::Fault::Kind
            ? read.what
            : changeableByOthers(QStringLiteral("the MCU pack file ") + QDir::cleanPath(path),
                                 read);
    if (!quiet)
        qCWarning(coredllCategory).noquote() << why;
    if (problem)
        *problem = why;
    return false;
}

QString McuInfo::dataFilePath(const QString &key)
{
    const QString fileName = getValueString(key);
    const QString directory = packDirectory();
    if (fileName.isEmpty() || directory.isEmpty())
        return {};
    if (!isPlainFileName(fileName)) {
        qCWarning(coreWarningCategory).noquote()
                << "The value of" << key
                << "does not name a file inside the MCU pack directory and is refused";
        return {};
    }
    return directory + fileName;
}
