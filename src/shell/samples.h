#pragma once

#include <QString>

class QWidget;

namespace orvello {

class Dialogs;
class EventPump;
class FileListView;
class SettingsStore;

// The scrambling of the recorded sample list: each character's windows-1252 code plus (or,
// decoding, minus) the code of the key's next character, wrapped into 1 to 255. Decoding undoes
// encoding for every character with a code from 1 to 255; a character windows-1252 cannot
// write comes back as "?". Any length. Yields to `pump` while it works.
QString EncodeText(const QString& text, const QString& key, EventPump& pump);
QString DecodeText(const QString& text, const QString& key, EventPump& pump);

// The example files that come with the program, in the folder "Samples" beside it.
class SampleFiles
{
public:
    SampleFiles(const QString& programFolder, SettingsStore& settings, Dialogs& dialogs, EventPump& pump);

    QString folder() const;

    // Records the full paths of the sample folder's files, scrambled, under "Snapshot".
    void RecordSamples();
    // Adds the recorded samples that still exist and are not listed yet, then offers to open
    // the sample folder (a Yes/No question with `title`, modal to `owner`).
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
