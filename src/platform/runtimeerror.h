#pragma once

#include <QString>
#include <exception>

namespace orvello {

// The classic run-time error numbers that users quote in reports and that callers test.
enum ErrorNumber : int
{
    InvalidProcedureCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    FileNotFound = 53,
    DiskFull = 61,
    PermissionDenied = 70,
    PathFileAccessError = 75,
    PathNotFound = 76,
    SelectionTooLong = 20476, // a file dialog's selection does not fit its result
};

// A failed statement: what reporting procedures catch and show, never passed further.
class RuntimeError : public std::exception
{
public:
    RuntimeError(int number, QString description);

    int number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    // For a failed system call: its errno, and the file it was about (either may be unknown: 0,
    // empty).
    int systemError() const { return m_systemError; }
    const QString& path() const { return m_path; }

    // The error for a failed system call on `path`: ENOENT becomes "File not found" when the
    // folder exists and "Path not found" when it does not, ENOSPC "Disk full", and so on.
    static RuntimeError fromErrno(int errnum, const QString& path = {});
    static RuntimeError withNumber(int number); // the classic text of a known number

private:
    static RuntimeError classicErrorFor(int errnum, const QString& path);

    int m_number;
    QString m_description;
    QByteArray m_utf8;
    int m_systemError = 0;
    QString m_path;
};

} // namespace orvello
