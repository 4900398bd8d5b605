#pragma once

#include "outputoptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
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
};

} // namespace orvello
