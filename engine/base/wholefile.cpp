#include "base/wholefile.h"

#include "base/filedescriptor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinksFollowed = 40;

// Names tried for the temporary file before the write gives up (each is made O_EXCL).
constexpr int kTemporaryNameTries = 100;

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

StepObserver &stepObserver()
{
    static StepObserver observer = nullptr;
    return observer;
}

using Descriptor = FileDescriptor;

// Where a write lands: the folder that holds the file, held open once its way was judged, and
// the file's name in it (no link).
struct Place
{
    Descriptor folder;
    QByteArray folderPath; // for the words
    QByteArray name;
};

// The reason not to follow the link `link`, of status `entry`, that lies in the folder `folder`:
// a link that belongs neither to the user nor to root points wherever its owner chose.
QString refusalOf(const QByteArray &link, const struct stat &entry, const QByteArray &folder)
{
    if (entry.st_uid == ::geteuid() || entry.st_uid == 0)
        return {};
    return QStringLiteral("%1 is a link of another user (uid %2) in %3; it is not followed")
            .arg(QFile::decodeName(link))
            .arg(entry.st_uid)
            .arg(QFile::decodeName(folder));
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArrayList components(const QByteArray &path)
{
    QByteArrayList parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

// How findPlace() walks its way.
struct Walk
{
    // Makes the folders on the way that are not there yet, inside the folder reached.
    bool makeFolders = false;
    // The mode of the folder that holds the file when the walk makes it, whatever the umask;
    // none: a plain mkdir's.
    std::optional<mode_t> holderMode;
    // Follows a link at the file's name; else the link is the place's entry, never followed.
    bool followLast = true;
};

// Makes the folder `name` in the folder `in`, with `mode` whatever the umask when given; 0, or the
// system's error.
int makeFolder(int in, const QByteArray &name, std::optional<mode_t> mode)
{
    if (::mkdirat(in, name.constData(), mode.value_or(0777)) != 0)
        return errno;
    if (!mode)
        return 0;
    // Opened again without following a link, as another name may stand there by now; only a
    // folder of the user's own is given the mode.
    Descriptor made(
            ::openat(in, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (!made.isValid() || ::fstat(made.get(), &status) != 0)
        return errno;
    if (status.st_uid == ::geteuid() && ::fchmod(made.get(), *mode) != 0)
        return errno;
    return 0;
}

// Why findPlace() found no place.
enum class Stop {
    None,
    RefusedLink, // a link that must not be followed
    Way, // the way cannot be walked (a folder missing or not searchable, a loop, ...)
};

// Walks `path` from the root down as the kernel would, each step taken from the descriptor of
// the folder reached before it, and each link judged by refusalOf() before it is followed. The
// place found is the folder that holds the file and the file's name there, the file itself being
// no link (or not there yet) unless `walk` leaves a link there: whatever replaces that name
// later, the write does not follow it.
Stop findPlace(const QString &path, const Walk &walk, Place *place, QString *reason)
{
    const auto stop = [reason](Stop why, const QString &words) {
        fail(reason, words);
        return why;
    };
    QByteArray absolute = QFile::encodeName(path);
    if (!absolute.startsWith('/'))
        absolute = joined(QFile::encodeName(QDir::currentPath()), absolute);
    QByteArrayList pending = components(absolute);
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArray folderPath = "/";
    if (!folder.isValid())
        return stop(Stop::Way, systemReason(errno));
    int followed = 0;
    QByteArray made; // the folder this walk made last, looked at next
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name == "." || name == "..") {
            // The last name is the file's: a folder is not written whole.
            if (pending.isEmpty())
                return stop(Stop::Way, systemReason(EISDIR));
            if (name == "..") {
                Descriptor up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!up.isValid())
                    return stop(Stop::Way, systemReason(errno));
                folder = std::move(up);
                folderPath.truncate(qMax(qsizetype(1), folderPath.lastIndexOf('/')));
            }
            continue;
        }
        const QByteArray next = joined(folderPath, name);
        struct stat entry = {};
        if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && pending.isEmpty()) {
                place->name = name; // a new file
                break;
            }
            // Made, then looked at as any folder on the way; one that is gone again at once
            // stops the walk.
            if (error == ENOENT && walk.makeFolders && made != name) {
                const int making = makeFolder(folder.get(), name,
                                              pending.size() == 1 ? walk.holderMode
                                                                  : std::optional<mode_t>());
                if (making != 0 && making != EEXIST)
                    return stop(Stop::Way, systemReason(making));
                made = name;
                pending.prepend(name);
                continue;
            }
            return stop(Stop::Way, systemReason(error));
        }
        made.clear();
        if (S_ISLNK(entry.st_mode) && pending.isEmpty() && !walk.followLast) {
            place->name = name; // the link itself
            break;
        }
        if (S_ISLNK(entry.st_mode)) {
            const QString refused = refusalOf(next, entry, folderPath);
            if (!refused.isEmpty())
                return stop(Stop::RefusedLink, refused);
            std::vector<char> text(PATH_MAX + 1);
            const ssize_t length
                    = ::readlinkat(folder.get(), name.constData(), text.data(), text.size() - 1);
            if (length <= 0)
                return stop(Stop::Way, systemReason(length < 0 ? errno : ENOENT));
            if (++followed > kMaxLinksFollowed)
                return stop(Stop::Way, systemReason(ELOOP));
            const QByteArray target(text.data(), int(length));
            QByteArrayList targetParts = components(target);
            if (targetParts.isEmpty())
                targetParts.append(".");
            pending = targetParts + pending;
            if (target.startsWith('/')) {
                folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                folderPath = "/";
                if (!folder.isValid())
                    return stop(Stop::Way, systemReason(errno));
            }
            continue;
        }
        if (pending.isEmpty()) {
            place->name = name; // the file, there already
            break;
        }
        Descriptor inner(::openat(folder.get(), name.constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.isValid())
            return stop(Stop::Way, systemReason(errno));
        folder = std::move(inner);
        folderPath = next;
    }
    if (place->name.isEmpty()) // the path names the root
        return stop(Stop::Way, systemReason(EISDIR));
    place->folder = std::move(folder);
    place->folderPath = folderPath;
    return Stop::None;
}

