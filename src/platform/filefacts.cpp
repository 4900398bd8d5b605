#include "filefacts.h"

#include "runtimeerror.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace orvello {

namespace {

// Kernel file systems that <linux/magic.h> does not name.
constexpr std::uint32_t ConfigFsMagic = 0x62656570;
constexpr std::uint32_t MqueueMagic = 0x19800202;
constexpr std::uint32_t FuseControlMagic = 0x65735543;

bool isDevFileSystem(const struct stat& folder)
{
    struct stat dev = {};
    struct stat root = {};
    return ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev == folder.st_dev &&
           dev.st_dev != root.st_dev;
}

// The kernel's own views (processes, devices, control groups, ...), which a walk from "/" must
// stay out of as a walk of a Windows drive stays out of its system folders.
bool isOnKernelVirtualFileSystem(const QByteArray& folder, const struct stat& status)
{
    struct statfs fileSystem = {};
    if (::statfs(folder.constData(), &fileSystem) != 0)
        return false;
    switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case ConfigFsMagic:
    case MqueueMagic:
    case FuseControlMagic:
        return true;
    case TMPFS_MAGIC:
        // devtmpfs reports the tmpfs number, so it is told by being the file system of /dev.
        return isDevFileSystem(status);
    }
    return false;
}

// Looks before it opens: opening a FIFO, socket or device has effects (or blocks). A folder's
// listing may have told already that the name is a regular file.
bool opensForReadingAsFile(int folder, const char* name, bool knownRegular = false)
{
    struct stat status = {};
    if (!knownRegular && (::fstatat(folder, name, &status, 0) != 0 || !S_ISREG(status.st_mode)))
        return false;
    const int file = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    // Checked again on the open file: the name may have been replaced in between.
    const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    ::close(file);
    return regular;
}

} // namespace

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

AttributeLookup lookUpAttributes(const QString& path)
{
    QByteArray native = nativePath(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1); // lstat("link/") would look at the link's target
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return {0, errno};
    int attributes = 0;
    if (S_ISLNK(status.st_mode)) {
        attributes |= ReparsePoint;
        struct stat target = {};
        if (::stat(native.constData(), &target) == 0) // a dangling link stays a bare link
            status = target;
    }
    const QByteArrayView name = QByteArrayView(native).sliced(native.lastIndexOf('/') + 1);
    if (name.startsWith('.') && name != "." && name != "..")
        attributes |= Hidden;
    if (S_ISDIR(status.st_mode)) {
        // Folders carry no read-only bit: on a folder it would say nothing about its files, and a
        // kernel file system's folder must read exactly hidden + system + directory to any user.
        attributes |= Directory;
        if (isOnKernelVirtualFileSystem(native, status))
            attributes |= Hidden | System;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= Archive;
        if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
            attributes |= ReadOnly;
    }
    return {attributes, 0};
}

int fileAttributes(const AttributeLookup& lookup, const QString& path)
{
    if (lookup.errnum != 0)
        throw RuntimeError::fromErrno(lookup.errnum, path);
    return lookup.attributes;
}

int fileAttributes(const QString& path)
{
    return fileAttributes(lookUpAttributes(path), path);
}

bool isFolder(const QString& path)
{
    struct stat status = {};
    return ::stat(nativePath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isFileSystemRoot(const QString& path)
{
    return !path.isEmpty() && std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c == u'/'; });
}

bool FileExists(const QString& path)
{
    return opensForReadingAsFile(AT_FDCWD, nativePath(path).constData());
}

std::optional<QString> fileNameText(QByteArrayView name)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(name);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

FolderReader::FolderReader(const QByteArray& folder) : m_dir(::opendir(folder.constData()))
{
    if (m_dir == nullptr) {
        m_error = errno;
        return;
    }
    // A folder that may be listed but not entered gives names that cannot be opened or looked at.
    if (::faccessat(::dirfd(m_dir), ".", X_OK, AT_EACCESS) != 0) {
        m_error = errno;
        ::closedir(m_dir);
        m_dir = nullptr;
    }
}

FolderReader::~FolderReader()
{
    if (m_dir != nullptr)
        ::closedir(m_dir);
}

std::optional<std::pair<dev_t, ino_t>> FolderReader::identity() const
{
    struct stat status = {};
    if (m_dir == nullptr || ::fstat(::dirfd(m_dir), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

std::optional<FolderReader::Entry> FolderReader::next()
{
    if (m_dir == nullptr)
        return std::nullopt;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(m_dir);
        if (entry == nullptr) {
            m_error = errno;
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return Entry{entry->d_name, entry->d_type};
    }
}

bool FolderReader::isFolder(const Entry& entry) const
{
    if (entry.type == DT_DIR)
        return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN)
        return false;
    struct stat status = {};
    return ::fstatat(::dirfd(m_dir), entry.name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

bool FolderReader::opensAsFile(const Entry& entry) const
{
    return entry.type != DT_DIR && opensForReadingAsFile(::dirfd(m_dir), entry.name, entry.type == DT_REG);
}

} // namespace orvello
