#include "pathhelpers.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace orvello;

namespace {

// Corpus files whose browser answer needs style rules the engine does not evaluate. For these
// the test holds our own answer, checked in under tests/data/corpus-exceptions/.
struct CorpusException
{
    QString input;  // file name in the corpus
    QString reason; // why the browser's answer differs
};
const std::vector<CorpusException> Exceptions{};

bool isException(const QString& fileName)
{
    for (const CorpusException& exception : Exceptions) {
        if (exception.input == fileName)
            return true;
    }
    return false;
}

// The CSV files <base>_<n>.csv of one input in a folder, by name, with their bytes.
QMap<QString, QByteArray> csvFilesOf(const QString& folder, const QString& input)
{
    const QString base = StripExtension(input);
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList({base + QStringLiteral("_*.csv")}, QDir::Files))
        files.insert(name, test::readAll(folder + QLatin1Char('/') + name));
    return files;
}

} // namespace

// Our batch command on every corpus file, compared byte for byte with the browser's answers.
class CorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheBrowser()
    {
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared folder with the corpus is absent (set ORVELLO_SHARED_DIR)");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed: the comparison tool cannot run");
        const QString corpus = shared + QStringLiteral("/corpus");
        const QString compareTool = shared + QStringLiteral("/tools/dom-oracle/compare.mjs");
        QVERIFY2(QFile::exists(compareTool), qPrintable(compareTool));

        QTemporaryDir work;
        const QString compared = work.filePath(QStringLiteral("compared"));
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(compared) && QDir().mkpath(out));
        QStringList inputs;
        const QStringList pages{QStringLiteral("*.htm"), QStringLiteral("*.html"), QStringLiteral("*.xhtml")};
        for (const QString& name : QDir(corpus).entryList(pages, QDir::Files, QDir::Name)) {
            inputs << corpus + QLatin1Char('/') + name;
            if (!isException(name))
                QVERIFY(QFile::copy(corpus + QLatin1Char('/') + name, compared + QLatin1Char('/') + name));
        }
        QVERIFY(!inputs.isEmpty());

        const test::ProcessResult run =
            test::runCli(QStringList{QStringLiteral("--output-dir"), out} + inputs, work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));

        QProcess compare;
        compare.start(node, {compareTool, QStringLiteral("--quiet"), compared, out,
                             corpus + QStringLiteral("/expected")});
        QVERIFY(compare.waitForFinished(-1));
        const QString report =
            QString::fromUtf8(compare.readAllStandardOutput() + compare.readAllStandardError());
        const bool allPassed =
            compare.exitCode() == 0 && report.contains(QStringLiteral(" passed, 0 failed"));
        if (!allPassed)
            qWarning().noquote() << report; // the whole report: each differing file and its first difference
        QVERIFY2(allPassed, qPrintable(report.trimmed().section(QLatin1Char('\n'), -1)));

        for (const CorpusException& exception : Exceptions) {
            const QMap<QString, QByteArray> ours = csvFilesOf(out, exception.input);
            const QMap<QString, QByteArray> expected =
                csvFilesOf(QStringLiteral(ORVELLO_TEST_DATA_DIR "/corpus-exceptions"), exception.input);
            QVERIFY2(ours == expected, qPrintable(exception.input + QStringLiteral(": ") + exception.reason));
        }
    }
};

QTEST_GUILESS_MAIN(CorpusTest)
#include "tst_corpus.moc"
