/*
 * Helpers for the tests: reading and writing files, running the built programs, dropping root's
 * privileges to the user nobody, and mounting a small tmpfs. runProgram can give the working
 * folder to nobody and switch the child process to that user before it starts the program.
 * withoutRootsPower runs work in a forked child as nobody and returns its lines through a pipe.
 * ActingAsNobody switches only the effective ids, so that its destructor can become root again,
 * and SmallFileSystem unmounts in its destructor whatever it mounted.
 */
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvello::test {

QString sharedDir()
{
    // The folder counts only when it holds a "corpus" subfolder; otherwise a null string is
    // returned, so callers can skip.
    const QString dir = qEnvironmentVariable("ORVELLO_SHARED_DIR");
    return !dir.isEmpty() && QDir(dir).exists(QStringLiteral("corpus")) ? QDir(dir).absolutePath()
                                                                        : QString();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    // Creates missing parent folders; QVERIFY returns from this function on failure and marks the
    // running test failed.
    QVERIFY(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

namespace {

bool becomeNobody()
{
    // The order matters: once setuid has dropped root, setgid and setgroups would no longer be
    // permitted.
    return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
}

} // namespace

void giveToNobody(const QString& folder)
{
    ::chown(QFile::encodeName(folder).constData(), Nobody, Nobody);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        ::lchown(QFile::encodeName(entries.next()).constData(), Nobody, Nobody);
}

ProcessResult runCli(const QStringList& arguments, const QString& workingFolder, bool asNobody,
                     const QString& namePattern, const QByteArray& standardInput)
{
    return runProgram(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli"), arguments,
                      workingFolder, asNobody, namePattern, standardInput);
}

ProcessResult runProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                         bool asNobody, const QString& namePattern, const QByteArray& standardInput)
{
    QProcess process;
    if (asNobody) {
        giveToNobody(workingFolder);
        // Runs in the child after fork and before exec; a failed switch ends the child with status
        // 126, so the program never runs as root.
        process.setChildProcessModifier([] {
            if (!becomeNobody())
                ::_exit(126);
        });
    }
    if (namePattern.isEmpty()) {
        process.setProgram(program);
        process.setArguments(arguments);
    } else {
        // The shell gets the program as $0 and the arguments as $@, and expands the pattern in the
        // working folder; for example, "*.html" with a.html and b.html present appends a.html and
        // b.html as raw bytes, while a pattern that matches nothing is passed as it stands.
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments(
            QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" ") + namePattern, program} +
            arguments);
    }
    process.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale makes the program's decoding of names and its messages the same on
    // every machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start();
    process.write(standardInput);
    // Closing the write channel gives the program end of file on its standard input, so a program
    // that reads it does not wait forever.
    process.closeWriteChannel();
    ProcessResult result;
    // Waits with no timeout; a crash or a failed start leaves exitCode at -1 and the outputs
    // empty.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void installBuild(const QString& prefix)
{
    // Runs in the prefix folder itself, which must already exist.
    const ProcessResult install = runProgram(
        QStringLiteral(ORVELLO_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(ORVELLO_BUILD_DIR), QStringLiteral("--prefix"), prefix},
        prefix);
    QVERIFY2(install.exitCode == 0, qPrintable(install.standardOutput + install.standardError));
}

QString whyNobodyCannotReach(const QString& path)
{
    const QStringList answer = withoutRootsPower([&] {
        // Checking existence needs search permission on every folder along the path, so this fails
        // when nobody cannot get through a parent; errno is read right after the failing call.
        return QStringList{::access(QFile::encodeName(path).constData(), F_OK) == 0
                               ? QString()
                               : QString::fromLocal8Bit(::strerror(errno))};
    });
    if (answer.value(0).isEmpty())
        return {};
    return QStringLiteral("the user nobody cannot reach %1 (%2); permission cases need it")
        .arg(path, answer.value(0));
}

QStringList withoutRootsPower(const std::function<QStringList()>& work)
{
    // A process that is not root is already bound by permissions, so the work runs in place.
    if (::geteuid() != 0)
        return work();
    int channel[2];
    if (::pipe(channel) != 0)
        return {QStringLiteral("no pipe")};
    const pid_t child = ::fork();
    // In the child: the read end is closed so that the parent alone holds it, and _exit skips the
    // handlers and destructors inherited from the parent.
    if (child == 0) {
        ::close(channel[0]);
        if (!becomeNobody())
            ::_exit(2);
        const QByteArray answer = work().join(u'\n').toUtf8();
        // write may accept only part of the buffer, so this loops until every byte is sent; a
        // failed write ends the child with status 3.
        for (qsizetype written = 0; written < answer.size();) {
            const ssize_t part =
                ::write(channel[1], answer.constData() + written, size_t(answer.size() - written));
            if (part <= 0)
                ::_exit(3);
            written += part;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t part; (part = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, part);
    ::close(channel[0]);
    int status = 0;
    // A fork failure, a failed switch (status 2) and a failed write all end up here; no partial
    // answer is returned.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("the unprivileged child failed")};
    // An empty answer comes back as one empty line, and a line that itself contains a newline
    // comes back as two.
    return QString::fromUtf8(answer).split(u'\n');
}

ActingAsNobody::ActingAsNobody()
{
    if (::geteuid() != 0)
        return;
    m_switched = true;
    // The group is switched before the user, because after seteuid the process could no longer
    // change its group.
    QVERIFY(::setgroups(0, nullptr) == 0 && ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0);
}

ActingAsNobody::~ActingAsNobody()
{
    // Restores the user first, since only root may set the group back; the process is left with no
    // supplementary groups.
    if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(0, nullptr) != 0))
        qFatal("could not become root again");
}

SmallFileSystem::SmallFileSystem(const QString& folder) : m_path(QFile::encodeName(folder))
{
    // MS_NOSUID and MS_NODEV keep the tmpfs free of set-id programs and devices; on failure
    // m_failure holds the reason, and that is what the other members check.
    if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        m_failure = QStringLiteral("cannot mount a small tmpfs here (%1); mounting needs root")
                        .arg(QString::fromLocal8Bit(::strerror(errno)));
}

bool SmallFileSystem::makeReadOnly()
{
    // A remount keeps the files already written but makes further writes fail.
    return m_failure.isEmpty() && ::mount("tmpfs", m_path.constData(), "tmpfs",
                                          MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_failure.isEmpty())
        ::umount2(m_path.constData(), MNT_DETACH);
}

} // namespace orvello::test
