#pragma once

// A small file system of its own (tmpfs) mounted on a folder for one test, then filled up, so
// that a program writing into it meets a full disk as it would on a real one. Mounting needs
// root (CI and the development machines run the tests as root); elsewhere isMounted() is false
// and the test says why it skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

class FullFileSystem
{
public:
    // Mounts a file system of `bytes` (rounded up to whole pages) on `folder`, made if needed.
    FullFileSystem(const QString &folder, int bytes = 64 * 1024)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        m_mounted = ::geteuid() == 0
                && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                           options.constData())
                        == 0;
    }

    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }

    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    static const char *skipReason() { return "mounting a small file system needs root"; }

    // Takes every free block with a filler file; true when the file system is full then.
    bool fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // The last partial block too.
        while (filler.write(block.constData(), 1) == 1) {
        }
        return true;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};
