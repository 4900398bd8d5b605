#pragma once

#include "outputoptions.h"
#include "tableset.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace orvello {

class ErrorReporter;
class EventPump;
class HtmlDocumentLoader;

// What converting one HTML file came to.
struct ConversionSummary
{
    std::size_t tablesFound = 0;
    QStringList filesWritten; // the CSV files, in table order
    // Characters the chosen character set cannot hold, written as "?".
    std::uint64_t charactersReplaced = 0;
};

// Creates or overwrites `path` with `text` (UTF-8) in the system's 8-bit code page, atomically
// where that keeps all an overwrite keeps (see AtomicFile): the file is either the old one or the
// whole new one. Throws RuntimeError.
void WriteTextFile(const QString& path, std::string_view text);

// Where the tables go instead of CSV files of their own: one after another into one open file
// (standard output), as one CSV text (an empty line between two tables), as one JSON line each
// with the rows the CSV text would have (their plain fields), or as one JSON line each that
// describes the table (its size, where it stands, its id, class, caption and first row; every
// table, those without text too). Used on the converter's writing thread.
class TableStream
{
public:
    enum class Form
    {
        Csv,
        Json,
        Listing,
    };
    // `nameOf` gives the name an input goes by in the JSON lines.
    TableStream(int fd, Form form, std::function<QString(const QString& inputPath)> nameOf);
    ~TableStream();

    // One table of an input. Throws RuntimeError when the file cannot be written.
    void write(const QString& inputPath, const TableSet& tables, std::size_t table, bool hasText,
               std::string_view delimiter, const OutputOptions& options);
    // Characters the chosen character set could not hold, written as "?" so far.
    std::uint64_t charactersReplaced() const;
    // Writes what is held back; finish() also ends a stateful character set. Throw RuntimeError.
    void flush();
    void finish();

private:
    class Output;
    static std::string listingLine(std::string line, const TableSet& tables, std::size_t table, bool hasText);

    const Form m_form;
    const std::function<QString(const QString&)> m_nameOf;
    std::unique_ptr<Output> m_output;
    std::size_t m_tablesWritten = 0;
    std::uint64_t m_charactersReplaced = 0;
};

// Turns one HTML file into one CSV file per table that yields text:
// <outputBase>_<table number>.csv. Reports every failure itself and always returns. The tables
// are written on a thread of the converter's own while the caller's thread answers its events;
// what that writing reports is reported after it, in its order, before the call returns.
class Converter
{
public:
    // The numbers that error reports quote for the failing statement; users quote them back,
    // so they never change.
    enum Statement : int
    {
        CreateDocumentStatement = 100, // the empty document that stands in until one is loaded
        LoadDocumentStatement = 102,   // the load request, and a load that failed later
        WaitForLoadStatement = 104,
        CountTablesStatement = 106,
        BuildTableTextStatement = 108,
        WriteTableStatement = 110,
    };

    Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events);
    ~Converter();

    // Which tables of a file are written: all unless a picker is given. A table not picked
    // keeps its number.
    using TablePicker = std::function<bool(const TableSet& tables, std::size_t table)>;
    void setTablePicker(TablePicker picker);
    // With a stream, the tables go there instead of into files.
    void setTableStream(TableStream* stream);

    ConversionSummary ConvertKestrin(const QString& inputPath, const QString& outputBase,
                                     const QString& delimiter, const OutputOptions& options = {});

    // How many of the files to come the document loader would load ahead, and the files the
    // caller will convert next, the next one first, for it to load them ahead.
    int lookAhead() const;
    void expect(const QStringList& upcoming);

private:
    class WritingThread;

    HtmlDocumentLoader& m_documents;
    ErrorReporter& m_reporter;
    EventPump& m_events;
    std::unique_ptr<WritingThread> m_writing;
    TablePicker m_picker;
    TableStream* m_stream = nullptr;
};

} // namespace orvello
