#include "base/settingsfileproblem.h"

#include "base/filetrust.h"
#include "base/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The property of a store that openEngineSettings() kept off its path: why.
constexpr char kRefusalProperty[] = "brisktapSettingsRefusal";

// The property of a store held in a private copy: the path of the settings file it copies.
constexpr char kPathProperty[] = "brisktapSettingsPath";

// The properties of a store held in a private copy: the descriptor through which its settings
// reader reaches the copy's folder, and the time of the copy it last read or wrote.
constexpr char kFolderProperty[] = "brisktapSettingsFolder";
constexpr char kCopyTimeProperty[] = "brisktapSettingsCopyTime";

// Longest part of a damaged line quoted back.
constexpr int kQuotedLineLength = 40;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why `path` cannot be looked up although it may be there (a folder above it that the user may
// not search); empty when it was found, or when it is not there.
QString lookUpProblem(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno == ENOENT
        || errno == ENOTDIR)
        return {};
    const int error = errno;
    // The first folder on the way whose entries cannot be reached is the one that stops the look.
    QString reached = QStringLiteral("/");
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString next = reached.endsWith(QLatin1Char('/')) ? reached + part
                                                                : reached + QLatin1Char('/') + part;
        if (::lstat(QFile::encodeName(next).constData(), &status) != 0) {
            if (errno == EACCES)
                return QStringLiteral("%1 cannot be looked up, as the folder %2 cannot be "
                                      "searched (%3)")
                        .arg(path, reached, errorText(errno));
            break;
        }
        reached = next;
    }
    return QStringLiteral("%1 cannot be looked up (%2)").arg(path, errorText(error));
}

QString quoted(const QByteArray &line)
{
    QString text;
    for (const char byte : line.left(kQuotedLineLength)) {
        const uchar c = uchar(byte);
        text += c >= 0x20 && c < 0x7F ? QString(QLatin1Char(byte))
                                      : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    if (line.size() > kQuotedLineLength)
        text += QStringLiteral("...");
    return text;
}

// The first line of the INI text `bytes` that holds no setting: a NUL byte, which no text holds,
// or an entry that is neither a section header, a comment nor a key with "=". The settings reader
// reads such bytes as no settings at all (a truncated key, a header behind NULs) and says nothing.
// Lines are split as the reader splits them: a line break inside quotes, or after a backslash,
// continues the line, and a ';' outside quotes ends it (a comment follows).
QString damagedLine(const QString &path, QByteArray bytes)
{
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    int lineNumber = 1;
    int position = 0;
    const int size = int(bytes.size());
    while (position < size) {
        // Blank space and empty lines before the entry.
        while (position < size
               && (bytes.at(position) == ' ' || bytes.at(position) == '\t'
                   || bytes.at(position) == '\n' || bytes.at(position) == '\r'
                   || bytes.at(position) == '\v' || bytes.at(position) == '\f')) {
            if (bytes.at(position) == '\n')
                ++lineNumber;
            ++position;
        }
        if (position >= size)
            break;
        const int start = position;
        const int startLine = lineNumber;
        bool inQuotes = false;
        bool hasEquals = false;
        bool hasNul = false;
        const bool comment = bytes.at(start) == ';';
        while (position < size) {
            const char c = bytes.at(position);
            if (c == '\0')
                hasNul = true;
            if ((c == '\n' || c == '\r') && (comment || !inQuotes))
                break;
            if (c == '\n')
                ++lineNumber;
            if (!comment) {
                if (c == ';' && !inQuotes && position > start)
                    break;
                if (c == '"')
                    inQuotes = !inQuotes;
                else if (c == '=' && !inQuotes)
                    hasEquals = true;
                else if (c == '\\' && position + 1 < size) {
                    // The escaped character, a line break of two bytes as one.
                    const char escaped = bytes.at(++position);
                    const char after = position + 1 < size ? bytes.at(position + 1) : '\0';
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n'))
                        ++position;
                    if (escaped == '\n' || (escaped == '\r' && after == '\n'))
                        ++lineNumber;
                    if (escaped == '\0')
                        hasNul = true;
                }
            }
            ++position;
        }
        const QByteArray line = bytes.mid(start, position - start);
        if (hasNul)
            return QStringLiteral("%1 is damaged: line %2 (\"%3\") holds NUL bytes, which no "
                                  "settings file holds")
                    .arg(path)
                    .arg(startLine)
                    .arg(quoted(line));
        if (!comment && !line.startsWith('[') && !hasEquals)
            return QStringLiteral("%1 is damaged: line %2 (\"%3\") is no setting (no \"=\"), "
                                  "no section header and no comment")
                    .arg(path)
                    .arg(startLine)
                    .arg(quoted(line));
    }
    return {};
}

// Reads the open settings file `file` (at `path`) whole into `bytes`, never more than a settings
// file holds: one larger, or one that grew meanwhile, gives its Fault::Size problem, and nothing.
FileTrust::Problem readUpToBound(QFile &file, const QString &path, QByteArray *bytes)
{
    bytes->clear();
    if (file.size() > FileTrust::kSettingsBytes)
        return FileTrust::tooLarge(path, file.size(), FileTrust::kSettingsBytes);
    *bytes = file.read(FileTrust::kSettingsBytes + 1);
    if (bytes->size() <= FileTrust::kSettingsBytes)
        return {};
    const qint64 size = bytes->size();
    bytes->clear();
    return FileTrust::tooLarge(path, size, FileTrust::kSettingsBytes, false);
}

} // namespace

