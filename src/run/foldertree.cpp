#include "foldertree.h"

#include "errorreport.h"
#include "filefacts.h"
#include "folderwalk.h"
#include "pathhelpers.h"

namespace orvello {

namespace {

bool isWritableDotFile(const QString& name, const QString& path)
{
    // Only a name beginning with "." has the hidden bit, so only such a name can read 34; the
    // attributes of the others are never looked up.
    constexpr int hiddenArchive = Hidden | Archive;
    return name.startsWith(u'.') && fileAttributes(path) == hiddenArchive;
}

} // namespace

LeftOut addFolderTreeFiles(const QString& folder, const QString& pattern, EventPump& pump,
                           ErrorReporter& walkReporter, Procedure& procedure, FolderTreeStatements statements,
                           const std::function<void(const QStringList& paths)>& add)
{
    const QChar separator = pathSeparator();
    QStringList folders{folder.endsWith(separator) ? folder : folder + separator};
    LeftOut leftOut = GetSubDirectories2016(folders, pump, walkReporter);
    // Between folders the list shows what was added and the window answers: a tree of many
    // folders takes longer to list than to walk.
    Yielder yielder(pump);
    for (const QString& entry : folders) {
        yielder.yield();
        FileListing listing;
        if (!procedure.step(statements.listFolder, [&] { listing = ListFiles(entry, pattern); }))
            continue;
        leftOut.invalidNames += listing.invalidNames;
        // ListFiles took only what FileExists accepts.
        QStringList paths;
        paths.reserve(listing.names.size());
        for (const QString& name : std::as_const(listing.names)) {
            if (name.startsWith(u'~'))
                continue;
            procedure.step(statements.takeFile, [&] {
                const QString path = NormalizeSlashes(entry + name);
                if (!isWritableDotFile(name, path))
                    paths.append(path);
            });
        }
        if (!paths.isEmpty())
            add(paths);
    }
    return leftOut;
}

} // namespace orvello
