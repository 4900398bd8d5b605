/*
 * Exercises the converter's main window end to end. Each slot builds its own WindowFixture, which
 * brings the form up over a settings store seeded from a byte string, fake dialogs that record
 * what was asked and answer from preset fields, and a reporter that collects error reports instead
 * of showing them. Slots then drive the form with simulated clicks, keys, menu triggers or direct
 * handler calls, and compare the controls, the store's keys, the dialogs' records, the reports and
 * the files written. The helpers in the anonymous namespace turn menus, output options and
 * palettes into plain strings and colours, so rows can state their expectations as text. Slots
 * that need an unwritable store or folder hand it to the user "nobody", skip with a reason when
 * the environment cannot act as that user, and give write access back so the temporary folders can
 * be removed.
 */
#include "apptitle.h"
#include "contrast.h"
#include "conversionrun.h"
#include "dialogs.h"
#include "filelistview.h"
#include "form1.h"
#include "htmldocument.h"
#include "messageboxreporter.h"
#include "prefetchingdocumentloader.h"
#include "settingsstore.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

using namespace orvello;
using namespace orvello::test;

namespace {

// What a menu (or the menu bar) shows, entry by entry: the text without its mnemonic mark and
// with its shortcut after a tab, "[text]" for a section, "--" for a separator, "text >" for a
// submenu.
QStringList entriesOf(const QWidget* menu)
{
    QStringList entries;
    for (const QAction* entry : menu->actions()) {
        // Every '&' is stripped, so rows can be written without mnemonic marks and stay valid when
        // a mnemonic letter moves.
        QString text = entry->text().remove(QLatin1Char('&'));
        // The separator test comes first because a section heading is a separator that carries
        // text; an empty one prints "--". A submenu entry is tested before the shortcut, so it is
        // shown as "text >" with no shortcut appended.
        if (entry->isSeparator())
            text = text.isEmpty() ? QStringLiteral("--") : QLatin1Char('[') + text + QLatin1Char(']');
        else if (entry->menu())
            text += QStringLiteral(" >");
        else if (!entry->shortcut().isEmpty())
            text += QLatin1Char('\t') + entry->shortcut().toString(QKeySequence::PortableText);
        entries << text;
    }
    return entries;
}

// The checked entries of a menu and its submenus, in the order shown.
QStringList checkedEntriesOf(const QMenu* menu)
{
    QStringList checked;
    for (const QAction* entry : menu->actions()) {
        // The recursion flattens submenus in place. For the Output menu, the checked encoding
        // lands between the merged-cells choice and the line ending, as in "Never", "As in the
        // page", "System", "CR LF".
        if (entry->menu())
            checked << checkedEntriesOf(entry->menu());
        else if (entry->isChecked())
            checked << entry->text().remove(QLatin1Char('&'));
    }
    return checked;
}

// The entry of the menu (object name) whose text without the mnemonic mark is `text`.
QAction* menuEntry(WindowFixture& fixture, const char* menu, const QString& text)
{
    // Looks the menu up by object name through the fixture and returns the first entry whose
    // stripped text matches, so two entries with the same text would shadow each other.
    for (QAction* entry : fixture.control<QMenu>(menu)->actions()) {
        if (entry->text().remove(QLatin1Char('&')) == text)
            return entry;
    }
    // qFatal never returns, which also satisfies the non-void return type. It ends the whole run,
    // not just one slot, so a renamed entry is impossible to miss.
    qFatal("no menu entry %s", qPrintable(text));
}

// The output options in their names: quoting, merged cells, encoding, line end, "guard" when on.
QString optionsText(const OutputOptions& options)
{
    // The encoding goes in as stored, not through nameOf, so case matters: the defaults print as
    // "never keep system crlf", while a stored "UTF-8-BOM" prints as whatever the form keeps it
    // as.
    QStringList names{nameOf(options.quoting), nameOf(options.mergedCells), options.encoding,
                      nameOf(options.lineEnd)};
    // The guard adds a fifth word only when on, so the default text keeps exactly four words.
    if (options.guardFormulas)
        names << QStringLiteral("guard");
    return names.join(QLatin1Char(' '));
}

// The guard's full menu text is shared by the expected menu layout, the lookups and the
// checked-entry lists, so changing it here updates every comparison together.
const QString FormulaGuardEntry = QStringLiteral("Formula guard (a ' before =, +, -, @)");
const QString StyleSheetsEntry = QStringLiteral("Apply Style Sheets");
// The store keys the output menu may write. choosingAnOutputOptionStoresIt walks them to prove
// that a choice writes its own key and leaves the other four absent.
const QStringList OutputOptionKeys{"Quote", "Spans", "Encoding", "LineEnd", "FormulaGuard"};
// The encodings in the order the Encoding submenu shows them; encodingMenuWith builds every
// expected encoding menu from this list.
const QStringList OfferedEncodings{
    "System",      "UTF-8",    "UTF-8 with byte-order mark", "UTF-16LE with byte-order mark", "windows-1252",
    "ISO-8859-15", "Shift_JIS"};

// Makes the fixture's configuration folder and store the user "nobody"'s, and the folders on the
// way to them open to nobody.
void handTheStoreToNobody(WindowFixture& fixture)
{
    // Home and program folders get owner rwx plus read and traverse for others, so "nobody" can
    // walk down to the configuration folder but cannot write in either. A failing QVERIFY here
    // returns only from this helper, so callers check QTest::currentTestFailed afterwards.
    for (const QTemporaryDir* folder : {&fixture.homeFolder, &fixture.programFolder})
        QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
    // Only the configuration folder changes owner; the store inside it then belongs to the user
    // the store tests act as.
    giveToNobody(fixture.configFolder.path());
}

// The encoding menu's entries with `added` (if any) after the offered ones.
QStringList encodingMenuWith(const QString& added)
{
    // An empty `added` means no extra encoding. With "KOI8-R", the list is the seven offered
    // names, "KOI8-R", "--", "Other…".
    QStringList entries = OfferedEncodings;
    if (!added.isEmpty())
        entries << added;
    // The separator and the "Other…" entry always close the menu, after any added encoding.
    return entries + QStringList{"--", "Other…"};
}

// A desktop's dark palette: light text on dark surfaces.
QPalette darkPalette()
{
    // Starts from a default palette and overwrites every role the window draws with, so no role
    // falls back to the light defaults.
    QPalette dark;
    // All three colour groups are set, because the window's inactive and disabled states are drawn
    // from their own groups; only disabled text gets a dimmer colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? QColor(0x80, 0x86, 0x8b) : QColor(0xe8, 0xea, 0xed);
        // Each pair is applied with the group's own text colour wherever text is drawn, so window,
        // button, field and tooltip text match within a group.
        for (const auto& [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
                 {QPalette::Window, QColor(0x20, 0x21, 0x24)},
                 {QPalette::WindowText, text},
                 {QPalette::Base, QColor(0x2d, 0x2e, 0x31)},
                 {QPalette::AlternateBase, QColor(0x35, 0x36, 0x3a)},
                 {QPalette::Text, text},
                 {QPalette::PlaceholderText, QColor(0x9a, 0xa0, 0xa6)},
                 {QPalette::Button, QColor(0x3c, 0x40, 0x43)},
                 {QPalette::ButtonText, text},
                 {QPalette::BrightText, Qt::white},
                 {QPalette::Light, QColor(0x5f, 0x63, 0x68)},
                 {QPalette::Midlight, QColor(0x4a, 0x4d, 0x51)},
                 {QPalette::Mid, QColor(0x30, 0x32, 0x35)},
                 {QPalette::Dark, QColor(0x17, 0x18, 0x1a)},
                 {QPalette::Shadow, Qt::black},
                 {QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8)},
                 {QPalette::HighlightedText, QColor(0x20, 0x21, 0x24)},
                 {QPalette::ToolTipBase, QColor(0x3c, 0x40, 0x43)},
                 {QPalette::ToolTipText, text}})
            dark.setColor(group, role, colour);
    }
    return dark;
}

// The colour painted behind a control that paints no background of its own: that of the nearest
// container that fills its background.
QColor paintedBehind(const QWidget* control)
{
    // Climbs parents until one fills its background. If none does, it stops at the top-level
    // widget and uses that widget's palette even though it does not fill.
    const QWidget* surface = control;
    while (surface->parentWidget() && !surface->autoFillBackground())
        surface = surface->parentWidget();
    // The colour comes from the surface's own background role, so a container painted with the
    // Base role yields Base, not Window. For Option1, the walk goes Option1, Frame2, then
    // ClientArea or the form, whichever first fills.
    return surface->palette().color(surface->backgroundRole());
}

// Parser processes loading the files ahead, as the program's window has them.
std::unique_ptr<HtmlDocumentLoader> parserProcesses()
{
    // The tests that use this keep the returned loader in a local declared before the fixture, so
    // it outlives the fixture that points at it.
    return PrefetchingDocumentLoader::overParserProcesses(2);
}

// Notes the value and caption each time the progress bar draws itself.
class DrawnProgress : public QObject
{
public:
    // Installs itself as the bar's event filter on construction; a destroyed filter object is
    // dropped from the bar by Qt, so the stack object needs no teardown.
    explicit DrawnProgress(QProgressBar* bar) : m_bar(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each paint event appends "value caption", for example "100 Processing: 50.htm"; the list
        // therefore holds what each frame showed, in order.
        if (watched == m_bar && event->type() == QEvent::Paint)
            drawn << QStringLiteral("%1 %2").arg(m_bar->value()).arg(m_bar->text());
        // Returning false lets the paint go through, so the filter only watches and never changes
        // what is drawn.
        return false;
    }
    // Read directly by the test after the loop; it only grows while the filter is installed.
    QStringList drawn;

private:
    QProgressBar* m_bar;
};

} // namespace

