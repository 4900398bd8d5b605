#include "folderwalk.h"

#include "errorreport.h"
#include "eventpump.h"
#include "runtimeerror.h"

#include <QCollator>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>
#include <vector>

namespace orvello {

namespace {

const QString WalkLocation = QStringLiteral("in PellamTitle2021/08/31.AddFolder.GetSubDirectories2016 ");

// Sorts names as a file manager shows them: in the user's language's order, numbers by their
// value ("file2" before "file10"). The C locale compares code points only, so English stands in
// for it there.
void sortAsFileManagerShows(QStringList& names)
{
    if (names.size() < 2)
        return;
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    std::vector<std::pair<QCollatorSortKey, QString>> keyed;
    keyed.reserve(size_t(names.size()));
    for (QString& name : names)
        keyed.emplace_back(collator.sortKey(name), std::move(name));
    // Names the collator holds equal ("file2", "file02") keep a fixed order all the same.
    std::sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) {
        const int order = left.first.compare(right.first);
        return order != 0 ? order < 0 : left.second < right.second;
    });
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[size_t(i)].second);
}

bool isShut(const QString& folder, int attributes)
{
    constexpr int hiddenSystemFolder = Hidden | System | Directory;
    return !isFileSystemRoot(folder) &&
           (attributes == hiddenSystemFolder || attributes == (hiddenSystemFolder | ReparsePoint));
}

// What became of one folder of a level.
enum class Listing
{
    Listed,
    Skipped,  // not listed, stays in the list
    Gone,     // permission denied or not found: the first entry with its text leaves the list
    Repeated, // listed already through another path: this entry leaves the list
};

// The state of one call: what it has listed, and how many names it could not take.
class FolderWalk
{
public:
    FolderWalk(EventPump& pump, const AttributeSource& attributesOf)
        : m_yielder(pump), m_attributesOf(attributesOf)
    {}

    // Lists the folders of `level` into `found` and drops from `level` those that are gone.
    void listLevel(QStringList& level, QStringList& found, bool isCallersList)
    {
        std::vector<bool> keep(size_t(level.size()), true);
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QString folder = level[i];
            switch (listFolder(folder, found, isCallersList)) {
            case Listing::Listed:
            case Listing::Skipped:
                break;
            case Listing::Gone:
                for (qsizetype j = 0; j < level.size(); ++j) {
                    if (keep[size_t(j)] && level[j] == folder) {
                        keep[size_t(j)] = false;
                        break;
                    }
                }
                break;
            case Listing::Repeated:
                keep[size_t(i)] = false;
                break;
            }
        }
        qsizetype index = 0;
        level.removeIf([&](const QString&) { return !keep[size_t(index++)]; });
    }

    // Appends a found folder to the caller's list unless it is shut.
    void move(const QString& folder, QStringList& folders)
    {
        if (!isFolder(folder))
            return;
        m_yielder.yield();
        if (!isShut(folder, fileAttributes(m_attributesOf(folder), folder)))
            folders.append(folder);
    }

    const LeftOut& leftOut() const { return m_leftOut; }

private:
    Listing listFolder(const QString& folder, QStringList& found, bool isCallersEntry)
    {
        const QByteArray native = nativePath(folder);
        if (!isFolder(folder) || native.size() >= MaxPathBytes)
            return Listing::Skipped;
        const AttributeLookup lookup = m_attributesOf(folder);
        m_yielder.yield();
        if (lookup.errnum != 0)
            return failed(lookup.errnum, folder);
        if (isShut(folder, lookup.attributes))
            return Listing::Skipped;
        FolderReader reader(native);
        if (reader.error() != 0)
            return failed(reader.error(), folder);
        const auto identity = reader.identity();
        if (identity && !m_listed.insert(*identity).second)
            return isCallersEntry ? Listing::Skipped : Listing::Repeated;
        QStringList names;
        while (const auto entry = reader.next()) {
            if (!reader.isFolder(*entry))
                continue;
            m_yielder.yield();
            const std::optional<QString> name = fileNameText(entry->name);
            if (name)
                names.append(*name);
            else
                ++m_leftOut.invalidNames;
        }
        sortAsFileManagerShows(names);
        for (const QString& name : std::as_const(names))
            found.append(folder + name + u'/');
        return reader.error() != 0 ? failed(reader.error(), folder) : Listing::Listed;
    }

    Listing failed(int errnum, const QString& folder)
    {
        // A folder that is not there is a path not found, whether or not its parent is.
        const int number = errnum == ENOENT ? PathNotFound : RuntimeError::fromErrno(errnum, folder).number();
        if (number == PermissionDenied)
            ++m_leftOut.unreadableFolders;
        return number == PermissionDenied || number == PathNotFound ? Listing::Gone : Listing::Skipped;
    }

    Yielder m_yielder;
    const AttributeSource& m_attributesOf;
    std::set<std::pair<dev_t, ino_t>> m_listed;
    LeftOut m_leftOut;
};

