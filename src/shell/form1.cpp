/*
 * The main window of the converter. It places its controls in twips on a fixed-size client area,
 * builds a menu bar of output choices, and connects each control and command to a handler that
 * runs its steps through a Procedure, so a failure is reported with the handler's name and a
 * statement number. Form_Load restores the stored settings into controls and menus; each later
 * change is written back at once and passed on to any open preview windows. The window is also the
 * RunView of its ConversionRun, which reads the entries, options and folder through the overrides
 * at the end and reports through a RepeatedReports wrapped around the window's reporter. Closing
 * marks the shared event pump as closing, and the handlers that can be running then catch
 * ProgramClosing.
 */
#include "form1.h"

#include "apptitle.h"
#include "dialogs.h"
#include "errorreport.h"
#include "filefacts.h"
#include "filelistview.h"
#include "foldertree.h"
#include "folderwalk.h"
#include "htmldocument.h"
#include "optionbutton.h"
#include "pathhelpers.h"
#include "pointerpicture.h"
#include "settingsstore.h"
#include "workerdocumentloader.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace orvello {

namespace {

const QString LocationPrefix = QStringLiteral("in Kestrin2021/08/31.Form1.");

QString location(const QString& handler)
{
    // "PushButton1_Click" becomes the prefix, the name and a trailing space, the same form
    // ConversionRun builds for its own reports.
    return LocationPrefix + handler + QLatin1Char(' ');
}

// The path of the user's Desktop folder followed by "/". Many systems have no Desktop folder;
// the home folder stands in for it then, so that the default output folder exists.
QString GetDesktopFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // writableLocation can name a folder that does not exist, and then the home path takes its
    // place.
    if (!QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    // When both are empty the call fails with InvalidProcedureCall, and the step that uses it
    // reports that.
    if (desktop.isEmpty())
        throw RuntimeError::withNumber(InvalidProcedureCall);
    // The slash is added only once: "/home/u" becomes "/home/u/", and "/home/u/" stays as it is.
    return desktop.endsWith(QLatin1Char('/')) ? desktop : desktop + QLatin1Char('/');
}

// The program's icon: the pictures a desktop shows for the installed program (resources/).
QIcon programIcon()
{
    QIcon icon;
    // Every file under the resource folder, subfolders included, is added to the one icon, so a
    // desktop can take whichever size it needs.
    QDirIterator pictures(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (pictures.hasNext())
        icon.addFile(pictures.next());
    return icon;
}

// The controls' colours: dark text on a white surface, whatever the desktop's palette and style
// are. A dark desktop's would put light text on the white; a dark style's own palette too. Every
// role counts as set, so that none follows a later change of the desktop's palette; the menus
// keep the desktop's.
QPalette whiteSurface()
{
    // A palette built from one colour derives all its roles from it; the window and highlight
    // colours are then set over those.
    QPalette colours(QColor(0xef, 0xef, 0xef)); // a light button face: black text, white fields
    colours.setColor(QPalette::Window, Qt::white);
    // The highlight is set only for the active and inactive groups, so the disabled group keeps
    // the colours derived from the button face.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    colours.setColor(QPalette::PlaceholderText, QColor(0x6e, 0x6e, 0x6e));
    colours.setResolveMask(~QPalette::ResolveMask(0));
    return colours;
}

QFont arialBold(double points)
{
    // Point sizes may be fractional, as in the 11.25 used for the buttons.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

} // namespace

// A progress bar that draws its caption as it is: the bar's own format would read "%v", "%p"
// and "%m" in a file name as placeholders. A run of small files changes it a thousand times a
// second, and each drawing costs the run about a third of a file: it draws at most once a frame,
// always the latest value and caption.
class CaptionedProgressBar : public QProgressBar
{
public:
    explicit CaptionedProgressBar(QWidget* parent) : QProgressBar(parent)
    {
        // There is one pending frame at most: holdBackUntilTheNextFrame does not start the timer
        // again while it is active.
        m_nextFrame.setSingleShot(true);
        connect(&m_nextFrame, &QTimer::timeout, this, [this] { setUpdatesEnabled(true); }); // draws
    }
    // One line, shortened in the middle where it is wider than the bar: the end of a long file
    // name stays in sight.
    QString text() const override
    {
        QString line = m_caption;
        // Line breaks become spaces, so a caption that holds one is still drawn on a single line.
        for (QChar& character : line) {
            if (character == u'\n' || character == u'\r')
                character = u' ';
        }
        // Each side loses two frame widths and one average character. For a 400-pixel bar with a
        // frame of 2 and characters 7 pixels wide, the margin is 11 and the text gets 400 − 22 =
        // 378 pixels.
        const int margin = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) +
                           fontMetrics().averageCharWidth();
        // std::max keeps the width at zero for a bar narrower than both margins together.
        return fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(0, width() - 2 * margin));
    }
    void setCaption(const QString& caption)
    {
        m_caption = caption;
        holdBackUntilTheNextFrame();
        // While updates are disabled, this repaint waits until the timer turns them back on, and
        // that paint then shows the latest caption.
        update();
    }
    void setProgress(int value)
    {
        // The hold comes first, so the repaint that setValue asks for falls inside the held frame.
        holdBackUntilTheNextFrame();
        setValue(value);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QProgressBar::paintEvent(event);
        // The clock restarts at each real paint, and the hold measures its frame from it.
        m_sincePaint.start();
    }

private:
    void holdBackUntilTheNextFrame()
    {
        constexpr qint64 FrameMs = 16;
        // There is nothing to hold when a hold is already waiting or when nothing has been painted
        // yet.
        if (m_nextFrame.isActive() || !m_sincePaint.isValid())
            return;
        const qint64 sincePaintMs = m_sincePaint.elapsed();
        // A frame or more has passed since the last paint, so this change is drawn now.
        if (sincePaintMs >= FrameMs)
            return;
        setUpdatesEnabled(false);
        // For example, 5 ms after a paint, updates stop and the timer turns them on again after 11
        // ms.
        m_nextFrame.start(static_cast<int>(FrameMs - sincePaintMs));
    }

