#pragma once

#include <QByteArray>
#include <QString>
#include <climits>
#include <dirent.h>
#include <optional>
#include <sys/types.h>

namespace orvello {

// The attribute bits of a path as the walk and the adders test them, in the classic values.
enum FileAttribute : int
{
    ReadOnly = 1,        // a file the user may not write
    Hidden = 2,          // a name beginning with "."; also a kernel virtual file system's folder
    System = 4,          // a folder on a kernel virtual file system (proc, sysfs, devtmpfs, cgroup, ...)
    Directory = 16,      // a folder, or a symbolic link to one
    Archive = 32,        // a regular file, or a symbolic link to one
    ReparsePoint = 1024, // a symbolic link
};

// The platform's own limit, in bytes: a path of MaxPathBytes or more is not usable. (A name
// read from a folder is never longer than the platform allows, 255 bytes.)
inline constexpr int MaxPathBytes = PATH_MAX;

// The attribute bits of a path, or the errno of the failed look-up (then attributes is 0).
struct AttributeLookup
{
    int attributes = 0;
    int errnum = 0;
};

// Reads the attributes; a trailing "/" does not make a symbolic link count as its target.
AttributeLookup lookUpAttributes(const QString& path);

// The attributes, or a RuntimeError (permission denied 70, path not found 76, ...).
int fileAttributes(const QString& path);
int fileAttributes(const AttributeLookup& lookup, const QString& path);

// True when the path names a folder or a symbolic link to one; false for anything else,
// a missing path included.
bool isFolder(const QString& path);

// The file system's root: "/" (a path of slashes only).
bool isFileSystemRoot(const QString& path);

// True exactly when the path is a regular file (or a link to one) that opens for reading. A
// FIFO, socket or device is never opened, so the test never blocks. Raises nothing.
bool FileExists(const QString& path);

// The path's bytes for system calls.
QByteArray nativePath(const QString& path);

// The text of a file name or path given as bytes (by the file system, a drop, the command
// line), or nothing when they are not valid UTF-8: such a name cannot be held in a QString, so
// it cannot be listed or opened.
std::optional<QString> fileNameText(QByteArrayView name);

// The entries of one folder in the file system's order, "." and ".." left out. Reads the
// names as bytes: names that are not valid UTF-8 are seen too (QDir does not see them).
class FolderReader
{
public:
    struct Entry
    {
        const char* name;
        unsigned char type; // d_type: DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN, ...
    };

    explicit FolderReader(const QByteArray& folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The errno of opening or reading the folder (EACCES also for a folder that may be listed but
    // not entered); 0 while all is well.
    int error() const { return m_error; }
    // The folder's device and inode, which tell a folder reached twice through links.
    std::optional<std::pair<dev_t, ino_t>> identity() const;
    // The next entry, or nothing at the end (or on a read error, see error()).
    std::optional<Entry> next();
    // True when the entry is a folder or a symbolic link to one. Costs a system call only
    // when the file system does not give the type (or gives "link").
    bool isFolder(const Entry& entry) const;
    // FileExists for an entry of this folder.
    bool opensAsFile(const Entry& entry) const;

private:
    DIR* m_dir = nullptr;
    int m_error = 0;
};

} // namespace orvello
