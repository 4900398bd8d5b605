#pragma once

#include "filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <string_view>

namespace orvello {

// A file replaced atomically: a reader sees the old file or the whole new one, never a part; a
// failed or abandoned write leaves the old file and nothing else.
//
// The new file is written as an unnamed file in its folder (O_TMPFILE) and given its name on
// commit; an existing file is replaced by a rename. Where the file system has no unnamed files,
// a hidden temporary name takes their place. Unlike QSaveFile it does not fsync: on ext4 that
// cost 0.4 ms per file, which for a document of 20,000 tables was longer than parsing it.
class AtomicFile
{
public:
    // Throws RuntimeError: Path not found for a missing folder, Permission denied for a folder
    // the user may not write to.
    explicit AtomicFile(const QString& path);
    ~AtomicFile(); // without commit(): nothing is left behind
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // A short or failed write throws (Disk full for ENOSPC) and abandons the file.
    void write(std::string_view bytes);
    // Puts the file in place; throws on failure, leaving the old file: Permission denied for an
    // existing file the user may not write (it is not replaced behind its protection),
    // Path/File access error for a folder.
    void commit();

private:
    void openNamed();
    void replaceExisting();
    void giveTemporaryName();
    [[noreturn]] void fail(int errnum);
    void discard();

    QString m_path;
    QByteArray m_nativePath;
    QByteArray m_folder; // with its final slash; empty for the current folder
    QByteArray m_temporaryPath;
    FileDescriptor m_file;
};

} // namespace orvello
