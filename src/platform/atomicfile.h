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
// which is replaced in its own folder. Unlike QSaveFile it does not fsync: on ext4 that cost
// 0.4 ms per file, which for a document of 20,000 tables was longer than parsing it.
//
// Where a rename would lose what an overwrite keeps - other hard links to the file, an owner or
// group the new file cannot take, a folder the user may not write - the file is rewritten in
// place, as an editor that keeps links does: the new text goes to a temporary file first (in the
// folder, or in the temporary folder when the folder is not writable), so that a full disk is
// found with the file untouched; on commit the old text is copied aside (keptCopyPath()), the file
// is rewritten, and the copy is removed. A failure while rewriting puts the old text back. A
// process killed meanwhile leaves the copy, and while a copy is kept the file is not written:
// the error names it, for the user to compare the two and delete the copy.
//
// Only regular files are written: a named pipe, a socket or a device at the path is refused,
// so that an output nobody reads never blocks the writer.
class AtomicFile
{
public:
    // Throws RuntimeError: Path not found for a missing folder, Permission denied for a new file
    // in a folder the user may not write to and for an existing file the user may not write (it
    // is not replaced behind its protection), Path/File access error for a folder, a file that is
    // not a regular file, or a file whose old text is kept from an interrupted rewrite.
    explicit AtomicFile(const QString& path);
    ~AtomicFile(); // without commit(): nothing is left behind
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // A short or failed write throws (Disk full for ENOSPC) and abandons the file.
    void write(std::string_view bytes);
    // Puts the file in place; throws on failure, leaving the old file (or, where the old text
    // could not be put back into a file rewritten in place, its kept copy).
    void commit();

    // Where the old text of `target` (the file a path's links lead to, as `info` describes it)
    // is kept while it is rewritten in place: `<name>.orvello-old` beside it, or, where the
    // folder is not writable, `<name>.<device>-<inode>.orvello-old` in the user's state folder
    // ($XDG_STATE_HOME/orvello, else ~/.local/state/orvello), which outlives a restart as the
    // temporary folder may not.
    static QByteArray keptCopyPath(const QByteArray& target, bool besideTarget, const struct stat& info);

private:
    enum class Way
    {
        Create,
        Replace,
        InPlace
    };

    bool findTarget(struct stat& target);
    int openTemporary(const QByteArray& folder);
    bool takeOwnerAndMode(const struct stat& existing);
    void openInPlace(bool folderWritable);
    void refuseWhileCopyKept(const QByteArray& copyPath);
    void keepOldText();
    void rewriteInPlace();
    void giveTemporaryName();
    [[noreturn]] void fail(int errnum);
    void discard();

    QString m_path;
    QByteArray m_targetPath; // the file a plain open of the path would write
    QByteArray m_folder;     // the target's, with its final slash; empty for the current folder
    QByteArray m_temporaryPath;
    FileDescriptor m_file; // the new text
    Way m_way = Way::Create;

    // Rewriting in place.
    FileDescriptor m_target;
    bool m_targetReadable = false; // a file the user may write but not read keeps no copy
    off_t m_oldSize = 0;
    QByteArray m_copyPath;
    FileDescriptor m_copy;
    bool m_copyNamed = false; // the copy is at m_copyPath
};

} // namespace orvello
