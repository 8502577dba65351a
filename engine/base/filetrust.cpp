#include "base/filetrust.h"

#include "base/filedescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed from one path before it counts as a loop (the kernel's own limit, 40).
constexpr int kMaxLinks = 40;

// The passwd and group databases are walked with one shared position.
std::mutex &accountsLock()
{
    static std::mutex lock;
    return lock;
}

// Room for one passwd or group entry (`limit`: _SC_GETPW_R_SIZE_MAX or _SC_GETGR_R_SIZE_MAX).
// An entry that does not fit is not found, and its file is not trusted.
std::vector<char> accountBuffer(int limit = _SC_GETPW_R_SIZE_MAX)
{
    constexpr size_t kAtLeast = 64 * 1024; // a group of many members
    const long size = ::sysconf(limit);
    return std::vector<char>(size > 0 && size_t(size) > kAtLeast ? size_t(size) : kAtLeast);
}

QString userName(uid_t uid)
{
    std::vector<char> buffer = accountBuffer();
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

bool ownedByUserOrRoot(const struct stat &status)
{
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// Whether no one but `owner` is a member of the group `entry`: neither listed in it nor having it
// as primary group.
bool groupHasOnlyItsOwner(const group &entry, const passwd &owner)
{
    for (char **member = entry.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, owner.pw_name) != 0)
            return false;
    }
    std::lock_guard locker(accountsLock());
    std::vector<char> buffer = accountBuffer();
    bool alone = true;
    ::setpwent();
    passwd other{};
    passwd *found = nullptr;
    while (alone && ::getpwent_r(&other, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (found->pw_gid == entry.gr_gid && found->pw_uid != owner.pw_uid)
            alone = false;
    }
    ::endpwent();
    return alone;
}

// Group write of `status` is another's unless the group is the owner's private group.
bool modeLetsOthersWrite(const struct stat &status)
{
    if ((status.st_mode & S_IWOTH) != 0)
        return true;
    return (status.st_mode & S_IWGRP) != 0
            && !FileTrust::isPrivateGroup(status.st_uid, status.st_gid);
}

bool modeLetsOthersRead(const struct stat &status)
{
    if ((status.st_mode & S_IRWXO) != 0)
        return true;
    return (status.st_mode & S_IRWXG) != 0
            && !FileTrust::isPrivateGroup(status.st_uid, status.st_gid);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer = accountBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// Whom the access ACL of the file or folder open at `fd` (O_PATH will do) lets `permission`
// besides its owner, its owner's private group and root: "user 12345" or "group lab", with the
// ACL's entry as setfacl names it in `entry`; empty when no one. An ACL's named entries grant no
// more than its mask, and the mask is what the mode shows as the group's bits, so the ACL is read
// only when those bits hold `permission`. `unreadable` is set, with the reason, when the ACL
// cannot be read where the file system keeps ACLs.
QString aclGrantee(int fd, const struct stat &status, acl_perm_t permission, QString *entry,
                   QString *unreadable)
{
    const mode_t groupBit = permission == ACL_WRITE ? S_IWGRP : S_IRGRP;
    if ((status.st_mode & groupBit) == 0 || S_ISLNK(status.st_mode))
        return {};
    // An O_PATH descriptor reads no extended attribute itself; its /proc entry leads to the
    // very inode it holds.
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(fd);
    acl_t acl = ::acl_get_file(byDescriptor.constData(), ACL_TYPE_ACCESS);
    if (!acl) {
        if (errno != ENOTSUP && errno != EOPNOTSUPP)
            *unreadable = errorText(errno);
        return {};
    }
    bool maskGrants = true;
    QList<std::pair<QString, QString>> named; // the grantee, the entry
    acl_entry_t item = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &item) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (::acl_get_tag_type(item, &tag) != 0 || ::acl_get_permset(item, &permissions) != 0)
            continue;
        const bool grants = ::acl_get_perm(permissions, permission) == 1;
        if (tag == ACL_MASK) {
            maskGrants = grants;
        } else if (grants && (tag == ACL_USER || tag == ACL_GROUP)) {
            void *qualifier = ::acl_get_qualifier(item);
            if (!qualifier)
                continue;
            if (tag == ACL_USER) {
                const uid_t uid = *static_cast<uid_t *>(qualifier);
                if (uid != status.st_uid && uid != 0)
                    named.append({QStringLiteral("user ") + userName(uid),
                                  QStringLiteral("user:%1").arg(uid)});
            } else {
                const gid_t gid = *static_cast<gid_t *>(qualifier);
                if (!FileTrust::isPrivateGroup(status.st_uid, gid))
                    named.append({QStringLiteral("group ") + groupName(gid),
                                  QStringLiteral("group:%1").arg(gid)});
            }
            ::acl_free(qualifier);
        }
    }
    ::acl_free(acl);
    if (!maskGrants || named.isEmpty())
        return {};
    *entry = named.first().second;
    return named.first().first;
}