bool matchesWildcard(QStringView name, QStringView pattern)
{
    // Greedy match that backtracks to the last "*" only: linear in practice, no recursion.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starInPattern = -1;
    qsizetype starInName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starInPattern = p++;
            starInName = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starInPattern >= 0) {
            p = starInPattern + 1;
            n = ++starInName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

class Wildcard
{
public:
    explicit Wildcard(const QString& pattern) : m_pattern(pattern.toCaseFolded())
    {
        if (m_pattern.endsWith(QLatin1String(".*")))
            m_withoutDotStar = m_pattern.chopped(2);
    }

    bool matches(const QString& name) const
    {
        const QString folded = name.toCaseFolded();
        return matchesWildcard(folded, m_pattern) ||
               (!m_withoutDotStar.isNull() && matchesWildcard(folded, m_withoutDotStar));
    }

private:
    QString m_pattern;
    QString m_withoutDotStar; // null unless the pattern ends in ".*"
};

} // namespace

LeftOut GetSubDirectories2016(QStringList& folders, EventPump& pump, ErrorReporter& reporter,
                              const AttributeSource& attributesOf)
{
    Procedure procedure(reporter, WalkLocation);
    FolderWalk walk(pump, attributesOf);
    // Level by level, each level kept until the end so that the found folders join the list in
    // breadth-first order; a deque keeps `level` valid while levels are added.
    std::deque<QStringList> levels;
    QStringList* level = &folders;
    for (;;) {
        QStringList found;
        procedure.step(100, [&] { walk.listLevel(*level, found, level == &folders); });
        if (found.isEmpty())
            break;
        levels.push_back(std::move(found));
        level = &levels.back();
    }
    for (const QStringList& found : levels) {
        for (const QString& folder : found)
            procedure.step(102, [&] { walk.move(folder, folders); });
    }
    return walk.leftOut();
}

FileListing ListFiles(const QString& folder, const QString& pattern)
{
    const QString folderPath = folder.endsWith(u'/') ? folder : folder + u'/';
    const Wildcard wildcard(pattern);
    FileListing listing;
    FolderReader reader(nativePath(folderPath));
    while (const auto entry = reader.next()) {
        const std::optional<QString> name = fileNameText(entry->name);
        // A name that is not UTF-8 is matched in its lossy form, to count only what would match.
        if (!wildcard.matches(name ? *name : QString::fromUtf8(entry->name)) || !reader.opensAsFile(*entry))
            continue;
        if (name)
            listing.names.append(*name);
        else
            ++listing.invalidNames;
    }
    if (reader.error() != 0 && reader.error() != ENOENT)
        throw RuntimeError::fromErrno(reader.error(), folderPath);
    sortAsFileManagerShows(listing.names);
    return listing;
}

QString leftOutMessage(const LeftOut& leftOut)
{
    QStringList lines;
    if (leftOut.invalidNames == 1)
        lines << QStringLiteral("1 file or folder was skipped because its name is not valid UTF-8.");
    else if (leftOut.invalidNames > 1)
        lines << QStringLiteral("%1 files or folders were skipped because their names are not valid UTF-8.")
                     .arg(leftOut.invalidNames);
    if (leftOut.unreadableFolders == 1)
        lines << QStringLiteral("1 folder could not be read: permission denied.");
    else if (leftOut.unreadableFolders > 1)
        lines << QStringLiteral("%1 folders could not be read: permission denied.")
                     .arg(leftOut.unreadableFolders);
    // Each missing name on a line of its own, the first few of them.
    constexpr int ShownNames = 10;
    if (leftOut.missing.size() == 1)
        lines << QStringLiteral("1 file or folder was not found:");
    else if (leftOut.missing.size() > 1)
        lines << QStringLiteral("%1 files or folders were not found:").arg(leftOut.missing.size());
    lines << leftOut.missing.mid(0, ShownNames);
    if (leftOut.missing.size() > ShownNames)
        lines << QStringLiteral("and %1 more.").arg(leftOut.missing.size() - ShownNames);
    return lines.join(u'\r');
}

} // namespace orvello
