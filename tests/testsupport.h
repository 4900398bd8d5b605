#pragma once

#include "errorreport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

namespace orvello::test {

// Records error reports instead of showing them.
class RecordingReporter : public ErrorReporter
{
public:
    struct Report
    {
        QString location;
        int line;
        QString description;
    };
    void report(const QString& location, int line, const QString& description) override
    {
        reports.push_back({location, line, description});
    }
    QList<Report> reports;
};

// Where ../shared is (corpus, conformance cases); empty when it is absent.
QString sharedDir();

// The whole content of a file, or a null array when it cannot be read.
QByteArray readAll(const QString& path);

// Creates or replaces a file with `content`; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& content);

// The bytes of a std::string, and a view of a byte array, for the byte-level interfaces.
QByteArray bytesOf(const std::string& text);
std::string_view view(const QByteArray& bytes);

// What a finished run of a program gave; exitCode -1 when it did not start or crashed.
struct ProcessResult
{
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// The user and group id of the unprivileged user "nobody".
inline constexpr unsigned Nobody = 65534;

// Runs the real orvello-cli (from ORVELLO_BIN_DIR) in `workingFolder`, in a UTF-8 locale.
// With `asNobody`, as the unprivileged user "nobody" (for permission cases when the tests run as
// root, who may read and write anything); `workingFolder` then becomes nobody's. A `namePattern`
// adds the names the shell expands it to in `workingFolder` after `arguments`: their bytes as they
// are on disk, which a QString argument cannot carry when they are not valid UTF-8. The program
// reads `standardInput` on its standard input.
ProcessResult runCli(const QStringList& arguments, const QString& workingFolder, bool asNobody = false,
                     const QString& namePattern = {}, const QByteArray& standardInput = {});

// Runs `program` as runCli runs orvello-cli.
ProcessResult runProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                         bool asNobody = false, const QString& namePattern = {},
                         const QByteArray& standardInput = {});

// Installs the build under test (`cmake --install`) below `prefix`; a failure fails the running test.
void installBuild(const QString& prefix);

// Makes `folder` and everything in it the user "nobody"'s (when the tests run as root).
void giveToNobody(const QString& folder);

// Why the unprivileged user "nobody" cannot reach `path` (a folder on the way it may not search,
// as in a build inside a private home folder), or an empty string when it can. Permission cases
// that switch to "nobody" skip with this message instead of failing.
QString whyNobodyCannotReach(const QString& path);

// Runs `work` as a user whom permissions bind: as is when the test does not run as root, else
// in a child process that becomes "nobody". The child's answer comes back as lines of text.
QStringList withoutRootsPower(const std::function<QStringList()>& work);

// While it lives, this process acts as "nobody" (effective user, group and no supplementary
// groups) when it runs as root, so that code under test in this process - widgets included -
// meets permissions as an ordinary user does. Does nothing for a process that is not root.
class ActingAsNobody
{
public:
    ActingAsNobody();
    ~ActingAsNobody();
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;

private:
    bool m_switched = false;
};

// A 64 KiB tmpfs mounted on an existing folder (a disk that fills up at once), unmounted on every
// way out. Mounting needs root.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString& folder);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Why it could not be mounted (a message to skip with), or empty when it is mounted.
    const QString& failure() const { return m_failure; }
    // Mounts it again read-only, as a failing disk is; false when that failed.
    bool makeReadOnly();

private:
    QByteArray m_path;
    QString m_failure;
};

} // namespace orvello::test
