#include "conversionrun.h"

#include "errorreport.h"
#include "pathhelpers.h"
#include "repeatedreports.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvello {

namespace {

QString resolveDelimiter(const RunView& view)
{
    if (view.isOptionSelected(1))
        return QStringLiteral(",");
    if (view.isOptionSelected(2))
        return QStringLiteral(", ");
    if (view.isOptionSelected(3))
        return QStringLiteral(";");
    if (view.isOptionSelected(4))
        return QStringLiteral("\t");
    if (view.isOptionSelected(5))
        return view.text1();
    return {};
}

// The chosen folder with Option7; otherwise the input's own folder, also when neither output
// option is selected (possible only through restored settings).
QString outputBasePath(const RunView& view, const QString& inputPath)
{
    const QString folder = view.isOptionSelected(7) ? view.text2() : GetFolderPath(inputPath);
    return NormalizeSlashes(folder + pathSeparator() + StripExtension(GetFileName(inputPath)));
}

// The whole part of pass / count * 100, computed in double precision in that order.
int progressValue(int pass, int count)
{
    const double value = std::floor(static_cast<double>(pass) / count * 100);
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        throw RuntimeError::withNumber(Overflow); // the list was emptied during the run
    return static_cast<int>(value);
}

} // namespace

ConversionRun::ConversionRun(RunView& view, Converter& converter, ErrorReporter& reporter,
                             RepeatedReports* repeats)
    : m_view(view), m_converter(converter), m_reporter(reporter), m_repeats(repeats)
{}

void ConversionRun::PushButton2_Click()
{
    if (m_busy)
        return;
    m_busy = true;
    // Clears the busy flag on every way out.
    struct BusyGuard
    {
        bool& busy;
        ~BusyGuard() { busy = false; }
    } busyGuard{m_busy};

    Procedure procedure(m_reporter, QStringLiteral("in Kestrin2021/08/31.Form1.PushButton2_Click "));
    bool stop = false;
    procedure.step(CheckEntriesStatement, [&] {
        if (m_view.entryCount() == 0) {
            stop = true;
            m_view.showMessage(QLatin1String(NoFilesMessage));
        }
    });
    if (stop)
        return;
    procedure.step(CheckFolderStatement, [&] {
        if (!IsFolder(m_view.text2()) && !m_view.isOptionSelected(6)) {
            stop = true;
            m_view.showMessage(QLatin1String(MissingFolderMessage));
        }
    });
    if (stop)
        return;

    if (m_repeats)
        m_repeats->begin();
    // Reports outside a run are all shown, also after a run the closing window ended.
    const auto endRepeats = qScopeGuard([this] {
        if (m_repeats)
            m_repeats->end();
    });
    procedure.step(BusyPointerStatement, [&] { m_view.setMousePointer(BusyPointer); });
    QString delimiter;
    procedure.step(ResolveDelimiterStatement, [&] { delimiter = resolveDelimiter(m_view); });
    int passes = 0;
    procedure.step(CountEntriesStatement, [&] { passes = m_view.entryCount(); });

    // A failing statement leaves its variable as it was, and the pass goes on with that.
    QString inputPath;
    QString outputBase;
    for (int pass = 1; pass <= passes; ++pass) {
        expectEntriesFrom(pass, passes);
        procedure.step(ReadEntryStatement, [&] { inputPath = m_view.entryText(pass); });
        procedure.step(ProgressValueStatement,
                       [&] { m_view.setProgressValue(progressValue(pass, m_view.entryCount())); });
        procedure.step(ProgressTextStatement, [&] {
            m_view.setProgressText(QStringLiteral("Processing: ") +
                                   GetFileName(m_view.outputNameOf(inputPath)));
        });
        procedure.step(ProcessEventsStatement, [&] { m_view.processPendingEvents(); });
        procedure.step(OutputBaseStatement,
                       [&] { outputBase = outputBasePath(m_view, m_view.outputNameOf(inputPath)); });
        if (m_repeats)
            m_repeats->setFolder(GetFolderPath(outputBase));
        procedure.step(ConvertStatement, [&] {
            const ConversionSummary summary =
                m_converter.ConvertKestrin(inputPath, outputBase, delimiter, m_view.outputOptions());
            m_view.fileConverted(inputPath, summary);
        });
    }

    m_converter.expect({}); // nothing stays loaded for a run that is over

    procedure.step(DefaultPointerStatement, [&] { m_view.setMousePointer(DefaultPointer); });
    procedure.step(ResetProgressValueStatement, [&] { m_view.setProgressValue(0); });
    procedure.step(ResetProgressTextStatement,
                   [&] { m_view.setProgressText(QStringLiteral("Progress Bar")); });
    if (m_repeats) {
        const QString repeated = m_repeats->end();
        if (!repeated.isEmpty())
            procedure.step(RepeatedReportsStatement, [&] { m_view.showMessage(repeated); });
    }
    procedure.step(DoneMessageStatement, [&] { m_view.showMessage(QLatin1String(DoneMessage)); });
}

// Before the pass reads its own entry: the batch command names its error reports after the
// entry read last. Only a guess: a list that changes before a file's turn costs a load, and
// nothing here is reported.
void ConversionRun::expectEntriesFrom(int pass, int passes)
{
    const int lookAhead = m_converter.lookAhead();
    if (lookAhead == 0)
        return;
    QStringList upcoming;
    failureOf([&] {
        const int last = std::min({passes, m_view.entryCount(), pass + lookAhead - 1});
        for (int entry = pass; entry <= last; ++entry)
            upcoming << m_view.entryText(entry);
    });
    m_converter.expect(upcoming);
}

} // namespace orvello
