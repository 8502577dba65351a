#pragma once

// A file system of a few kilobytes of its own (tmpfs), mounted for one test and filled to its
// last byte, so that a write meets a full disk (ENOSPC) for real. Mounting needs root; without
// it the test says so and skips.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFileSystem
{
public:
    static constexpr int kSizeBytes = 64 * 1024;

    SmallFileSystem() = default;
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
    }

    // False, with the reason, when it cannot be mounted here.
    bool mount(QString *why)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("mounting a small tmpfs needs root");
            return false;
        }
        const QByteArray options = "size=" + QByteArray::number(kSizeBytes);
        if (!folder.isValid()
            || ::mount("tmpfs", QFile::encodeName(folder.path()).constData(), "tmpfs",
                       MS_NOSUID | MS_NODEV, options.constData())
                    != 0) {
            *why = QStringLiteral("no tmpfs could be mounted: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        mounted = true;
        return true;
    }

    QString filePath(const QString &name) const { return folder.filePath(name); }

    // Writes `bytes` as a file of its own; false when they do not all fit.
    bool put(const QString &name, const QByteArray &bytes) const
    {
        QFile file(filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }

    // Takes every byte left with one filler file: true once a write was refused for want of
    // space.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(filePath("filler")).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(512, 'F');
        bool full = false;
        for (int i = 0; i < 2 * kSizeBytes / block.size() && !full; ++i)
            full = ::write(fd, block.constData(), size_t(block.size())) < 0 && errno == ENOSPC;
        // A last write smaller than a block may still fit; then nothing does.
        while (full && ::write(fd, "F", 1) == 1) { }
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir folder;
    bool mounted = false;
};
