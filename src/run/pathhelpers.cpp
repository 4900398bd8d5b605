#include "pathhelpers.h"

#include "filefacts.h"

#include <QFile>
#include <sys/stat.h>

namespace orvello {

namespace {

bool statPath(const QString& path, struct stat& facts)
{
    // Errors are ignored on purpose: a missing, empty or invalid path simply has no facts.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &facts) == 0;
}

} // namespace

QChar pathSeparator(PathStyle style)
{
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QString GetFileName(const QString& path, PathStyle style)
{
    return path.mid(path.lastIndexOf(pathSeparator(style)) + 1);
}

QString GetFolderPath(const QString& path, PathStyle style)
{
    return path.left(path.lastIndexOf(pathSeparator(style)) + 1);
}

QString StripExtension(const QString& name)
{
    // A leading dot (".profile") does not start an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? name.left(dot) : name;
}

QString NormalizeSlashes(const QString& path, PathStyle style)
{
    const QChar separator = pathSeparator(style);
    QString result;
    result.reserve(path.size());
    qsizetype position = 0;
    while (position < path.size()) {
        if (path[position] != separator) {
            result += path[position++];
            continue;
        }
        qsizetype runEnd = position;
        while (runEnd < path.size() && path[runEnd] == separator)
            ++runEnd;
        const qsizetype runLength = runEnd - position;
        // A leading run is a UNC prefix on Windows (exactly two) and the root on POSIX (one);
        // any other run of n keeps n / 2 rounded up: pairs become one, left to right.
        qsizetype kept = (runLength + 1) / 2;
        if (position == 0)
            kept = style == PathStyle::Windows ? 2 : 1;
        result.append(QString(kept, separator));
        position = runEnd;
    }
    return result;
}

bool IsFolder(const QString& path)
{
    return isFolder(path);
}

bool PathExists(const QString& path)
{
    struct stat facts = {};
    return statPath(path, facts);
}

} // namespace orvello
