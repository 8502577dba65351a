#pragma once

#include "base/brisktapcore_global.h"

#include <QString>

// Whether a file that decides what the programs do (an MCU pack and the files it names, the
// folders that hold them, a settings file, a TLS key and its pass phrase file) can be changed, or
// a secret read, by someone other than the user and root. Such a file is not used.
//
// A file or folder is trusted when it belongs to the user (the effective user id) or to root and
// no one else may write it. Group write is no one else's when the group is the owner's private
// group: the owner's primary group, of the owner's own name, with no other member, as every user
// has one where each user has a group of their own (and a file mode mask of 002). A secret must
// not be readable by anyone else either.
//
// A symbolic link is judged at its target, together with the folders from the target up to the
// first trusted one: whoever may write one of them could put another file in the target's place.
// A sticky folder of root's or the user's (as /tmp is) lets others add entries but not replace the
// user's, so the walk goes on above it.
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
        Write, // others may write it
        Read, // a secret others may read
        Unknown, // its owner and mode cannot be read
    };

    struct Problem
    {
        Fault fault = Fault::None;
        QString path; // the file or folder at fault (a link's target, or a folder above it)
        QString what; // "group or others may write /p/x"
        QString remedy; // "make it writable by its owner alone: chmod go-w /p/x"

        bool isEmpty() const { return fault == Fault::None; }
    };

    // The first reason not to trust the file or folder at `path`; none when it is trusted, or
    // when nothing is at `path` (what is not there is refused, or not needed, where it is used).
    static Problem judge(const QString &path, Content content = Content::Public);

    // The same for the folder that holds the file `path`, then for the file: whoever may change
    // the folder may put another file in its place, one that is not there yet too.
    static Problem judgeWithFolder(const QString &path, Content content = Content::Public);

    // "<subject>: <what>, so other users could <change>; it is not used (<remedy>)"; a secret
    // that others may read says so in place of `change`.
    static QString refusal(const QString &subject, const Problem &problem, const QString &change);

    // Whether group `group` is the private group of user `owner` (see above).
    static bool isPrivateGroup(unsigned owner, unsigned group);

    FileTrust() = delete;
};
