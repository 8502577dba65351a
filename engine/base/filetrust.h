#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QString>

// Whether a file that decides what the programs do (an MCU pack and the files it names, the
// folders that hold them, a settings file, a TLS key and its pass phrase file) can be changed, or
// a secret read, by someone other than the user and root. Such a file is not used.
//
// A file or folder is trusted when it belongs to the user (the effective user id) or to root and
// no one else may write it. Group write is no one else's when the group is the owner's private
// group: the owner's primary group, of the owner's own name, with no other member, as every user
// has one where each user has a group of their own (and a file mode mask of 002). A secret must
// not be readable by anyone else either. The file's access ACL counts as its mode does: an entry
// that lets a user other than the owner (and root), or a group other than the owner's private
// group, write the file (or read a secret), within the ACL's mask, is someone else's grant.
//
// Every folder on the way to the file is judged, from the root down, as the kernel walks them:
// whoever may change one of them could put another file in the place of anything below it. A
// symbolic link is followed to its target the same way, through the folders on the target's way.
// A sticky folder of root's or the user's (as /tmp is) lets others add entries but not replace
// the user's, so it is passed; what lies in it must then be the user's or root's, the links
// included. The walk holds each folder open once it is judged and takes the next step from that
// descriptor, so what is judged is what is reached, however the names change meanwhile; read()
// reads the file from the descriptor it judged.
class BRISKTAP_CORE_EXPORT FileTrust
{
public:
    enum class Content {
        Public, // others may read it
        Secret, // a private key or a pass phrase: others may not read it either
    };

    enum class Fault {
        None,
        Owner, // belongs to another user
        Write, // others may write it (by its mode or its access ACL)
        Read, // a secret others may read
        Unknown, // its owner, mode or access ACL cannot be read
        Kind, // neither a regular file nor a folder (a FIFO, a device, a socket)
        Missing, // not there (read() only)
        Unreadable, // there, but it cannot be opened or read (read() only)
        Size, // larger than a file of its kind can be (read() only)
    };

    // The largest file of each kind that is read, well above any real one: a larger file (a
    // sparse file of gigabytes) is refused, with its size and the bound, before it is read.
    static constexpr qint64 kSettingsBytes = qint64(1) << 20; // a settings or INI file
    static constexpr qint64 kCertificateBytes = qint64(4) << 20; // a CA file or a certificate
    static constexpr qint64 kSecretBytes = qint64(1) << 20; // a TLS key or a pass phrase

    struct Problem
    {
        Fault fault = Fault::None;
        QString path; // the file or folder at fault (a link's target, or a folder above it)
        QString what; // "group or others may write /p/x"
        QString remedy; // "make it writable by its owner alone: chmod go-w /p/x"

        bool isEmpty() const { return fault == Fault::None; }
    };

    // The first reason not to trust the file or folder at `path` or a folder on its way; none
    // when they are trusted. When nothing is at `path`, the folders that lead to where it would be
    // are judged (whoever may change them may put a file there), and none is the answer when
    // they are trusted: what is not there is refused, or not needed, where it is used.
    static Problem judge(const QString &path, Content content = Content::Public);

    // The same: judge() judges the folders that hold `path` as well.
    static Problem judgeWithFolder(const QString &path, Content content = Content::Public);

    // Judges `path` as judge() does and reads the regular file found there whole from the
    // descriptor that was judged. A file of more than `maxBytes` bytes gives Fault::Size, with
    // its size and the bound, and is not read (nor is more than `maxBytes` read of one that grows
    // meanwhile). A file that is not there gives Fault::Missing, one that cannot be opened or
    // read Fault::Unreadable, a FIFO, a device or a folder Fault::Kind (none of them is opened,
    // so a FIFO never blocks the read).
    static Problem read(const QString &path, QByteArray *bytes, Content content = Content::Public,
                        qint64 maxBytes = kSettingsBytes);

    // The Fault::Size problem of `path`, `size` bytes long (at least, when `exact` is false),
    // where a file of its kind holds at most `maxBytes`.
    static Problem tooLarge(const QString &path, qint64 size, qint64 maxBytes, bool exact = true);

    // "<subject>: <what>, so other users could <change>; it is not used (<remedy>)"; a secret
    // that others may read says so in place of `change`. A file that is no regular file, not
    // there, not readable or too large gives "<subject>: <what>; it is not used".
    static QString refusal(const QString &subject, const Problem &problem, const QString &change);

    // For tests: called with the path of each folder of a walk once it is judged and held open,
    // before the walk takes its next step from it (a test changes the names there); null for
    // none. Not for use while walks run on other threads.
    using StepObserver = void (*)(const QString &folder);
    static void setStepObserver(StepObserver observer);

    // Whether group `group` is the private group of user `owner` (see above).
    static bool isPrivateGroup(unsigned owner, unsigned group);

    FileTrust() = delete;
};
