/*
 * Only one owner closes each descriptor: a move leaves the source at -1, and reset or destruction
 * closes what is held.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace orvello {

// Owns one file descriptor and closes it once.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // The caller takes over closing.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor first, so passing the one already held leaves a closed number.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace orvello