QString settingsFileProblem(const QSettings &store)
{
    const QString refusal = store.property(kRefusalProperty).toString();
    if (!refusal.isEmpty())
        return refusal;
    const QString path = settingsPath(store);
    const QString lookUp = lookUpProblem(path);
    if (!lookUp.isEmpty())
        return lookUp;
    const FileTrust::Problem trust = FileTrust::judgeWithFolder(path);
    if (!trust.isEmpty())
        return FileTrust::refusal(path, trust, QStringLiteral("change its settings"));
    const QFileInfo file(path);
    // QSettings takes a link to nothing for a file not made yet.
    if (file.isSymLink() && !file.exists())
        return QStringLiteral("%1 is a symbolic link to %2, which does not exist")
                .arg(path, file.symLinkTarget());
    if (!file.exists())
        return QString();
    if (file.isDir())
        return QStringLiteral("%1 is a folder, not a file").arg(path);
    switch (store.status()) {
    case QSettings::NoError:
        break;
    case QSettings::FormatError:
        return QStringLiteral("%1 cannot be parsed as a settings file").arg(path);
    case QSettings::AccessError: {
        QFile reader(path);
        if (!reader.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read (%2)").arg(path, reader.errorString());
        return QStringLiteral("%1 cannot be read").arg(path);
    }
    }
    QFile reader(path);
    if (!reader.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read (%2)").arg(path, reader.errorString());
    QByteArray bytes;
    const FileTrust::Problem tooLarge = readUpToBound(reader, path, &bytes);
    if (!tooLarge.isEmpty())
        return FileTrust::refusal(path, tooLarge, QStringLiteral("change its settings"));
    return damagedLine(path, bytes);
}

QString nativeSettingsPath(const QString &organization, const QString &application)
{
    // The folder is asked of a store of names that no file has: a store of the names themselves
    // would read their file (and block on a FIFO there) before it is judged.
    const QString unused = QStringLiteral("brisktap-no-settings-of-this-name");
    const QString probe = QSettings(QSettings::NativeFormat, QSettings::UserScope, unused, unused)
                                  .fileName();
    const QString folder = QFileInfo(QFileInfo(probe).path()).path();
    return folder + QLatin1Char('/') + organization + QLatin1Char('/') + application
            + QStringLiteral(".conf");
}

QString engineSettingsPath(const QString &settingsFile)
{
    if (!settingsFile.isEmpty())
        return settingsFile;
    return nativeSettingsPath(QStringLiteral("Quillforge"), QStringLiteral("BRISKTAP"));
}

namespace {

// A private copy of settings is read and written by the settings reader through
// "/proc/self/fd/<n>/<name>": descriptor <n> holds a folder of this process's own (0700) in the
// temporary folder, and the folder is there only while the copy is read or written (as a store
// opens and as it is saved). In between, the folder is removed: no copy of a settings file stays
// on the disk, a crash included, the values live in the store's memory, and a write the reader
// would try on its own finds no folder to write in. The descriptor is held for the life of the
// store and pointed at a new folder for each save.

// Makes a private folder in the temporary folder and puts it at descriptor `fd` (a new descriptor
// when `fd` is negative); the descriptor, or -1 with errno set. `folder` is its path.
int makeCopyFolder(int fd, QString *folder)
{
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/brisktap-XXXXXX"));
    if (!::mkdtemp(name.data()))
        return -1;
    const int made = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (made < 0) {
        const int error = errno;
        ::rmdir(name.constData());
        errno = error;
        return -1;
    }
    *folder = QFile::decodeName(name);
    if (fd < 0)
        return made;
    if (::dup3(made, fd, O_CLOEXEC) < 0) {
        const int error = errno;
        ::close(made);
        ::rmdir(name.constData());
        errno = error;
        return -1;
    }
    ::close(made);
    return fd;
}

void removeCopyFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
}

// Keeps the settings reader of a private copy from writing on its own once its values change
// (it would find no folder, and its status would stay an error): the copy is written when the
// store is saved.
class HoldWrites : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::UpdateRequest;
    }
};

