#pragma once

#include <QString>

namespace orvello {

// The per-user store of the program's options: one text value per key, all under the
// application "Quorvane" and its section "Orvello". Every read goes to the store at the moment
// the value is needed and every write reaches the file at once; nothing is held in between.
//
// The file is an INI file as QSettings writes it, read without QSettings' list syntax: a value
// is the text after "=", commas included, so a hand-edited `Text2=/data/out,1/` reads back as
// written. A line the format does not know (no "=", a byte-order mark) is passed over.
class SettingsStore
{
public:
    // The user's store: Quorvane.ini in the user's configuration folder.
    static QString userStorePath();

    explicit SettingsStore(const QString& iniPath = userStorePath());

    // The stored text, or `defaultText` when the key is missing.
    QString ReadSetting(const QString& key, const QString& defaultText) const;
    // Creates or replaces the key. A write that failed (the file cannot be written, or does not
    // hold the value afterwards) throws RuntimeError "Permission denied" - once: later failures
    // stay quiet until a write succeeds again, so that a locked store is told, not flooded.
    void WriteSetting(const QString& key, const QString& text);

private:
    bool storedTextIs(const QString& key, const QString& text) const;

    QString m_path;
    bool m_failureReported = false;
};

// How a Boolean is written: "True" or "False".
QString booleanSettingText(bool value);
// Reads Boolean text: "True" and "False" in any letter case, or a number (zero is false).
// Throws RuntimeError "Type mismatch" for anything else, empty text, "nan" and "inf" included.
bool settingToBoolean(const QString& text);

} // namespace orvello