// Whether others may write the entry open at `fd`, by its mode or by its access ACL. The ACL
// is read only after the mode shows no one else may write.
bool othersMayWrite(int fd, const struct stat &status)
{
    if (modeLetsOthersWrite(status))
        return true;
    QString entry;
    QString unreadable;
    return !aclGrantee(fd, status, ACL_WRITE, &entry, &unreadable).isEmpty()
            || !unreadable.isEmpty();
}

FileTrust::Problem problem(FileTrust::Fault fault, const QString &path, const QString &what,
                           const QString &remedy)
{
    return {fault, path, what, remedy};
}

// The owner, the mode and the access ACL of the file or folder `path` (no link), open at `fd`
// with `status` read from it.
FileTrust::Problem judgeEntry(const QString &path, int fd, const struct stat &status,
                              FileTrust::Content content, const QString &via)
{
    if (!ownedByUserOrRoot(status)) {
        return problem(FileTrust::Fault::Owner, path,
                       QStringLiteral("%1%2 belongs to the user %3, neither to you nor to root")
                               .arg(via, path, userName(status.st_uid)),
                       QStringLiteral("use a copy of your own, or give it to you: chown %1 %2")
                               .arg(userName(::geteuid()), path));
    }
    if (modeLetsOthersWrite(status)) {
        return problem(
                FileTrust::Fault::Write, path,
                QStringLiteral("%1group or others may write %2").arg(via, path),
                QStringLiteral("make it writable by its owner alone: chmod go-w %1").arg(path));
    }
    const bool secret = content == FileTrust::Content::Secret;
    if (secret && modeLetsOthersRead(status)) {
        return problem(
                FileTrust::Fault::Read, path,
                QStringLiteral("%1group or others may read %2").arg(via, path),
                QStringLiteral("make it readable by its owner alone: chmod go-rwx %1").arg(path));
    }
    for (const acl_perm_t permission : {ACL_WRITE, ACL_READ}) {
        if (permission == ACL_READ && !secret)
            break;
        const bool write = permission == ACL_WRITE;
        QString entry;
        QString unreadable;
        const QString grantee = aclGrantee(fd, status, permission, &entry, &unreadable);
        if (!unreadable.isEmpty()) {
            return problem(FileTrust::Fault::Unknown, path,
                           QStringLiteral("%1the access ACL of %2 cannot be read (%3)")
                                   .arg(via, path, unreadable),
                           QStringLiteral("let its ACL be read: getfacl %1").arg(path));
        }
        if (!grantee.isEmpty()) {
            return problem(write ? FileTrust::Fault::Write : FileTrust::Fault::Read, path,
                           QStringLiteral("%1an access ACL lets %2 %3 %4")
                                   .arg(via, grantee,
                                        write ? QStringLiteral("write") : QStringLiteral("read"),
                                        path),
                           QStringLiteral("take the ACL's grant away: setfacl -x %1 %2")
                                   .arg(entry, path));
        }
    }
    return {};
}

// A sticky folder of root's or the user's lets others add entries but not rename or remove the
// user's: it is passed on the way, and what the walk takes from it is judged on its own.
bool isOpenStickyFolder(int fd, const struct stat &status)
{
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && ownedByUserOrRoot(status)
            && othersMayWrite(fd, status);
}