// A store of the INI text `bytes` held as described above; null, with the reason, when no
// private folder can be made or written.
std::unique_ptr<QSettings> storeOfBytes(const QByteArray &bytes, QString *error)
{
    QString folder;
    const int fd = makeCopyFolder(-1, &folder);
    if (fd < 0) {
        *error = errorText(errno);
        return nullptr;
    }
    QTemporaryFile copy(folder + QStringLiteral("/settings-XXXXXX.ini"));
    copy.setAutoRemove(false);
    const bool copied = copy.open() && copy.write(bytes) == bytes.size() && copy.flush();
    const QString name = QFileInfo(copy.fileName()).fileName();
    const QString copyError = copy.errorString();
    copy.close();
    if (!copied) {
        *error = copyError;
        removeCopyFolder(folder);
        ::close(fd);
        return nullptr;
    }
    // A name of its own: the settings reader keeps what it read of a file by its name.
    auto store = std::make_unique<QSettings>(
            QStringLiteral("/proc/self/fd/%1/%2").arg(fd).arg(name), QSettings::IniFormat);
    store->setProperty(kCopyTimeProperty,
                       QFileInfo(folder + QLatin1Char('/') + name).lastModified());
    removeCopyFolder(folder);
    store->setProperty(kFolderProperty, fd);
    store->installEventFilter(new HoldWrites(store.get()));
    QObject::connect(store.get(), &QObject::destroyed, [fd] { ::close(fd); });
    return store;
}

// The store for settings that are kept off their path: in memory, gone at the end of the process.
std::unique_ptr<QSettings> privateStore(const QString &reason)
{
    QString error;
    std::unique_ptr<QSettings> store = storeOfBytes({}, &error);
    if (!store)
        store = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    store->setProperty(kRefusalProperty, reason);
    return store;
}

