/*
 * Checks the text of an error report, and that a Procedure passes each step that throws to its
 * reporter and still runs the steps after it.
 */
#include "errorreport.h"
#include "testsupport.h"

#include <QTest>

using namespace orvello;

class ErrorReportTest : public QObject
{
    Q_OBJECT

private slots:
    void messageText()
    {
        const QString location = QStringLiteral("in Kestrin2021/08/31.modCSV.ConvertKestrin ");
        QCOMPARE(errorReportText(location, 124, QStringLiteral("Overflow")),
                 QStringLiteral("Overflow\r\nin Kestrin2021/08/31.modCSV.ConvertKestrin at line 124\r\r"
                                "Please email screenshot of this message to ") +
                     QLatin1String(SupportAddress));
    }

    void everyFailingStepIsReportedAndTheProcedureGoesOn()
    {
        test::RecordingReporter reporter;
        Procedure procedure(reporter, QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "));
        QStringList ran;
        // The same failing line three times gives three reports, so reports are not merged per
        // line.
        for (int pass = 0; pass < 3; ++pass)
            procedure.step(100, [&] { throw RuntimeError::withNumber(Overflow); });
        // An exception that is not a RuntimeError, here std::bad_alloc, is caught too and
        // described as "Out of memory".
        procedure.step(102, [&] { throw std::bad_alloc(); });
        QVERIFY(procedure.step(104, [&] { ran << QStringLiteral("104"); }));
        QCOMPARE(ran, QStringList{QStringLiteral("104")});
        QCOMPARE(reporter.reports.size(), 4);
        QCOMPARE(reporter.reports[2].line, 100);
        QCOMPARE(reporter.reports[2].description, QStringLiteral("Overflow"));
        QCOMPARE(reporter.reports[3].line, 102);
        QCOMPARE(reporter.reports[3].description, QStringLiteral("Out of memory"));
    }
};

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "tst_errorreport.moc"
