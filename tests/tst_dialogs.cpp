/*
 * Drives the QtDialogs wrapper through real modal dialogs. Each test arms whenOpen before calling
 * a blocking dialog method, and the queued callback inspects and closes the dialog from inside
 * that dialog's event loop. The tests cover the folder picker's result, its title and its refusal
 * of a second picker, carriage-return handling in message and about texts, Qt's about box, and the
 * centring of each kind of box over its window or over the screen.
 */
#include "dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace orvello;

namespace {

// Runs `answer` on the modal dialog once it is open.
void whenOpen(std::function<void(QWidget*)> answer)
{
    // singleShot(0) queues the callback, so it runs only once the following dialog call has
    // entered its own event loop; whenOpen must therefore be called before that blocking call.
    QTimer::singleShot(0, [answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        // QVERIFY in the lambda returns only from the lambda, so on failure answer is not run and
        // the dialog is not closed by it.
        QVERIFY(dialog);
        answer(dialog);
    });
}

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void browseForFolder_data()
    {
        QTest::addColumn<QString>("initial"); // relative to a temporary folder; "-" none
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("result"); // "=": the initial folder
        QTest::newRow("an existing folder is selected") << "data" << true << "=";
        QTest::newRow("the root") << "/" << true << "/";
        QTest::newRow("cancel") << "data" << false << "";
    }

    void browseForFolder()
    {
        QFETCH(QString, initial);
        QFETCH(bool, accept);
        QFETCH(QString, result);
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("data/inner")));
        // A leading slash marks a folder used as given; any other value is taken relative to the
        // temporary folder, e.g. data becomes <temp>/data.
        const QString initialFolder = initial.startsWith(QLatin1Char('/')) ? initial : base.filePath(initial);

        QtDialogs dialogs;
        QString prompt;
        QString secondAnswer = QStringLiteral("<not asked>");
        whenOpen([&](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            QVERIFY(dialog);
            prompt = dialog->windowTitle();
            // Only one folder picker at a time: a second one returns at once.
            secondAnswer = dialogs.BrowseForFolder(nullptr, QStringLiteral("again"), QString());
            // The callback closes the dialog itself, so BrowseForFolder returns only after accept
            // or reject here.
            accept ? static_cast<QDialog*>(dialog)->accept() : dialog->reject();
        });
        const QString chosen =
            dialogs.BrowseForFolder(nullptr, QStringLiteral("Please select folder:"), initialFolder);
        QCOMPARE(prompt, QStringLiteral("Please select folder:"));
        QCOMPARE(secondAnswer, QString());
        // QDir::cleanPath removes any doubled slashes or dot parts from the expected folder, so an
        // accepted initial folder matches the picker's result; cancel gives an empty string.
        QCOMPARE(chosen, result == QLatin1String("=") ? QDir::cleanPath(initialFolder) : result);
    }

    // The initial folder does not exist. The callback points the dialog at the temporary folder
    // and accepts, so the result must be that folder: a missing start folder still lets the user
    // choose.
    void aMissingInitialFolderStillLetsTheUserChoose()
    {
        QTemporaryDir base;
        QtDialogs dialogs;
        whenOpen([&](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            dialog->setDirectory(base.path());
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        });
        QCOMPARE(
            dialogs.BrowseForFolder(nullptr, QStringLiteral("Please select folder:"), base.filePath("gone")),
            QDir::cleanPath(base.path()));
    }

    void messageBoxesShowCarriageReturnsAsLineBreaks()
    {
        QtDialogs dialogs;
        QString shown;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenOpen([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            shown = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->accept();
        });
        dialogs.showMessage(nullptr, QStringLiteral("Application Error"),
                            QStringLiteral("Overflow\r\nin X at line 1\r\rPlease"), MessageIcon::Warning);
        // CRLF and a lone CR each become one LF: "\r\n" gives a single break and "\r\r" gives two.
        QCOMPARE(shown, QStringLiteral("Overflow\nin X at line 1\n\nPlease"));
        QCOMPARE(title, QStringLiteral("Application Error"));
        QCOMPARE(icon, QMessageBox::Warning);
    }

    void theAboutBoxesShowTheirTitleAndText_data()
    {
        QTest::addColumn<bool>("qt");
        QTest::addColumn<QString>("title");
        QTest::newRow("the program's") << false << "About Orvello";
        QTest::newRow("Qt's") << true << "About Qt";
    }

    void theAboutBoxesShowTheirTitleAndText()
    {
        QFETCH(bool, qt);
        QFETCH(QString, title);
        QtDialogs dialogs;
        QString shownTitle;
        QString shownText;
        whenOpen([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            shownTitle = box->windowTitle();
            shownText = box->text();
            box->accept();
        });
        if (qt)
            dialogs.showAboutQt(nullptr, title);
        else
            dialogs.showAbout(nullptr, title, QStringLiteral("Orvello 1.2\r\rSupport: a@b.org"));
        QCOMPARE(shownTitle, title);
        if (qt)
            QVERIFY(shownText.contains(QLatin1String(QT_VERSION_STR)));
        else
            QCOMPARE(shownText, QStringLiteral("Orvello 1.2\n\nSupport: a@b.org"));
    }

    // Every box opens centred over the window it belongs to, wherever that is and however long
    // its text (a message box takes its size from its text only as it shows).
    void boxesOpenCentredOverTheirWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown"); // the window; else the box is centred on the screen
        const QString longText =
            QStringLiteral("Permission denied\r\nin Kestrin2021/08/31.modCSV.ConvertKestrin "
                           "at line 110\r\rPlease email screenshot of this message to ") +
            QStringLiteral("support@orvello.org ").repeated(12);
        QTest::newRow("message") << "message"
                                 << "Done." << true;
        QTest::newRow("message with a long text") << "message" << longText << true;
        QTest::newRow("question") << "question" << longText << true;
        QTest::newRow("input box") << "input"
                                   << "Enter file extension to load:" << true;
        QTest::newRow("about box") << "about" << longText << true;
        QTest::newRow("report before the window shows") << "message" << longText << false;
    }

    void boxesOpenCentredOverTheirWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QWidget window;
        const QRect screen = window.screen()->availableGeometry();
        // Off the screen's centre, room for each box around its own.
        window.setGeometry(screen.left() + 30, screen.top() + 20, screen.width() * 3 / 4,
                           screen.height() * 3 / 4);
        if (shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QtDialogs dialogs;
        QPoint boxCentre;
        whenOpen([&](QWidget* box) {
            // frameGeometry includes the title bar, both for the box and for the window it is
            // compared with, so decorations count on both sides.
            boxCentre = box->frameGeometry().center();
            static_cast<QDialog*>(box)->reject();
        });
        if (kind == QLatin1String("message"))
            dialogs.showMessage(&window, QStringLiteral("Orvello"), text, MessageIcon::Warning);
        else if (kind == QLatin1String("question"))
            dialogs.askYesNo(&window, QStringLiteral("Orvello"), text);
        else if (kind == QLatin1String("input"))
            dialogs.inputBox(&window, QStringLiteral("Orvello"), text, QStringLiteral("html"));
        else
            dialogs.showAbout(&window, QStringLiteral("About Orvello"), text);
        // A box for an unshown window is expected at the centre of the screen's available area.
        const QPoint offset = boxCentre - (shown ? window.frameGeometry().center() : screen.center());
        // Up to 2 pixels in total allows for rounding when a width or height is odd.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1, %2 off the centre").arg(offset.x()).arg(offset.y())));
    }
};

// QTEST_MAIN creates a QApplication, which widgets and dialogs need.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
