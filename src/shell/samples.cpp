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

QString scramble(const QString& text, const QString& key, EventPump& pump, int direction)
{
    Q_ASSERT(!key.isEmpty());
    Yielder yielder(pump);
    QString result;
    result.reserve(text.size());
    qsizetype keyPosition = 0;
    for (const QChar character : text) {
        yielder.yield();
        int code = windows1252Code(character) + direction * windows1252Code(key[keyPosition]);
        keyPosition = (keyPosition + 1) % key.size();
        // 255, not 256: the codes wrap within 1 to 255, so no code 0 appears.
        if (code > 255)
            code -= 255;
        else if (code < 1)
            code += 255;
        result.append(windows1252Character(code));
    }
    return result;
}

} // namespace

QString EncodeText(const QString& text, const QString& key, EventPump& pump)
{
    return scramble(text, key, pump, +1);
}

QString DecodeText(const QString& text, const QString& key, EventPump& pump)
{
    return scramble(text, key, pump, -1);
}

SampleFiles::SampleFiles(const QString& programFolder, SettingsStore& settings, Dialogs& dialogs,
                         EventPump& pump)
    : m_programFolder(programFolder), m_settings(settings), m_dialogs(dialogs), m_pump(pump)
{}

QString SampleFiles::folder() const
{
    return m_programFolder + pathSeparator() + QStringLiteral("Samples");
}

void SampleFiles::RecordSamples()
{
    const QString sampleFolder = folder() + pathSeparator();
    QStringList paths;
    for (const QString& name : ListFiles(folder(), QStringLiteral("*.*")).names)
        paths.append(sampleFolder + name);
    m_settings.WriteSetting(SnapshotKey, EncodeText(paths.join(u'|'), SampleListKey, m_pump));
}

void SampleFiles::LoadSamples(FileListView& list, QWidget* owner, const QString& title)
{
    // A missing key reads as the text of false, which names no file.
    const QString stored = m_settings.ReadSetting(SnapshotKey, booleanSettingText(false));
    const QString text = DecodeText(stored, SampleListKey, m_pump);
    if (!text.isEmpty()) {
        for (const QString& path : text.split(u'|')) {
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
    for (int index = 1; index <= list.entryCount(); ++index) {
        if (list.entryText(index) == text)
            return true;
    }
    return false;
}

} // namespace orvello
