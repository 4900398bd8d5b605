#pragma once

#include "eventpump.h"
#include "filefacts.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvello {

class ErrorReporter;

// What an adding action leaves out, told to the user once per action.
struct LeftOut
{
    int invalidNames = 0;      // files and folders whose names are not valid UTF-8
    int unreadableFolders = 0; // folders that could not be read for want of permission
    QStringList missing;       // named files and folders that do not exist

    LeftOut& operator+=(const LeftOut& other)
    {
        invalidNames += other.invalidNames;
        unreadableFolders += other.unreadableFolders;
        missing += other.missing;
        return *this;
    }
};

// Where the walk reads a folder's attributes: the file system, or a test's stand-in for facts
// that a temporary folder cannot have (a system folder, a failing read).
using AttributeSource = std::function<AttributeLookup(const QString& path)>;

// Extends `folders` (paths ending in "/") in place with every reachable subfolder, breadth first:
// the caller's entries, then all subfolders one level below them grouped by parent in the
// parents' order, each group in the order a file manager shows names (numbers by their value,
// "file2" before "file10"), then the next level, and so on.
// - A folder that is not the root and whose attributes are exactly hidden + system + directory
//   (22, or 1046 with the link bit) is neither listed nor added: a walk from "/" stays out of
//   /proc, /sys and /dev. A caller's entry always stays.
// - A subfolder whose name is not valid UTF-8 is not added, nor its subtree; any other name is.
// - A folder that cannot be listed or entered for want of permission (70) or because it is gone
//   (76) is removed from the list; other failures leave it unlisted. No message: the caller tells
//   the user what was left out.
// - A symbolic link to a folder is followed, but no folder is listed twice: a found folder that
//   was listed already (through another link) is dropped, so a link loop ends.
// Yields to `pump` while it works. Returns what it left out: subfolder names that are not valid
// UTF-8, and folders that could not be read for want of permission.
LeftOut GetSubDirectories2016(QStringList& folders, EventPump& pump, ErrorReporter& reporter,
                              const AttributeSource& attributesOf = lookUpAttributes);

struct FileListing
{
    QStringList names;    // bare names, in the order a file manager shows them
    int invalidNames = 0; // matching files left out because their names are not valid UTF-8
};

// The files of one folder (with or without its trailing "/") that match a wildcard pattern
// ("*" any run, "?" any one character; letter case does not matter; a pattern ending in ".*"
// also matches a name without that dot, so "*.*" matches every file). Hidden files included;
// only what FileExists accepts. A missing folder gives nothing; a folder that cannot be read or
// entered raises a RuntimeError.
FileListing ListFiles(const QString& folder, const QString& pattern);

// What the adders tell the user once per action about what they left out: a line per kind ("\r"
// between them), or empty text when nothing was left out.
QString leftOutMessage(const LeftOut& leftOut);

} // namespace orvello
