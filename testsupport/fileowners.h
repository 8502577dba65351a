#pragma once

// Owners and groups for the tests of which files the programs trust. Another local user is stood
// in for by a user id that has no account; a test running as root (as CI's does) gives files to
// it, and skips such a row otherwise.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace FileOwners {

// A user id and a group id with no account or group entry: another user, and a group that is no
// one's private group.
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kSharedGroup = 12345;

inline bool canGiveAway()
{
    return ::geteuid() == 0;
}

// Gives `path` (not a link's target) to `user` and `group`; -1 keeps either.
inline bool setOwner(const QString &path, uid_t user, gid_t group = gid_t(-1))
{
    return ::lchown(QFile::encodeName(path).constData(), user, group) == 0;
}

inline bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Gives `path` the access ACL `text`, written as setfacl takes it ("u::rwx,u:12345:rw-,g::r-x,
// m::rwx,o::r-x"). False when it cannot: `*unsupported` tells whether that is because the file
// system holds no ACLs.
inline bool setAccessAcl(const QString &path, const char *text, bool *unsupported)
{
    *unsupported = false;
    acl_t acl = ::acl_from_text(text);
    if (!acl)
        return false;
    const bool set = ::acl_set_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS, acl) == 0;
    *unsupported = !set && (errno == ENOTSUP || errno == EOPNOTSUPP);
    ::acl_free(acl);
    return set;
}

// Lets another user change `target` as a test row's `grant` says: "acl" gives that user the
// access ACL `acl`, "owner" gives `owned` to that user, "none" changes nothing, and anything else
// is an octal mode for `target`.
enum class Grant { Given, NoAcls, Failed };
inline Grant letAnotherUserChange(const QString &grant, const QString &target,
                                  const QString &owned, const char *acl)
{
    if (grant == QLatin1String("acl")) {
        bool unsupported = false;
        if (setAccessAcl(target, acl, &unsupported))
            return Grant::Given;
        return unsupported ? Grant::NoAcls : Grant::Failed;
    }
    if (grant == QLatin1String("owner"))
        return setOwner(owned, kOtherUser) ? Grant::Given : Grant::Failed;
    if (grant == QLatin1String("none"))
        return Grant::Given;
    bool octal = false;
    const int mode = grant.toInt(&octal, 8);
    return octal && setMode(target, mode) ? Grant::Given : Grant::Failed;
}

// The entries of an account file (/etc/passwd, /etc/group), split at ':'.
inline QList<QStringList> accountEntries(const QString &file)
{
    QList<QStringList> entries;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty() && !line.startsWith('#'))
            entries << QString::fromLocal8Bit(line).split(QLatin1Char(':'));
    }
    return entries;
}

// Whether the user's primary group is the user's own, as the account files say: the group has
// the user's name, no listed member but the user, and no other user has it as primary group.
inline bool ownGroupIsPrivate()
{
    const QString uid = QString::number(::geteuid());
    QString name;
    QString gid;
    const QList<QStringList> users = accountEntries(QStringLiteral("/etc/passwd"));
    for (const QStringList &user : users) {
        if (user.size() > 3 && user.at(2) == uid) {
            name = user.at(0);
            gid = user.at(3);
        }
    }
    if (name.isEmpty())
        return false;
    for (const QStringList &user : users) {
        if (user.size() > 3 && user.at(3) == gid && user.at(2) != uid)
            return false;
    }
    for (const QStringList &group : accountEntries(QStringLiteral("/etc/group"))) {
        if (group.size() > 3 && group.at(2) == gid) {
            const QStringList members = group.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
            return group.at(0) == name && (members.isEmpty() || members == QStringList{name});
        }
    }
    return false;
}

} // namespace FileOwners
