/*
 * Tests the INI-backed settings store. It covers several behaviours: reads of absent keys fall
 * back to the default without creating the file; writes land under the [Orvello] section; values
 * survive a round trip into a second process; hand-written files read as written even after a
 * rewrite; an unwritable location throws PermissionDenied once per run of failures; and given
 * strings convert to booleans or are rejected. For the round trip, main first checks for the print
 * argument, and if it is there this same executable only prints one stored value and exits. Each
 * test works in its own QTemporaryDir.
 */
#include "runtimeerror.h"
#include "settingsstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace orvello;

namespace {

// Marks the child run of this executable; main expects it followed by exactly a store path and a
// key.
const QString PrintArgument = QStringLiteral("--print-setting");

// Values that an INI file must carry without loss: every control character, the Latin-1
// upper half, text beyond Latin-1, and text that the INI syntax itself could misread.
QList<QPair<QString, QString>> awkwardValues()
{
    // Code units 1 through 31, so 31 characters; zero is not included.
    QString controls;
    for (char16_t c = 1; c <= 31; ++c)
        controls += QChar(c);
    QString upperHalf;
    // Code units 128 through 255, so 128 characters.
    for (char16_t c = 128; c <= 255; ++c)
        upperHalf += QChar(c);
    // The keys are distinct, so the round trip can read each value back by its own key. Empty is a
    // null QString, and it still matches the child's empty output because a null and an empty
    // QString compare equal.
    return {
        {QStringLiteral("Controls"), controls},
        {QStringLiteral("UpperHalf"), upperHalf},
        {QStringLiteral("NonLatin"), QStringLiteral("Ölçü 表格 Ελληνικά \U0001F600")},
        {QStringLiteral("Delimiter"), QStringLiteral(", ")},
        {QStringLiteral("Semicolons"), QStringLiteral(";a;b;")},
        {QStringLiteral("Blanks"), QStringLiteral("  padded  ")},
        {QStringLiteral("Quotes"), QStringLiteral("\"quoted\" and \\backslash\\")},
        {QStringLiteral("Brackets"), QStringLiteral("[Orvello]\nkey=value")},
        {QStringLiteral("AtSign"), QStringLiteral("@Invalid()")},
        {QStringLiteral("Empty"), QString()},
    };
}

} // namespace

