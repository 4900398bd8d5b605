/*
 * Picks the folder that the program's data and its parser helper are taken from, given the running
 * executable's folder. Both public functions go through folderHolding, which probes the
 * executable's folder first and then the folder given by the build as a path relative to it. When
 * neither folder holds any of the listed names, it falls back to the executable's folder.
 */
#include "programfiles.h"

#include <QDir>
#include <QFileInfo>
#include <initializer_list>

namespace orvello {

namespace {

// `executableFolder` when it holds any of `names`, else `installedFolder` (relative to it) when
// that holds any of them, else `executableFolder`.
QString folderHolding(const QString& executableFolder, const QString& installedFolder,
                      std::initializer_list<QLatin1StringView> names)
{
    const auto holdsAny = [&](const QDir& folder) {
        for (QLatin1StringView name : names) {
            if (QFileInfo::exists(folder.filePath(name)))
                return true;
        }
        return false;
    };
    const QDir beside(executableFolder);
    if (holdsAny(beside))
        return executableFolder;
    // cleanPath removes the "." and ".." parts that joining a relative folder leaves, so the
    // returned path names the folder directly.
    const QString installed = QDir::cleanPath(beside.filePath(installedFolder));
    return holdsAny(QDir(installed)) ? installed : executableFolder;
}

} // namespace

QString programFolder(const QString& executableFolder)
{
    return folderHolding(executableFolder, QStringLiteral(ORVELLO_DATA_FROM_BIN),
                         {QLatin1StringView("Samples"), QLatin1StringView("HAND-M.CUR"),
                          QLatin1StringView("drag.ico"), QLatin1StringView("x/o.cjs")});
}

QString parserProgram(const QString& executableFolder)
{
    const QLatin1StringView parser("orvello-parser");
    // Only the parser's own name is probed, so the result ends in orvello-parser even when neither
    // folder has it.
    return QDir(folderHolding(executableFolder, QStringLiteral(ORVELLO_PARSER_FROM_BIN), {parser}))
        .filePath(parser);
}

} // namespace orvello
