#include "apptitle.h"
#include "conversionrun.h"
#include "dialogs.h"
#include "filelistview.h"
#include "form1.h"
#include "htmldocument.h"
#include "messageboxreporter.h"
#include "settingsstore.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace orvello;
using namespace orvello::test;

class Form1Test : public QObject
{
    Q_OBJECT

private slots:
    void controlsSitWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        QTest::newRow("ListView1") << "ListView1"
                                   << "Form1" << QRect(120, 120, 7800, 2535) << "";
        QTest::newRow("PushButton1") << "PushButton1"
                                     << "Form1" << QRect(120, 2750, 3840, 405) << "Add HTML File(s)";
        QTest::newRow("PushButton5") << "PushButton5"
                                     << "Form1" << QRect(4080, 2750, 3840, 405)
                                     << "Add All HTML File(s) In Folder";
        QTest::newRow("PushButton7") << "PushButton7"
                                     << "Form1" << QRect(120, 3260, 3840, 405) << "Clear List";
        QTest::newRow("PushButton3") << "PushButton3"
                                     << "Form1" << QRect(4080, 3260, 3840, 405)
                                     << "Load Sample/Example Files";
        QTest::newRow("Frame2") << "Frame2"
                                << "Form1" << QRect(120, 3705, 7800, 705) << "CSV Delimiter";
        QTest::newRow("Option1") << "Option1"
                                 << "Frame2" << QRect(240, 300, 1140, 225) << "Comma";
        QTest::newRow("Option2") << "Option2"
                                 << "Frame2" << QRect(1485, 300, 1725, 225) << "Comma-space";
        QTest::newRow("Option3") << "Option3"
                                 << "Frame2" << QRect(3330, 300, 1455, 225) << "Semicolon";
        QTest::newRow("Option4") << "Option4"
                                 << "Frame2" << QRect(4860, 300, 780, 225) << "Tab";
        QTest::newRow("Option5") << "Option5"
                                 << "Frame2" << QRect(5760, 300, 825, 225) << "Other";
        QTest::newRow("Text1") << "Text1"
                               << "Frame2" << QRect(6600, 255, 915, 330) << "|";
        QTest::newRow("Frame3") << "Frame3"
                                << "Form1" << QRect(120, 4470, 7800, 1815) << "Save Option";
        QTest::newRow("Option7") << "Option7"
                                 << "Frame3" << QRect(240, 300, 2655, 285) << "Save results to this folder:";
        QTest::newRow("Frame1") << "Frame1"
                                << "Frame3" << QRect(480, 510, 6840, 810) << "";
        QTest::newRow("Text2") << "Text2"
                               << "Frame1" << QRect(240, 300, 5670, 345) << "";
        QTest::newRow("PushButton4") << "PushButton4"
                                     << "Frame1" << QRect(6000, 300, 600, 345) << "...";
        QTest::newRow("Option6") << "Option6"
                                 << "Frame3" << QRect(240, 1410, 4935, 285)
                                 << "Save results in folder of original file";
        QTest::newRow("PushButton2") << "PushButton2"
                                     << "Form1" << QRect(120, 6410, 7800, 405) << "Start Converting";
        QTest::newRow("ProgressBar1") << "ProgressBar1"
                                      << "Form1" << QRect(120, 6930, 7800, 405) << "Progress Bar";
    }

    void controlsSitWhereTheyBelong()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        WindowFixture fixture;
        fixture.create();
        const QWidget* control = fixture.form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), container);
        const double pixelsPerTwip = fixture.form->logicalDpiY() / 1440.0;
        const auto pixels = [&](int value) { return qRound(value * pixelsPerTwip); };
        QCOMPARE(control->geometry(), QRect(pixels(twips.left()), pixels(twips.top()), pixels(twips.width()),
                                            pixels(twips.height())));

        QString shown;
        if (auto* button = qobject_cast<const QAbstractButton*>(control))
            shown = button->text();
        else if (auto* frame = qobject_cast<const QGroupBox*>(control))
            shown = frame->title();
        else if (auto* box = qobject_cast<const QLineEdit*>(control))
            shown = box->text();
        else if (auto* bar = qobject_cast<const QProgressBar*>(control))
            shown = bar->text();
        QCOMPARE(shown, caption);

        const QFont font = control->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSizeF(), qobject_cast<const QPushButton*>(control) ? 11.25 : 9.0);
        QVERIFY2(QFontInfo(font).family() == QLatin1String("Arial") ||
                     QFontInfo(font).family() == QLatin1String("Liberation Sans"),
                 qPrintable(QFontInfo(font).family()));
    }

    void theWindowHasAFixedSizeAndNoMaximizeButton()
    {
        WindowFixture fixture;
        fixture.load();
        const double pixelsPerTwip = fixture.form->logicalDpiY() / 1440.0;
        QCOMPARE(fixture.form->size(), QSize(qRound(8040 * pixelsPerTwip), qRound(7455 * pixelsPerTwip)));
        QCOMPARE(fixture.form->minimumSize(), fixture.form->maximumSize());
        QVERIFY(fixture.form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(fixture.form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(fixture.form->windowTitle(), QStringLiteral("Orvello"));
        QCOMPARE(fixture.form->applicationTitle(), QStringLiteral("Orvello"));
        QVERIFY(!fixture.form->windowIcon().isNull());
    }

    void tabOrderFollowsTheTabIndex()
    {
        WindowFixture fixture;
        fixture.create();
        QStringList order;
        QWidget* control = fixture.control("ListView1");
        do {
            if (control->focusPolicy() & Qt::TabFocus)
                order << control->objectName();
            control = control->nextInFocusChain();
        } while (control != fixture.control("ListView1"));
        QCOMPARE(order, (QStringList{"ListView1", "Option1", "Option2", "Option3", "Option5", "Text1",
                                     "Option4", "PushButton1", "PushButton5", "PushButton7", "PushButton2",
                                     "PushButton3", "Option6", "Option7", "Text2", "PushButton4"}));
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word stays whole") << "Orvello"
                                              << "Orvello";
        QTest::newRow("a short name still loses its last word") << "Orvello Table Tool"
                                                                << "Orvello Table";
        QTest::newRow("six words of nine letters keep four")
            << "Abcdefghi Bcdefghij Cdefghijk Defghijkl Efghijklm Fghijklmn"
            << "Abcdefghi Bcdefghij Cdefghijk Defghijkl";
    }

    void applicationTitle()
    {
        QFETCH(QString, productName);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFor(productName), title);
    }

    void startUpRestoresTheOptions_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<bool>>("selected"); // Option1 .. Option7
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<int>("reportedLine"); // 0: none
        const QString desktop = QStringLiteral("<desktop>");
        QTest::newRow("first start") << QByteArray()
                                     << QList<bool>{true, false, false, false, false, false, true} << "|"
                                     << desktop << 0;
        QTest::newRow("numbers and words")
            << QByteArray(
                   "[Orvello]\nOption1=0\nOption3=-1\nOption6=TRUE\nOption7=false\nOther=::\nText2=/out/\n")
            << QList<bool>{false, false, true, false, false, true, false} << "::"
            << "/out/" << 0;
        QTest::newRow("none of the output options")
            << QByteArray("[Orvello]\nOption6=False\nOption7=0\n")
            << QList<bool>{true, false, false, false, false, false, false} << "|" << desktop << 0;
        QTest::newRow("a value that is no Boolean")
            << QByteArray("[Orvello]\nOption2=maybe\n")
            << QList<bool>{true, false, false, false, false, false, true} << "|" << desktop << 138;
        QTest::newRow("an empty value")
            << QByteArray("[Orvello]\nOption7=\n")
            << QList<bool>{true, false, false, false, false, false, true} << "|" << desktop << 148;
    }

    void startUpRestoresTheOptions()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<bool>, selected);
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(int, reportedLine);
        WindowFixture fixture(stored);
        text2.replace(QStringLiteral("<desktop>"), fixture.desktopFolder());
        fixture.load();
        for (int number = 1; number <= 7; ++number)
            QCOMPARE(fixture.form->isOptionSelected(number), selected[number - 1]);
        QCOMPARE(fixture.form->text1(), text1);
        QCOMPARE(fixture.form->text2(), text2);
        QCOMPARE(fixture.control("Frame1")->isEnabled(), selected[6]);
        QCOMPARE(fixture.control("Text2")->isEnabled(), selected[6]);
        QCOMPARE(fixture.setting(QStringLiteral("Text2")), text2); // the restore writes it back
        if (text1 == QLatin1String("|"))
            QCOMPARE(fixture.setting(QStringLiteral("Other")), QStringLiteral("<missing>"));

        auto* list = fixture.control<FileListView>("ListView1");
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("HTML File(s)"));
        QCOMPARE(list->header()->sectionSize(0), qRound(7200 * fixture.form->logicalDpiY() / 1440.0));

        if (reportedLine == 0) {
            QCOMPARE(fixture.reporter.reports.size(), 0);
        } else {
            QCOMPARE(fixture.reporter.reports.size(), 1);
            QCOMPARE(fixture.reporter.reports[0].location,
                     QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "));
            QCOMPARE(fixture.reporter.reports[0].line, reportedLine);
            QCOMPARE(fixture.reporter.reports[0].description, QStringLiteral("Type mismatch"));
        }
    }

    void everyOptionClickIsStored_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("folderBoxEnabled");
        const QStringList delimiterKeys{"Option1", "Option2", "Option3", "Option4", "Option5"};
        QTest::newRow("Semicolon") << "Option3" << delimiterKeys
                                   << QStringList{"False", "False", "True", "False", "False"} << true;
        QTest::newRow("Tab") << "Option4" << delimiterKeys
                             << QStringList{"False", "False", "False", "True", "False"} << true;
        QTest::newRow("folder of original file")
            << "Option6" << QStringList{"Option6", "Option7"} << QStringList{"True", "False"} << false;
    }

    void everyOptionClickIsStored()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        QFETCH(bool, folderBoxEnabled);
        // Digits in the store read as Booleans and are replaced by words at the next click.
        WindowFixture fixture("[Orvello]\nOption1=-1\nOption7=1\n");
        fixture.load();
        fixture.form->show();
        auto* button = fixture.form->findChild<QRadioButton*>(option);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QVERIFY(button->isChecked());
        for (int index = 0; index < keys.size(); ++index)
            QCOMPARE(fixture.setting(keys[index]), values[index]);
        QCOMPARE(fixture.control("Frame1")->isEnabled(), folderBoxEnabled);
        QCOMPARE(fixture.control("PushButton4")->isEnabled(), folderBoxEnabled);

        // Clicking the selected button again keeps it selected.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QVERIFY(button->isChecked());
    }

    void choosingTheOtherOutputOptionEnablesTheFolderBoxAgain()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        for (const char* name : {"Option6", "Option7"}) {
            auto* button = fixture.control<QRadioButton>(name);
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        }
        QVERIFY(fixture.control("Text2")->isEnabled());
        QVERIFY(!fixture.form->isOptionSelected(6));
        QCOMPARE(fixture.setting(QStringLiteral("Option6")), QStringLiteral("False"));
        QCOMPARE(fixture.setting(QStringLiteral("Option7")), QStringLiteral("True"));
    }

    void everyKeystrokeOfTheOwnDelimiterIsStored()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        auto* text1 = fixture.control<QLineEdit>("Text1");
        text1->clear();
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QString());
        QTest::keyClick(text1, Qt::Key_Semicolon);
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QStringLiteral(";"));
        QTest::keyClick(text1, Qt::Key_Space);
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QStringLiteral("; "));
    }

    // Start-up, a delimiter click and typing into both boxes: a store that works whatever its
    // file looks like reports nothing; one that cannot be written is reported once.
    void onlyFailedStoreWritesAreReported_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("lock"); // what keeps the user from writing, if anything
        QTest::addColumn<int>("reports");
        const QByteArray plain("[Orvello]\nOption3=True\n");
        QTest::newRow("line without =") << QByteArray("[Orvello]\nnot a setting\nOption3=True\n") << "" << 0;
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + plain << "" << 0;
        QTest::newRow("unquoted commas")
            << QByteArray("[Orvello]\nText2=/data/out,1/\nOther=a,b\n") << "" << 0;
        QTest::newRow("read-only file") << plain << "file" << 1;
        QTest::newRow("read-only folder, no store yet") << QByteArray() << "folder" << 1;
        QTest::newRow("writable store in a read-only folder") << plain << "folder" << 0;
    }

    void onlyFailedStoreWritesAreReported()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, lock);
        QFETCH(int, reports);
        WindowFixture fixture(stored);
        // The user's own configuration folder and store, locked as the row says.
        for (const QTemporaryDir* folder : {&fixture.homeFolder, &fixture.programFolder})
            QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadOther |
                                                              QFile::ExeOther));
        giveToNobody(fixture.configFolder.path());
        if (lock == QLatin1String("file"))
            QVERIFY(QFile::setPermissions(fixture.iniPath(), QFile::ReadOwner | QFile::ReadOther));
        if (lock == QLatin1String("folder"))
            QVERIFY(QFile::setPermissions(fixture.configFolder.path(), QFile::ReadOwner | QFile::ExeOwner));
        const QString why = whyNobodyCannotReach(fixture.configFolder.path());
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        {
            ActingAsNobody ordinaryUser;
            fixture.load();
            fixture.form->show();
            auto* tab = fixture.control<QRadioButton>("Option4");
            QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(5, tab->height() / 2));
            QTest::keyClicks(fixture.control<QLineEdit>("Text1"), QStringLiteral("x,y"));
            QTest::keyClicks(fixture.control<QLineEdit>("Text2"), QStringLiteral("z,"));
            fixture.form.reset();
        }
        QFile::setPermissions(fixture.configFolder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fixture.reporter.reports.size(), reports);
        if (reports == 0) {
            const QString delimiter =
                stored.contains("Other=") ? QStringLiteral("a,bx,y") : QStringLiteral("|x,y");
            QCOMPARE(fixture.setting(QStringLiteral("Other")), delimiter);
            QVERIFY(fixture.setting(QStringLiteral("Text2")).endsWith(QLatin1String("z,")));
            QCOMPARE(fixture.setting(QStringLiteral("Option4")), QStringLiteral("True"));
        }
    }

    void browsingForTheOutputFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QString>("lastFolder");
        QTest::newRow("a folder") << "/data/out"
                                  << "/data/out/"
                                  << "/data/out";
        QTest::newRow("the root") << "/"
                                  << "/"
                                  << "/";
        QTest::newRow("cancelled") << ""
                                   << "/before/"
                                   << "/earlier";
    }

    void browsingForTheOutputFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, text2);
        QFETCH(QString, lastFolder);
        WindowFixture fixture("[Orvello]\nText2=/before/\nLastFolderDot=/earlier\n");
        fixture.load();
        fixture.form->show();
        fixture.dialogs.chosenFolder = chosen;
        QTest::mouseClick(fixture.control("PushButton4"), Qt::LeftButton);
        QCOMPARE(fixture.dialogs.browses, (QList<QStringList>{{"Please select folder:", "/earlier"}}));
        QCOMPARE(fixture.form->text2(), text2);
        QCOMPARE(fixture.setting(QStringLiteral("Text2")), text2);
        QCOMPARE(fixture.setting(QStringLiteral("LastFolderDot")), lastFolder);
    }

    void anEmptyOwnDelimiterIsFlaggedWhenTheFocusMovesOn()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        fixture.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.form.get()));
        auto* text1 = fixture.control<QLineEdit>("Text1");
        text1->setFocus(Qt::MouseFocusReason);
        text1->clear();

        // Another program takes the focus: no message.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(text1, &away);
        QCoreApplication::processEvents();
        QCOMPARE(fixture.dialogs.messages.size(), 0);

        // Another control of the window takes it: the message, and the focus comes back.
        fixture.control("Text2")->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text, QStringLiteral("You forgot to input a value."));
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        QCOMPARE(QApplication::focusWidget(), text1);
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QString()); // the empty value stays

        // With a delimiter there, moving on says nothing.
        QTest::keyClick(text1, Qt::Key_Bar);
        fixture.control("Text2")->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(fixture.dialogs.messages.size(), 1);
    }

    void thePointerFollowsTheControlsUnderIt_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("pointer"); // -1: keeps what it was
        for (const char* button :
             {"PushButton1", "PushButton2", "PushButton3", "PushButton4", "PushButton5", "PushButton7"})
            QTest::newRow(button) << button << int(HandPointer);
        for (const char* surface : {"Form1", "Frame1", "Frame2", "Frame3", "Option6", "Option7"})
            QTest::newRow(surface) << surface << int(DefaultPointer);
        QTest::newRow("ListView1") << "ListView1" << int(DefaultPointer);
        for (const char* plain :
             {"Option1", "Option2", "Option3", "Option4", "Option5", "Text1", "Text2", "ProgressBar1"})
            QTest::newRow(plain) << plain << -1;
    }

    void thePointerFollowsTheControlsUnderIt()
    {
        QFETCH(QString, control);
        QFETCH(int, pointer);
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        QWidget* widget = control == QLatin1String("Form1") ? fixture.form.get()
                                                            : fixture.form->findChild<QWidget*>(control);
        if (auto* list = qobject_cast<FileListView*>(widget))
            widget = list->viewport();
        for (int before : {int(DefaultPointer), int(HandPointer)}) {
            fixture.form->setMousePointer(before);
            hover(widget);
            QCOMPARE(fixture.form->mousePointer(), pointer < 0 ? before : pointer);
        }
        fixture.form->setMousePointer(BusyPointer);
        hover(widget);
        QCOMPARE(fixture.form->mousePointer(), int(BusyPointer));
        QCOMPARE(fixture.form->cursor().shape(), Qt::WaitCursor);
    }

    void theHandShowsTheProgramsPicture_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("with HAND-M.CUR") << true;
        QTest::newRow("without HAND-M.CUR") << false;
    }

    void theHandShowsTheProgramsPicture()
    {
        QFETCH(bool, withPicture);
        WindowFixture fixture;
        if (withPicture)
            QVERIFY(QFile::copy(QStringLiteral(ORVELLO_RESOURCES_DIR "/HAND-M.CUR"),
                                fixture.programFolder.filePath(QStringLiteral("HAND-M.CUR"))));
        fixture.load();
        hover(fixture.control("PushButton2"));
        QCOMPARE(fixture.form->mousePointer(), int(HandPointer));
        QCOMPARE(fixture.form->cursor().shape(), withPicture ? Qt::BitmapCursor : Qt::ArrowCursor);
        if (withPicture)
            QCOMPARE(fixture.form->cursor().hotSpot(), QPoint(5, 0)); // the fingertip
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void aBrokenHandPictureIsReported()
    {
        WindowFixture fixture;
        writeFile(fixture.programFolder.filePath(QStringLiteral("HAND-M.CUR")), "not a cursor");
        fixture.load();
        QCOMPARE(fixture.reporter.reports.size(), 1);
        QCOMPARE(fixture.reporter.reports[0].line, 106);
        QCOMPARE(fixture.form->windowTitle(), QStringLiteral("Orvello")); // start-up went on
    }

    void theSkinTurnsTheSurfacesButtonFace_data()
    {
        QTest::addColumn<bool>("withSkin");
        QTest::newRow("with x/o.cjs") << true;
        QTest::newRow("without x/o.cjs") << false;
    }

    void theSkinTurnsTheSurfacesButtonFace()
    {
        QFETCH(bool, withSkin);
        WindowFixture fixture;
        const QByteArray styleSheet = "QPushButton { color: #204080; }";
        if (withSkin)
            writeFile(fixture.programFolder.filePath(QStringLiteral("x/o.cjs")), styleSheet);
        fixture.load();
        const QColor expected =
            withSkin ? fixture.form->style()->standardPalette().color(QPalette::Button) : QColor(Qt::white);
        for (const char* surface : {"Form1", "Frame1", "Frame2", "Frame3", "Option1", "Option6"}) {
            const QWidget* widget = QLatin1String(surface) == QLatin1String("Form1")
                                        ? fixture.form.get()
                                        : fixture.form->findChild<QWidget*>(QString::fromLatin1(surface));
            QCOMPARE(widget->palette().color(QPalette::Window), expected);
        }
        QCOMPARE(fixture.form->styleSheet(), withSkin ? QString::fromUtf8(styleSheet) : QString());
    }

    void removalAndClearingHonourTheBusyPointer()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        list->addEntry(QStringLiteral("/in/a.htm"));
        fixture.form->setMousePointer(BusyPointer);
        QTest::mouseClick(fixture.control("PushButton7"), Qt::LeftButton);
        QCOMPARE(fixture.form->entryCount(), 1);
        fixture.form->setMousePointer(DefaultPointer);
        QTest::mouseClick(fixture.control("PushButton7"), Qt::LeftButton);
        QCOMPARE(fixture.form->entryCount(), 0);
    }

    void aProgressTextShowsAsItIs()
    {
        WindowFixture fixture;
        fixture.create();
        fixture.form->setProgressText(QStringLiteral("Processing: 100% of %v.htm"));
        QCOMPARE(fixture.control<QProgressBar>("ProgressBar1")->text(),
                 QStringLiteral("Processing: 100% of %v.htm"));
    }

    void errorReportsShowInAWarningBox()
    {
        FakeDialogs dialogs;
        MessageBoxReporter reporter(dialogs);
        reporter.report(QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "), 134,
                        QStringLiteral("Overflow"));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].title, QStringLiteral("Application Error"));
        QCOMPARE(dialogs.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(dialogs.messages[0].text,
                 errorReportText(QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "), 134,
                                 QStringLiteral("Overflow")));
    }

    void startConvertingConvertsTheListWithTheChosenOptions()
    {
        WindowFixture fixture;
        QTemporaryDir work;
        const QString output = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        for (const char* name : {"one.htm", "two.html", "three.htm"})
            writeFile(work.filePath(QString::fromLatin1(name)), "<table><tr><td>a</td></tr></table>");
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        for (const char* name : {"one.htm", "two.html", "three.htm"})
            list->addEntry(work.filePath(QString::fromLatin1(name)));

        auto* semicolon = fixture.control<QRadioButton>("Option3");
        QTest::mouseClick(semicolon, Qt::LeftButton, {}, QPoint(5, semicolon->height() / 2));
        fixture.dialogs.chosenFolder = output;
        QTest::mouseClick(fixture.control("PushButton4"), Qt::LeftButton);
        QCOMPARE(fixture.form->text2(), output + QLatin1Char('/'));

        QList<int> progress;
        QStringList progressTexts;
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            progress << value;
            progressTexts << bar->text();
        });
        int pointerAtTheEnd = -1;
        fixture.dialogs.onMessage = [&] { pointerAtTheEnd = fixture.form->mousePointer(); };
        QTest::mouseClick(fixture.control("PushButton2"), Qt::LeftButton);

        QCOMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text, QStringLiteral("Done."));
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        QCOMPARE(pointerAtTheEnd, int(DefaultPointer));
        QCOMPARE(progress, (QList<int>{33, 66, 100, 0}));
        QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
        for (const char* base : {"one", "two", "three"}) {
            QCOMPARE(test::readAll(output + QLatin1Char('/') + QLatin1String(base) + QLatin1String("_1.csv")),
                     QByteArray("a;") + base + "\r\nb;" + base + "\r\n");
        }
    }

    void closingTheWindowStopsARunAtItsNextYield()
    {
        WindowFixture fixture("[Orvello]\nOption6=True\nOption7=False\n");
        QTemporaryDir work;
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        for (const char* name : {"first.htm", "second.htm"}) {
            writeFile(work.filePath(QString::fromLatin1(name)), "<table><tr><td>a</td></tr></table>");
            list->addEntry(work.filePath(QString::fromLatin1(name)));
        }
        // The user closes the window while the second file is up next.
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (value == 100)
                fixture.form->close();
        });
        fixture.form->PushButton2_Click();

        QVERIFY(fixture.form->isClosing());
        QVERIFY(!fixture.form->isVisible());
        QCOMPARE(fixture.dialogs.messages.size(), 0); // no "Done."
        QDir folder(work.path());
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 (QStringList{"first.htm", "first_1.csv", "second.htm"})); // nothing half-written
        QVERIFY_THROWS_EXCEPTION(ProgramClosing, fixture.form->events().processPendingEvents());
    }
};

QTEST_MAIN(Form1Test)
#include "tst_form1.moc"
