/*
 * Checks that UTF-8 text is converted to a named character set, and to the one of the current
 * LC_CTYPE locale. Characters the target lacks become "?", while a character set ICU does not
 * know, UTF-8 and the C locales leave the bytes unchanged. The Latin-1 case builds a locale with
 * localedef in a temporary folder, points LOCPATH at it only while switching LC_CTYPE, and
 * CharacterLocaleGuard restores the previous locale afterwards.
 */
#include "localeencoding.h"
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

using namespace orvello;
using test::bytesOf;
using test::view;

namespace {

// Puts the character-type locale back when a test ends.
class CharacterLocaleGuard
{
public:
    // Calling setlocale with nullptr only queries the current locale. The result is copied because
    // a later setlocale call may overwrite the returned string.
    CharacterLocaleGuard() : m_saved(std::setlocale(LC_CTYPE, nullptr)) {}
    ~CharacterLocaleGuard() { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

} // namespace

class LocaleEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    void toEncoding_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Latin-1 letter")
            << QByteArray("ISO-8859-1") << QByteArray("café") << QByteArray("caf\xE9");
        // Each unmappable character becomes one "?", so the euro gives one and "日本" gives two.
        QTest::newRow("what Latin-1 lacks becomes ?")
            << QByteArray("ISO-8859-1") << QByteArray("5 € “x” 日本") << QByteArray("5 ? ?x? ??");
        QTest::newRow("windows-1252 holds the euro and curly quotes")
            << QByteArray("windows-1252") << QByteArray("5 € “x”") << QByteArray("5 \x80 \x93x\x94");
        QTest::newRow("UTF-8 stays as it is")
            << QByteArray("utf8") << QByteArray("5 € “x”") << QByteArray("5 € “x”");
        QTest::newRow("a character set ICU does not know leaves UTF-8")
            << QByteArray("no-such-charset") << QByteArray("5 €") << QByteArray("5 €");
        // "é" has no Shift_JIS form here and turns into the final "?".
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray("日本é")
                                   << QByteArray("\x93\xFA\x96\x7B?");
    }

    void toEncoding()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytesOf(orvello::toEncoding(view(utf8), charset.constData())), expected);
    }

    void utf8AndCLocalesKeepTheText_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("C") << QByteArray("C");
        QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
    }

    void utf8AndCLocalesKeepTheText()
    {
        QFETCH(QByteArray, locale);
        const CharacterLocaleGuard guard;
        // An unavailable locale makes setlocale return null, so the test fails instead of silently
        // checking the old locale.
        QVERIFY(std::setlocale(LC_CTYPE, locale.constData()));
        const QByteArray text = "5 € “x” 日本";
        QCOMPARE(bytesOf(toLocaleEncoding(view(text))), text);
    }

    void latin1LocaleWritesLatin1()
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty())
            QSKIP("localedef is not installed: cannot make a Latin-1 locale");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("en_US.ISO-8859-1");
        QProcess compile;
        compile.start(localedef, {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
                                  QStringLiteral("ISO-8859-1"), dir.filePath(name)});
        // waitForFinished(-1) waits with no time limit. A failed build of the locale skips the
        // test rather than failing it.
        if (!compile.waitForFinished(-1) || compile.exitCode() != 0)
            QSKIP("localedef cannot make a Latin-1 locale here (locale sources missing?)");
        const CharacterLocaleGuard guard;
        const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
        const QByteArray savedPath = qgetenv("LOCPATH");
        // glibc reads LOCPATH when loading a locale, so it only has to be set around the setlocale
        // call. It is restored right after.
        qputenv("LOCPATH", dir.path().toLocal8Bit());
        const bool switched = std::setlocale(LC_CTYPE, name.toLatin1().constData()) != nullptr;
        if (hadPath)
            qputenv("LOCPATH", savedPath);
        else
            qunsetenv("LOCPATH");
        // Converting only after a successful switch keeps a failed switch from running the
        // conversion in the old locale. QVERIFY then reports the failure while the guard still
        // restores the locale.
        const std::string written = switched ? toLocaleEncoding("café 5 €") : std::string();
        QVERIFY(switched);
        // Latin-1 has "é" but not the euro, so only the euro becomes "?".
        QCOMPARE(bytesOf(written), QByteArray("caf\xE9 5 ?"));
    }
};

QTEST_GUILESS_MAIN(LocaleEncodingTest)
#include "tst_localeencoding.moc"
