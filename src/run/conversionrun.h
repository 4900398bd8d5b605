#pragma once

#include "converter.h"
#include "outputoptions.h"

#include <QString>

namespace orvello {

class ErrorReporter;
class RepeatedReports;

// The window pointer's values.
enum MousePointer : int
{
    DefaultPointer = 0,
    ArrowPointer = 1,
    BusyPointer = 11,
    HandPointer = 99
};

// What a conversion run reads from and shows on the main window. The window implements it;
// tests and the batch command fake it.
class RunView
{
public:
    virtual ~RunView() = default;

    virtual int entryCount() const = 0;
    virtual QString entryText(int index) const = 0;      // 1-based
    virtual bool isOptionSelected(int option) const = 0; // Option1 .. Option7
    virtual QString text1() const = 0;                   // the user's own delimiter
    virtual QString text2() const = 0;                   // the output folder
    // How CSV files are written; read for each file, so a change applies from the next one.
    virtual OutputOptions outputOptions() const { return {}; }
    // The path whose folder and name an input's CSV files take: the input's own, unless the
    // input is read from somewhere without a name of its own (standard input).
    virtual QString outputNameOf(const QString& inputPath) const { return inputPath; }
    // What converting one file came to, as soon as it is done.
    virtual void fileConverted([[maybe_unused]] const QString& inputPath,
                               [[maybe_unused]] const ConversionSummary& summary)
    {}
    virtual void setProgressValue(int value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    virtual int mousePointer() const = 0;
    virtual void setMousePointer(int pointer) = 0;
    virtual void showMessage(const QString& text) = 0; // OK only, the application's title
    virtual void processPendingEvents() = 0;
};

// The run's own messages.
inline constexpr char NoFilesMessage[] = "You forgot to add csv files.";
inline constexpr char MissingFolderMessage[] = "Folder does not exist. Please select another folder.";
inline constexpr char DoneMessage[] = "Done.";

// "Start Converting": converts every entry of the list, top to bottom.
class ConversionRun
{
public:
    // The numbers that error reports quote for the failing statement; never renumbered.
    enum Statement : int
    {
        CheckEntriesStatement = 100,
        CheckFolderStatement = 102,
        BusyPointerStatement = 104,
        ResolveDelimiterStatement = 106,
        CountEntriesStatement = 108,
        ReadEntryStatement = 110,
        ProgressValueStatement = 112,
        ProgressTextStatement = 114,
        ProcessEventsStatement = 116,
        OutputBaseStatement = 118,
        ConvertStatement = 120,
        DefaultPointerStatement = 122,
        ResetProgressValueStatement = 124,
        ResetProgressTextStatement = 126,
        DoneMessageStatement = 128,
        RepeatedReportsStatement = 130, // told before "Done."
    };

    // With `repeats`, the reporter the converter and `reporter` are, a report already shown in a
    // run is counted instead, and the counts are told once before "Done.".
    ConversionRun(RunView& view, Converter& converter, ErrorReporter& reporter,
                  RepeatedReports* repeats = nullptr);

    void PushButton2_Click();
    bool isBusy() const { return m_busy; }

private:
    // Tells the engine the entries the run will reach from `pass` on, as the list stands now,
    // so that their files load ahead of their turn.
    void expectEntriesFrom(int pass, int passes);

    RunView& m_view;
    Converter& m_converter;
    ErrorReporter& m_reporter;
    RepeatedReports* m_repeats;
    bool m_busy = false;
};

} // namespace orvello
