#pragma once

#include "filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <string_view>
#include <sys/stat.h>

namespace orvello {

// A file written as a plain overwrite would write it, and replaced atomically wherever that keeps
// all an overwrite keeps: a reader then sees the old file or the whole new one, never a part, and
// a failed or abandoned write leaves the old file and nothing else.
//
// The new file is written as an unnamed file in its folder (O_TMPFILE) and given its name on
// commit; an existing file is replaced by a rename. Where the file system has no unnamed files,
// a hidden temporary name takes their place. Symbolic links are followed to the file they name,
// which is replaced in its own folder. Where a rename would lose what an overwrite keeps - other
// hard links to the file, an owner or group the new file cannot take, a folder the user may not
// write, a file that is no regular file - the file is truncated and written in place, as an
// overwrite does. Unlike QSaveFile it does not fsync: on ext4 that cost 0.4 ms per file, which
// for a document of 20,000 tables was longer than parsing it.
class AtomicFile
{
public:
    // Throws RuntimeError: Path not found for a missing folder, Permission denied for a new file
    // in a folder the user may not write to and for an existing file the user may not write (it
    // is not replaced behind its protection), Path/File access error for a folder at the path.
    explicit AtomicFile(const QString& path);
    ~AtomicFile(); // without commit(): nothing is left behind but what was written in place
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // A short or failed write throws (Disk full for ENOSPC) and abandons the file.
    void write(std::string_view bytes);
    // Puts the file in place; throws on failure, leaving the old file unless it was written in
    // place.
    void commit();

private:
    enum class Way
    {
        Create,
        Replace,
        InPlace
    };

    bool findTarget(struct stat& target);
    int openTemporary();
    int openNamed();
    bool openReplacement(const struct stat& existing);
    void openInPlace();
    void giveTemporaryName();
    [[noreturn]] void fail(int errnum);
    void discard();

    QString m_path;
    QByteArray m_targetPath; // the file a plain open of the path would write
    QByteArray m_folder;     // the target's, with its final slash; empty for the current folder
    QByteArray m_temporaryPath;
    FileDescriptor m_file;
    Way m_way = Way::Create;
};

} // namespace orvello
