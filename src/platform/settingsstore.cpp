#include "settingsstore.h"

#include "runtimeerror.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <cstring>
#include <utility>

namespace orvello {

namespace {

const QString Section = QStringLiteral("Orvello");
const QString TopSection = QStringLiteral("General"); // where QSettings puts keys without a section

QString keyPath(const QString& key)
{
    return Section + QLatin1Char('/') + key;
}

// The control characters with a letter of their own after a backslash, and their letters.
const QString NamedControls = QStringLiteral("\a\b\f\n\r\t\v");
constexpr char EscapeLetters[] = "abfnrtv";

bool isPlainKeyCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.';
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

char32_t hexDigitValue(char16_t c)
{
    return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
}

// Keys and section names as QSettings escapes them: "/" as "\", other characters as %XX or %UXXXX.
QByteArray escapedKey(const QString& key)
{
    QByteArray result;
    for (const QChar character : key) {
        const char16_t c = character.unicode();
        if (c == u'/')
            result += '\\';
        else if (isPlainKeyCharacter(c))
            result += char(c);
        else if (c <= 0xFF)
            result += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            result += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
    return result;
}

QString unescapedKey(QStringView text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            result += u'/';
        } else if (c == u'%') {
            const bool wide = text.mid(i + 1, 1) == u"U";
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            const uint code = text.mid(i + 1 + wide, digits).toUInt(&ok, 16);
            if (ok && text.mid(i + 1 + wide, digits).size() == digits) {
                result += QChar(char16_t(code));
                i += wide + digits;
            } else {
                result += c;
            }
        } else {
            result += c;
        }
    }
    return result;
}

// A value as QSettings writes a text, so that stored files read the same either way: quoted
// when it holds ";", ",", "=" or starts or ends with a blank; control characters, quotes and
// backslashes escaped; a leading "@" doubled.
QByteArray escapedValue(const QString& text)
{
    const QString value = text.startsWith(u'@') ? u'@' + text : text;
    QString result; // escapes are ASCII; the rest becomes UTF-8 as a whole, surrogate pairs included
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (const QChar character : value) {
        const char16_t c = character.unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && isHexDigit(c)) {
            result += QLatin1String("\\x") + QString::number(c, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        const qsizetype named = NamedControls.indexOf(character);
        if (c == u'\0') {
            result += QLatin1String("\\0");
            escapeNextIfHexDigit = true;
        } else if (named >= 0) {
            result += u'\\';
            result += QLatin1Char(EscapeLetters[named]);
        } else if (c == u'"' || c == u'\\') {
            result += u'\\';
            result += character;
        } else if (c <= 0x1F) {
            result += QLatin1String("\\x") + QString::number(c, 16);
            escapeNextIfHexDigit = true;
        } else {
            result += character;
        }
    }
    if (needsQuotes || (!result.isEmpty() && (result.front() == u' ' || result.back() == u' ')))
        result = u'"' + result + u'"';
    return result.toUtf8();
}

// Reads what escapedValue writes, and hand-written values: quotes group text, backslash escapes
// work inside and outside them, and a comma is just a comma.
QString unescapedValue(QStringView raw)
{
    QString result;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'"')
            continue;
        if (c != u'\\' || i + 1 == raw.size()) {
            result += c;
            continue;
        }
        const char16_t escaped = raw[++i].unicode();
        const char* letter = escaped < 0x80 ? std::strchr(EscapeLetters, char(escaped)) : nullptr;
        if (letter && *letter) {
            result += NamedControls[letter - EscapeLetters];
        } else if (escaped == u'x') {
            char32_t code = 0;
            while (i + 1 < raw.size() && isHexDigit(raw[i + 1].unicode()) && code <= 0x10FFF)
                code = code * 16 + hexDigitValue(raw[++i].unicode());
            result += QString::fromUcs4(&code, 1);
        } else if (escaped >= u'0' && escaped <= u'7') {
            char32_t code = escaped - u'0';
            while (i + 1 < raw.size() && raw[i + 1] >= u'0' && raw[i + 1] <= u'7' && code <= 0x1FFFF)
                code = code * 8 + (raw[++i].unicode() - u'0');
            result += QString::fromUcs4(&code, 1);
        } else {
            result += QChar(escaped); // \" \' \\ \; \, \= \? and anything else: the character
        }
    }
    if (result.startsWith(QLatin1String("@@")))
        return result.mid(1);
    if (result.startsWith(QLatin1String("@String(")) && result.endsWith(u')'))
        return result.mid(8, result.size() - 9);
    return result;
}

bool readStore(QIODevice& device, QSettings::SettingsMap& map)
{
    QString text = QString::fromUtf8(device.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed(); // also a CR of CR LF line ends
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = unescapedKey(line.mid(1, line.size() - 2).trimmed());
            if (section.compare(TopSection, Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue; // not a setting: passed over
        const QString key = unescapedKey(line.left(equals).trimmed());
        map.insert(section.isEmpty() ? key : section + u'/' + key,
                   unescapedValue(line.mid(equals + 1).trimmed()));
    }
    return true;
}

bool writeStore(QIODevice& device, const QSettings::SettingsMap& map)
{
    QByteArray text;
    QString currentSection = QStringLiteral("/"); // no section has this name
    // QSettings hands the keys over sorted: keys without a section first, then one section after another.
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const qsizetype slash = entry.key().indexOf(u'/');
        const QString section = slash < 0 ? TopSection : entry.key().left(slash);
        if (section != currentSection) {
            if (!text.isEmpty())
                text += '\n';
            text += '[' + escapedKey(section) + "]\n";
            currentSection = section;
        }
        text += escapedKey(entry.key().mid(slash + 1)) + '=' + escapedValue(entry.value().toString()) + '\n';
    }
    return device.write(text) == text.size();
}

QSettings::Format storeFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readStore, writeStore, Qt::CaseSensitive);
    return format;
}

} // namespace

QString SettingsStore::userStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane.ini");
}

SettingsStore::SettingsStore(const QString& iniPath) : m_path(iniPath) {}

QString SettingsStore::ReadSetting(const QString& key, const QString& defaultText) const
{
    // QSettings objects of one file share what they read, and take in what changed in the file
    // since the last read.
    const QVariant value = QSettings(m_path, storeFormat()).value(keyPath(key));
    return value.isValid() ? value.toString() : defaultText;
}

void SettingsStore::WriteSetting(const QString& key, const QString& text)
{
    // A fresh QSettings for each write: one keeps the first error it met for good.
    QSettings settings(m_path, storeFormat());
    settings.setAtomicSyncRequired(false); // a writable store in a folder the user may not write
    settings.setValue(keyPath(key), text);
    settings.sync();
    if (settings.status() == QSettings::NoError && storedTextIs(key, text)) {
        m_failureReported = false;
        return;
    }
    if (!std::exchange(m_failureReported, true))
        throw RuntimeError::withNumber(PermissionDenied);
}

bool SettingsStore::storedTextIs(const QString& key, const QString& text) const
{
    QFile file(m_path);
    QSettings::SettingsMap stored;
    if (!file.open(QIODevice::ReadOnly) || !readStore(file, stored))
        return false;
    const auto value = stored.constFind(keyPath(key));
    return value != stored.constEnd() && value->toString() == text;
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
    if (!isNumber || !std::isfinite(number)) // "nan" and "inf" are words, not numbers
        throw RuntimeError::withNumber(TypeMismatch);
    return number != 0;
}

} // namespace orvello
