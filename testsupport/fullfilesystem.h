#pragma once

// A small file system of its own (tmpfs) mounted on a folder for one test, then filled up, so
// that a program writing into it meets a full disk (ENOSPC) as it would on a real one. Mounting
// needs root (CI and the development machines run the tests as root); elsewhere isMounted() is
// false and why() says why, for the test's skip message.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class FullFileSystem
{
public:
    // Mounts a file system of `bytes` (rounded up to whole pages) on `folder`, made if needed.
    explicit FullFileSystem(const QString &folder, int bytes = 64 * 1024)
        : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a small file system needs root");
            return;
        }
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                            MS_NOSUID | MS_NODEV, options.constData())
                == 0;
        if (!m_mounted)
            m_why = QStringLiteral("no small file system could be mounted: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }

    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }

    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    const QString &why() const { return m_why; }
    QString filePath(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    // Takes every free byte with the file "filler"; true when a write was then refused for want
    // of space.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        // A last write smaller than a block may still fit.
        while (::write(fd, "f", 1) == 1) {
        }
        ::close(fd);
        return full;
    }

private:
    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};
