/*
 * Passes reports on to another reporter, except that between begin and end only the first of each
 * identical report gets through; the later ones are counted, with the folder last given to
 * setFolder, and end turns the counts into one message. Outside begin and end, report hands every
 * report straight on.
 */
#include "repeatedreports.h"

#include "pathhelpers.h"

namespace orvello {

void RepeatedReports::begin()
{
    m_running = true;
    m_folder.clear();
    m_seen.clear();
    m_repeats.clear();
}

void RepeatedReports::setFolder(const QString& folder)
{
    m_folder = folder;
    // A lone separator (the root) stays whole; "/data/out/" becomes "/data/out".
    if (m_folder.size() > 1 && m_folder.endsWith(pathSeparator()))
        m_folder.chop(1); // as a file manager shows it
}

QString RepeatedReports::end()
{
    m_running = false;
    QStringList paragraphs;
    for (const Repeats& repeats : std::as_const(m_repeats)) {
        // A report that came only once in the run has a count of 0 and gives no paragraph, so end
        // returns the empty string when nothing came twice.
        if (repeats.count == 0)
            continue;
        // With seven folders, the first five are named and " and 2 more folders" follows.
        constexpr qsizetype NamedFolders = 5;
        QString where = repeats.folders.mid(0, NamedFolders).join(QStringLiteral(", "));
        if (repeats.folders.size() > NamedFolders)
            where += QStringLiteral(" and %1 more folders").arg(repeats.folders.size() - NamedFolders);
        paragraphs << QStringLiteral("%1\r%2at line %3\rcame %4 more %5 in this run, for files in %6.")
                          .arg(repeats.description, repeats.location)
                          .arg(repeats.line)
                          .arg(repeats.count)
                          .arg(repeats.count == 1 ? QStringLiteral("time") : QStringLiteral("times"), where);
    }
    m_seen.clear();
    m_repeats.clear();
    return paragraphs.isEmpty() ? QString()
                                : QStringLiteral("Reports already shown were not shown again:\r\r") +
                                      paragraphs.join(QStringLiteral("\r\r"));
}

void RepeatedReports::report(const QString& location, int line, const QString& description)
{
    if (!m_running) {
        m_shown.report(location, line, description);
        return;
    }
    // The key is the whole report text, so the same description at another line or location counts
    // as a different report.
    const QString key = errorReportText(location, line, description);
    const auto seen = m_seen.constFind(key);
    if (seen == m_seen.constEnd()) {
        // The hash holds an index into m_repeats, which only grows until end clears both together,
        // so each stored index stays valid.
        m_seen.insert(key, m_repeats.size());
        m_repeats.append({location, line, description, 0, {}, {}});
        m_shown.report(location, line, description);
        return;
    }
    Repeats& repeats = m_repeats[*seen];
    ++repeats.count;
    const QString folder = m_folder.isEmpty() ? QStringLiteral("(no folder)") : m_folder;
    if (!repeats.met.contains(folder)) {
        repeats.met.insert(folder);
        repeats.folders << folder;
    }
}

} // namespace orvello
