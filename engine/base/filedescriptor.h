/*
 * Holds one POSIX descriptor for a single owner: a move or release() leaves -1 behind, and the
 * destructor, through reset(), closes only values of 0 or more.
 */
#pragma once

#include <utility>

#include <unistd.h>

// A file descriptor closed when it goes.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        // Without this test a self-move would close the descriptor and end up holding -1.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    // Descriptor 0 counts as open; the -1 of a failed open() does not.
    bool isValid() const { return m_fd >= 0; }
    // Hands the descriptor over, no longer closed here.
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
