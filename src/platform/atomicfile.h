#pragma once

#include "filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace orvello {

// A file replaced atomically: it is written under a temporary name in its own folder and renamed
// over the old file on commit, so a reader sees the old file or the whole new one, never a part;
// a failed or abandoned write leaves the old file and no temporary one.
//
// Unlike QSaveFile it does not fsync, and it names its temporary file instead of using
// O_TMPFILE: on ext4, those two cost 0.4 ms per file, which for a document of 20,000 tables was
// longer than parsing it. The rename still never exposes a partial file, and ext4 flushes a file
// renamed over another before the rename is committed.
class AtomicFile
{
public:
    // Throws RuntimeError: Permission denied for an existing file the user may not write (it
    // is not replaced behind its protection), Path/File access error for a folder.
    explicit AtomicFile(const QString& path);
    ~AtomicFile(); // without commit(): the temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // A short or failed write throws (Disk full for ENOSPC) and abandons the file.
    void write(std::string_view bytes);
    // Closes the file and puts it in place; throws on failure, leaving the old file.
    void commit();

private:
    [[noreturn]] void fail(int errnum);
    void discard();

    QString m_path;
    QByteArray m_nativePath;
    QByteArray m_temporaryPath;
    FileDescriptor m_file;
};

} // namespace orvello
