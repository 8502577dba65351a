#include "base/filetrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include <grp.h>
#include <pwd.h>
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
bool othersMayWrite(const struct stat &status)
{
    if ((status.st_mode & S_IWOTH) != 0)
        return true;
    return (status.st_mode & S_IWGRP) != 0
            && !FileTrust::isPrivateGroup(status.st_uid, status.st_gid);
}

bool othersMayRead(const struct stat &status)
{
    if ((status.st_mode & S_IRWXO) != 0)
        return true;
    return (status.st_mode & S_IRWXG) != 0
            && !FileTrust::isPrivateGroup(status.st_uid, status.st_gid);
}

// Where the link `link` points, one step: the target's folder as the kernel reaches it (its links
// and ".." resolved), then the target's name. Empty when the link or the target's folder is not
// there.
QString linkTarget(const QString &link)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t size
            = ::readlink(QFile::encodeName(link).constData(), buffer.data(), buffer.size() - 1);
    if (size <= 0)
        return {};
    QString target = QFile::decodeName(QByteArray(buffer.data(), int(size)));
    if (!target.startsWith(QLatin1Char('/')))
        target = QFileInfo(link).absolutePath() + QLatin1Char('/') + target;
    const int slash = int(target.lastIndexOf(QLatin1Char('/')));
    const QString folder
            = QFileInfo(slash > 0 ? target.left(slash) : QStringLiteral("/")).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    return (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'))
            + target.mid(slash + 1);
}

FileTrust::Problem problem(FileTrust::Fault fault, const QString &path, const QString &what,
                           const QString &remedy)
{
    return {fault, path, what, remedy};
}

// The owner and the mode of the file or folder `path` (no link), with `status` read from it.
FileTrust::Problem judgeEntry(const QString &path, const struct stat &status,
                              FileTrust::Content content, const QString &via)
{
    if (!ownedByUserOrRoot(status)) {
        return problem(FileTrust::Fault::Owner, path,
                       QStringLiteral("%1%2 belongs to the user %3, neither to you nor to root")
                               .arg(via, path, userName(status.st_uid)),
                       QStringLiteral("use a copy of your own, or give it to you: chown %1 %2")
                               .arg(userName(::geteuid()), path));
    }
    if (othersMayWrite(status)) {
        return problem(
                FileTrust::Fault::Write, path,
                QStringLiteral("%1group or others may write %2").arg(via, path),
                QStringLiteral("make it writable by its owner alone: chmod go-w %1").arg(path));
    }
    if (content == FileTrust::Content::Secret && othersMayRead(status)) {
        return problem(
                FileTrust::Fault::Read, path,
                QStringLiteral("%1group or others may read %2").arg(via, path),
                QStringLiteral("make it readable by its owner alone: chmod go-rwx %1").arg(path));
    }
    return {};
}

// The folders from `folder` (a path without links) up to the first trusted one, `folder` holding
// the target of the link `link`.
FileTrust::Problem judgeFoldersUp(const QString &folder, const QString &link)
{
    QString current = folder;
    const QString via = QStringLiteral("%1 is a symbolic link into %2, and ").arg(link, current);
    for (;;) {
        struct stat status = {};
        if (::stat(QFile::encodeName(current).constData(), &status) != 0) {
            return problem(FileTrust::Fault::Unknown, current,
                           QStringLiteral("%1the folder %2 cannot be examined (%3)")
                                   .arg(via, current, QString::fromLocal8Bit(std::strerror(errno))),
                           QStringLiteral("let the link point into a folder of your own"));
        }
        if (!ownedByUserOrRoot(status) || !othersMayWrite(status)
            || (status.st_mode & S_ISVTX) == 0) {
            return judgeEntry(current, status, FileTrust::Content::Public, via);
        }
        // Sticky and root's or the user's: others may add entries but not replace the one below.
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return {};
        current = parent;
    }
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
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int links = 0; links <= kMaxLinks; ++links) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat status = {};
        if (::lstat(encoded.constData(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return {};
            return problem(Fault::Unknown, current,
                           QStringLiteral("%1 cannot be examined (%2)")
                                   .arg(current, QString::fromLocal8Bit(std::strerror(errno))),
                           QStringLiteral("let you search the folders above it: chmod u+x"));
        }
        if (!S_ISLNK(status.st_mode)) {
            const QString via = current == QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                    ? QString()
                    : QStringLiteral("%1 is a symbolic link to %2, and ")
                              .arg(QDir::cleanPath(path), current);
            return judgeEntry(current, status, content, via);
        }
        const QString target = linkTarget(current);
        if (target.isEmpty())
            return {};
        const Problem folders = judgeFoldersUp(QFileInfo(target).path(), current);
        if (!folders.isEmpty())
            return folders;
        current = target;
    }
    return problem(Fault::Unknown, path,
                   QStringLiteral("%1 leads through more than %2 symbolic links")
                           .arg(QDir::cleanPath(path))
                           .arg(kMaxLinks),
                   QStringLiteral("let it name its file directly"));
}

FileTrust::Problem FileTrust::judgeWithFolder(const QString &path, Content content)
{
    const Problem folder = judge(QFileInfo(path).absolutePath());
    return folder.isEmpty() ? judge(path, content) : folder;
}

QString FileTrust::refusal(const QString &subject, const Problem &problem, const QString &change)
{
    return QStringLiteral("%1: %2, so other users could %3; it is not used (%4)")
            .arg(subject, problem.what,
                 problem.fault == Fault::Read ? QStringLiteral("read it") : change, problem.remedy);
}
