#pragma once

#include <QSettings>
#include <QString>

namespace orvello {

// The per-user store of the program's options: one text value per key, all under the
// application "Quorvane" and its section "Orvello". Every read goes to the store at the moment
// the value is needed and every write reaches the file at once; nothing is held in between.
class SettingsStore
{
public:
    // The user's store: Quorvane.ini in the user's configuration folder.
    static QString userStorePath();

    explicit SettingsStore(const QString& iniPath = userStorePath());

    // The stored text, or `defaultText` when the key is missing.
    QString ReadSetting(const QString& key, const QString& defaultText) const;
    // Creates or replaces the key. Throws RuntimeError when the store cannot be written.
    void WriteSetting(const QString& key, const QString& text);

private:
    mutable QSettings m_settings;
};

// How a Boolean is written: "True" or "False".
QString booleanSettingText(bool value);
// Reads Boolean text: "True" and "False" in any letter case, or a number (zero is false).
// Throws RuntimeError "Type mismatch" for anything else, empty text included.
bool settingToBoolean(const QString& text);

} // namespace orvello
