/*
 * Builds the RuntimeError values the program throws: a number with its classic text, or a failed
 * system call's errno mapped onto the nearest classic number. fromErrno keeps the errno and the
 * path on the error beside the number and text that classicErrorFor picks. The description's UTF-8
 * copy is made once, at construction, so that what() returns a pointer that lives as long as the
 * error.
 */
#include "runtimeerror.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace orvello {

RuntimeError::RuntimeError(int number, QString description)
    : m_number(number), m_description(std::move(description)), m_utf8(m_description.toUtf8())
{}

RuntimeError RuntimeError::withNumber(int number)
{
    switch (number) {
    case InvalidProcedureCall:
        return {number, QStringLiteral("Invalid procedure call or argument")};
    case Overflow:
        return {number, QStringLiteral("Overflow")};
    case OutOfMemory:
        return {number, QStringLiteral("Out of memory")};
    case TypeMismatch:
        return {number, QStringLiteral("Type mismatch")};
    case FileNotFound:
        return {number, QStringLiteral("File not found")};
    case DiskFull:
        return {number, QStringLiteral("Disk full")};
    case PermissionDenied:
        return {number, QStringLiteral("Permission denied")};
    case PathFileAccessError:
        return {number, QStringLiteral("Path/File access error")};
    case PathNotFound:
        return {number, QStringLiteral("Path not found")};
    case SelectionTooLong:
        return {number, QStringLiteral("The selection is too long for the dialog")};
    }
    return {number, QStringLiteral("Application-defined or object-defined error")};
}

RuntimeError RuntimeError::fromErrno(int errnum, const QString& path)
{
    RuntimeError error = classicErrorFor(errnum, path);
    error.m_systemError = errnum;
    error.m_path = path;
    return error;
}

RuntimeError RuntimeError::classicErrorFor(int errnum, const QString& path)
{
    switch (errnum) {
    // ENOENT is split by whether the file's folder exists. A missing /a/b/c.txt gives 53 "File not
    // found" when /a/b is a folder and 76 "Path not found" when it is not. An empty path has no
    // folder to check and gives 53.
    case ENOENT: {
        const QString folder = QFileInfo(path).absolutePath();
        return withNumber(path.isEmpty() || QFileInfo(folder).isDir() ? FileNotFound : PathNotFound);
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return withNumber(PathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return withNumber(PermissionDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return withNumber(DiskFull);
    case ENOMEM:
        return withNumber(OutOfMemory);
    case EISDIR:
        return withNumber(PathFileAccessError);
    }
    return {PathFileAccessError, QString::fromLocal8Bit(std::strerror(errnum))};
}

} // namespace orvello
