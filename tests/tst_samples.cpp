// The sample files: their scrambled record in the settings store, loading them into the list,
// and the start-up that records them.
#include "eventpump.h"
#include "filelistview.h"
#include "samples.h"
#include "windowfixture.h"
#include "windows1252.h"

#include <QLineEdit>

using namespace orvello;
using namespace orvello::test;

namespace {

class CountingPump : public EventPump
{
public:
    void processPendingEvents() override { ++passes; }
    void waitForEvents() override { ++passes; }
    int passes = 0;
};

const QString Key = QStringLiteral("marjoram");

QString decoded(const QString& stored)
{
    CountingPump pump;
    return DecodeText(stored, Key, pump);
}

// A program folder whose Samples hold the given files.
void writeSamples(const WindowFixture& fixture, const QStringList& names)
{
    QVERIFY(QDir(fixture.programFolder.path()).mkpath(QStringLiteral("Samples")));
    for (const QString& name : names)
        writeFile(fixture.programFolder.filePath(QStringLiteral("Samples/") + name), "<table></table>");
}

QString samplePath(const WindowFixture& fixture, const QString& name)
{
    return fixture.programFolder.filePath(QStringLiteral("Samples/") + name);
}

QStringList entries(const WindowFixture& fixture)
{
    QStringList texts;
    for (int index = 1; index <= fixture.form->entryCount(); ++index)
        texts << fixture.form->entryText(index);
    return texts;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

const QString Question =
    QStringLiteral("Would you like this software to open the folder where these sample files "
                   "are stored (so that you can view them before working with them)?");

} // namespace

class SamplesTest : public QObject
{
    Q_OBJECT

private slots:
    void scrambling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded"); // empty: only the round trip is checked
        // "a" (97) + "m" (109) = 206; "ÿ" (255) + "m" = 364, less 255 is 109.
        QTest::newRow("adds the key's codes") << "a" << QStringLiteral("\u00CE");
        // Beyond ASCII, the UTF-8 bytes: "é" is C3 A9, 195 + 109 = 304 less 255 is 49 ("1"), and
        // 169 + "a" (97) = 266 less 255 is 11.
        QTest::newRow("wraps by 255, not 256") << QStringLiteral("\u00E9") << QStringLiteral("1\u000B");
        // "П" is D0 9F: 208 + 109 - 255 = 62 (">"), 159 + 97 - 255 = 1.
        QTest::newRow("beyond windows-1252") << QStringLiteral("\u041F") << QStringLiteral(">\u0001");
        // The ninth character takes the key's first again.
        QTest::newRow("the key repeats")
            << "aaaaaaaaa" << QStringLiteral("\u00CE\u00C2\u00D3\u00CB\u00D0\u00D3\u00C2\u00CE\u00CE");
        QTest::newRow("empty") << ""
                               << "";
        QString everyCode;
        for (int code = 1; code <= 255; ++code)
            everyCode += windows1252Character(code);
        QTest::newRow("every code from 1 to 255") << everyCode << "";
        QTest::newRow("any text") << QStringLiteral(
                                         "\u0101\u20AC\u0081|\u65E5\u672C|\U0001F600|"
                                         "/tmp/\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B")
                                  << "";
        QTest::newRow("longer than 32,767 characters")
            << QStringLiteral("/opt/orvello/Samples/caf\u00E9-menu.html|").repeated(1000) << "";
    }