// Each private slot is one test; for a slot X with an X_data slot, QTest runs X once per row added
// there, and QFETCH reads that row's columns by name.
class Form1Test : public QObject
{
    Q_OBJECT

private slots:
    // Positions and sizes are in twips, 1440 to the logical inch, and are converted with the
    // form's DPI at run time. At 96 DPI, 120 twips is 8 px and 7800 is 520 px.
    void controlsSitWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("caption");
        // An empty caption marks controls with no caption of their own; the slot's type switch
        // leaves `shown` empty for them.
        QTest::newRow("ListView1") << "ListView1"
                                   << "ClientArea" << QRect(120, 120, 7800, 2535) << "";
        QTest::newRow("PushButton1") << "PushButton1"
                                     << "ClientArea" << QRect(120, 2750, 3840, 405) << "Add HTML File(s)";
        QTest::newRow("PushButton5") << "PushButton5"
                                     << "ClientArea" << QRect(4080, 2750, 3840, 405)
                                     << "Add All HTML File(s) In Folder";
        QTest::newRow("PushButton7") << "PushButton7"
                                     << "ClientArea" << QRect(120, 3260, 3840, 405) << "Clear List";
        QTest::newRow("PushButton3") << "PushButton3"
                                     << "ClientArea" << QRect(4080, 3260, 3840, 405)
                                     << "Load Sample/Example Files";
        QTest::newRow("Frame2") << "Frame2"
                                << "ClientArea" << QRect(120, 3705, 7800, 705) << "CSV Delimiter";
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
        // Text1 starts with "|", the delimiter used when none is stored.
        QTest::newRow("Text1") << "Text1"
                               << "Frame2" << QRect(6600, 255, 915, 330) << "|";
        QTest::newRow("Frame3") << "Frame3"
                                << "ClientArea" << QRect(120, 4470, 7800, 1815) << "Save Option";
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
                                     << "ClientArea" << QRect(120, 6410, 7800, 405) << "Start Converting";
        QTest::newRow("ProgressBar1") << "ProgressBar1"
                                      << "ClientArea" << QRect(120, 6930, 7800, 405) << "Progress Bar";
    }

    void controlsSitWhereTheyBelong()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        WindowFixture fixture;
        fixture.create();
        // findChild searches all descendants, so the object names must be unique across the window
        // for this lookup to hit the intended control.
        const QWidget* control = fixture.form->findChild<QWidget*>(name);
        QVERIFY(control);
        // Comparing the direct parent checks nesting too: Option1 must sit in Frame2, Text2 in
        // Frame1, and Frame1 in Frame3.
        QCOMPARE(control->parentWidget()->objectName(), container);
        // The vertical DPI converts both axes, so horizontal twips assume square pixels.
        const double pixelsPerTwip = fixture.form->logicalDpiY() / 1440.0;
        // Each edge and extent is rounded separately, as the rows give width and height rather
        // than right and bottom.
        const auto pixels = [&](int value) { return qRound(value * pixelsPerTwip); };
        QCOMPARE(control->geometry(), QRect(pixels(twips.left()), pixels(twips.top()), pixels(twips.width()),
                                            pixels(twips.height())));

        // Picks the caption by type: the button text, the frame title, the box's contents or the
        // bar's text. A list view or a frame with no title keeps the empty string.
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

        // Every listed control is bold; push buttons use 11.25 pt and all others 9 pt. Radio
        // buttons are QAbstractButtons but not QPushButtons, so they fall to 9 pt.
        const QFont font = control->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSizeF(), qobject_cast<const QPushButton*>(control) ? 11.25 : 9.0);
        // QFontInfo gives the family actually matched, so either of the two accepted families
        // passes, and the matched family is printed when neither is found.
        QVERIFY2(QFontInfo(font).family() == QLatin1String("Arial") ||
                     QFontInfo(font).family() == QLatin1String("Liberation Sans"),
                 qPrintable(QFontInfo(font).family()));
    }

    void theClientAreaKeepsItsSizeBelowTheMenuBar()
    {
        WindowFixture fixture;
        fixture.load();
        const double pixelsPerTwip = fixture.form->logicalDpiY() / 1440.0;
        // The client area is 8040 by 7455 twips, that is 536 by 497 px at 96 DPI.
        const QSize clientSize(qRound(8040 * pixelsPerTwip), qRound(7455 * pixelsPerTwip));
        const QWidget* menuBar = fixture.control("MenuBar");
        QVERIFY(menuBar->height() > 0);
        // The menu bar starts at the top-left corner and spans the client area's full width, with
        // whatever height it needs.
        QCOMPARE(menuBar->geometry(), QRect(0, 0, clientSize.width(), menuBar->height()));
        QCOMPARE(fixture.control("ClientArea")->geometry(), QRect(QPoint(0, menuBar->height()), clientSize));
        // The client area is a direct child of the form, placed under the menu bar rather than
        // inside it.
        QCOMPARE(fixture.control("ClientArea")->parentWidget(), fixture.form.get());
        // Showing the window runs layout and sizing again, so the geometry is checked a second
        // time to catch a move on show.
        fixture.form->show();
        QCOMPARE(fixture.control("ClientArea")->geometry(), QRect(QPoint(0, menuBar->height()), clientSize));
    }

    void theWindowHasAFixedSizeAndNoMaximizeButton()
    {
        WindowFixture fixture;
        fixture.load();
        const double pixelsPerTwip = fixture.form->logicalDpiY() / 1440.0;
        // The classic client area and the menu bar above it.
        QCOMPARE(fixture.form->size(),
                 QSize(qRound(8040 * pixelsPerTwip),
                       qRound(7455 * pixelsPerTwip) + fixture.control("MenuBar")->height()));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(fixture.form->minimumSize(), fixture.form->maximumSize());
        // The minimize button stays while the maximize button is dropped, as a fixed-size window
        // cannot grow.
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
        // Walks the focus chain once round from ListView1 and keeps only the widgets that accept
        // Tab focus, so frames and the progress bar are skipped.
        QStringList order;
        QWidget* control = fixture.control("ListView1");
        do {
            if (control->focusPolicy() & Qt::TabFocus)
                order << control->objectName();
            control = control->nextInFocusChain();
        } while (control != fixture.control("ListView1"));
        // The order is by tab index, not by position: Option5 and Text1 come before Option4, and
        // PushButton2 comes before PushButton3 although PushButton3 sits higher.
        QCOMPARE(order, (QStringList{"ListView1", "Option1", "Option2", "Option3", "Option5", "Text1",
                                     "Option4", "PushButton1", "PushButton5", "PushButton7", "PushButton2",
                                     "PushButton3", "Option6", "Option7", "Text2", "PushButton4"}));
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("title");
        // One word is kept whole; with more words the last is dropped. The six-word row shows that
        // longer names lose more than one word.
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
        // Raw store contents written before the form starts; an empty array means no store file, a
        // first start.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<bool>>("selected"); // Option1 .. Option7
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        // The line number the reporter is expected to receive; the reporter should get nothing at
        // all when the value is 0.
        QTest::addColumn<int>("reportedLine"); // 0: none
        // Placeholder for the fixture's desktop folder, which is only known once the fixture
        // exists; it is replaced in the slot.
        const QString desktop = QStringLiteral("<desktop>");
        QTest::newRow("first start") << QByteArray()
                                     << QList<bool>{true, false, false, false, false, false, true} << "|"
                                     << desktop << 0;
        // -1 and "TRUE" read as true, 0 and "false" as false, so Option3 and Option6 are selected
        // and Option1 and Option7 are not. "Other" feeds Text1 and "Text2" the folder box.
        QTest::newRow("numbers and words")
            << QByteArray(
                   "[Orvello]\nOption1=0\nOption3=-1\nOption6=TRUE\nOption7=false\nOther=::\nText2=/out/\n")
            << QList<bool>{false, false, true, false, false, true, false} << "::"
            << "/out/" << 0;
        QTest::newRow("none of the output options")
            << QByteArray("[Orvello]\nOption6=False\nOption7=0\n")
            << QList<bool>{true, false, false, false, false, false, false} << "|" << desktop << 0;
        // A value that reads as no Boolean gets one "Type mismatch" report, and every option keeps
        // its default.
        QTest::newRow("a value that is no Boolean")
            << QByteArray("[Orvello]\nOption2=maybe\n")
            << QList<bool>{true, false, false, false, false, false, true} << "|" << desktop << 138;
        // An empty value is reported the same way, with its own line number, and also leaves the
        // defaults.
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
        // Done after the fixture exists and before the load, because only then is the desktop path
        // known.
        text2.replace(QStringLiteral("<desktop>"), fixture.desktopFolder());
        fixture.load();
        // isOptionSelected takes the option's number from 1 to 7, while the row's list is indexed
        // from 0.
        for (int number = 1; number <= 7; ++number)
            QCOMPARE(fixture.form->isOptionSelected(number), selected[number - 1]);
        QCOMPARE(fixture.form->text1(), text1);
        QCOMPARE(fixture.form->text2(), text2);
        // The folder box and its text box follow Option7: enabled only when results go to the
        // chosen folder.
        QCOMPARE(fixture.control("Frame1")->isEnabled(), selected[6]);
        QCOMPARE(fixture.control("Text2")->isEnabled(), selected[6]);
        QCOMPARE(fixture.setting(QStringLiteral("Text2")), text2); // the restore writes it back
        // When Text1 keeps its default "|", the store must not gain an "Other" key just from
        // starting up.
        if (text1 == QLatin1String("|"))
            QCOMPARE(fixture.setting(QStringLiteral("Other")), QStringLiteral("<missing>"));

        // The file list has a single column headed "HTML File(s)", 7200 twips wide, which is 480
        // px at 96 DPI.
        auto* list = fixture.control<FileListView>("ListView1");
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("HTML File(s)"));
        QCOMPARE(list->header()->sectionSize(0), qRound(7200 * fixture.form->logicalDpiY() / 1440.0));

        if (reportedLine == 0) {
            QCOMPARE(fixture.reporter.reports.size(), 0);
        } else {
            QCOMPARE(fixture.reporter.reports.size(), 1);
            // The location string carries a trailing space and must match exactly, as the reporter
            // receives it.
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
        // Each delimiter click writes all five delimiter keys, so the stored words always name
        // exactly one delimiter as "True".
        const QStringList delimiterKeys{"Option1", "Option2", "Option3", "Option4", "Option5"};
        QTest::newRow("Semicolon") << "Option3" << delimiterKeys
                                   << QStringList{"False", "False", "True", "False", "False"} << true;
        QTest::newRow("Tab") << "Option4" << delimiterKeys
                             << QStringList{"False", "False", "False", "True", "False"} << true;
        // Choosing the original file's folder writes both save keys and disables the folder box
        // and its browse button.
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
        // The click lands 5 px in at mid-height, on the indicator, because a radio button accepts
        // clicks only on its indicator and label, not over the empty width of a wide button.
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
        // Option6 then Option7: the second click must undo the disabling done by the first.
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
        // Clearing counts as an edit, so the empty value is written at once; an empty string, not
        // a missing key, is expected.
        text1->clear();
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QString());
        // Each key press rewrites the whole value: ";" after the first, "; " after the second.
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
        // A store that is otherwise well formed; the rows vary what surrounds it or what locks it.
        const QByteArray plain("[Orvello]\nOption3=True\n");
        QTest::newRow("line without =") << QByteArray("[Orvello]\nnot a setting\nOption3=True\n") << "" << 0;
        // A UTF-8 byte-order mark before the first section must not make the reader miss the
        // section header.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + plain << "" << 0;
        // Commas in unquoted values must survive a read and a rewrite; the slot later checks "a,b"
        // with the typed "x,y" appended.
        QTest::newRow("unquoted commas")
            << QByteArray("[Orvello]\nText2=/data/out,1/\nOther=a,b\n") << "" << 0;
        // A read-only store file with its folder writable: the first failed write is reported, the
        // later ones are not, so one report in all.
        QTest::newRow("read-only file") << plain << "file" << 1;
        // No store yet in a read-only folder: creating the file fails, and that failure is
        // reported once.
        QTest::newRow("read-only folder, no store yet") << QByteArray() << "folder" << 1;
        // The folder is locked but the file is not; the test expects the existing file to be
        // rewritten without a report.
        QTest::newRow("writable store in a read-only folder") << plain << "folder" << 0;
    }

    void onlyFailedStoreWritesAreReported()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, lock);
        QFETCH(int, reports);
        WindowFixture fixture(stored);
        // The user's own configuration folder and store, locked as the row says.
        handTheStoreToNobody(fixture);
        // handTheStoreToNobody's QVERIFYs return only from that helper, so a failure there is
        // caught here before the locks are set.
        if (QTest::currentTestFailed())
            return;
        // The file lock leaves read access only, for the owner and for others.
        if (lock == QLatin1String("file"))
            QVERIFY(QFile::setPermissions(fixture.iniPath(), QFile::ReadOwner | QFile::ReadOther));
        // The folder lock leaves the owner read and traverse access but no write, so no file can
        // be added or replaced in it.
        if (lock == QLatin1String("folder"))
            QVERIFY(QFile::setPermissions(fixture.configFolder.path(), QFile::ReadOwner | QFile::ExeOwner));
        // An environment that cannot act as "nobody", or in which that user cannot reach the
        // folder, gives a reason, and the row is skipped instead of failed.
        const QString why = whyNobodyCannotReach(fixture.configFolder.path());
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        {
            // Start-up, a delimiter click and typing in both boxes all happen as the ordinary
            // user, so every store write meets the lock.
            ActingAsNobody ordinaryUser;
            fixture.load();
            fixture.form->show();
            auto* tab = fixture.control<QRadioButton>("Option4");
            QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(5, tab->height() / 2));
            QTest::keyClicks(fixture.control<QLineEdit>("Text1"), QStringLiteral("x,y"));
            QTest::keyClicks(fixture.control<QLineEdit>("Text2"), QStringLiteral("z,"));
            // The form is destroyed inside the block, so anything it writes or reports while
            // closing also happens as that user.
            fixture.form.reset();
        }
        // Gives the folder back its owner's write access before the checks and before the
        // temporary folder is removed.
        QFile::setPermissions(fixture.configFolder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fixture.reporter.reports.size(), reports);
        if (reports == 0) {
            // Typing appends to the stored delimiter: "a,b" plus "x,y" gives "a,bx,y"; with no
            // stored value the default "|" gives "|x,y".
            const QString delimiter =
                stored.contains("Other=") ? QStringLiteral("a,bx,y") : QStringLiteral("|x,y");
            QCOMPARE(fixture.setting(QStringLiteral("Other")), delimiter);
            // Only the end is compared, because the typed text follows either the stored path or
            // the desktop folder.
            QVERIFY(fixture.setting(QStringLiteral("Text2")).endsWith(QLatin1String("z,")));
            QCOMPARE(fixture.setting(QStringLiteral("Option4")), QStringLiteral("True"));
        }
    }

    void browsingForTheOutputFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QString>("lastFolder");
        // The chosen folder gets a trailing slash in Text2, while LastFolderDot keeps it without
        // one.
        QTest::newRow("a folder") << "/data/out"
                                  << "/data/out/"
                                  << "/data/out";
        // The root already ends in a slash, so none is added.
        QTest::newRow("the root") << "/"
                                  << "/"
                                  << "/";
        // An empty choice means the dialog was cancelled: both keys keep their stored values.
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
        // The fake dialog returns this folder from the next browse.
        fixture.dialogs.chosenFolder = chosen;
        QTest::mouseClick(fixture.control("PushButton4"), Qt::LeftButton);
        // The browse dialog receives the prompt and the last folder as its start, one entry per
        // dialog shown.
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
        // The window must be active for setFocus to produce real focus-out events on Text1.
        fixture.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.form.get()));
        auto* text1 = fixture.control<QLineEdit>("Text1");
        // Focus is set before clearing, so the empty value is in place when the focus leaves.
        text1->setFocus(Qt::MouseFocusReason);
        text1->clear();

        // Another program takes the focus: no message.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        // A hand-made focus-out with ActiveWindowFocusReason stands for another program taking the
        // focus; it must not trigger the check.
        QApplication::sendEvent(text1, &away);
        // Lets any deferred reaction run before counting messages, so a late message would still
        // be seen.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.dialogs.messages.size(), 0);

        // Another control of the window takes it: the message, and the focus comes back.
        fixture.control("Text2")->setFocus(Qt::TabFocusReason);
        // QTRY_COMPARE waits, because the message and the return of focus can come after the focus
        // change has been processed.
        QTRY_COMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text, QStringLiteral("You forgot to input a value."));
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        // After the message, focus is back on Text1, so the user cannot leave it empty by tabbing
        // away.
        QCOMPARE(QApplication::focusWidget(), text1);
        QCOMPARE(fixture.setting(QStringLiteral("Other")), QString()); // the empty value stays

        // With a delimiter there, moving on says nothing.
        QTest::keyClick(text1, Qt::Key_Bar);
        // With "|" typed in, the same move to Text2 must stay silent; the message count stays at
        // one.
        fixture.control("Text2")->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(fixture.dialogs.messages.size(), 1);
    }

    void thePointerFollowsTheControlsUnderIt_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("pointer"); // -1: keeps what it was
        // Every push button turns the pointer into the hand.
        for (const char* button :
             {"PushButton1", "PushButton2", "PushButton3", "PushButton4", "PushButton5", "PushButton7"})
            QTest::newRow(button) << button << int(HandPointer);
        // Surfaces, frames and the two save options set the default arrow.
        for (const char* surface :
             {"Form1", "ClientArea", "MenuBar", "Frame1", "Frame2", "Frame3", "Option6", "Option7"})
            QTest::newRow(surface) << surface << int(DefaultPointer);
        // The list view sets the default pointer too; its hover arrives on the viewport, as the
        // slot handles.
        QTest::newRow("ListView1") << "ListView1" << int(DefaultPointer);
        // -1 marks controls that leave the pointer as it was.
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
        // "Form1" names the window itself; every other name is looked up among its descendants.
        QWidget* widget = control == QLatin1String("Form1") ? fixture.form.get()
                                                            : fixture.form->findChild<QWidget*>(control);
        // A list view receives mouse moves on its viewport, not on the view widget, so the hover
        // goes there.
        if (auto* list = qobject_cast<FileListView*>(widget))
            widget = list->viewport();
        // Trying both starting pointers tells a control that keeps the pointer apart from one that
        // sets it to the same value.
        for (int before : {int(DefaultPointer), int(HandPointer)}) {
            fixture.form->setMousePointer(before);
            hover(widget);
            QCOMPARE(fixture.form->mousePointer(), pointer < 0 ? before : pointer);
        }
        // The busy pointer wins over every hover: neither the recorded pointer nor the window's
        // cursor changes, whatever the control.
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
        // The picture is copied beside the program before the load, which is when the form looks
        // for it.
        if (withPicture)
            QVERIFY(QFile::copy(QStringLiteral(ORVELLO_RESOURCES_DIR "/HAND-M.CUR"),
                                fixture.programFolder.filePath(QStringLiteral("HAND-M.CUR"))));
        fixture.load();
        hover(fixture.control("PushButton2"));
        QCOMPARE(fixture.form->mousePointer(), int(HandPointer));
        // With the picture, the hand is a bitmap cursor; without it, the form falls back to the
        // arrow shape and reports nothing.
        QCOMPARE(fixture.form->cursor().shape(), withPicture ? Qt::BitmapCursor : Qt::ArrowCursor);
        if (withPicture)
            QCOMPARE(fixture.form->cursor().hotSpot(), QPoint(5, 0)); // the fingertip
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void aBrokenHandPictureIsReported()
    {
        WindowFixture fixture;
        // A file that is no cursor must be reported once and must not stop start-up.
        writeFile(fixture.programFolder.filePath(QStringLiteral("HAND-M.CUR")), "not a cursor");
        fixture.load();
        QCOMPARE(fixture.reporter.reports.size(), 1);
        // The reported line identifies where loading the picture failed.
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
        // A style sheet with a single rule; the slot checks that the form takes it over unchanged.
        const QByteArray styleSheet = "QPushButton { color: #204080; }";
        // The skin sits in a subfolder of the program folder and is written before the load that
        // reads it.
        if (withSkin)
            writeFile(fixture.programFolder.filePath(QStringLiteral("x/o.cjs")), styleSheet);
        fixture.load();
        // The client area is the form's surface; the menu bar above it keeps the desktop's colours.
        // The skin's button face is light, the text on it dark.
        for (const char* surface : {"ClientArea", "Frame1", "Frame2", "Frame3", "Option1", "Option6"}) {
            // Each surface's Window colour is the face compared; without a skin it is plain white.
            const QPalette colours = fixture.control(surface)->palette();
            const QColor face = colours.color(QPalette::Window);
            if (!withSkin) {
                QCOMPARE(face, QColor(Qt::white));
                continue;
            }
            // With a skin, the surfaces take the button face, not white, and their text must reach
            // 4.5 to 1 against it.
            QVERIFY2(face != QColor(Qt::white), surface);
            QCOMPARE(face, colours.color(QPalette::Button));
            QVERIFY2(contrastRatio(colours.color(QPalette::WindowText), face) >= 4.5, surface);
        }
        // The form's own style sheet is the file's text exactly, or empty when there is no file.
        QCOMPARE(fixture.form->styleSheet(), withSkin ? QString::fromUtf8(styleSheet) : QString());
    }

    // The window keeps its white background on a dark desktop, set before the window is made or
    // changed while it shows, and so keeps its text dark: each control's text against what it is
    // drawn on, and the pixels of the option buttons' and frames' captions. Only the menus follow
    // the desktop.
    void theTextStaysReadableOnADarkDesktop_data()
    {
        QTest::addColumn<bool>("changedWhileShown");
        QTest::newRow("dark from the start") << false;
        QTest::newRow("turned dark while shown") << true;
    }

    void theTextStaysReadableOnADarkDesktop()
    {
        QFETCH(bool, changedWhileShown);
        // The desktop palette is kept so the scope guard can put it back on every exit, including
        // a failed comparison that returns early.
        const QPalette desktop = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        WindowFixture fixture;
        // One row sets the dark palette before the window exists; the other sets it after the
        // window shows, so the change handling is tested.
        if (!changedWhileShown)
            QApplication::setPalette(darkPalette());
        fixture.load();
        fixture.form->show();
        // Waiting until the window is exposed makes the grab show what is actually drawn.
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form.get()));
        if (changedWhileShown)
            QApplication::setPalette(darkPalette());
        QCoreApplication::processEvents();
        // One grab after the palette change is processed; every pixel check reads this image.
        const QImage window = fixture.form->grab().toImage();
        // The screenshot is saved in the working folder and logged for a person to look at;
        // nothing is asserted on the file.
        const QString screenshot = QDir::current().filePath(
            QStringLiteral("orvello-dark-desktop-%1.png").arg(changedWhileShown ? 2 : 1));
        window.save(screenshot);
        qInfo("The window on a dark desktop: %s", qPrintable(screenshot));
        // The menu bar takes the desktop's dark window colour, while the surfaces keep white.
        QCOMPARE(fixture.control("MenuBar")->palette().color(QPalette::Window),
                 darkPalette().color(QPalette::Window));
        // What is painted behind Option1 is white whatever the desktop, the base every caption
        // check relies on.
        QCOMPARE(paintedBehind(fixture.control("Option1")), QColor(Qt::white));

        // The selection keeps the style's own colours, as on a light desktop: WCAG's 3 to 1 for
        // what is highlighted, 4.5 to 1 for text.
        struct TextOn
        {
            // Label used in the failure message; the header entry is named by hand.
            QString name;
            QWidget* control;
            QPalette::ColorRole text;
            QPalette::ColorRole background; // NoRole: what is painted behind the control
            // The least contrast ratio that passes for this pairing.
            double contrast;
        };
        // Builds an entry by object name with 4.5 to 1 unless a pairing states less.
        const auto named = [&](const char* name, QPalette::ColorRole text, QPalette::ColorRole background,
                               double contrast = 4.5) {
            return TextOn{QString::fromLatin1(name), fixture.control(name), text, background, contrast};
        };
        // The list's header is a widget of its own with its own palette, so it is listed
        // separately.
        auto* header = fixture.control<FileListView>("ListView1")->header();
        const QList<TextOn> texts{
            named("Frame2", QPalette::WindowText, QPalette::NoRole),
            named("Frame3", QPalette::WindowText, QPalette::NoRole),
            named("Option1", QPalette::WindowText, QPalette::NoRole),
            named("Option5", QPalette::WindowText, QPalette::NoRole),
            named("Option6", QPalette::WindowText, QPalette::NoRole),
            named("Option7", QPalette::WindowText, QPalette::NoRole),
            named("ListView1", QPalette::Text, QPalette::Base),
            named("ListView1", QPalette::HighlightedText, QPalette::Highlight, 3),
            {QStringLiteral("the list's header"), header, QPalette::ButtonText, QPalette::Button, 4.5},
            named("Text1", QPalette::Text, QPalette::Base),
            named("Text2", QPalette::Text, QPalette::Base),
            named("PushButton1", QPalette::ButtonText, QPalette::Button),
            named("PushButton4", QPalette::ButtonText, QPalette::Button),
            named("ProgressBar1", QPalette::Text, QPalette::Base),
            named("ProgressBar1", QPalette::HighlightedText, QPalette::Highlight, 3),
        };
        QStringList unreadable;
        // Active and Inactive groups are both checked because the window draws with Inactive
        // colours when it loses focus; Disabled is left out.
        for (const TextOn& text : texts) {
            QVERIFY2(text.control, qPrintable(text.name));
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                const QColor foreground = text.control->palette().color(group, text.text);
                // NoRole uses the colour of the nearest filling container, as the control paints
                // no background of its own.
                const QColor background = text.background == QPalette::NoRole
                                              ? paintedBehind(text.control)
                                              : text.control->palette().color(group, text.background);
                // Failures are gathered instead of stopped at, so one run lists every unreadable
                // pairing.
                if (contrastRatio(foreground, background) < text.contrast)
                    unreadable << QStringLiteral("%1: %2 on %3")
                                      .arg(text.name, foreground.name(), background.name());
            }
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));

        // What is drawn: the darkest pixel of each caption against the white around it.
        const auto darkestIn = [&](const QWidget* control, const QRect& area) {
            // The caption rectangle is in control coordinates and is mapped onto the window image,
            // because the grab is of the whole form.
            const QRect onWindow(control->mapTo(fixture.form.get(), area.topLeft()), area.size());
            // Starts at 1, the lowest ratio, so an area with nothing but white yields 1 and fails
            // the 4.5 check.
            double largest = 1;
            for (int y = onWindow.top(); y <= onWindow.bottom(); ++y) {
                for (int x = onWindow.left(); x <= onWindow.right(); ++x)
                    largest = std::max(largest, contrastRatio(window.pixelColor(x, y), Qt::white));
            }
            return largest;
        };
        // Option4 joins the checks because its caption is short, so its darkest pixel comes from
        // few glyphs.
        for (const char* name : {"Option1", "Option4", "Option6", "Option7"}) {
            auto* option = fixture.control<QRadioButton>(name);
            QStyleOptionButton look;
            // initFrom copies the button's state, font and direction, so the style measures the
            // caption as it draws it.
            look.initFrom(option);
            look.text = option->text();
            // The radio button's contents area holds the caption, without the indicator.
            const QRect caption =
                option->style()->subElementRect(QStyle::SE_RadioButtonContents, &look, option);
            QVERIFY2(darkestIn(option, caption) >= 4.5, name);
        }
        for (const char* name : {"Frame2", "Frame3"}) {
            auto* frame = fixture.control<QGroupBox>(name);
            QStyleOptionGroupBox look;
            look.initFrom(frame);
            look.text = frame->title();
            // Only the label sub-control is asked for, so the rectangle covers the title and not
            // the frame line.
            look.subControls = QStyle::SC_GroupBoxLabel;
            const QRect caption =
                frame->style()->subControlRect(QStyle::CC_GroupBox, &look, QStyle::SC_GroupBoxLabel, frame);
            QVERIFY2(darkestIn(frame, caption) >= 4.5, name);
        }
    }

    // Clear List does nothing while the busy pointer is set and empties the list once the default
    // pointer is back.
    void removalAndClearingHonourTheBusyPointer()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        list->addEntry(QStringLiteral("/in/a.htm"));
        // The busy pointer is set by hand, as a running conversion would set it.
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
        // A QProgressBar replaces %v and %p in its format, so the form must show this caption with
        // those marks intact.
        fixture.form->setProgressText(QStringLiteral("Processing: 100% of %v.htm"));
        QCOMPARE(fixture.control<QProgressBar>("ProgressBar1")->text(),
                 QStringLiteral("Processing: 100% of %v.htm"));
    }

    // "Processing: " and a long file name stay on one line within the bar, shortened in the
    // middle: the start of the caption and the name's end stay in sight.
    void aLongProgressCaptionStaysOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        // A long run of one letter gives no word break the shortening could use.
        QTest::newRow("250 characters") << QString(246, u'n') + QStringLiteral("-END.htm");
        // A line break in the name must not reach the bar, which shows a single line.
        QTest::newRow("a line break in it") << QStringLiteral("two\nlines-END.htm");
        QTest::newRow("short") << QStringLiteral("a-END.htm");
    }

    void aLongProgressCaptionStaysOnOneLine()
    {
        QFETCH(QString, name);
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        fixture.form->setProgressText(QStringLiteral("Processing: ") + name);
        // The caption read back is what the bar shows, after any shortening.
        const QString shown = bar->text();
        QVERIFY2(!shown.contains(u'\n') && !shown.contains(u'\r'), qPrintable(shown));
        // The caption must fit inside the bar's width in the bar's own font.
        QVERIFY2(bar->fontMetrics().horizontalAdvance(shown) < bar->width(), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("Processing: ")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("-END.htm")), qPrintable(shown));
    }

    void errorReportsShowInAWarningBox()
    {
        // Built without a fixture, so only the reporter and the fake dialogs take part.
        FakeDialogs dialogs;
        MessageBoxReporter reporter(dialogs);
        QWidget window; // the box shows over it, as every box does
        reporter.setOwner(&window);
        // The reporter receives the location, the line and the description, and the box text must
        // equal errorReportText of the same three.
        reporter.report(QStringLiteral("in Kestrin2021/08/31.Form1.Form_Load "), 134,
                        QStringLiteral("Overflow"));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].owner, &window);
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
        // Three small pages with one table each; the CSV name is the page's base name with "_1".
        for (const char* name : {"one.htm", "two.html", "three.htm"})
            writeFile(work.filePath(QString::fromLatin1(name)), "<table><tr><td>a</td></tr></table>");
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        for (const char* name : {"one.htm", "two.html", "three.htm"})
            list->addEntry(work.filePath(QString::fromLatin1(name)));

        // Semicolon as the delimiter, so the cells in the output are separated by ";".
        auto* semicolon = fixture.control<QRadioButton>("Option3");
        QTest::mouseClick(semicolon, Qt::LeftButton, {}, QPoint(5, semicolon->height() / 2));
        // The browse returns this folder; Text2 then gets a trailing slash.
        fixture.dialogs.chosenFolder = output;
        QTest::mouseClick(fixture.control("PushButton4"), Qt::LeftButton);
        QCOMPARE(fixture.form->text2(), output + QLatin1Char('/'));

        QList<int> progress;
        QStringList progressTexts;
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        // The bar is the connection's context, so the lambda is dropped with the bar. Each value
        // is recorded with the caption shown at that moment.
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            progress << value;
            progressTexts << bar->text();
        });
        int pointerAtTheEnd = -1;
        // Runs as the "Done." box appears, so it records the pointer at the end of the run, which
        // must already be the default again.
        fixture.dialogs.onMessage = [&] { pointerAtTheEnd = fixture.form->mousePointer(); };
        QTest::mouseClick(fixture.control("PushButton2"), Qt::LeftButton);

        QCOMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text, QStringLiteral("Done."));
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        QCOMPARE(pointerAtTheEnd, int(DefaultPointer));
        // The value is set as each of the n files comes up, k*100/n rounded down: 33 and 66 for
        // the first two, 100 for the third, then 0 when the run ends.
        QCOMPARE(progress, (QList<int>{33, 66, 100, 0}));
        // The caption goes back to its resting text after the run.
        QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
        for (const char* base : {"one", "two", "three"}) {
            QCOMPARE(test::readAll(output + QLatin1Char('/') + QLatin1String(base) + QLatin1String("_1.csv")),
                     QByteArray("a;") + base + "\r\nb;" + base + "\r\n");
        }
    }

    // 50 files in a folder the user may not write, saved beside each: the report shows once, the
    // other 49 and those of a second such folder are counted and told once before "Done."; an
    // error of another kind is still shown when it first comes, and the next run shows again.
    void aReportAlreadyShownInTheRunIsCountedNotShownAgain()
    {
        // Results go beside each original file, so the read-only folders are where the CSV files
        // would be written.
        WindowFixture fixture("[Orvello]\nOption6=True\nOption7=False\n");
        QTemporaryDir work;
        const QString readOnly = work.filePath(QStringLiteral("read-only"));
        const QString otherReadOnly = work.filePath(QStringLiteral("other read-only"));
        const QString writable = work.filePath(QStringLiteral("writable"));
        QStringList entries;
        // Fifty pages in the read-only folder, with the clash page inserted after the
        // twenty-fifth, so an error of another kind arrives in the middle of the permission
        // errors.
        for (int file = 1; file <= 50; ++file) {
            entries << readOnly + QStringLiteral("/page%1.htm").arg(file);
            if (file == 25) // its CSV file's name is taken by a folder
                entries << writable + QStringLiteral("/clash.htm");
        }
        // One more page in a second read-only folder, so the counted repeats span two folders.
        entries << otherReadOnly + QStringLiteral("/last.htm");
        for (const QString& entry : std::as_const(entries))
            writeFile(entry, "<table><tr><td>a</td></tr></table>");
        // A folder named like the clash page's CSV file makes that one write fail with an error
        // other than permission.
        QVERIFY(QDir().mkpath(writable + QStringLiteral("/clash_1.csv")));
        // The work folder is left traversable and readable for others, so "nobody" can reach every
        // page.
        QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        giveToNobody(work.path());
        // Both folders become read-only for everybody, so every write there is refused to the
        // ordinary user.
        for (const QString& folder : {readOnly, otherReadOnly})
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        // The scope guard gives the owner write access back, so the temporary folder can be
        // removed even when the slot fails or skips.
        const auto writableAgain = qScopeGuard([&] {
            for (const QString& folder : {readOnly, otherReadOnly})
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const QString why = whyNobodyCannotReach(readOnly);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));

        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        list->addEntries(entries);
        QList<int> reportsAtEachMessage;
        // Records how many reports existed as each box appeared, which shows whether the reports
        // came before the summary.
        fixture.dialogs.onMessage = [&] { reportsAtEachMessage << int(fixture.reporter.reports.size()); };
        {
            ActingAsNobody ordinaryUser;
            // The click handler is called directly, so the whole run happens inside the block that
            // acts as the ordinary user.
            fixture.form->PushButton2_Click();
        }

        const QString convertKestrin = QStringLiteral("in Kestrin2021/08/31.modCSV.ConvertKestrin ");
        // Two reports: the first permission error and the clash. Every later permission error in
        // the run only adds to a count.
        QCOMPARE(fixture.reporter.reports.size(), 2);
        QCOMPARE(fixture.reporter.reports[0].location, convertKestrin);
        QCOMPARE(fixture.reporter.reports[0].line, int(Converter::WriteTableStatement));
        QCOMPARE(fixture.reporter.reports[0].description, QStringLiteral("Permission denied"));
        QCOMPARE(fixture.reporter.reports[1].location, convertKestrin);
        QVERIFY(fixture.reporter.reports[1].description != QStringLiteral("Permission denied"));
        QCOMPARE(fixture.dialogs.messages.size(), 2);
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        // 49 more files in the first folder and 1 in the second give the "50 more times", and the
        // folders are named in the order they were met.
        QCOMPARE(fixture.dialogs.messages[0].text,
                 QStringLiteral("Reports already shown were not shown again:\r\r"
                                "Permission denied\r") +
                     convertKestrin +
                     QStringLiteral("at line %1\rcame 50 more times in this run, for files in %2, %3.")
                         .arg(int(Converter::WriteTableStatement))
                         .arg(readOnly, otherReadOnly));
        QCOMPARE(fixture.dialogs.messages[1].text, QStringLiteral("Done."));
        // Both reports had already been made when the summary and "Done." appeared, so the summary
        // comes after every error of the run.
        QCOMPARE(reportsAtEachMessage, (QList<int>{2, 2}));
        // Only the fifty pages remain in the read-only folder; no CSV file got in.
        QCOMPARE(QDir(readOnly).entryList(QDir::Files).size(), 50); // nothing written there

        // The next run is a run of its own.
        {
            ActingAsNobody ordinaryUser;
            fixture.form->PushButton2_Click();
        }
        // A second run starts counting afresh: its first permission error is reported again, and
        // the two new reports follow the first two.
        QCOMPARE(fixture.reporter.reports.size(), 4);
        QCOMPARE(fixture.reporter.reports[2].description, QStringLiteral("Permission denied"));
        QCOMPARE(fixture.dialogs.messages.size(), 4);
        QVERIFY(fixture.dialogs.messages[2].text.contains(QStringLiteral("came 50 more times")));
    }

    void closingTheWindowStopsARunAtItsNextYield()
    {
        WindowFixture fixture("[Orvello]\nOption6=True\nOption7=False\n");
        QTemporaryDir work;
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        // Two pages, so the value is 50 as the first comes up and 100 as the second does.
        for (const char* name : {"first.htm", "second.htm"}) {
            writeFile(work.filePath(QString::fromLatin1(name)), "<table><tr><td>a</td></tr></table>");
            list->addEntry(work.filePath(QString::fromLatin1(name)));
        }
        // The user closes the window while the second file is up next.
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        // Reaching 100 means the second file is next; closing then must stop the run before that
        // file is written.
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (value == 100)
                fixture.form->close();
        });
        // The handler is called directly so the run and the close happen inside this call.
        fixture.form->PushButton2_Click();

        // isClosing tells that the window went through its close, not merely that it was hidden.
        QVERIFY(fixture.form->isClosing());
        QVERIFY(!fixture.form->isVisible());
        QCOMPARE(fixture.dialogs.messages.size(), 0); // no "Done."
        QDir folder(work.path());
        // Sorted by name: the two pages and the first page's CSV file, and nothing for the second.
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 (QStringList{"first.htm", "first_1.csv", "second.htm"})); // nothing half-written
        // After closing, processing pending events throws ProgramClosing, which is how a run
        // learns at its next yield that it must stop.
        QVERIFY_THROWS_EXCEPTION(ProgramClosing, fixture.form->events().processPendingEvents());
    }

    // The files load ahead in parser processes; the user changes the options as the second file
    // comes up. The delimiter stays the run's; the output folder and the output options apply from
    // that file on.
    void optionsChangedMidRunApplyFromTheNextFile()
    {
        // Declared before the fixture, so the loader is destroyed after the fixture that points at
        // it.
        const std::unique_ptr<HtmlDocumentLoader> documents = parserProcesses();
        // The run starts with the comma delimiter and results in the chosen folder.
        WindowFixture fixture("[Orvello]\nOption1=True\nOption7=True\n");
        // The fixture borrows the loader through a raw pointer; it does not own it.
        fixture.loader = documents.get();
        QTemporaryDir work;
        const QString before = work.filePath(QStringLiteral("before"));
        const QString after = work.filePath(QStringLiteral("after"));
        // Two separate output folders show which file went where.
        QVERIFY(QDir().mkpath(before) && QDir().mkpath(after));
        fixture.load();
        fixture.form->show();
        // Set without a trailing slash; the output still lands in the folder.
        fixture.control<QLineEdit>("Text2")->setText(before);
        auto* list = fixture.control<FileListView>("ListView1");
        for (const char* name : {"one.htm", "two.htm", "three.htm"}) {
            writeFile(work.filePath(QString::fromLatin1(name)),
                      "<table><tr><td>a,b</td><td>c</td></tr></table>");
            list->addEntry(work.filePath(QString::fromLatin1(name)));
        }
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        // 66 is the value as the second of three files comes up, 2*100/3 rounded down.
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (value != 66)
                return;
            // Quoting switches to Always, the delimiter to Semicolon and the folder to "after",
            // all before the second file is written.
            menuEntry(fixture, "OutputMenu", QStringLiteral("Always"))->trigger();
            fixture.control<QRadioButton>("Option3")->click();
            fixture.control<QLineEdit>("Text2")->setText(after);
        });
        // The whole run, with the change made at the second file, happens within this call.
        fixture.form->PushButton2_Click();

        QCOMPARE(fixture.reporter.reports.size(), 0);
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        // Only the first file went to the first folder.
        QCOMPARE(QDir(before).entryList(QDir::Files), QStringList{"one_1.csv"});
        // With quoting Never and the comma delimiter, the cell "a,b" is written bare, so the line
        // reads "a,b,c".
        QCOMPARE(test::readAll(before + QStringLiteral("/one_1.csv")), QByteArray("a,b,c\r\n"));
        // The second and third files went to the new folder, sorted by name.
        QCOMPARE(QDir(after).entryList(QDir::Files, QDir::Name), (QStringList{"three_1.csv", "two_1.csv"}));
        for (const char* name : {"/two_1.csv", "/three_1.csv"})
            QCOMPARE(test::readAll(after + QLatin1String(name)), QByteArray("\"a,b\",\"c\"\r\n"));
    }

    // Closing the window while later files load ahead: the files converted so far stay, nothing
    // else is written, not even in part.
    void closingMidRunWithFilesLoadingAheadLeavesNoPartialFile()
    {
        // The loader outlives the fixture because it is declared first.
        const std::unique_ptr<HtmlDocumentLoader> documents = parserProcesses();
        WindowFixture fixture("[Orvello]\nOption6=True\nOption7=False\n");
        fixture.loader = documents.get();
        QTemporaryDir work;
        fixture.load();
        fixture.form->show();
        auto* list = fixture.control<FileListView>("ListView1");
        QStringList expected;
        // Six pages with two tables each, so every converted page leaves a "_1" and a "_2" file.
        for (int file = 1; file <= 6; ++file) {
            const QString name = QStringLiteral("f%1.htm").arg(file);
            writeFile(work.filePath(name),
                      "<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>");
            list->addEntry(work.filePath(name));
            expected << name;
        }
        // Only the first two pages are converted before the close.
        expected << "f1_1.csv"
                 << "f1_2.csv"
                 << "f2_1.csv"
                 << "f2_2.csv";
        // Sorted so it compares with the folder listing in name order.
        expected.sort();
        // The user closes the window as the third file comes up.
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        // 50 is the value as the third of six files comes up, 3*100/6.
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (value == 50)
                fixture.form->close();
        });
        fixture.form->PushButton2_Click();

        QVERIFY(fixture.form->isClosing());
        QCOMPARE(fixture.dialogs.messages.size(), 0);
        // Hidden files are listed too, so a partial or hidden file left behind would show up as an
        // extra name.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // A run of small files changes the progress bar a thousand times a second: it draws at most
    // once a frame (16 ms), and at last the latest value and caption.
    void theProgressBarDrawsAtMostOnceAFrameAndTheLatestLast()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        // The bar can only paint once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form.get()));
        auto* bar = fixture.control<QProgressBar>("ProgressBar1");
        // Counts paints from here on, so earlier paints from showing the window are left out.
        DrawnProgress progress(bar);
        // The elapsed time bounds the number of paints allowed.
        QElapsedTimer changing;
        changing.start();
        // Fifty updates, value 2 up to 100, each with its own caption.
        for (int file = 1; file <= 50; ++file) {
            fixture.form->setProgressValue(file * 2);
            fixture.form->setProgressText(QStringLiteral("Processing: %1.htm").arg(file));
            // Each pass lets the event loop run, so a bar that painted on every change would have
            // the chance to.
            QCoreApplication::processEvents();
        }
        // QTRY waits for the trailing paint, which must show the last value and caption together.
        QTRY_VERIFY(!progress.drawn.isEmpty() &&
                    progress.drawn.last() == QLatin1String("100 Processing: 50.htm"));
        // 16 ms per frame plus two paints of slack: after 100 ms, at most 8 paints are allowed.
        QVERIFY2(progress.drawn.size() <= changing.elapsed() / 16 + 2, qPrintable(progress.drawn.join(", ")));
    }

    void theMenusOfferTheirCommands_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        // The menu bar's own entries are the three submenus.
        QTest::newRow("menu bar") << "MenuBar" << QStringList{"File >", "Output >", "Help >"};
        QTest::newRow("File") << "FileMenu"
                              << QStringList{"Add HTML File(s)…\tCtrl+O",
                                             "Add All HTML File(s) In Folder…",
                                             "Load Sample/Example Files",
                                             "--",
                                             "Preview Tables…",
                                             "--",
                                             "Quit\tCtrl+Q"};
        // Sections head each group of choices; the Encoding submenu sits inside the Output menu.
        QTest::newRow("Output") << "OutputMenu"
                                << QStringList{
                                       "[Quoting]",      "Never",  "As needed", "Always", "[Merged cells]",
                                       "As in the page", "Repeat", "Blank",     "--",     "Encoding >",
                                       "[Line ending]",  "CR LF",  "LF",        "--",     FormulaGuardEntry,
                                       StyleSheetsEntry};
        // With no added encoding, the submenu is the offered list, a separator and "Other…".
        QTest::newRow("Encoding") << "EncodingMenu" << encodingMenuWith(QString());
        QTest::newRow("Help") << "HelpMenu" << QStringList{"About Orvello", "About Qt"};
    }

    void theMenusOfferTheirCommands()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        WindowFixture fixture;
        fixture.load();
        // Looks the menu up among all descendants by object name; the menu bar is found the same
        // way.
        const QWidget* shown = fixture.form->findChild<QWidget*>(menu);
        QVERIFY(shown);
        QCOMPARE(entriesOf(shown), entries);
        // Each entry a key of its own: a letter twice would only move between them.
        QString mnemonics;
        // Reads the raw text, with its '&', to find each entry's mnemonic.
        for (const QAction* entry : shown->actions()) {
            const qsizetype mark = entry->text().indexOf(QLatin1Char('&'));
            // Separators are skipped because section headings cannot be chosen by key.
            if (mark >= 0 && !entry->isSeparator()) {
                // The letter after the '&', lower-cased, so "&A" and "&a" count as one key.
                const QChar key = entry->text().at(mark + 1).toLower();
                QVERIFY2(!mnemonics.contains(key), qPrintable(entry->text()));
                mnemonics += key;
            }
        }
    }

    void choosingAnOutputOptionStoresIt_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("options");
        // The stored word is lower case, and the options text shows it in place; the other three
        // words keep their defaults.
        QTest::newRow("as needed") << "OutputMenu"
                                   << "As needed"
                                   << "Quote"
                                   << "as-needed"
                                   << "as-needed keep system crlf";
        QTest::newRow("always") << "OutputMenu"
                                << "Always"
                                << "Quote"
                                << "always"
                                << "always keep system crlf";
        // Choosing the default again still writes the key.
        QTest::newRow("never, the default") << "OutputMenu"
                                            << "Never"
                                            << "Quote"
                                            << "never"
                                            << "never keep system crlf";
        QTest::newRow("repeat") << "OutputMenu"
                                << "Repeat"
                                << "Spans"
                                << "repeat"
                                << "never repeat system crlf";
        QTest::newRow("blank") << "OutputMenu"
                               << "Blank"
                               << "Spans"
                               << "blank"
                               << "never blank system crlf";
        QTest::newRow("UTF-8 with mark") << "EncodingMenu"
                                         << "UTF-8 with byte-order mark"
                                         << "Encoding"
                                         << "utf-8-bom"
                                         << "never keep utf-8-bom crlf";
        QTest::newRow("UTF-16LE") << "EncodingMenu"
                                  << "UTF-16LE with byte-order mark"
                                  << "Encoding"
                                  << "utf-16le"
                                  << "never keep utf-16le crlf";
        // An offered encoding is stored under its own name, letter case included.
        QTest::newRow("Shift_JIS") << "EncodingMenu"
                                   << "Shift_JIS"
                                   << "Encoding"
                                   << "Shift_JIS"
                                   << "never keep Shift_JIS crlf";
        QTest::newRow("LF") << "OutputMenu"
                            << "LF"
                            << "LineEnd"
                            << "lf"
                            << "never keep system lf";
        // The guard is stored as a Boolean word and adds "guard" to the options text.
        QTest::newRow("formula guard") << "OutputMenu" << FormulaGuardEntry << "FormulaGuard"
                                       << "True"
                                       << "never keep system crlf guard";
    }

    void choosingAnOutputOptionStoresIt()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, options);
        WindowFixture fixture;
        fixture.load();
        // The defaults before any choice, so each row sees exactly one change.
        QCOMPARE(optionsText(fixture.form->outputOptions()), QStringLiteral("never keep system crlf"));
        // The menu object name comes from the row and is passed on as a C string.
        QAction* choice = menuEntry(fixture, menu.toLatin1().constData(), entry);
        // trigger runs the entry's action as a click in the menu would, without opening the menu.
        choice->trigger();
        // The chosen entry is checked; for a group, that means it replaced the previous choice.
        QVERIFY(choice->isChecked());
        QCOMPARE(optionsText(fixture.form->outputOptions()), options);
        // Only the chosen option's key is written; the other four keys must stay absent from the
        // store.
        for (const QString& outputKey : OutputOptionKeys)
            QCOMPARE(fixture.setting(outputKey), outputKey == key ? stored : QStringLiteral("<missing>"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void theFormulaGuardTurnsOffAgain()
    {
        // The guard starts on from the store, so one trigger turns it off.
        WindowFixture fixture("[Orvello]\nFormulaGuard=True\n");
        fixture.load();
        QAction* guard = menuEntry(fixture, "OutputMenu", FormulaGuardEntry);
        QVERIFY(guard->isChecked());
        guard->trigger();
        QVERIFY(!fixture.form->outputOptions().guardFormulas);
        // Turning it off stores "False" rather than removing the key.
        QCOMPARE(fixture.setting(QStringLiteral("FormulaGuard")), QStringLiteral("False"));
    }

    // The pages' own style sheets apply unless the user turned them off; the loader is told at
    // start and at each change.
    void styleSheetsCanBeTurnedOff_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("applied");
        QTest::newRow("first start") << QByteArray() << true;
        // The word "False" turns style sheets off.
        QTest::newRow("turned off") << QByteArray("[Orvello]\nStyleSheets=False\n") << false;
        // 0 reads as false, as for the other Booleans in the store.
        QTest::newRow("turned off as a number") << QByteArray("[Orvello]\nStyleSheets=0\n") << false;
        // A value that reads as no Boolean keeps the default, style sheets on, without a report.
        QTest::newRow("a value the program does not know")
            << QByteArray("[Orvello]\nStyleSheets=maybe\n") << true;
    }

    void styleSheetsCanBeTurnedOff()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, applied);
        WindowFixture fixture(stored);
        fixture.load();
        QAction* entry = menuEntry(fixture, "OutputMenu", StyleSheetsEntry);
        // The menu's check mark and what the loader was told must agree from start-up on.
        QCOMPARE(entry->isChecked(), applied);
        // fixture.documents records the last style-sheet setting the form passed on.
        QCOMPARE(fixture.documents.styleSheets, applied);
        entry->trigger();
        QCOMPARE(fixture.documents.styleSheets, !applied);
        // One trigger flips both the loader and the stored word.
        QCOMPARE(fixture.setting(QStringLiteral("StyleSheets")),
                 applied ? QStringLiteral("False") : QStringLiteral("True"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void startUpRestoresTheOutputOptions_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("addedEncoding"); // offered after the common ones, if any
        // The checked entries on a first start: quoting, merged cells, encoding, line ending.
        const QStringList defaults{"Never", "As in the page", "System", "CR LF"};
        QTest::newRow("first start") << QByteArray() << "never keep system crlf" << defaults << "";
        QTest::newRow("every option")
            << QByteArray("[Orvello]\nQuote=always\nSpans=blank\nEncoding=windows-1252\nLineEnd=lf\n"
                          "FormulaGuard=True\n")
            << "always blank windows-1252 lf guard"
            << QStringList{"Always", "Blank", "windows-1252", "LF", FormulaGuardEntry} << "";
        // A stored encoding that matches an offered one in another letter case checks that offered
        // entry and keeps the name as the form normalises it.
        QTest::newRow("an offered encoding in another letter case")
            << QByteArray("[Orvello]\nQuote=as-needed\nSpans=repeat\nEncoding=UTF-8-BOM\n")
            << "as-needed repeat utf-8-bom crlf"
            << QStringList{"As needed", "Repeat", "UTF-8 with byte-order mark", "CR LF"} << "";
        // An encoding the menu does not offer is added after the offered ones and checked.
        QTest::newRow("an encoding the menu does not offer")
            << QByteArray("[Orvello]\nEncoding=KOI8-R\n") << "never keep KOI8-R crlf"
            << QStringList{"Never", "As in the page", "KOI8-R", "CR LF"} << "KOI8-R";
        // Unknown values fall back to the defaults one by one and are not reported.
        QTest::newRow("values the program does not know")
            << QByteArray("[Orvello]\nQuote=sometimes\nSpans=merge\nEncoding=klingon\nLineEnd=cr\n"
                          "FormulaGuard=maybe\n")
            << "never keep system crlf" << defaults << "";
        QTest::newRow("empty values")
            << QByteArray("[Orvello]\nQuote=\nSpans=\nEncoding=\nLineEnd=\nFormulaGuard=\n")
            << "never keep system crlf" << defaults << "";
        // -1 turns the guard on, so the checked list ends with the guard entry.
        QTest::newRow("the guard as a number, like the other Booleans")
            << QByteArray("[Orvello]\nFormulaGuard=-1\n") << "never keep system crlf guard"
            << defaults + QStringList{FormulaGuardEntry} << "";
    }

    void startUpRestoresTheOutputOptions()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, options);
        QFETCH(QStringList, checked);
        QFETCH(QString, addedEncoding);
        WindowFixture fixture(stored);
        fixture.load();
        // The options the form will use must match the stored ones or their defaults.
        QCOMPARE(optionsText(fixture.form->outputOptions()), options);
        // Style sheets are on in every row, so that entry always closes the list.
        QCOMPARE(checkedEntriesOf(fixture.control<QMenu>("OutputMenu")),
                 checked + QStringList{StyleSheetsEntry});
        // The submenu gains one entry only when the stored encoding is not offered.
        QCOMPARE(entriesOf(fixture.control("EncodingMenu")), encodingMenuWith(addedEncoding));
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void anotherEncodingIsAskedForByName_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("added"); // the new entry, if any
        QTest::addColumn<bool>("told");
        // A name the conversion library knows is taken and added to the menu.
        QTest::newRow("a name ICU knows") << "KOI8-R"
                                          << "KOI8-R"
                                          << "KOI8-R" << false;
        QTest::newRow("spaces around it") << "  GB18030 "
                                          << "GB18030"
                                          << "GB18030" << false;
        // An offered name in another letter case selects the offered entry and adds nothing.
        QTest::newRow("an offered one in another letter case") << "shift_jis"
                                                               << "Shift_JIS"
                                                               << "" << false;
        // An unknown name leaves the encoding as it was and tells the user.
        QTest::newRow("a name nobody knows") << "klingon"
                                             << "windows-1252"
                                             << "" << true;
        // Cancelling leaves the encoding as it was and says nothing.
        QTest::newRow("cancelled") << ""
                                   << "windows-1252"
                                   << "" << false;
    }

    void anotherEncodingIsAskedForByName()
    {
        QFETCH(QString, answer);
        QFETCH(QString, encoding);
        QFETCH(QString, added);
        QFETCH(bool, told);
        WindowFixture fixture("[Orvello]\nEncoding=windows-1252\n");
        fixture.load();
        // The fake input box returns this answer each time it is asked.
        fixture.dialogs.inputAnswer = answer;
        // Asked twice: a name already added is not offered twice.
        for (int time = 1; time <= 2; ++time) {
            // Asking twice proves an accepted name is added once, not appended again.
            menuEntry(fixture, "EncodingMenu", QStringLiteral("Other…"))->trigger();
            QCOMPARE(fixture.dialogs.inputs.size(), time);
            QCOMPARE(fixture.dialogs.inputs.last().at(0), QStringLiteral("Orvello"));
            QCOMPARE(fixture.form->outputOptions().encoding, encoding);
            QCOMPARE(fixture.setting(QStringLiteral("Encoding")), encoding);
            // Exactly one encoding is checked, the one now in force.
            QCOMPARE(checkedEntriesOf(fixture.control<QMenu>("EncodingMenu")), QStringList{encoding});
            QCOMPARE(entriesOf(fixture.control("EncodingMenu")), encodingMenuWith(added));
            // An unknown name is told each time it is given, so the count follows the number of
            // tries.
            QCOMPARE(fixture.dialogs.messages.size(), told ? time : 0);
        }
        // The message names the rejected value in quotes.
        if (told) {
            QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
            QVERIFY(fixture.dialogs.messages[0].text.contains(QLatin1String("\"klingon\"")));
        }
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // A choice the store cannot keep is told once, with the handler it came from; the run still
    // follows the menu.
    void aMenuChoiceTheStoreCannotKeepIsReported_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("options");
        // Each row names the menu, the entry and the handler whose name must appear in the
        // report's location.
        QTest::newRow("quoting") << "OutputMenu"
                                 << "Always"
                                 << "mnuQuote_Click"
                                 << "always keep system crlf";
        QTest::newRow("encoding") << "EncodingMenu"
                                  << "UTF-8"
                                  << "mnuEncoding_Click"
                                  << "never keep utf-8 crlf";
        QTest::newRow("formula guard") << "OutputMenu" << FormulaGuardEntry << "mnuFormulaGuard_Click"
                                       << "never keep system crlf guard";
    }

    void aMenuChoiceTheStoreCannotKeepIsReported()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, handler);
        QFETCH(QString, options);
        // A store exists from the start, so the load's own writes meet no lock.
        WindowFixture fixture("[Orvello]\nOption3=True\n");
        // A failed step here returns only from the helper, hence the check that follows.
        handTheStoreToNobody(fixture);
        if (QTest::currentTestFailed())
            return;
        const QString why = whyNobodyCannotReach(fixture.configFolder.path());
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        {
            ActingAsNobody ordinaryUser;
            fixture.load();
            // Start-up works while the store is still writable.
            QCOMPARE(fixture.reporter.reports.size(), 0);
            // The store is locked only after start-up, so the menu choice is the first write
            // refused.
            QVERIFY(QFile::setPermissions(fixture.iniPath(), QFile::ReadOwner | QFile::ReadOther));
            // The refused choice still takes effect for the run, as the options check that follows
            // shows.
            menuEntry(fixture, menu.toLatin1().constData(), entry)->trigger();
            QCOMPARE(optionsText(fixture.form->outputOptions()), options);
            // Destroyed inside the block, so any write while closing also meets the lock as the
            // same user.
            fixture.form.reset();
        }
        QCOMPARE(fixture.reporter.reports.size(), 1);
        // The location names the handler that failed, with the same trailing space as other
        // reports.
        QCOMPARE(fixture.reporter.reports[0].location,
                 QStringLiteral("in Kestrin2021/08/31.Form1.") + handler + QLatin1Char(' '));
        // The line reported for the store write inside the handler.
        QCOMPARE(fixture.reporter.reports[0].line, 100);
        QCOMPARE(fixture.reporter.reports[0].description, QStringLiteral("Permission denied"));
    }

    // Each File command runs its button's handler: the same dialogs, entries and pointer, also
    // while the window shows busy.
    void theFileCommandsDoWhatTheirButtonsDo_data()
    {
        // Every command is tried with and without the busy pointer.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("busy");
        for (const bool busy : {false, true}) {
            const char* state = busy ? ", busy" : "";
            // The menu text carries an ellipsis where a dialog follows; the button's caption does
            // not.
            QTest::addRow("add files%s", state) << "Add HTML File(s)…"
                                                << "PushButton1" << busy;
            QTest::addRow("add a folder%s", state) << "Add All HTML File(s) In Folder…"
                                                   << "PushButton5" << busy;
            QTest::addRow("samples%s", state) << "Load Sample/Example Files"
                                              << "PushButton3" << busy;
        }
    }

    void theFileCommandsDoWhatTheirButtonsDo()
    {
        QFETCH(QString, command);
        QFETCH(QString, button);
        QFETCH(bool, busy);
        // Two pages, so adding a folder finds more than the single file chosen by hand.
        QTemporaryDir work;
        for (const char* name : {"one.htm", "two.htm"})
            writeFile(work.filePath(QString::fromLatin1(name)), "<table><tr><td>a</td></tr></table>");
        // Builds a fresh window for each path and lists everything it did: entries, dialogs asked
        // in a fixed order, questions, the pointer and the report count.
        const auto outcome = [&](const std::function<void(WindowFixture&)>& choose) {
            WindowFixture fixture;
            fixture.load();
            fixture.form->show();
            fixture.dialogs.chosenFiles = QStringList{work.filePath(QStringLiteral("one.htm"))};
            fixture.dialogs.inputAnswer = QStringLiteral("htm");
            fixture.dialogs.chosenFolder = work.path();
            // The pointer is set before acting, so a busy window must answer the same way by
            // button and by menu.
            fixture.form->setMousePointer(busy ? BusyPointer : DefaultPointer);
            choose(fixture);
            QStringList seen;
            // Entries are numbered from 1.
            for (int index = 1; index <= fixture.form->entryCount(); ++index)
                seen << QStringLiteral("entry ") + fixture.form->entryText(index);
            // File dialogs, input boxes and folder browses are listed in that order, each with its
            // arguments joined by "|".
            for (const QList<QStringList>* asked :
                 {&fixture.dialogs.fileDialogs, &fixture.dialogs.inputs, &fixture.dialogs.browses}) {
                for (const QStringList& dialog : *asked)
                    seen << QStringLiteral("dialog ") + dialog.join(QLatin1Char('|'));
            }
            for (const FakeDialogs::Message& question : fixture.dialogs.questions)
                seen << QStringLiteral("question ") + question.text;
            // The last line joins the pointer and the report count, checked on its own below.
            seen << QStringLiteral("pointer %1, reports %2")
                        .arg(fixture.form->mousePointer())
                        .arg(fixture.reporter.reports.size());
            return seen;
        };
        // The button is clicked in one fresh window, the menu entry triggered in another.
        const QStringList byButton = outcome([&](WindowFixture& fixture) {
            QTest::mouseClick(fixture.control(button.toLatin1().constData()), Qt::LeftButton);
        });
        const QStringList byMenu =
            outcome([&](WindowFixture& fixture) { menuEntry(fixture, "FileMenu", command)->trigger(); });
        // More than the final line means the command did something, such as adding an entry or
        // asking a dialog.
        QVERIFY2(byButton.size() > 1, qPrintable(byButton.join(QLatin1Char('\n')))); // it did something
        QCOMPARE(byMenu, byButton);
        // Neither path changes the pointer or reports an error.
        QCOMPARE(byMenu.last(),
                 QStringLiteral("pointer %1, reports 0").arg(busy ? BusyPointer : DefaultPointer));
    }

    void theShortcutsAddFilesAndQuit()
    {
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        // The window must be active for its shortcuts to reach it.
        fixture.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.form.get()));
        // Ctrl+O opens the add-files dialog once.
        QTest::keyClick(fixture.form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(fixture.dialogs.fileDialogs.size(), 1);
        // Ctrl+Q closes the window, as the close button would.
        QTest::keyClick(fixture.form.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(fixture.form->isClosing());
        QVERIFY(!fixture.form->isVisible());
    }

    void theHelpMenuShowsTheAboutBoxes()
    {
        WindowFixture fixture;
        fixture.load();
        menuEntry(fixture, "HelpMenu", QStringLiteral("About Orvello"))->trigger();
        menuEntry(fixture, "HelpMenu", QStringLiteral("About Qt"))->trigger();
        // The version macro is joined to the literal text at compile time; "About Qt" receives no
        // text of its own.
        QCOMPARE(fixture.dialogs.abouts,
                 (QList<QStringList>{{"About Orvello", "Orvello " ORVELLO_VERSION
                                                       "\r\rTurns the tables inside HTML files into CSV "
                                                       "files.\r\rSupport: support@orvello.org"},
                                     {"About Qt"}}));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every slot; the included moc
// file supplies the meta-object code for the class declared in this file.
QTEST_MAIN(Form1Test)
#include "tst_form1.moc"