// Makes the settings file `path`, not there yet, for its owner alone, with the folders it needs,
// never through another user's link. The settings writer says why when it cannot write.
void makeOwnerOnly(const QString &path)
{
    WholeFile::createNew(path, QByteArray(), nullptr,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// What the regular file `path` holds now: read from the descriptor judged when it is trusted,
// else as the settings reader reads it (settingsFileProblem() says why it is not relied on),
// never blocking on what is no regular file, and never reading more than a settings file holds.
// Empty with `there` false when nothing is there; false when it is there but cannot be read, or
// is larger than a settings file can be (`tooLarge`, when given, then says so).
bool currentBytes(const QString &path, QByteArray *bytes, bool *there,
                  FileTrust::Problem *tooLarge = nullptr)
{
    bytes->clear();
    *there = false;
    const FileTrust::Problem trust = FileTrust::read(path, bytes);
    const auto large = [tooLarge, there](const FileTrust::Problem &problem) {
        *there = true;
        if (tooLarge)
            *tooLarge = problem;
        return false;
    };
    if (trust.fault == FileTrust::Fault::None) {
        *there = true;
        return true;
    }
    if (trust.fault == FileTrust::Fault::Missing)
        return true;
    if (trust.fault == FileTrust::Fault::Size)
        return large(trust);
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    *there = true;
    struct stat status = {};
    QFile file;
    const bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
            && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!read) {
        ::close(fd);
        return false;
    }
    const FileTrust::Problem problem = readUpToBound(file, path, bytes);
    if (!problem.isEmpty())
        return large(problem);
    return file.error() == QFileDevice::NoError;
}

// The store of the settings at `path` in a private copy of the file's bytes, read once judged:
// the settings reader reads the copy, and never opens the path itself.
std::unique_ptr<QSettings> openSettingsAt(const QString &path)
{
    const FileTrust::Problem trust = FileTrust::judge(path);
    // A folder that cannot be searched is said by settingsFileProblem() as it is.
    const bool othersCouldChange = trust.fault == FileTrust::Fault::Owner
            || trust.fault == FileTrust::Fault::Write || trust.fault == FileTrust::Fault::Read;
    QByteArray bytes;
    bool there = false;
    FileTrust::Problem tooLarge;
    // A link to nothing counts as nothing: the settings writer would make its target. What
    // cannot be read is said by settingsFileProblem(), and the copy starts empty.
    currentBytes(path, &bytes, &there, &tooLarge);
    if (trust.fault == FileTrust::Fault::Kind || (othersCouldChange && !there))
        return privateStore(FileTrust::refusal(path, trust, QStringLiteral("change its settings")));
    // Refused before anything is copied.
    if (!tooLarge.isEmpty())
        return privateStore(
                FileTrust::refusal(path, tooLarge, QStringLiteral("change its settings")));
    QString error;
    std::unique_ptr<QSettings> store = storeOfBytes(bytes, &error);
    if (!store)
        return privateStore(
                QStringLiteral("%1 cannot be copied for reading (%2)").arg(path, error));
    store->setProperty(kPathProperty, path);
    return store;
}

} // namespace

std::unique_ptr<QSettings> openEngineSettings(const QString &settingsFile)
{
    return openSettingsAt(engineSettingsPath(settingsFile));
}

QString suiteSettingsPath(const QString &settingsFile)
{
    if (!settingsFile.isEmpty())
        return settingsFile;
    return nativeSettingsPath(QStringLiteral("Quillforge"), QStringLiteral("BRISKTAP Suite"));
}

std::unique_ptr<QSettings> openSuiteSettings(const QString &settingsFile)
{
    return openSettingsAt(suiteSettingsPath(settingsFile));
}

QString settingsPath(const QSettings &store)
{
    const QString path = store.property(kPathProperty).toString();
    return path.isEmpty() ? store.fileName() : path;
}