QString kindName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no file of a known kind");
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

FileTrust::StepObserver &stepObserver()
{
    static FileTrust::StepObserver observer = nullptr;
    return observer;
}

using Descriptor = FileDescriptor;

// Where a walk ended: the entry at its end, held open (O_PATH) with its folder, or why it
// stopped.
struct Walk
{
    FileTrust::Problem problem;
    bool missing = false; // nothing at the path (or a file where a folder was needed)
    Descriptor folder; // the folder that holds the entry
    Descriptor entry;
    QByteArray name; // the entry's name in `folder`
    QString path; // the entry's path, its links resolved
    struct stat status = {};
};

QList<QByteArray> components(const QByteArray &path)
{
    QList<QByteArray> parts = path.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

Descriptor openRoot()
{
    return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Walks `path` from the root down, each step from the descriptor of the folder judged before it.
// A folder on the way must be trusted, or a sticky one of root's or the user's; a link in a
// folder that others may write (a sticky one) must be the user's or root's; the entry at the end
// is judged with `content`. `asked` is the path as the caller gave it, for the words.
Walk walk(const QString &asked, FileTrust::Content content)
{
    Walk result;
    if (asked.isEmpty()) {
        result.missing = true; // no path names nothing
        return result;
    }
    const QString absolute = QFileInfo(asked).absoluteFilePath();
    QList<QByteArray> pending = components(QFile::encodeName(absolute));
    Descriptor folder = openRoot();
    QString folderPath = QStringLiteral("/");
    struct stat folderStatus = {};
    if (!folder.isValid() || ::fstat(folder.get(), &folderStatus) != 0) {
        result.problem = problem(
                FileTrust::Fault::Unknown, folderPath,
                QStringLiteral("the root folder cannot be examined (%1)").arg(errorText(errno)),
                QStringLiteral("run where / can be examined"));
        return result;
    }
    QString lastLink; // the link last followed, for the words
    int links = 0;
    // The root is the first folder on every way, the entry itself when the path is "/".
    if (pending.isEmpty()) {
        result.problem = judgeEntry(folderPath, folder.get(), folderStatus, content, QString());
        result.entry = Descriptor(::dup(folder.get()));
        result.folder = std::move(folder);
        result.name = ".";
        result.path = folderPath;
        result.status = folderStatus;
        return result;
    }
    if (!isOpenStickyFolder(folder.get(), folderStatus)) {
        result.problem = judgeEntry(folderPath, folder.get(), folderStatus,
                                    FileTrust::Content::Public, {});
        if (!result.problem.isEmpty())
            return result;
    }
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name == ".")
            continue;
        if (name == "..") {
            // The folder above was judged on the way down to this one.
            if (folderPath != QLatin1String("/")) {
                Descriptor up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!up.isValid() || ::fstat(up.get(), &folderStatus) != 0) {
                    result.problem = problem(
                            FileTrust::Fault::Unknown, folderPath,
                            QStringLiteral("the folder above %1 cannot be examined (%2)")
                                    .arg(folderPath, errorText(errno)),
                            QStringLiteral("let you search the folders above it: chmod u+x"));
                    return result;
                }
                folder = std::move(up);
                folderPath = QFileInfo(folderPath).path();
            }
            if (pending.isEmpty())
                pending.append(".");
            continue;
        }
        const QString path = joined(folderPath, QFile::decodeName(name));
        Descriptor entry(::openat(folder.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};
        if (!entry.isValid() || ::fstat(entry.get(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                result.missing = true;
                result.path = path;
                return result;
            }
            result.problem = problem(
                    FileTrust::Fault::Unknown, path,
                    QStringLiteral("%1 cannot be examined (%2)").arg(path, errorText(errno)),
                    QStringLiteral("let you search the folders above it: "
                                   "chmod u+x"));
            return result;
        }
        if (S_ISLNK(status.st_mode)) {
            // In a folder others may add to, a link of theirs points wherever they like.
            if (isOpenStickyFolder(folder.get(), folderStatus) && !ownedByUserOrRoot(status)) {
                result.problem
                        = judgeEntry(path, entry.get(), status, FileTrust::Content::Public, {});
                return result;
            }
            std::vector<char> buffer(PATH_MAX + 1);
            const ssize_t size = ::readlinkat(folder.get(), name.constData(), buffer.data(),
                                              buffer.size() - 1);
            if (size <= 0 || ++links > kMaxLinks) {
                result.problem = problem(
                        FileTrust::Fault::Unknown, path,
                        size <= 0 ? QStringLiteral("the symbolic link %1 cannot be read (%2)")
                                            .arg(path, errorText(errno))
                                  : QStringLiteral("%1 leads through more than %2 symbolic links")
                                            .arg(QDir::cleanPath(asked))
                                            .arg(kMaxLinks),
                        QStringLiteral("let it name its file directly"));
                return result;
            }
            const QByteArray target(buffer.data(), int(size));
            QList<QByteArray> targetParts = components(target);
            if (pending.isEmpty() && targetParts.isEmpty())
                targetParts.append(".");
            pending = targetParts + pending;
            if (target.startsWith('/')) {
                folder = openRoot();
                folderPath = QStringLiteral("/");
                if (!folder.isValid() || ::fstat(folder.get(), &folderStatus) != 0) {
                    result.problem = problem(FileTrust::Fault::Unknown, folderPath,
                                             QStringLiteral("the root folder cannot be examined "
                                                            "(%1)")
                                                     .arg(errorText(errno)),
                                             QStringLiteral("run where / can be examined"));
                    return result;
                }
            }
            lastLink = path;
            continue;
        }
        const bool last = std::all_of(pending.cbegin(), pending.cend(),
                                      [](const QByteArray &part) { return part == "."; });
        if (last) {
            const QString via = lastLink.isEmpty()
                    ? QString()
                    : QStringLiteral("%1 is a symbolic link to %2, and ")
                              .arg(QDir::cleanPath(asked), path);
            if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
                result.problem = problem(FileTrust::Fault::Kind, path,
                                         QStringLiteral("%1%2 is %3, not a regular file")
                                                 .arg(via, path, kindName(status.st_mode)),
                                         QStringLiteral("let it name a regular file"));
                return result;
            }
            result.problem = judgeEntry(path, entry.get(), status, content, via);
            result.folder = std::move(folder);
            result.entry = std::move(entry);
            result.name = name;
            result.path = path;
            result.status = status;
            return result;
        }
        if (!S_ISDIR(status.st_mode)) {
            result.missing = true; // a file where the path needs a folder
            result.path = path;
            return result;
        }
        if (!isOpenStickyFolder(entry.get(), status)) {
            const QString via = lastLink.isEmpty()
                    ? QString()
                    : QStringLiteral("%1 is a symbolic link into %2, and ").arg(lastLink, path);
            result.problem
                    = judgeEntry(path, entry.get(), status, FileTrust::Content::Public, via);
            if (!result.problem.isEmpty())
                return result;
        }
        folder = std::move(entry);
        folderPath = path;
        folderStatus = status;
        if (stepObserver())
            stepObserver()(folderPath);
    }
    // The path ends in "." or "..": its entry is the folder reached.
    const QString via = lastLink.isEmpty() ? QString()
                                           : QStringLiteral("%1 is a symbolic link to %2, and ")
                                                     .arg(QDir::cleanPath(asked), folderPath);
    result.problem = judgeEntry(folderPath, folder.get(), folderStatus, content, via);
    result.entry = Descriptor(::dup(folder.get()));
    result.name = ".";
    result.path = folderPath;
    result.status = folderStatus;
    result.folder = std::move(folder);
    return result;
}

} // namespace