class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void missingKeysGiveTheirDefaults()
    {
        QTemporaryDir folder;
        SettingsStore store(folder.filePath(QStringLiteral("Quorvane.ini")));
        QCOMPARE(store.ReadSetting(QStringLiteral("Option1"), QStringLiteral("1")), QStringLiteral("1"));
        QCOMPARE(store.ReadSetting(QStringLiteral("Other"), QStringLiteral("|")), QStringLiteral("|"));
        // Neither the constructor nor a read of an absent key creates the store's file.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("Quorvane.ini")))); // reading creates nothing
    }

    void valuesLiveInTheOrvelloSectionOfTheUsersStore()
    {
        QTemporaryDir folder;
        // userStorePath is read while XDG_CONFIG_HOME points at the temporary folder, and the
        // variable is unset straight after, so later tests and child processes do not inherit it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        const QString path = SettingsStore::userStorePath();
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(path, folder.filePath(QStringLiteral("Quorvane.ini")));

        SettingsStore store(path);
        // Writing one key twice must leave a single line holding the last value, and the boolean
        // text for false is False.
        store.WriteSetting(QStringLiteral("Option3"), booleanSettingText(true));
        store.WriteSetting(QStringLiteral("Option3"), booleanSettingText(false));
        QCOMPARE(QString::fromUtf8(test::readAll(path)), QStringLiteral("[Orvello]\nOption3=False\n"));
    }

    void valuesSurviveIntoAnotherProcess()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Quorvane.ini"));
        {
            // The store is destroyed at the end of this block before any reader starts, so the
            // readers see only what reached the file.
            SettingsStore store(path);
            for (const auto& [key, value] : awkwardValues())
                store.WriteSetting(key, value);
        }
        for (const auto& [key, value] : awkwardValues()) {
            QProcess reader;
            // Runs this same executable with the print argument; main then writes the value as
            // UTF-8 with no newline, so stdout must equal it exactly.
            reader.start(QCoreApplication::applicationFilePath(), {PrintArgument, path, key});
            QVERIFY(reader.waitForFinished());
            QCOMPARE(reader.exitCode(), 0);
            QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), value);
        }
    }

    void aStoreThatCannotBeWrittenFailsTheWrite()
    {
        QTemporaryDir folder;
        // A plain file takes the name the store's folder would need, so the store path below runs
        // through a file and cannot be created.
        QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsStore store(blocker.fileName() + QStringLiteral("/Quorvane.ini"));
        try {
            store.WriteSetting(QStringLiteral("Text2"), QStringLiteral("/tmp/"));
            QFAIL("the write did not fail");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), int(PermissionDenied));
        }
    }

    void handWrittenValuesReadAsWritten_data()
    {
        // Each row gives the raw bytes of the file, a key in [Orvello], and the value that key
        // must read as.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unquoted comma") << QByteArray("[Orvello]\nText2=/data/out,1/\n") << "Text2"
                                        << "/data/out,1/";
        QTest::newRow("unquoted commas and blank") << QByteArray("[Orvello]\nOther=a, b,c\n") << "Other"
                                                   << "a, b,c";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Orvello]\nOther=;\n") << "Other"
                                         << ";";
        QTest::newRow("line without =") << QByteArray("[Orvello]\nnot a setting\nOther=::\n") << "Other"
                                        << "::";
        QTest::newRow("CR LF line ends") << QByteArray("[Orvello]\r\nOther=x y\r\n") << "Other"
                                         << "x y";
        QTest::newRow("quoted, escaped") << QByteArray("[Orvello]\nOther=\"a,\\\"b\\x41\"\n") << "Other"
                                         << "a,\"bA";
        // The same key under [Other] is ignored; only the [Orvello] section counts.
        QTest::newRow("other section") << QByteArray("[Other]\nOther=no\n[Orvello]\nOther=yes\n") << "Other"
                                       << "yes";
    }

    // Also after another key was written: the file is rewritten without changing what it said.
    void handWrittenValuesReadAsWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Quorvane.ini"));
        test::writeFile(path, file);
        SettingsStore store(path);
        QCOMPARE(store.ReadSetting(key, QStringLiteral("<missing>")), expected);
        // Writing another key rewrites the file; the reads below use fresh stores, so they see the
        // rewritten file rather than this store's state.
        store.WriteSetting(QStringLiteral("Option1"), booleanSettingText(true)); // must not throw
        QCOMPARE(SettingsStore(path).ReadSetting(key, QStringLiteral("<missing>")), expected);
        QCOMPARE(SettingsStore(path).ReadSetting(QStringLiteral("Option1"), {}), QStringLiteral("True"));
    }

    // Told at the first failed write, then quiet until a write succeeds; then told again.
    void aStoreThatCannotBeWrittenIsReportedOncePerFailure()
    {
        QTemporaryDir folder;
        const QString blocker = folder.filePath(QStringLiteral("config"));
        // Replaces the store's folder, and anything in it, with a plain file, so writes cannot
        // create the folder.
        const auto block = [&] {
            QDir(blocker).removeRecursively();
            test::writeFile(blocker, "a file where the store's folder should be");
        };
        // Adds 1 per PermissionDenied and 1000 per any other error, so a total of 1 means exactly
        // one throw, and of the right kind.
        const auto reportsOfWrites = [&](SettingsStore& store, int writes) -> int {
            int reports = 0;
            for (int i = 0; i < writes; ++i) {
                try {
                    // Each write stores a different value (/tmp/0, /tmp/1, …), so the last write
                    // that succeeded can be told apart.
                    store.WriteSetting(QStringLiteral("Text2"), QStringLiteral("/tmp/%1").arg(i));
                } catch (const RuntimeError& error) {
                    reports += error.number() == PermissionDenied ? 1 : 1000;
                }
            }
            return reports;
        };
        block();
        SettingsStore store(blocker + QStringLiteral("/Quorvane.ini"));
        QCOMPARE(reportsOfWrites(store, 3), 1);
        // With the file gone, both writes succeed, so the store must create the missing folder
        // itself.
        QVERIFY(QFile::remove(blocker));
        QCOMPARE(reportsOfWrites(store, 2), 0);
        // The writes with i = 0 and i = 1 succeeded, so the last stored value is /tmp/1.
        QCOMPARE(store.ReadSetting(QStringLiteral("Text2"), {}), QStringLiteral("/tmp/1"));
        block();
        // The success in between ended the quiet spell, so the new failure is reported again,
        // once.
        QCOMPARE(reportsOfWrites(store, 3), 1);
    }

    void booleanText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 type mismatch
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("lower true") << "true" << 1;
        QTest::newRow("FALSE") << "FALSE" << 0;
        QTest::newRow("mixed fAlSe") << "fAlSe" << 0;
        QTest::newRow("one") << "1" << 1;
        // Any non-zero number reads as true, including negative and fractional ones; only 0 reads
        // as false.
        QTest::newRow("minus one") << "-1" << 1;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("decimal") << "0.5" << 1;
        // Blanks around a number are accepted, but blanks around a word are not (see padded word).
        QTest::newRow("padded number") << " 2 " << 1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("padded word") << " True" << -1;
        QTest::newRow("nan") << "nan" << -1;
        QTest::newRow("inf") << "inf" << -1;
        QTest::newRow("minus infinity") << "-infinity" << -1;
    }

    void booleanText()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        try {
            // When no exception is thrown the result must match; a row expecting -1 then fails
            // here, since int(bool) is only 0 or 1.
            QCOMPARE(int(settingToBoolean(text)), expected);
        } catch (const RuntimeError& error) {
            // A throw is allowed only for rows marked -1, and it must carry TypeMismatch with this
            // exact text.
            QCOMPARE(expected, -1);
            QCOMPARE(error.number(), int(TypeMismatch));
            QCOMPARE(error.description(), QStringLiteral("Type mismatch"));
        }
    }
};

int main(int argc, char* argv[])
{
    // The application object comes first in both modes; the tests need applicationFilePath to
    // start the child.
    QCoreApplication app(argc, argv);
    // The second process of the round trip: prints one stored value.
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == PrintArgument) {
        // An absent key prints <missing>, which none of the awkward values equals.
        const QByteArray value =
            SettingsStore(QString::fromLocal8Bit(argv[2]))
                .ReadSetting(QString::fromLocal8Bit(argv[3]), QStringLiteral("<missing>"))
                .toUtf8();
        // Writes raw bytes with no newline or conversion, so the parent compares the exact text.
        std::fwrite(value.constData(), 1, value.size(), stdout);
        return 0;
    }
    SettingsStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