bool saveSettings(QSettings &store, QString *reason,
                  std::optional<QFileDevice::Permissions> permissions)
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (isKeptOffItsPath(store)) {
        store.sync();
        return fail(store.property(kRefusalProperty).toString());
    }
    const QString refusal = settingsWriteRefusal(store);
    if (!refusal.isEmpty())
        return fail(refusal);
    const QString path = settingsPath(store);
    if (path == store.fileName()) { // a store of its own file
        store.sync();
        return store.status() == QSettings::NoError
                || fail(QStringLiteral("%1 cannot be written").arg(path));
    }
    // The copy takes what the file holds now, so that the settings writer, seeing it changed,
    // merges the store's own changes into it as it does for a file that another program wrote.
    QByteArray bytes;
    bool there = false;
    FileTrust::Problem tooLarge;
    if (!currentBytes(path, &bytes, &there, &tooLarge))
        return fail(tooLarge.isEmpty()
                            ? QStringLiteral("%1 cannot be read; it is left as it was").arg(path)
                            : QStringLiteral("%1; it is left as it was").arg(tooLarge.what));
    // The copy's folder is made again for the save, and removed with the copy once it is read.
    bool held = false;
    const int fd = store.property(kFolderProperty).toInt(&held);
    QString folder;
    if (!held || makeCopyFolder(fd, &folder) < 0)
        return fail(QStringLiteral("%1 cannot be written: no private copy can be made (%2)")
                            .arg(path, errorText(held ? errno : EBADF)));
    const auto removeFolder = qScopeGuard([&folder] { removeCopyFolder(folder); });
    QFile copy(folder + QLatin1Char('/') + QFileInfo(store.fileName()).fileName());
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size()
        || !copy.flush())
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, copy.errorString()));
    // The settings writer sees a change by the size and the time: bytes of the same size
    // written within the same millisecond must not pass for the ones it read.
    const QDateTime seen = store.property(kCopyTimeProperty).toDateTime();
    if (QFileInfo(copy).lastModified() == seen)
        copy.setFileTime(seen.addSecs(-1), QFileDevice::FileModificationTime);
    copy.close();
    store.sync();
    if (store.status() != QSettings::NoError || !copy.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be written").arg(path));
    const QByteArray written = copy.readAll();
    store.setProperty(kCopyTimeProperty, QFileInfo(copy).lastModified());
    copy.close();
    if (there && written == bytes && !permissions)
        return true; // nothing changed
    // What the next read would refuse is not written: the user would lose the file they have.
    if (written.size() > FileTrust::kSettingsBytes)
        return fail(QStringLiteral("%1 would be %2 bytes long, larger than the %3 bytes a file of "
                                   "its kind may hold; it is left as it was")
                            .arg(path)
                            .arg(written.size())
                            .arg(FileTrust::kSettingsBytes));
    // The settings writer makes the folders it needs, as they are reached from the root: never
    // through another user's link.
    QString why;
    if (!permissions && !there)
        permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!WholeFile::write(path, written, &why, permissions, WholeFile::Folders::MakeMissing))
        return fail(why);
    return true;
}

QString settingsWriteRefusal(const QSettings &store)
{
    if (isKeptOffItsPath(store))
        return store.property(kRefusalProperty).toString();
    const QString path = settingsPath(store);
    const FileTrust::Problem trust = FileTrust::judgeWithFolder(path);
    if (trust.isEmpty())
        return QString();
    return FileTrust::refusal(path, trust, QStringLiteral("change its settings"));
}

bool isKeptOffItsPath(const QSettings &store)
{
    return !store.property(kRefusalProperty).toString().isEmpty();
}

void makeEngineSettingsFile(const QSettings &store)
{
    const QString path = settingsPath(store);
    if (isKeptOffItsPath(store) || path.isEmpty() || QFileInfo::exists(path)
        || QFileInfo(path).isSymLink() || !lookUpProblem(path).isEmpty()
        || !FileTrust::judge(path).isEmpty())
        return;
    makeOwnerOnly(path);
}

std::unique_ptr<QSettings> settingsOfBytes(const QByteArray &bytes, QString *error)
{
    QString why;
    std::unique_ptr<QSettings> store = storeOfBytes(bytes, &why);
    if (!store && error)
        *error = why;
    return store;
}
