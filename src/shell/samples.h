#pragma once

#include <QString>

class QWidget;

namespace orvello {

class Dialogs;
class EventPump;
class FileListView;
class SettingsStore;

// The scrambling of the recorded sample list: each byte of the text's UTF-8 plus (or, decoding,
// minus) the windows-1252 code of the key's next character, wrapped into 1 to 255, written as
// the windows-1252 character of that code. ASCII text scrambles as it always did, one character
// per character; any other character as its bytes, so decoding gives back every text that holds
// no character 0. Any length. Yields to `pump` while it works.
QString EncodeText(const QString& text, const QString& key, EventPump& pump);
QString DecodeText(const QString& text, const QString& key, EventPump& pump);

// The example files that come with the program, in the folder "Samples" beside it.
class SampleFiles
{
public:
    SampleFiles(const QString& programFolder, SettingsStore& settings, Dialogs& dialogs, EventPump& pump);

    QString folder() const;

    // Records the full paths of the sample folder's files, scrambled, under "Snapshot", unless
    // the record names exactly them already; so a record made by a program in another folder,
    // or before an upgrade changed the samples, is made again. Returns the list, "|" between the
    // paths.
    QString RecordSamples();
    // Brings the record up to date, adds the recorded samples that exist and are not listed yet,
    // then offers to open the sample folder (a Yes/No question with `title`, modal to `owner`).
    void LoadSamples(FileListView& list, QWidget* owner, const QString& title);

private:
    QString m_programFolder;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    EventPump& m_pump;
};

// True when an entry of the list has exactly `text`.
bool IsInList(const FileListView& list, const QString& text);

} // namespace orvello