    void scrambling()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        CountingPump pump;
        const QString scrambled = EncodeText(text, Key, pump);
        if (!encoded.isEmpty() || text.isEmpty())
            QCOMPARE(scrambled, encoded);
        QVERIFY(!scrambled.contains(QChar(0)));
        QCOMPARE(DecodeText(scrambled, Key, pump), text);
        QVERIFY(text.isEmpty() || pump.passes > 0); // the event loop runs meanwhile
    }

    // The first start records the sample folder; the button adds the samples that are not listed
    // yet and asks whether to open their folder.
    void loadingTheSamples_data()
    {
        QTest::addColumn<bool>("openTheFolder");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    void loadingTheSamples()
    {
        QFETCH(bool, openTheFolder);
        WindowFixture fixture;
        writeSamples(fixture, {"a.htm", "b.html", ".hidden.html"});
        fixture.load();
        QCOMPARE(fixture.reporter.reports.size(), 0);
        const QStringList recorded = decoded(fixture.setting(QStringLiteral("Snapshot"))).split(u'|');
        QCOMPARE(sorted(recorded), sorted({samplePath(fixture, "a.htm"), samplePath(fixture, "b.html"),
                                           samplePath(fixture, ".hidden.html")}));

        fixture.form->show();
        fixture.dialogs.answerYes = openTheFolder;
        auto* list = fixture.control<FileListView>("ListView1");
        list->addEntry(samplePath(fixture, "b.html")); // listed already: not again
        QTest::mouseClick(fixture.control("PushButton3"), Qt::LeftButton);
        QTest::mouseClick(fixture.control("PushButton3"), Qt::LeftButton);
        QStringList expected = recorded;
        expected.removeOne(samplePath(fixture, "b.html"));
        QCOMPARE(entries(fixture), QStringList{samplePath(fixture, "b.html")} + expected);

        QCOMPARE(fixture.dialogs.questions.size(), 2);
        QCOMPARE(fixture.dialogs.questions[0].text, Question);
        QCOMPARE(fixture.dialogs.questions[0].title, QStringLiteral("Orvello"));
        QCOMPARE(fixture.dialogs.openedFolders,
                 openTheFolder ? QStringList(2, fixture.programFolder.filePath(QStringLiteral("Samples/")))
                               : QStringList());
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // The record follows the program's sample folder: a program that moved (a build tree, then
    // an installed copy), samples an upgrade added or took away, a folder whose name windows-1252
    // cannot write. It is made again at the next start, or when the button finds it out of date.
    void theRecordFollowsTheSampleFolder_data()
    {
        QTest::addColumn<QString>("programBefore"); // empty: no start before
        QTest::addColumn<QStringList>("samplesBefore");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("samples"); // in the order a file manager shows them
        QTest::addColumn<bool>("restart");
        const QString nonLatin = QString::fromUtf8("Программы/orvello");
        for (const bool restart : {true, false}) {
            const char* when = restart ? "at the next start" : "by the button";
            QTest::addRow("build tree, then an installed copy, %s", when)
                << "build/orvello" << QStringList{"a.htm", "b.htm"} << "usr/lib/orvello"
                << QStringList{"a.htm", "b.htm"} << restart;
            QTest::addRow("a sample added by an upgrade, %s", when)
                << "orvello" << QStringList{"page2.htm", "page10.htm"} << "orvello"
                << QStringList{"page2.htm", "page3.htm", "page10.htm"} << restart;
            QTest::addRow("a sample taken away and one added, %s", when)
                << "orvello" << QStringList{"kept.htm", "removed.htm"} << "orvello"
                << QStringList{"kept.htm", "later.htm"} << restart;
            QTest::addRow("no record yet, %s", when)
                << "" << QStringList{} << "orvello" << QStringList{"a.htm"} << restart;
            QTest::addRow("a folder named beyond windows-1252, %s", when)
                << "" << QStringList{} << nonLatin
                << QStringList{QString::fromUtf8("café.htm"), "page2.htm", "page10.htm",
                               QString::fromUtf8("отчёт.htm")}
                << restart;
            QTest::addRow("moved into a folder named beyond windows-1252, %s", when)
                << "orvello" << QStringList{"a.htm"} << nonLatin << QStringList{"a.htm"} << restart;
        }
    }

    void theRecordFollowsTheSampleFolder()
    {
        QFETCH(QString, programBefore);
        QFETCH(QStringList, samplesBefore);
        QFETCH(QString, program);
        QFETCH(QStringList, samples);
        QFETCH(bool, restart);
        WindowFixture fixture;
        const QDir root(fixture.programFolder.path());
        const auto placeSamples = [&](const QString& programFolder, const QStringList& names) {
            fixture.programPath = root.filePath(programFolder);
            QVERIFY(QDir().mkpath(fixture.programPath + "/Samples"));
            for (const QString& name : QDir(fixture.programPath + "/Samples").entryList(QDir::Files))
                QVERIFY(QFile::remove(fixture.programPath + "/Samples/" + name));
            for (qsizetype index = names.size() - 1; index >= 0; --index) // not in the order shown
                writeFile(fixture.programPath + "/Samples/" + names[index], "<table></table>");
        };
        if (!programBefore.isEmpty()) {
            placeSamples(programBefore, samplesBefore);
            fixture.load();
            fixture.form.reset();
            if (programBefore != program)
                QVERIFY(QDir(fixture.programPath).removeRecursively());
        }
        placeSamples(program, samples);
        if (restart)
            fixture.load();
        else
            fixture.create();
        fixture.form->PushButton3_Click();

        QStringList paths;
        for (const QString& name : samples)
            paths << fixture.programPath + "/Samples/" + name;
        QCOMPARE(entries(fixture), paths);
        QCOMPARE(decoded(fixture.setting(QStringLiteral("Snapshot"))), paths.join(u'|'));
        QCOMPARE(fixture.dialogs.questions.size(), 1);
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void withoutSamplesNothingIsAdded()
    {
        WindowFixture fixture; // no sample folder: the record is empty
        fixture.load();
        QCOMPARE(fixture.setting(QStringLiteral("Snapshot")), QString());
        fixture.form->PushButton3_Click();
        QCOMPARE(fixture.form->entryCount(), 0);
        QCOMPARE(fixture.dialogs.questions.size(), 1); // asked all the same
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void anEmptyRecordIsMadeAgainAtTheNextStart()
    {
        WindowFixture fixture;
        writeSamples(fixture, {});
        fixture.load();
        QCOMPARE(fixture.setting(QStringLiteral("Snapshot")), QString());
        fixture.form.reset();
        writeSamples(fixture, {"new.htm"});
        fixture.load();
        QCOMPARE(decoded(fixture.setting(QStringLiteral("Snapshot"))), samplePath(fixture, "new.htm"));
    }

    // A recording that fails is tried twice in one start, each failure reported with its number,
    // and the start goes on.
    void aFailingRecordingIsReportedTwice()
    {
        WindowFixture fixture;
        writeFile(fixture.programFolder.filePath(QStringLiteral("Samples")), "a file, not a folder");
        fixture.load();
        QCOMPARE(fixture.reporter.reports.size(), 2);
        for (int index = 0; index < 2; ++index) {
            QCOMPARE(fixture.reporter.reports[index].location,
                     QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "));
            QCOMPARE(fixture.reporter.reports[index].description, QStringLiteral("Path not found"));
        }
        QCOMPARE(fixture.reporter.reports[0].line, 110);
        QCOMPARE(fixture.reporter.reports[1].line, 130);
        QCOMPARE(fixture.setting(QStringLiteral("Snapshot")), QStringLiteral("<missing>"));
        QCOMPARE(fixture.form->text1(), QStringLiteral("|"));
        QVERIFY(fixture.control("Frame1")->isEnabled());
    }

    // Without a Desktop folder the home folder is the default output folder, so that a first
    // run with the default options finds its folder.
    void theDefaultOutputFolder_data()
    {
        QTest::addColumn<bool>("withDesktop");
        QTest::newRow("with a Desktop folder") << true;
        QTest::newRow("without one") << false;
    }

    void theDefaultOutputFolder()
    {
        QFETCH(bool, withDesktop);
        WindowFixture fixture({}, withDesktop);
        fixture.load();
        QCOMPARE(fixture.form->text2(),
                 withDesktop ? fixture.desktopFolder() : fixture.homeFolder.path() + QLatin1Char('/'));
        QVERIFY(QFileInfo(fixture.form->text2()).isDir());
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }
};

QTEST_MAIN(SamplesTest)
#include "tst_samples.moc"
