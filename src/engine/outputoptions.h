#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvello {

// How a CSV file is written beyond the delimiter. Every default writes each cell's text as it
// is, the rows a table has, in the system's character set, rows ended with CR LF.
enum class Quoting
{
    Never,    // fields as they are
    AsNeeded, // a field holding the delimiter, '"', CR or LF in double quotes, quotes doubled
    Always,   // every field in double quotes
};

enum class MergedCells
{
    AsInPage, // each row's own cells
    Repeat,   // the table's grid: a spanning cell's text in every slot it covers
    Blank,    // the table's grid: a spanning cell's text in its first slot only
};

enum class LineEnd
{
    CrLf,
    Lf,
};

struct OutputOptions
{
    Quoting quoting = Quoting::Never;
    MergedCells mergedCells = MergedCells::AsInPage;
    // "system" (the locale's character set), "utf-8", "utf-8-bom", "utf-16le" (with its
    // byte-order mark), or any other name ICU knows.
    QString encoding = QStringLiteral("system");
    LineEnd lineEnd = LineEnd::CrLf;
    bool guardFormulas = false; // a leading ' for fields a spreadsheet would run as a formula

    bool operator==(const OutputOptions&) const = default;
};

// The names the batch command takes and the settings store keeps, default first.
QStringList quotingNames();     // never, as-needed, always
QStringList mergedCellsNames(); // keep, repeat, blank
QStringList lineEndNames();     // crlf, lf
QString nameOf(Quoting quoting);
QString nameOf(MergedCells mergedCells);
QString nameOf(LineEnd lineEnd);
std::optional<Quoting> quotingNamed(const QString& name);
std::optional<MergedCells> mergedCellsNamed(const QString& name);
std::optional<LineEnd> lineEndNamed(const QString& name);

// The encodings offered by name before any ICU knows: system, utf-8, utf-8-bom, utf-16le.
QStringList commonEncodingNames();
// Whether `name` is one of those or a character set ICU can write (any letter case).
bool isKnownEncoding(const QString& name);

} // namespace orvello
