#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orvello {

class ErrorReporter;
class EventPump;
class Procedure;
struct LeftOut;

// The statements a caller's error reports quote for the file loop: listing one folder, and
// taking one of its files.
struct FolderTreeStatements
{
    int listFolder;
    int takeFile;
};

// Hands every file of the folder tree at `folder` whose name matches `pattern` (see ListFiles)
// to `add`, one call per folder with that folder's files, folders in the walk's order
// (GetSubDirectories2016, which yields to `pump` and reports through `walkReporter`; the file
// loop yields between folders too). Passed
// over: names beginning with "~", what FileExists rejects, and files whose attributes are
// exactly hidden + archive (34, a writable dot-file). Each path is NormalizeSlashes(folder +
// "/" + name). A folder that cannot be listed is reported through `procedure` and the next one
// follows. Returns what was left out: names that are not valid UTF-8 (from the walk and the
// listings) and folders the walk could not read.
LeftOut addFolderTreeFiles(const QString& folder, const QString& pattern, EventPump& pump,
                           ErrorReporter& walkReporter, Procedure& procedure, FolderTreeStatements statements,
                           const std::function<void(const QStringList& paths)>& add);

} // namespace orvello