mode_t modeOf(QFileDevice::Permissions given)
{
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
            {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
            {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadUser, S_IRUSR},
            {QFileDevice::WriteUser, S_IWUSR},  {QFileDevice::ExeUser, S_IXUSR},
            {QFileDevice::ReadGroup, S_IRGRP},  {QFileDevice::WriteGroup, S_IWGRP},
            {QFileDevice::ExeGroup, S_IXGRP},   {QFileDevice::ReadOther, S_IROTH},
            {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (given.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

// The mode the new file takes: `permissions` when given, else the old file's permissions when it
// is the user's own, else none (the temporary file's own, made as a plain open makes a file,
// through the umask). Another user's file lends no mode: its owner could write the user's file
// in place, or run it as the user. No setuid, setgid or sticky bit is ever carried over.
std::optional<mode_t> modeOf(const std::optional<QFileDevice::Permissions> &permissions,
                             const struct stat *old)
{
    if (permissions)
        return modeOf(*permissions);
    if (old && old->st_uid == ::geteuid())
        return old->st_mode & 0777;
    return std::nullopt;
}

// Makes a temporary file of a name of its own beside `place`'s name, in the same folder, never
// through a link; its name in `temporaryName`.
Descriptor makeTemporary(const Place &place, mode_t mode, QByteArray *temporaryName, int *error)
{
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const QByteArray name = place.name + '.'
                + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Descriptor file(::openat(place.folder.get(), name.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.isValid()) {
            *temporaryName = name;
            return file;
        }
        if (errno != EEXIST) {
            *error = errno;
            return {};
        }
    }
    *error = EEXIST;
    return {};
}

bool writeAll(int fd, const QByteArray &bytes, int *error)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

QString linkRefusal(const QString &path)
{
    Place place;
    QString reason;
    // A way that cannot be walked is the write's own failure, said when it is tried.
    return findPlace(path, Walk(), &place, &reason) == Stop::RefusedLink ? reason : QString();
}

bool write(const QString &path, const QByteArray &bytes, QString *reason,
           std::optional<QFileDevice::Permissions> permissions, Folders folders)
{
    Place place;
    QString why;
    Walk walk;
    walk.makeFolders = folders == Folders::MakeMissing;
    switch (findPlace(path, walk, &place, &why)) {
    case Stop::None:
        break;
    case Stop::RefusedLink:
        return fail(reason, why);
    case Stop::Way:
        return fail(reason, QStringLiteral("no temporary file could be made beside it to write "
                                           "it whole: %1")
                                    .arg(why));
    }
    struct stat old = {};
    const bool there = ::fstatat(place.folder.get(), place.name.constData(), &old,
                                 AT_SYMLINK_NOFOLLOW)
            == 0;
    if (there && S_ISDIR(old.st_mode))
        return fail(reason, systemReason(EISDIR));
    // As a plain open would: a file the user may not write is not replaced either.
    if (there && ::faccessat(place.folder.get(), place.name.constData(), W_OK, AT_EACCESS) != 0)
        return fail(reason, QStringLiteral("Existing file %1 is not writable")
                                    .arg(QFile::decodeName(joined(place.folderPath, place.name))));
    if (stepObserver())
        stepObserver()(QFile::decodeName(joined(place.folderPath, place.name)));

    const std::optional<mode_t> mode = modeOf(permissions, there ? &old : nullptr);
    // Made for its owner alone while it fills when it is to get a mode of its own at the end.
    const mode_t madeMode = mode ? (S_IRUSR | S_IWUSR) : 0666;
    QByteArray temporaryName;
    int error = 0;
    Descriptor file = makeTemporary(place, madeMode, &temporaryName, &error);
    if (!file.isValid())
        return fail(reason, QStringLiteral("no temporary file could be made beside it to write "
                                           "it whole: %1")
                                    .arg(systemReason(error)));
    const auto dropTemporary = [&place, &temporaryName, reason](int failure) {
        ::unlinkat(place.folder.get(), temporaryName.constData(), 0);
        return fail(reason, systemReason(failure));
    };
    if (!writeAll(file.get(), bytes, &error))
        return dropTemporary(error);
    if (mode && ::fchmod(file.get(), *mode) != 0)
        return dropTemporary(errno);
    // Some file systems report a full disk only when the data is written out (delayed
    // allocation, network file systems).
    if (::fsync(file.get()) != 0)
        return dropTemporary(errno);
    if (::close(file.release()) != 0)
        return dropTemporary(errno);
    // The new file takes the name's place in the folder judged; whatever stands at the name now
    // (a link planted since) is replaced, never followed.
    if (::renameat(place.folder.get(), temporaryName.constData(), place.folder.get(),
                   place.name.constData())
        != 0)
        return dropTemporary(errno);
    return true;
}

Created createNew(const QString &path, const QByteArray &bytes, QString *reason,
                  QFileDevice::Permissions permissions,
                  std::optional<QFileDevice::Permissions> folderPermissions)
{
    const auto failed = [reason](const QString &why) {
        fail(reason, why);
        return Created::Failed;
    };
    Walk walk;
    walk.makeFolders = true;
    if (folderPermissions)
        walk.holderMode = modeOf(*folderPermissions);
    walk.followLast = false;
    Place place;
    QString why;
    if (findPlace(path, walk, &place, &why) != Stop::None)
        return failed(why);
    struct stat entry = {};
    if (::fstatat(place.folder.get(), place.name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        fail(reason, systemReason(EEXIST));
        return Created::Taken;
    }
    if (errno != ENOENT)
        return failed(systemReason(errno));

    // Filled under a name of its own, for its owner alone, then linked to its name: no one reads
    // it half written, and a file made at the name meanwhile is never replaced.
    QByteArray temporaryName;
    int error = 0;
    Descriptor file = makeTemporary(place, S_IRUSR | S_IWUSR, &temporaryName, &error);
    if (!file.isValid())
        return failed(systemReason(error));
    const auto dropTemporary = [&place, &temporaryName, &failed](int failure) {
        ::unlinkat(place.folder.get(), temporaryName.constData(), 0);
        return failed(systemReason(failure));
    };
    if (!writeAll(file.get(), bytes, &error))
        return dropTemporary(error);
    if (::fchmod(file.get(), modeOf(permissions)) != 0 || ::fsync(file.get()) != 0)
        return dropTemporary(errno);
    if (::close(file.release()) != 0)
        return dropTemporary(errno);
    int placed = ::linkat(place.folder.get(), temporaryName.constData(), place.folder.get(),
                          place.name.constData(), 0);
    bool renamed = false;
    // A file system without hard links: renamed to the name unless something is there.
    if (placed != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
        placed = ::renameat2(place.folder.get(), temporaryName.constData(), place.folder.get(),
                             place.name.constData(), RENAME_NOREPLACE);
        renamed = placed == 0;
    }
    const int placing = errno;
    if (!renamed)
        ::unlinkat(place.folder.get(), temporaryName.constData(), 0);
    if (placed == 0)
        return Created::Made;
    fail(reason, systemReason(placing));
    return placing == EEXIST ? Created::Taken : Created::Failed;
}

void setStepObserver(StepObserver observer)
{
    stepObserver() = observer;
}

} // namespace WholeFile
