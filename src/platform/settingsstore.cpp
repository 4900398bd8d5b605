#include "settingsstore.h"

#include "runtimeerror.h"

#include <QStandardPaths>

namespace orvello {

namespace {

const QString Section = QStringLiteral("Orvello");

QString keyPath(const QString& key)
{
    return Section + QLatin1Char('/') + key;
}

} // namespace

QString SettingsStore::userStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane.ini");
}

SettingsStore::SettingsStore(const QString& iniPath) : m_settings(iniPath, QSettings::IniFormat) {}

QString SettingsStore::ReadSetting(const QString& key, const QString& defaultText) const
{
    m_settings.sync(); // takes in what changed in the file since the last read
    const QVariant value = m_settings.value(keyPath(key));
    return value.isValid() ? value.toString() : defaultText;
}

void SettingsStore::WriteSetting(const QString& key, const QString& text)
{
    m_settings.setValue(keyPath(key), text);
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw RuntimeError::withNumber(PermissionDenied);
}

QString booleanSettingText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool settingToBoolean(const QString& text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = text.trimmed().toDouble(&isNumber);
    if (!isNumber)
        throw RuntimeError::withNumber(TypeMismatch);
    return number != 0;
}

} // namespace orvello
