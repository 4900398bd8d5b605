/*
 * Scrambles and unscrambles text with a repeating key, records the sample folder's file list in
 * the settings in scrambled form, and loads those samples into a file list. EncodeText and
 * DecodeText each build a Scrambler that walks the key one character per byte and yields to the
 * event pump for each one. RecordSamples lists the folder, compares the list with the decoded
 * stored record and rewrites the record only when they differ. LoadSamples calls RecordSamples
 * first, so the record is always current before any path from it is added.
 */
#include "samples.h"

#include "dialogs.h"
#include "filelistview.h"
#include "folderwalk.h"
#include "pathhelpers.h"
#include "settingsstore.h"
#include "windows1252.h"

namespace orvello {

namespace {

const QString SampleListKey = QStringLiteral("marjoram");
const QString SnapshotKey = QStringLiteral("Snapshot");

// The scrambling of one code: plus (or, decoding, minus) the code of the key's next character,
// wrapped within 1 to 255 (by 255, not 256), so that no code 0 appears.
class Scrambler
{
public:
    // The key is held by reference, so it must outlive the scrambler; an empty key would make the
    // modulo below divide by zero.
    Scrambler(const QString& key, EventPump& pump, int direction)
        : m_key(key), m_yielder(pump), m_direction(direction)
    {
        Q_ASSERT(!key.isEmpty());
    }

    int next(int code)
    {
        // Yields once per byte, so long texts keep the window responsive.
        m_yielder.yield();
        code += m_direction * windows1252Code(m_key[m_keyPosition]);
        m_keyPosition = (m_keyPosition + 1) % m_key.size();
        // Example: 200 plus a key code of 100 gives 300, which becomes 45; decoding 45 minus 100
        // gives -55, which becomes 200 again.
        if (code > 255)
            code -= 255;
        else if (code < 1)
            code += 255;
        return code;
    }

private:
    const QString& m_key;
    Yielder m_yielder;
    int m_direction;
    qsizetype m_keyPosition = 0;
};

} // namespace

QString EncodeText(const QString& text, const QString& key, EventPump& pump)
{
    // Works on UTF-8 bytes, so one non-ASCII character becomes several scrambled characters.
    Scrambler scrambler(key, pump, +1);
    const QByteArray bytes = text.toUtf8();
    QString result;
    result.reserve(bytes.size());
    for (const char byte : bytes)
        result.append(windows1252Character(scrambler.next(static_cast<unsigned char>(byte))));
    return result;
}

QString DecodeText(const QString& text, const QString& key, EventPump& pump)
{
    Scrambler scrambler(key, pump, -1);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar character : text)
        bytes.append(static_cast<char>(scrambler.next(windows1252Code(character))));
    // Undoes EncodeText only when the same key is used from its first character.
    return QString::fromUtf8(bytes);
}

SampleFiles::SampleFiles(const QString& programFolder, SettingsStore& settings, Dialogs& dialogs,
                         EventPump& pump)
    : m_programFolder(programFolder), m_settings(settings), m_dialogs(dialogs), m_pump(pump)
{}

QString SampleFiles::folder() const
{
    return m_programFolder + pathSeparator() + QStringLiteral("Samples");
}

QString SampleFiles::RecordSamples()
{
    // Holds the folder with its trailing separator, so each name is appended directly.
    const QString sampleFolder = folder() + pathSeparator();
    QStringList paths;
    for (const QString& name : ListFiles(folder(), QStringLiteral("*.*")).names)
        paths.append(sampleFolder + name);
    const QString list = paths.join(u'|');
    // A missing key reads as the text of false, which names no file.
    const QString stored = m_settings.ReadSetting(SnapshotKey, booleanSettingText(false));
    // Writes only on a change, so an unchanged folder leaves the settings untouched.
    if (DecodeText(stored, SampleListKey, m_pump) != list)
        m_settings.WriteSetting(SnapshotKey, EncodeText(list, SampleListKey, m_pump));
    return list;
}

void SampleFiles::LoadSamples(FileListView& list, QWidget* owner, const QString& title)
{
    const QString text = RecordSamples();
    // Splitting an empty string would yield one empty path, which is why this check is needed.
    if (!text.isEmpty()) {
        for (const QString& path : text.split(u'|')) {
            // Paths that no longer exist are skipped, and so are those already listed, which keeps
            // the list free of duplicates.
            if (PathExists(path) && !IsInList(list, path))
                list.addEntry(path);
        }
    }
    if (m_dialogs.askYesNo(
            owner, title,
            QStringLiteral("Would you like this software to open the folder where these sample "
                           "files are stored (so that you can view them before working with "
                           "them)?")))
        m_dialogs.openFolder(folder() + pathSeparator());
}

bool IsInList(const FileListView& list, const QString& text)
{
    // List entries are numbered from 1 to entryCount inclusive.
    for (int index = 1; index <= list.entryCount(); ++index) {
        if (list.entryText(index) == text)
            return true;
    }
    return false;
}

} // namespace orvello