    QString m_caption;
    QElapsedTimer m_sincePaint;
    QTimer m_nextFrame;
};

// The converter and the run both report through m_repeatedReports, which hands reports on to
// `reporter` and folds repeats together during a run; the run reads from and shows on this window
// as its RunView.
Form1::Form1(Dialogs& dialogs, SettingsStore& settings, ErrorReporter& reporter,
             HtmlDocumentLoader& documents, const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs), m_settings(settings), m_reporter(reporter), m_documents(documents),
      m_programFolder(programFolder), m_dpi(logicalDpiY()), m_pointer(*this), m_repeatedReports(reporter),
      m_converter(documents, m_repeatedReports, m_events),
      m_run(*this, m_converter, m_repeatedReports, &m_repeatedReports),
      m_samples(programFolder, settings, dialogs, m_events),
      m_previewLoaders([] { return std::make_unique<WorkerDocumentLoader>(); })
{
    setObjectName(QStringLiteral("Form1"));
    // With tracking on, moves reach mouseMoveEvent without a button held, so the pointer goes back
    // to default over the window's own area.
    setMouseTracking(true);

    // The controls keep their client area and its positions; the menu bar sits above it, and the
    // window, still of fixed size, grows by the menu bar's height.
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MenuBar"));
    setHoverPointer(m_menuBar, DefaultPointer);
    m_clientArea = new QWidget(this);
    m_clientArea->setObjectName(QStringLiteral("ClientArea"));
    m_clientArea->setPalette(whiteSurface());
    m_clientArea->setAutoFillBackground(true);
    m_clientArea->setFont(arialBold(9));
    // At 96 dpi, 8040 by 7455 twips comes to 536 by 497 pixels.
    m_clientArea->setFixedSize(twips(8040), twips(7455));
    setHoverPointer(m_clientArea, DefaultPointer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_clientArea);
    // With this constraint the window takes the layout's size, the client area plus the menu bar's
    // height, and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const auto pushButton = [this](const char* name, const QString& caption, QWidget* container, int left,
                                   int top, int width, int height) {
        // place sets the name and geometry and stops mouse propagation; the helper then adds the
        // button font and the hand pointer.
        auto* button = place(new QPushButton(caption, container), name, left, top, width, height);
        button->setFont(arialBold(11.25));
        setHoverPointer(button, HandPointer);
        return button;
    };
    const auto frame = [this](const char* name, const QString& caption, QWidget* container, int left, int top,
                              int width, int height) {
        auto* box = place(new QGroupBox(caption, container), name, left, top, width, height);
        setHoverPointer(box, DefaultPointer);
        return box;
    };
    const auto option = [this](int number, const QString& caption, QWidget* container, int left, int top,
                               int width, int height) {
        // The names Option1 to Option7 are also the settings keys and the numbers that
        // isOptionSelected takes.
        const QByteArray name = "Option" + QByteArray::number(number);
        auto* button =
            place(new OptionButton(caption, container), name.constData(), left, top, width, height);
        // m_options counts from 0, so Option7 is m_options[6].
        m_options[number - 1] = button;
        return button;
    };

    QWidget* client = m_clientArea;
    m_listView1 =
        place(new FileListView(m_pointer, m_programFolder, client), "ListView1", 120, 120, 7800, 2535);
    m_listView1->viewport()->setAttribute(Qt::WA_NoMousePropagation);
    auto* pushButton1 =
        pushButton("PushButton1", QStringLiteral("Add HTML File(s)"), client, 120, 2750, 3840, 405);
    auto* pushButton5 = pushButton("PushButton5", QStringLiteral("Add All HTML File(s) In Folder"), client,
                                   4080, 2750, 3840, 405);
    auto* pushButton7 = pushButton("PushButton7", QStringLiteral("Clear List"), client, 120, 3260, 3840, 405);
    auto* pushButton3 =
        pushButton("PushButton3", QStringLiteral("Load Sample/Example Files"), client, 4080, 3260, 3840, 405);

    QGroupBox* frame2 = frame("Frame2", QStringLiteral("CSV Delimiter"), client, 120, 3705, 7800, 705);
    // Comma starts checked here; Form_Load then sets every option from the stored settings.
    option(1, QStringLiteral("Comma"), frame2, 240, 300, 1140, 225)->setChecked(true);
    option(2, QStringLiteral("Comma-space"), frame2, 1485, 300, 1725, 225);
    option(3, QStringLiteral("Semicolon"), frame2, 3330, 300, 1455, 225);
    option(4, QStringLiteral("Tab"), frame2, 4860, 300, 780, 225);
    option(5, QStringLiteral("Other"), frame2, 5760, 300, 825, 225);
    // "|" is also the fallback Form_Load uses when no delimiter of the user's own is stored.
    m_text1 = place(new QLineEdit(QStringLiteral("|"), frame2), "Text1", 6600, 255, 915, 330);

    QGroupBox* frame3 = frame("Frame3", QStringLiteral("Save Option"), client, 120, 4470, 7800, 1815);
    OptionButton* option7 =
        option(7, QStringLiteral("Save results to this folder:"), frame3, 240, 300, 2655, 285);
    option7->setChecked(true);
    // Frame1 holds the folder field and its browse button, so enabling it follows Option7 (in
    // Form_Load and outputOptionClick).
    m_frame1 = frame("Frame1", QString(), frame3, 480, 510, 6840, 810);
    m_text2 = place(new QLineEdit(m_frame1), "Text2", 240, 300, 5670, 345);
    auto* pushButton4 = pushButton("PushButton4", QStringLiteral("..."), m_frame1, 6000, 300, 600, 345);
    OptionButton* option6 =
        option(6, QStringLiteral("Save results in folder of original file"), frame3, 240, 1410, 4935, 285);
    // Only the two output options get a pointer rule; the delimiter options have none, so the
    // pointer stays as it is over them.
    setHoverPointer(option6, DefaultPointer);
    setHoverPointer(option7, DefaultPointer);

    auto* pushButton2 =
        pushButton("PushButton2", QStringLiteral("Start Converting"), client, 120, 6410, 7800, 405);
    m_progressBar1 = place(new CaptionedProgressBar(client), "ProgressBar1", 120, 6930, 7800, 405);
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setAlignment(Qt::AlignCenter);
    m_progressBar1->setTextVisible(true);
    // The bar shows this caption through its text override, not a percentage.
    setProgressText(QStringLiteral("Progress Bar"));

    // Tab order by tab index; the frames and the progress bar take no focus.
    QWidget* previous = nullptr;
    // Focus moves in this list's order, so Tab (option 4) comes after the Other field rather than
    // before Other.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_listView1, m_options[0], m_options[1], m_options[2], m_options[4],
                                         m_text1, m_options[3], pushButton1, pushButton5, pushButton7,
                                         pushButton2, pushButton3, option6, option7, m_text2, pushButton4}) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    // The frames are group boxes, which take no focus by default; the progress bar has to be told.
    m_progressBar1->setFocusPolicy(Qt::NoFocus);

    connect(pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(pushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(pushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    // The lambda passes on only the two values the signal carries.
    connect(
        m_listView1, &FileListView::filesDropped, this,
        [this](const QStringList& paths, int invalidNames) { ListView1_OLEDragDrop(paths, invalidNames); });
    connect(m_listView1, &FileListView::previewRequested, this, &Form1::mnuPreviewTables_Click);
    connect(m_listView1, &FileListView::openFolderRequested, this, &Form1::mnuOpenContainingFolder_Click);
    connect(pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(pushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    // Each connection carries its own button, so the handler's report location is named after the
    // option that was clicked.
    for (OptionButton* delimiter : {m_options[0], m_options[1], m_options[2], m_options[3], m_options[4]})
        connect(delimiter, &OptionButton::selected, this,
                [this, delimiter] { delimiterOptionClick(delimiter); });
    for (OptionButton* output : {option6, option7})
        connect(output, &OptionButton::selected, this, [this, output] { outputOptionClick(output); });
    // Each edit of the field stores it under "Other" and refreshes the previews.
    connect(m_text1, &QLineEdit::textChanged, this, [this](const QString& text) {
        writeSetting(QStringLiteral("Text1_Change"), QStringLiteral("Other"), text);
    });
    connect(m_text2, &QLineEdit::textChanged, this, [this](const QString& text) {
        writeSetting(QStringLiteral("Text2_Change"), QStringLiteral("Text2"), text);
    });
    // The filter watches Text1 for losing focus; eventFilter then checks for an empty delimiter of
    // the user's own.
    m_text1->installEventFilter(this);

    // The controls are drawn by Qt's own style, which draws with the colours it is given: a
    // desktop's style may draw its fields and buttons dark whatever the palette says.
    m_controlStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    // QStyleFactory returns null when the Fusion style is not available, and the controls then
    // keep the application's style. The parent makes the style go with the window.
    if (m_controlStyle)
        m_controlStyle->setParent(this);
    useControlStyle();

    createMenus();
    // Activating now applies the fixed size before the first show, where showEvent centres the
    // window by its rect().
    layout->activate(); // the fixed size from the start, before the window is shown
}

void Form1::createMenus()
{
    // Without a shortcut argument the command gets an empty key sequence, that is, none.
    const auto addCommand = [](QMenu* menu, const QString& text, const QKeySequence& shortcut = {}) {
        QAction* command = menu->addAction(text);
        command->setShortcut(shortcut);
        return command;
    };
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    connect(addCommand(file, QStringLiteral("&Add HTML File(s)…"), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &Form1::PushButton1_Click);
    connect(addCommand(file, QStringLiteral("Add All HTML File(s) In &Folder…")), &QAction::triggered, this,
            &Form1::PushButton5_Click);
    connect(addCommand(file, QStringLiteral("Load &Sample/Example Files")), &QAction::triggered, this,
            &Form1::PushButton3_Click);
    file->addSeparator();
    connect(addCommand(file, QStringLiteral("&Preview Tables…")), &QAction::triggered, this,
            &Form1::mnuPreviewTables_Click);
    file->addSeparator();
    // Quit closes the window, which goes through closeEvent like any other close.
    connect(addCommand(file, QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &QWidget::close);

    QMenu* output = m_menuBar->addMenu(QStringLiteral("&Output"));
    output->setObjectName(QStringLiteral("OutputMenu"));
    output->addSection(QStringLiteral("Quoting"));
    m_quoting =
        addChoices(output, QStringLiteral("Quote"), quotingNames(),
                   {QStringLiteral("Ne&ver"), QStringLiteral("&As needed"), QStringLiteral("Al&ways")});
    output->addSection(QStringLiteral("Merged cells"));
    m_mergedCells =
        addChoices(output, QStringLiteral("Spans"), mergedCellsNames(),
                   {QStringLiteral("As in the &page"), QStringLiteral("&Repeat"), QStringLiteral("&Blank")});
    output->addSeparator();
    m_encodingMenu = output->addMenu(QStringLiteral("&Encoding"));
    m_encodingMenu->setObjectName(QStringLiteral("EncodingMenu"));
    m_encodings = addChoices(
        m_encodingMenu, QStringLiteral("Encoding"),
        commonEncodingNames() + QStringList{QStringLiteral("windows-1252"), QStringLiteral("ISO-8859-15"),
                                            QStringLiteral("Shift_JIS")},
        {QStringLiteral("&System"), QStringLiteral("UTF-&8"), QStringLiteral("UTF-8 with &byte-order mark"),
         QStringLiteral("UTF-16&LE with byte-order mark"), QStringLiteral("&windows-1252"),
         QStringLiteral("&ISO-8859-15"), QStringLiteral("Shift_&JIS")});
    // Encodings added later by name go above this separator, before "Other…".
    m_encodingsEnd = m_encodingMenu->addSeparator();
    connect(addCommand(m_encodingMenu, QStringLiteral("&Other…")), &QAction::triggered, this,
            &Form1::mnuOtherEncoding_Click);
    output->addSection(QStringLiteral("Line ending"));
    m_lineEnds = addChoices(output, QStringLiteral("LineEnd"), lineEndNames(),
                            {QStringLiteral("&CR LF"), QStringLiteral("&LF")});
    output->addSeparator();
    m_guardFormulas = addCommand(output, QStringLiteral("&Formula guard (a ' before =, +, -, @)"));
    m_guardFormulas->setCheckable(true);
    // triggered gives the new checked state, which is stored as it is.
    connect(m_guardFormulas, &QAction::triggered, this, [this](bool checked) {
        writeSetting(QStringLiteral("mnuFormulaGuard_Click"), QStringLiteral("FormulaGuard"),
                     booleanSettingText(checked));
    });
    m_styleSheets = addCommand(output, QStringLiteral("Apply Style Sheets"));
    m_styleSheets->setCheckable(true);
    m_styleSheets->setChecked(true);
    connect(m_styleSheets, &QAction::triggered, this, [this](bool checked) {
        // The main loader follows the check at once, and each open preview reloads, since its
        // loaders read the check at each read.
        m_documents.applyStyleSheets(checked);
        writeSetting(QStringLiteral("mnuStyleSheets_Click"), QStringLiteral("StyleSheets"),
                     booleanSettingText(checked));
        for (PreviewWindow* preview : previewWindows())
            preview->reload();
    });

    QMenu* help = m_menuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    connect(addCommand(help, QStringLiteral("&About ") + QString::fromLatin1(ProductName)),
            &QAction::triggered, this, &Form1::mnuAbout_Click);
    connect(addCommand(help, QStringLiteral("About &Qt")), &QAction::triggered, this,
            [this] { m_dialogs.showAboutQt(this, QStringLiteral("About Qt")); });
}

// One exclusive choice per name, `texts` shown; the first (the default) is chosen until the
// settings say otherwise. Each choice the user makes is stored under `key` at once.
QActionGroup* Form1::addChoices(QMenu* menu, const QString& key, const QStringList& names,
                                const QStringList& texts)
{
    auto* choices = new QActionGroup(this);
    choices->setObjectName(key);
    // texts is indexed by the position in names, so it needs at least as many entries as names.
    for (qsizetype index = 0; index < names.size(); ++index)
        addChoice(choices, menu, names[index], texts[index]);
    // Nothing is checked yet, so the first choice is the default until restoreChoice runs.
    choices->actions().constFirst()->setChecked(true);
    connect(choices, &QActionGroup::triggered, this, [this, key](QAction* choice) {
        // For the key "Quote" the handler is named "mnuQuote_Click"; what is stored is the
        // choice's data name, not its shown text.
        writeSetting(QStringLiteral("mnu") + key + QStringLiteral("_Click"), key, choice->data().toString());
    });
    return choices;
}

QAction* Form1::addChoice(QActionGroup* choices, QMenu* menu, const QString& name, const QString& text,
                          QAction* before)
{
    auto* choice = new QAction(text, choices);
    choice->setCheckable(true);
    choice->setData(name);
    // With a null `before` the choice goes at the end of the menu; with m_encodingsEnd it goes
    // above that separator.
    menu->insertAction(before, choice);
    return choice;
}

// The offered encoding of that name in any letter case, a new one for another name ICU knows,
// or null for a name it does not know.
QAction* Form1::encodingChoice(const QString& name)
{
    for (QAction* choice : m_encodings->actions()) {
        // The match ignores letter case, so "shift_jis" finds the offered "Shift_JIS" and no
        // second choice is added.
        if (choice->data().toString().compare(name, Qt::CaseInsensitive) == 0)
            return choice;
    }
    if (!isKnownEncoding(name))
        return nullptr;
    // A new choice shows the name as the user typed it, with no keyboard accelerator.
    return addChoice(m_encodings, m_encodingMenu, name, name, m_encodingsEnd);
}

// A stored value the program does not know means the default, without a report: a newer or a
// hand-edited store must not stop the window.
void Form1::restoreChoice(QActionGroup* choices)
{
    // The group's object name is the settings key that addChoices gave it.
    const QString stored = m_settings.ReadSetting(choices->objectName(), QString());
    QAction* chosen = choices->actions().constFirst();
    for (QAction* choice : choices->actions()) {
        // The match is exact and case-sensitive; with no match, the first choice stays chosen.
        if (choice->data().toString() == stored)
            chosen = choice;
    }
    chosen->setChecked(true);
}

void Form1::restoreEncoding()
{
    // Unlike the other choices, a stored encoding that is not offered but that ICU knows is added
    // to the menu and chosen.
    QAction* chosen = encodingChoice(m_settings.ReadSetting(m_encodings->objectName(), QString()));
    (chosen ? chosen : m_encodings->actions().constFirst())->setChecked(true);
}

Form1::~Form1() = default;

int Form1::twips(int value) const
{
    // 1440 twips make an inch: at 96 dpi, 7800 twips come to 520 pixels. m_dpi is read once, at
    // construction.
    return qRound(value * m_dpi / 1440.0);
}

template <typename Control>
Control* Form1::place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
    // Every control has its own pointer rule, or none: a move over it never reaches its container.
    control->setAttribute(Qt::WA_NoMousePropagation);
    return control;
}

void Form1::setHoverPointer(QWidget* control, int pointer)
{
    control->setMouseTracking(true);
    control->installEventFilter(this);
    m_hoverPointers.insert(control, pointer);
}

void Form1::Form_Load()
{
    Procedure procedure(m_reporter, location(QStringLiteral("Form_Load")));
    // With no skin file, ApplySkin returns and the window keeps the look the constructor gave it.
    procedure.step(100, [&] { ApplySkin(); });
    procedure.step(102, [&] {
        setWindowTitle(QString::fromLatin1(ProductName));
        setWindowIcon(programIcon());
        SetAppTitle();
    });
    const QString handPicture = m_programFolder + QStringLiteral("/HAND-M.CUR");
    bool hasHandPicture = false;
    // The hand picture is loaded only when its file exists; a missing file is not reported.
    procedure.step(104, [&] { hasHandPicture = PathExists(handPicture); });
    if (hasHandPicture)
        procedure.step(106, [&] { m_pointer.setHandPicture(loadPointerPicture(handPicture)); });
    // Once more when the first recording failed: a failure shows twice.
    for (const int number : {110, 130})
        procedure.step(number, [&] { m_samples.RecordSamples(); });
    procedure.step(
        132, [&] { m_text1->setText(m_settings.ReadSetting(QStringLiteral("Other"), QStringLiteral("|"))); });
    procedure.step(134, [&] {
        const QString desktop = GetDesktopFolder();
        m_text2->setText(m_settings.ReadSetting(QStringLiteral("Text2"), desktop));
    });
    for (int number = 1; number <= 7; ++number) {
        // The statements run 136 for Option1 to 148 for Option7. Option1 and Option7 default to
        // "1", so Comma and the chosen folder start selected.
        procedure.step(134 + 2 * number, [&] {
            const QString defaultValue =
                number == 1 || number == 7 ? QStringLiteral("1") : QStringLiteral("0");
            const QString key = QStringLiteral("Option") + QString::number(number);
            m_options[number - 1]->setValue(settingToBoolean(m_settings.ReadSetting(key, defaultValue)));
        });
    }
    bool saveToFolder = false;
    procedure.step(150, [&] { saveToFolder = m_options[6]->isChecked(); });
    // The statement is 152 when the folder option is selected and 154 otherwise, so a report tells
    // which case failed.
    procedure.step(saveToFolder ? 152 : 154, [&] { m_frame1->setEnabled(saveToFolder); });
    procedure.step(156, [&] { m_listView1->setHeaderLabels({QStringLiteral("HTML File(s)")}); });
    // At 96 dpi the column is 480 pixels wide.
    procedure.step(158, [&] { m_listView1->header()->resizeSection(0, twips(7200)); });
    procedure.step(160, [&] { restoreChoice(m_quoting); });
    procedure.step(162, [&] { restoreChoice(m_mergedCells); });
    procedure.step(164, [&] { restoreEncoding(); });
    procedure.step(166, [&] { restoreChoice(m_lineEnds); });
    procedure.step(168, [&] {
        bool guard = false;
        // Anything but a Boolean means the default, as for the other output options.
        failureOf([&] {
            guard = settingToBoolean(
                m_settings.ReadSetting(QStringLiteral("FormulaGuard"), booleanSettingText(false)));
        });
        m_guardFormulas->setChecked(guard);
    });
    procedure.step(170, [&] {
        bool apply = true;
        failureOf([&] {
            apply = settingToBoolean(
                m_settings.ReadSetting(QStringLiteral("StyleSheets"), booleanSettingText(true)));
        });
        m_styleSheets->setChecked(apply);
        // The loader gets the same value as the check mark, so the first conversion follows it
        // without a click.
        m_documents.applyStyleSheets(apply);
    });
}

void Form1::ApplySkin()
{
    const QString skin = m_programFolder + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(skin).isFile())
        return;
    // Under a skin, the client area, the frames and the options are filled with the button face
    // colour.
    const QColor buttonFace = whiteSurface().color(QPalette::Button);
    QList<QWidget*> surfaces{m_clientArea};
    for (QWidget* control : findChildren<QWidget*>()) {
        if (qobject_cast<QGroupBox*>(control) || qobject_cast<QRadioButton*>(control))
            surfaces << control;
    }
    for (QWidget* surface : surfaces) {
        QPalette colours = surface->palette();
        colours.setColor(QPalette::Window, buttonFace);
        surface->setPalette(colours);
        surface->setAutoFillBackground(true);
    }
    QFile file(skin);
    // The file existed a moment ago but cannot be opened. The step reports PathFileAccessError,
    // and the colours already set stay.
    if (!file.open(QIODevice::ReadOnly))
        throw RuntimeError::withNumber(PathFileAccessError);
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::useControlStyle()
{
    // Each control has the client area's colours and font as its own: under a skin's style sheet
    // a control takes the desktop's palette and font instead of its container's.
    for (QWidget* control : m_clientArea->findChildren<QWidget*>()) {
        if (m_controlStyle)
            control->setStyle(m_controlStyle);
        // Only a palette or font the control did not set itself is replaced with the client
        // area's.
        if (!control->testAttribute(Qt::WA_SetPalette))
            control->setPalette(m_clientArea->palette());
        if (!control->testAttribute(Qt::WA_SetFont))
            control->setFont(m_clientArea->font());
    }
    if (m_controlStyle)
        m_clientArea->setStyle(m_controlStyle);
}

void Form1::SetAppTitle()
{
    m_applicationTitle = applicationTitleFor(QString::fromLatin1(ProductName));
}

void Form1::PushButton1_Click()
{
    Procedure procedure(m_reporter, location(QStringLiteral("PushButton1_Click")));
    QStringList chosen;
    // failureOf catches the dialog's error instead of reporting it, so too long a selection can
    // get a message of its own.
    const std::optional<RuntimeError> failure = failureOf([&] {
        chosen =
            m_dialogs.openFileNames(this, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                    QStringLiteral("HTML Files (*.htm *.html)"));
    });
    if (failure && failure->number() == SelectionTooLong) {
        showMessage(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                                   "\"Add All\" button."));
        return;
    }
    // Any other failure is reported under 100; `chosen` then stays empty and nothing is added.
    if (failure)
        procedure.report(100, *failure);
    if (chosen.size() == 1) {
        // One file stands as the dialog gave it.
        procedure.step(102, [&] { m_listView1->addEntry(chosen.constFirst()); });
    } else if (chosen.size() > 1) {
        procedure.step(104, [&] {
            // Several paths are normalized: "/a//b.html" becomes "/a/b.html".
            for (QString& path : chosen)
                path = NormalizeSlashes(path);
            m_listView1->addEntries(chosen);
        });
    }
}

void Form1::PushButton2_Click()
{
    try {
        // The run throws ProgramClosing when the window closes while it is converting.
        m_run.PushButton2_Click();
    } catch (const ProgramClosing&) {
        // The window is gone; the event loop ends the program once this handler returns.
    }
}

void Form1::PushButton3_Click()
{
    try {
        Procedure(m_reporter, location(QStringLiteral("PushButton3_Click"))).step(100, [&] {
            m_samples.LoadSamples(*m_listView1, this, m_applicationTitle);
        });
    } catch (const ProgramClosing&) {
        // The window is gone.
    }
}

void Form1::PushButton4_Click()
{
    Procedure procedure(m_reporter, location(QStringLiteral("PushButton4_Click")));
    QString startFolder;
    QString folder;
    // "LastFolderDot" is kept apart from "LastFolder", so browsing for the output folder and
    // browsing for files to add each start where they last ended.
    procedure.step(100,
                   [&] { startFolder = m_settings.ReadSetting(QStringLiteral("LastFolderDot"), QString()); });
    procedure.step(102, [&] {
        folder = m_dialogs.BrowseForFolder(this, QStringLiteral("Please select folder:"), startFolder);
    });
    // A cancelled dialog gives an empty folder, and nothing is stored or changed.
    if (folder.isEmpty())
        return;
    procedure.step(104, [&] { m_settings.WriteSetting(QStringLiteral("LastFolderDot"), folder); });
    procedure.step(106, [&] {
        const QChar separator = pathSeparator();
        // The separator is added only once: "/home/u/out" becomes "/home/u/out/".
        m_text2->setText(folder.endsWith(separator) ? folder : folder + separator);
    });
}

void Form1::PushButton5_Click()
{
    const auto addToList = [this](const QStringList& paths) { m_listView1->addEntries(paths); };
    Procedure procedure(m_reporter, location(QStringLiteral("PushButton5_Click")));
    QString extension;
    procedure.step(100, [&] {
        extension = m_dialogs.inputBox(
            this, m_applicationTitle,
            QStringLiteral(
                "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for "
                "all doc files, etc.)"),
            m_settings.ReadSetting(QStringLiteral("Extension"), QStringLiteral("html")));
    });
    // An empty answer, from Cancel or a blank field, stops the add before anything is stored.
    if (extension.isEmpty())
        return;
    procedure.step(102, [&] { m_settings.WriteSetting(QStringLiteral("Extension"), extension); });
    QString lastFolder;
    procedure.step(104,
                   [&] { lastFolder = m_settings.ReadSetting(QStringLiteral("LastFolder"), QString()); });
    QString folder;
    procedure.step(106, [&] {
        folder = m_dialogs.BrowseForFolder(this, QStringLiteral("Please select folder:"), lastFolder);
    });
    if (folder.isEmpty())
        return;
    procedure.step(108, [&] { m_settings.WriteSetting(QStringLiteral("LastFolder"), folder); });
    // An add started while a run (or another add) shows busy leaves the hourglass to its owner.
    const bool wasBusy = m_pointer.value() == BusyPointer;
    procedure.step(110, [&] { setMousePointer(BusyPointer); });
    LeftOut leftOut;
    try {
        // The pattern is "*." followed by the answer: "txt" gives "*.txt", and "*" gives "*.*".
        // Folders that cannot be listed are reported under 112, and files under 114.
        leftOut = addFolderTreeFiles(folder, QStringLiteral("*.") + extension, m_events, m_reporter,
                                     procedure, {112, 114}, addToList);
    } catch (const ProgramClosing&) {
        // When the window closes, the pointer is left as it is.
        return; // the window is gone
    }
    // The pointer goes back to whatever it showed before this add began.
    procedure.step(116, [&] { setMousePointer(wasBusy ? BusyPointer : DefaultPointer); });
    tellLeftOut(procedure, 118, leftOut);
}

void Form1::ListView1_OLEDragDrop(const QStringList& paths, int invalidNames, const QStringList& missing)
{
    Procedure procedure(m_reporter, location(QStringLiteral("ListView1_OLEDragDrop")));
    QStringList files; // added together, in the drop's order
    const auto addFiles = [&] {
        m_listView1->addEntries(files);
        files.clear();
    };
    LeftOut leftOut;
    leftOut.invalidNames = invalidNames;
    leftOut.missing = missing;
    try {
        for (const QString& item : paths) {
            // Anything that is not a folder is kept and added in the drop's order.
            if (!isFolder(item)) {
                files.append(item); // as the drag gave it
                continue;
            }
            // The files gathered so far go in before the folder's files, so the list keeps the
            // order of the drop.
            addFiles();
            // Each folder has a folder list of its own: no file comes twice from one drop.
            leftOut +=
                addFolderTreeFiles(item, QStringLiteral("*.*"), m_events, m_reporter, procedure, {100, 102},
                                   [this](const QStringList& found) { m_listView1->addEntries(found); });
        }
    } catch (const ProgramClosing&) {
        return; // the window is gone
    }
    // This adds the files that came after the last folder, or all of them when no folder was
    // dropped.
    addFiles();
    tellLeftOut(procedure, 104, leftOut);
}

void Form1::mnuOtherEncoding_Click()
{
    Procedure procedure(m_reporter, location(QStringLiteral("mnuOtherEncoding_Click")));
    QString name;
    // The name is trimmed, so " KOI8-R " is looked up as "KOI8-R".
    procedure.step(100, [&] {
        name =
            m_dialogs
                .inputBox(this, m_applicationTitle,
                          QStringLiteral("Enter the name of a character set:\r\r(for example windows-1250, "
                                         "ISO-8859-2, KOI8-R, GB18030)"),
                          QString())
                .trimmed();
    });
    if (name.isEmpty())
        return;
    QAction* choice = encodingChoice(name);
    if (!choice) {
        procedure.step(102, [&] {
            showMessage(QStringLiteral("\"%1\" is not the name of a character set this program knows.\r\r"
                                       "The encoding stays as it was.")
                            .arg(name));
        });
        return;
    }
    // trigger checks the choice and fires the group's triggered signal, so the choice is stored
    // and the previews update as if it had been clicked.
    procedure.step(104, [&] { choice->trigger(); });
}

void Form1::mnuAbout_Click()
{
    const QString product = QString::fromLatin1(ProductName);
    m_dialogs.showAbout(
        this, QStringLiteral("About ") + product,
        product + QStringLiteral(" " ORVELLO_VERSION "\r\r") +
            QStringLiteral("Turns the tables inside HTML files into CSV files.\r\rSupport: ") +
            QString::fromLatin1(SupportAddress));
}

QString Form1::selectedPath() const
{
    const int entry = m_listView1->selectedEntry();
    // Entries count from 1; zero or less means nothing is selected.
    return entry > 0 ? m_listView1->entryText(entry) : QString();
}

PreviewOutput Form1::previewOutput(const QString& path) const
{
    // These are the same delimiter and output folder rules the run uses, read through this
    // window's RunView methods, so a preview shows what a run would write now.
    return {resolveDelimiter(*this), outputOptions(), outputBasePath(*this, path)};
}

void Form1::mnuPreviewTables_Click()
{
    const QString path = selectedPath();
    // Nothing opens while the pointer shows busy, that is, during a run or an add.
    if (m_pointer.value() == BusyPointer || path.isEmpty())
        return;
    // There is one window per path. The first look-up makes an empty entry, and a window that has
    // been deleted leaves a null pointer, so a new one is made.
    QPointer<PreviewWindow>& preview = m_previews[path];
    if (!preview) {
        // Each read, F5's included, follows "Apply Style Sheets" as it is then.
        auto loaders = [this, loaders = m_previewLoaders] {
            std::unique_ptr<HtmlDocumentLoader> loader = loaders();
            loader->applyStyleSheets(m_styleSheets->isChecked());
            return loader;
        };
        preview = new PreviewWindow(path, previewOutput(path), m_dialogs, m_reporter, m_settings,
                                    std::move(loaders), this);
    }
    preview->show();
    preview->raise();
    preview->activateWindow();
}

void Form1::mnuOpenContainingFolder_Click()
{
    const QString path = selectedPath();
    if (m_pointer.value() == BusyPointer || path.isEmpty())
        return;
    m_dialogs.openFolder(GetFolderPath(path));
}

QList<PreviewWindow*> Form1::previewWindows() const
{
    QList<PreviewWindow*> open;
    // Deleted previews leave null pointers behind, and these are skipped.
    for (const QPointer<PreviewWindow>& preview : m_previews)
        if (preview)
            open << preview.data();
    return open;
}

// The previews show the tables as a run would write them now.
void Form1::updatePreviews()
{
    // Each preview gets the options and the output path for its own file.
    for (PreviewWindow* preview : previewWindows())
        preview->setOutput(previewOutput(preview->path()));
}

void Form1::tellLeftOut(Procedure& procedure, int statement, const LeftOut& leftOut)
{
    // When nothing was left out, the message is empty and nothing is shown.
    const QString message = leftOutMessage(leftOut);
    if (!message.isEmpty())
        procedure.step(statement, [&] { showMessage(message); });
}

void Form1::PushButton7_Click()
{
    Procedure(m_reporter, location(QStringLiteral("PushButton7_Click"))).step(100, [&] {
        m_listView1->clearEntries();
    });
}

void Form1::writeSetting(const QString& handler, const QString& key, const QString& text)
{
    // These handlers have no report of their own in the classic form; a store that cannot be
    // written is still worth telling, so they report like the buttons do.
    Procedure(m_reporter, location(handler)).step(100, [&] { m_settings.WriteSetting(key, text); });
    // This runs after every setting written from a control, so the previews follow delimiter,
    // folder and menu changes at once.
    updatePreviews();
}

void Form1::delimiterOptionClick(OptionButton* option)
{
    const QString handler = option->objectName() + QStringLiteral("_Click");
    // All five states are written, so the option the exclusive group unchecked is stored as well.
    for (int number = 1; number <= 5; ++number) {
        writeSetting(handler, QStringLiteral("Option") + QString::number(number),
                     booleanSettingText(m_options[number - 1]->isChecked()));
    }
}

void Form1::outputOptionClick(OptionButton* option)
{
    const QString handler = option->objectName() + QStringLiteral("_Click");
    for (int number = 6; number <= 7; ++number) {
        writeSetting(handler, QStringLiteral("Option") + QString::number(number),
                     booleanSettingText(m_options[number - 1]->isChecked()));
    }
    // The folder field and its button are usable only while Option7 is selected.
    m_frame1->setEnabled(m_options[6]->isChecked());
}

void Form1::checkOwnDelimiter()
{
    if (!m_text1->text().isEmpty() || isClosing())
        return;
    showMessage(QStringLiteral("You forgot to input a value."));
    // After the message, the focus goes back to the empty field.
    m_text1->setFocus(Qt::OtherFocusReason);
}

int Form1::entryCount() const
{
    return m_listView1->entryCount();
}

QString Form1::entryText(int index) const
{
    return m_listView1->entryText(index);
}

bool Form1::isOptionSelected(int option) const
{
    // Numbers outside 1 to 7 read as not selected.
    return option >= 1 && option <= 7 && m_options[option - 1]->isChecked();
}

QString Form1::text1() const
{
    return m_text1->text();
}

QString Form1::text2() const
{
    return m_text2->text();
}

OutputOptions Form1::outputOptions() const
{
    const auto chosen = [](const QActionGroup* choices) {
        // Each group has had a checked action since addChoices, so checkedAction returns one here.
        return choices->checkedAction()->data().toString();
    };
    OutputOptions options;
    // The dereference relies on the name being one quotingNamed knows, which holds because the
    // group's names came from quotingNames().
    options.quoting = *quotingNamed(chosen(m_quoting));
    options.mergedCells = *mergedCellsNamed(chosen(m_mergedCells));
    // The encoding is passed on as its name.
    options.encoding = chosen(m_encodings);
    options.lineEnd = *lineEndNamed(chosen(m_lineEnds));
    options.guardFormulas = m_guardFormulas->isChecked();
    return options;
}

void Form1::setProgressValue(int value)
{
    // The value goes through the throttled bar, which draws at most once a frame.
    m_progressBar1->setProgress(value);
}

void Form1::setProgressText(const QString& text)
{
    m_progressBar1->setCaption(text);
}

void Form1::showMessage(const QString& text)
{
    m_dialogs.showMessage(this, m_applicationTitle, text);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The program ends at once: a running conversion stops at its next yield, and the event
    // loop ends as the last window closes.
    m_events.setClosing();
    // The previews close too, so closing this window can end the event loop.
    for (PreviewWindow* preview : previewWindows())
        preview->close();
    event->accept();
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // Moves over the window's own area, outside its controls, set the pointer back to default.
    m_pointer.hover(DefaultPointer);
    QWidget::mouseMoveEvent(event);
}

void Form1::showEvent(QShowEvent* event)
{
    // The window is centred only at its first show; later shows leave it where the user moved it.
    if (!m_placed) {
        m_placed = true;
        if (const QScreen* display = screen())
            move(display->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto rule = m_hoverPointers.constFind(watched);
        // A control with no rule leaves the pointer as it is.
        if (rule != m_hoverPointers.constEnd())
            m_pointer.hover(*rule);
    } else if (watched == m_text1 && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window counts: switching to another program,
        // or the message box this check shows, takes the focus from the window as a whole.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, &Form1::checkOwnDelimiter, Qt::QueuedConnection);
    }
    // Every event still goes on to the watched object; the filter only looks.
    return QWidget::eventFilter(watched, event);
}

} // namespace orvello
