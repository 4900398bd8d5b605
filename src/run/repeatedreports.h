#pragma once

#include "errorreport.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace orvello {

// The error reports of one window run: a report the user has already seen in this run (the same
// description, location and line) is not shown again but counted, with the folder of the file
// it came for, so that a thousand files in a folder that cannot be written ask for one click,
// not a thousand. Outside a run every report is shown.
class RepeatedReports : public ErrorReporter
{
public:
    explicit RepeatedReports(ErrorReporter& shown) : m_shown(shown) {}

    // A run begins: nothing has been shown in it yet.
    void begin();
    // The folder of the file whose reports come next.
    void setFolder(const QString& folder);
    // The run is over: what came again, one paragraph per report, or the empty string when
    // nothing did. Reports after it are shown again.
    QString end();

    void report(const QString& location, int line, const QString& description) override;

private:
    struct Repeats
    {
        QString location;
        int line = 0;
        QString description;
        int count = 0;       // how many more times it came
        QStringList folders; // where, in the order met
        QSet<QString> met;   // the same folders, to look up
    };

    ErrorReporter& m_shown;
    bool m_running = false;
    QString m_folder;
    QHash<QString, qsizetype> m_seen; // a report's text: its place in m_repeats
    QList<Repeats> m_repeats;         // in the order first shown
};

} // namespace orvello
