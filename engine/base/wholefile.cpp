#include "base/wholefile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinksFollowed = 40;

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

// The reason not to follow the link `link`, of status `entry`, that lies in the folder `folder`.
QString refusalOf(const QByteArray &link, const struct stat &entry, const QByteArray &folder)
{
    struct stat holder = {};
    if (::stat(folder.constData(), &holder) != 0)
        return {};
    const bool sharedSticky = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    if (!sharedSticky || entry.st_uid == ::geteuid() || entry.st_uid == holder.st_uid)
        return {};
    return QStringLiteral("%1 is a link of another user (uid %2) in %3, a folder others may "
                          "write; it is not followed")
            .arg(QFile::decodeName(link))
            .arg(entry.st_uid)
            .arg(QFile::decodeName(folder));
}

// What the link `link` holds; empty, with the system's reason in `error`, when it cannot be read.
QByteArray linkText(const QByteArray &link, const struct stat &entry, int *error)
{
    std::vector<char> text(size_t(entry.st_size > 0 ? entry.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(link.constData(), text.data(), text.size());
    if (length <= 0 || size_t(length) >= text.size()) {
        // A link that changed its length since lstat() is being replaced under the walk.
        *error = length < 0 ? errno : EAGAIN;
        return {};
    }
    return QByteArray(text.data(), length);
}

// `path` with every link on its way followed, as the kernel walks it, each link judged by
// refusalOf() before it is followed. What is missing is left as it is named: the write finds
// it missing. Empty, with the reason, when a link is refused or cannot be read.
QByteArray followedPath(const QString &path, QString *reason)
{
    QByteArray pending = QFile::encodeName(path);
    if (!pending.startsWith('/'))
        pending = QFile::encodeName(QDir::currentPath()) + '/' + pending;
    QByteArrayList rest = pending.split('/');
    QByteArray done; // free of links; empty for the root
    int followed = 0;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            done.truncate(qMax(qsizetype(0), done.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = done + '/' + name;
        struct stat entry = {};
        if (::lstat(next.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            done = next;
            continue;
        }
        const QString refused = refusalOf(next, entry, done.isEmpty() ? QByteArray("/") : done);
        if (!refused.isEmpty()) {
            fail(reason, refused);
            return {};
        }
        int error = ELOOP;
        const QByteArray target = linkText(next, entry, &error);
        if (target.isEmpty() || ++followed > kMaxLinksFollowed) {
            fail(reason, systemReason(error));
            return {};
        }
        rest = target.split('/') + rest;
        if (target.startsWith('/'))
            done.clear();
    }
    return done.isEmpty() ? QByteArray("/") : done;
}

} // namespace

QString linkRefusal(const QString &path)
{
    QString reason;
    followedPath(path, &reason);
    return reason;
}

bool write(const QString &path, const QByteArray &bytes, QString *reason,
           std::optional<QFileDevice::Permissions> permissions)
{
    // QSaveFile is handed the file the links lead to, judged on the way: it would follow them
    // itself, unjudged.
    QString refused;
    const QByteArray target = followedPath(path, &refused);
    if (target.isEmpty())
        return fail(reason, refused);
    QSaveFile file(QFile::decodeName(target));
    // Unbuffered, so that every write reaches the file system here and a full disk fails it:
    // a buffered write would fail only in the flush inside commit(), which QSaveFile does not
    // count, and an empty file would take the old one's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // An open error is the temporary file's (the file itself passed the checks before it):
        // said alone, its reason would read as the file's own.
        if (file.error() == QFileDevice::OpenError)
            return fail(reason, QStringLiteral("no temporary file could be made beside it to "
                                               "write it whole: %1")
                                        .arg(file.errorString()));
        return fail(reason, file.errorString());
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(reason, why);
        }
        done += written;
    }
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(reason, why);
    }
    // Some file systems report a full disk only when the data is written out (delayed
    // allocation, network file systems); commit() ignores what fsync says.
    if (::fsync(file.handle()) != 0) {
        const QString why = systemReason(errno);
        file.cancelWriting();
        return fail(reason, why);
    }
    if (!file.commit())
        return fail(reason, file.errorString());
    return true;
}

} // namespace WholeFile