bool FileTrust::isPrivateGroup(unsigned owner, unsigned group)
{
    std::vector<char> userBuffer = accountBuffer();
    passwd user{};
    passwd *foundUser = nullptr;
    if (::getpwuid_r(uid_t(owner), &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0
        || !foundUser || foundUser->pw_gid != gid_t(group))
        return false;
    std::vector<char> groupBuffer = accountBuffer(_SC_GETGR_R_SIZE_MAX);
    struct group entry = {};
    struct group *foundGroup = nullptr;
    if (::getgrgid_r(gid_t(group), &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0
        || !foundGroup || std::strcmp(foundGroup->gr_name, user.pw_name) != 0)
        return false;
    return groupHasOnlyItsOwner(entry, user);
}

FileTrust::Problem FileTrust::judge(const QString &path, Content content)
{
    return walk(path, content).problem;
}

FileTrust::Problem FileTrust::judgeWithFolder(const QString &path, Content content)
{
    return judge(path, content);
}

FileTrust::Problem FileTrust::read(const QString &path, QByteArray *bytes, Content content,
                                   qint64 maxBytes)
{
    bytes->clear();
    Walk found = walk(path, content);
    if (!found.problem.isEmpty())
        return found.problem;
    if (found.missing) {
        return problem(Fault::Missing, found.path,
                       QStringLiteral("%1 does not exist").arg(QDir::cleanPath(path)), QString());
    }
    if (S_ISDIR(found.status.st_mode)) {
        return problem(Fault::Kind, found.path,
                       QStringLiteral("%1 is a folder, not a file").arg(QDir::cleanPath(path)),
                       QString());
    }
    // The entry judged is opened for reading from its own folder's descriptor: the name can
    // change meanwhile only by someone trusted with that folder, and a different file is
    // refused rather than read.
    const Descriptor file(::openat(found.folder.get(), found.name.constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status = {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0) {
        return problem(Fault::Unreadable, found.path,
                       QStringLiteral("%1 cannot be read (%2)")
                               .arg(QDir::cleanPath(path), errorText(errno)),
                       QString());
    }
    if (status.st_dev != found.status.st_dev || status.st_ino != found.status.st_ino) {
        return problem(Fault::Unknown, found.path,
                       QStringLiteral("%1 was replaced while it was read").arg(found.path),
                       QStringLiteral("keep others from changing it"));
    }
    if (qint64(status.st_size) > maxBytes)
        return tooLarge(QDir::cleanPath(path), qint64(status.st_size), maxBytes);
    QByteArray data;
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        // One byte past the bound tells a file that grew meanwhile.
        const qint64 want = qMin(kChunk, maxBytes + 1 - qint64(data.size()));
        if (want <= 0)
            return tooLarge(QDir::cleanPath(path), data.size(), maxBytes, false);
        const qint64 offset = data.size();
        data.resize(offset + want);
        const ssize_t got = ::read(file.get(), data.data() + offset, size_t(want));
        if (got < 0) {
            if (errno == EINTR) {
                data.resize(offset);
                continue;
            }
            return problem(Fault::Unreadable, found.path,
                           QStringLiteral("%1 cannot be read (%2)")
                                   .arg(QDir::cleanPath(path), errorText(errno)),
                           QString());
        }
        data.resize(offset + got);
        if (got == 0)
            break;
    }
    *bytes = data;
    return {};
}

FileTrust::Problem FileTrust::tooLarge(const QString &path, qint64 size, qint64 maxBytes,
                                       bool exact)
{
    return problem(Fault::Size, path,
                   QStringLiteral("%1 is %2%3 bytes long, larger than the %4 bytes a file of its "
                                  "kind may hold")
                           .arg(path, exact ? QString() : QStringLiteral("at least "))
                           .arg(size)
                           .arg(maxBytes),
                   QString());
}

void FileTrust::setStepObserver(StepObserver observer)
{
    stepObserver() = observer;
}

QString FileTrust::refusal(const QString &subject, const Problem &problem, const QString &change)
{
    if (problem.fault == Fault::Kind || problem.fault == Fault::Missing
        || problem.fault == Fault::Unreadable || problem.fault == Fault::Size)
        return QStringLiteral("%1: %2; it is not used").arg(subject, problem.what);
    return QStringLiteral("%1: %2, so other users could %3; it is not used (%4)")
            .arg(subject, problem.what,
                 problem.fault == Fault::Read ? QStringLiteral("read it") : change, problem.remedy);
}
