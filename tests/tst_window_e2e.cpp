// The real program on a real X server, driven by real mouse and key events through xdotool:
// options clicked in one start are there again in the next, restored from Quorvane.ini; a
// folder tree and the samples are added through the real dialogs and converted; files named on
// the command line are listed; the output options chosen in the real menus shape the written
// file.
#include "contrast.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SkipStatus = 77;
constexpr int DesignWidth = 536;   // the window's client width at 96 dots per inch
constexpr int ClientHeight = 7455; // the client area's height in twips, below the menu bar

// A control's rectangle on the client area in twips, containers included.
struct TwipRect
{
    int left, top, width, height;
};
constexpr TwipRect Option1{120 + 240, 3705 + 300, 1140, 225};
constexpr TwipRect Option4{120 + 4860, 3705 + 300, 780, 225};
constexpr TwipRect Option6{120 + 240, 4470 + 1410, 4935, 285};
constexpr TwipRect Option7{120 + 240, 4470 + 300, 2655, 285};
constexpr TwipRect PushButton2{120, 6410, 7800, 405};
constexpr TwipRect PushButton3{4080, 3260, 3840, 405};
constexpr TwipRect PushButton5{4080, 2750, 3840, 405};

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Asks the window to close, as a window manager does when the user clicks its close button.
void requestClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

// One start of the program and its window.
class RunningProgram
{
public:
    // The orvello in `binFolder`: the build tree's, or an installed one; with `arguments`, started
    // in `workingFolder`.
    explicit RunningProgram(const QString& configFolder, const QString& homeFolder = QString(),
                            const QString& binFolder = qEnvironmentVariable("ORVELLO_BIN_DIR"),
                            const QStringList& arguments = {}, const QString& workingFolder = QString(),
                            const QHash<QString, QString>& desktop = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto setting = desktop.cbegin(); setting != desktop.cend(); ++setting)
            environment.insert(setting.key(), setting.value());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        if (!homeFolder.isEmpty())
            environment.insert(QStringLiteral("HOME"), homeFolder);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.setWorkingDirectory(workingFolder);
        m_process.start(QDir(binFolder).filePath(QStringLiteral("orvello")), arguments);
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool findWindow()
    {
        m_window =
            xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(m_process.processId()),
                     QStringLiteral("--name"), QStringLiteral("^Orvello$")})
                .section(QLatin1Char('\n'), 0, 0)
                .toULong();
        if (!m_window)
            return false;
        m_geometry = geometryOf(m_window);
        m_scale = double(m_geometry.width()) / DesignWidth / 15;
        m_menuBarHeight = m_geometry.height() - qRound(ClientHeight * m_scale);
        return m_geometry.width() > 0 && m_menuBarHeight > 0;
    }

    // The screen position of a control's rectangle.
    QRect onScreen(const TwipRect& control) const
    {
        return QRect(m_geometry.x() + qRound(control.left * m_scale),
                     m_geometry.y() + m_menuBarHeight + qRound(control.top * m_scale),
                     qRound(control.width * m_scale), qRound(control.height * m_scale));
    }

    // What the option button's mark looks like: a square at the left end of the button, as high
    // as the lowest option buttons (higher ones would take in the frame beside Option7).
    QImage optionMark(const TwipRect& option) const
    {
        const QRect button = onScreen(option);
        const int side = qRound(225 * m_scale);
        return grab(QRect(button.left(), button.center().y() - side / 2, side, side));
    }

    QImage grab(const QRect& area) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage grabWindow() const { return grab(m_geometry); }
    unsigned long window() const { return m_window; }

    void click(const TwipRect& control)
    {
        const QRect button = onScreen(control);
        // On the option's mark, where a user aims.
        const QPoint target(button.left() + button.height() / 2, button.center().y());
        clickAt(target);
    }

    // In the middle of a push button.
    void press(const TwipRect& control) { clickAt(onScreen(control).center()); }

    void clickAt(const QPoint& target)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(target.x()),
                 QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")});
        parkPointer();
    }

    // Off the window, so that no control shows a hover look.
    static void parkPointer()
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1279"),
                 QStringLiteral("1023")});
    }

    // A dialog of the program whose title matches `title` (a regular expression), other than
    // the main window; 0 while there is none.
    unsigned long dialog(const QString& title) const
    {
        const QStringList windows =
            xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(m_process.processId()),
                     QStringLiteral("--name"), title})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& window : windows) {
            if (window.toULong() != m_window)
                return window.toULong();
        }
        return 0;
    }

    // Gives the dialog the keyboard, as a user's click on it would.
    static void focus(unsigned long window)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    }

    static void type(const QString& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    static void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }

    // "Start Converting", and the box that says it is done answered.
    void convert()
    {
        press(PushButton2);
        unsigned long done = 0;
        QTRY_VERIFY_WITH_TIMEOUT((done = dialog(QStringLiteral("^Orvello$"))) != 0, 60000);
        focus(done);
        key(QStringLiteral("Return"));
    }

    // The window's class (the second part of WM_CLASS), which a launcher matches with its entry.
    QString windowClass() const
    {
        Display* display = XOpenDisplay(nullptr);
        XClassHint hint{};
        QString windowClass;
        if (XGetClassHint(display, m_window, &hint)) {
            windowClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XCloseDisplay(display);
        return windowClass;
    }

    // Where a window of the program is on the screen.
    static QRect geometryOf(unsigned long window)
    {
        const QStringList lines =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)})
                .split(QLatin1Char('\n'));
        QHash<QString, int> values;
        for (const QString& line : lines)
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")],
                     values[QStringLiteral("WIDTH")], values[QStringLiteral("HEIGHT")]);
    }
    QRect geometry() const { return m_geometry; }
    int menuBarHeight() const { return m_menuBarHeight; }

    // The pictures of the window's icon (_NET_WM_ICON), as the desktop gets them.
    QList<QImage> iconPictures() const
    {
        Display* display = XOpenDisplay(nullptr);
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, m_window, XInternAtom(display, "_NET_WM_ICON", False), 0, LONG_MAX / 4,
                           False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
        // Width, height and the ARGB pixels, one picture after another; 32-bit items come as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        QList<QImage> pictures;
        for (unsigned long at = 0; data && at + 2 <= count;) {
            const int width = int(items[at]);
            const int height = int(items[at + 1]);
            at += 2;
            if (at + static_cast<unsigned long>(width) * static_cast<unsigned long>(height) > count)
                break;
            QImage picture(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    picture.setPixel(x, y, QRgb(items[at++]));
            }
            pictures << picture;
        }
        if (data)
            XFree(data);
        XCloseDisplay(display);
        return pictures;
    }

    bool close()
    {
        requestClose(m_window);
        return m_process.waitForFinished(20000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    unsigned long m_window = 0;
    QRect m_geometry;
    double m_scale = 1.0 / 15;
    int m_menuBarHeight = 0;
};

// The largest difference of one colour channel between two pictures of the same size, compared
// with premultiplied alpha (where invisible pixels have no colour).
int largestDifference(const QImage& one, const QImage& other)
{
    const QImage first = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage second = other.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb a = first.pixel(x, y);
            const QRgb b = second.pixel(x, y);
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
        }
    }
    return largest;
}

// How readable the text in a picture of one control is: the colour most of it has is what the
// text is drawn on; the pixel that stands out most from it is the text's.
struct Legibility
{
    QColor background;
    QColor text;
    double contrast = 1;
};

Legibility legibilityOf(const QImage& picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    Legibility legibility;
    int most = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > most) {
            most = count.value();
            legibility.background = QColor(count.key());
        }
    }
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        const double contrast = orvello::test::contrastRatio(QColor(count.key()), legibility.background);
        if (contrast > legibility.contrast) {
            legibility.contrast = contrast;
            legibility.text = QColor(count.key());
        }
    }
    return legibility;
}

// A copy of the built program in a folder of its own (the parser, the pointer pictures), with a
// skin x/o.cjs when `skin` is not empty: the program's folder is the executable's.
QString copyOfTheProgram(const QString& folder, const QByteArray& skin)
{
    const QDir built(qEnvironmentVariable("ORVELLO_BIN_DIR"));
    for (const char* name : {"orvello", "orvello-parser", "HAND-M.CUR", "drag.ico"}) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::copy(built.filePath(QLatin1String(name)), target);
    }
    if (!skin.isEmpty())
        orvello::test::writeFile(folder + QStringLiteral("/x/o.cjs"), skin);
    return folder;
}

} // namespace

class WindowEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void clickedOptionsAreRestoredAtTheNextStart()
    {
        QTemporaryDir configFolder;
        const QString iniPath = configFolder.filePath(QStringLiteral("Quorvane.ini"));
        const auto stored = [&](const QString& line) {
            return QString::fromUtf8(orvello::test::readAll(iniPath)).split(QLatin1Char('\n')).contains(line);
        };
        RunningProgram::parkPointer();

        QImage selectedMark;
        QImage clearMark;
        QImage selectedOutputMark;
        QImage clearOutputMark;
        {
            RunningProgram program(configFolder.path());
            QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);
            // Drawn once the marks of the selected and the cleared option differ.
            QTRY_VERIFY_WITH_TIMEOUT(program.optionMark(Option1) != program.optionMark(Option4), 20000);
            selectedMark = program.optionMark(Option1);
            clearMark = program.optionMark(Option4);
            selectedOutputMark = program.optionMark(Option7);
            clearOutputMark = program.optionMark(Option6);

            program.click(Option4);
            program.click(Option6);
            QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Option4=True")), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Option6=True")), 20000);

            const QString screenshot = QDir::current().filePath(QStringLiteral("orvello-window.png"));
            QVERIFY(program.grabWindow().save(screenshot));
            std::printf("Screenshot of the window: %s\n", qPrintable(screenshot));
            QVERIFY(program.close());
        }
        QVERIFY(stored(QStringLiteral("Option1=False")));
        QVERIFY(stored(QStringLiteral("Option7=False")));

        RunningProgram program(configFolder.path());
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(program.optionMark(Option4), selectedMark, 20000);
        QCOMPARE(program.optionMark(Option1), clearMark);
        QCOMPARE(program.optionMark(Option6), selectedOutputMark);
        QCOMPARE(program.optionMark(Option7), clearOutputMark);
        QVERIFY(program.close());
    }

    void addAFolderTreeAndTheSamplesAndConvert_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("build tree") << false;
        // By cmake --install, with the samples in share/orvello.
        QTest::newRow("installed") << true;
    }

    // "Add All HTML File(s) In Folder" answered through the real input box and folder dialog with
    // the keyboard, the samples loaded, everything converted into the output folder.
    void addAFolderTreeAndTheSamplesAndConvert()
    {
        QFETCH(bool, installed);
        QTemporaryDir prefix;
        if (installed) {
            orvello::test::installBuild(prefix.path());
            if (QTest::currentTestFailed())
                return;
        }
        QTemporaryDir configFolder;
        QTemporaryDir home;
        QTemporaryDir work;
        const QString tree = work.filePath(QStringLiteral("tree"));
        const QString output = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        const QByteArray table = "<table><tr><td>a</td><td>b</td></tr></table>";
        for (const char* name : {"page.html", "notes.txt", "~draft.html", ".hidden.html", "sub/Upper.HTML",
                                 "sub/deeper/deep.html"})
            orvello::test::writeFile(tree + QLatin1Char('/') + QLatin1String(name), table);
        orvello::test::writeFile(configFolder.filePath(QStringLiteral("Quorvane.ini")),
                                 "[Orvello]\nText2=" + output.toUtf8() + "/\n");
        RunningProgram::parkPointer();

        RunningProgram program(configFolder.path(), home.path(),
                               installed ? prefix.filePath(QStringLiteral("bin"))
                                         : qEnvironmentVariable("ORVELLO_BIN_DIR"));
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);

        program.press(PushButton5);
        unsigned long inputBox = 0;
        QTRY_VERIFY_WITH_TIMEOUT((inputBox = program.dialog(QStringLiteral("^Orvello$"))) != 0, 20000);
        RunningProgram::focus(inputBox);
        RunningProgram::key(QStringLiteral("ctrl+a"));
        RunningProgram::type(QStringLiteral("html"));
        RunningProgram::key(QStringLiteral("Return"));

        unsigned long folderDialog = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (folderDialog = program.dialog(QStringLiteral("^Please select folder:$"))) != 0, 20000);
        RunningProgram::focus(folderDialog);
        RunningProgram::key(QStringLiteral("ctrl+a"));
        RunningProgram::type(tree);
        // The first Return may only close the completion list the typing opened.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (program.dialog(QStringLiteral("^Please select folder:$")) == 0)
                    return true;
                RunningProgram::focus(folderDialog);
                RunningProgram::key(QStringLiteral("Return"));
                return false;
            }(),
            20000);

        program.press(PushButton3);
        unsigned long question = 0;
        QTRY_VERIFY_WITH_TIMEOUT((question = program.dialog(QStringLiteral("^Orvello$"))) != 0, 20000);
        RunningProgram::focus(question);
        RunningProgram::key(QStringLiteral("alt+n"));
        QTRY_VERIFY_WITH_TIMEOUT(program.dialog(QStringLiteral("^Orvello$")) == 0, 20000);

        QTest::qWait(500); // the list draws its new entries
        const QString screenshot = QDir::current().filePath(QStringLiteral("orvello-filled-list.png"));
        QVERIFY(program.grabWindow().save(screenshot));
        std::printf("Screenshot of the filled list: %s\n", qPrintable(screenshot));

        program.convert();
        if (QTest::currentTestFailed())
            return;

        QStringList written = QDir(output).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written, (QStringList{"Upper_1.csv", "bus-timetable_1.csv", "bus-timetable_2.csv",
                                       "cafe-menu_1.csv", "deep_1.csv", "page_1.csv", "price-list_1.csv",
                                       "price-list_2.csv", "price-list_3.csv", "quarterly-sales_1.csv"}));
        for (const char* name : {"Upper_1.csv", "deep_1.csv", "page_1.csv"})
            QCOMPARE(orvello::test::readAll(output + QLatin1Char('/') + QLatin1String(name)),
                     QByteArray("a,b\r\n"));
        QVERIFY(
            orvello::test::readAll(output + QStringLiteral("/quarterly-sales_1.csv")).startsWith("Region,"));
        QVERIFY(program.close());
    }

    // "Open with": `orvello a.html folder/` lists the file and the folder's files, as a drop on the
    // list would; converting the list writes their CSV files and no others.
    void filesNamedOnTheCommandLineAreListed()
    {
        QTemporaryDir configFolder;
        QTemporaryDir home;
        QTemporaryDir work;
        const QString output = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        for (const char* name : {"a.html", "folder/b.html", "folder/sub/c.htm", "other.html"})
            orvello::test::writeFile(work.filePath(QString::fromLatin1(name)),
                                     "<table><tr><td>" + QByteArray(name) + "</table>");
        orvello::test::writeFile(configFolder.filePath(QStringLiteral("Quorvane.ini")),
                                 "[Orvello]\nText2=" + output.toUtf8() + "/\n");
        RunningProgram::parkPointer();

        RunningProgram program(configFolder.path(), home.path(), qEnvironmentVariable("ORVELLO_BIN_DIR"),
                               {QStringLiteral("a.html"), QStringLiteral("folder/")}, work.path());
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);
        QTest::qWait(500); // the list draws its new entries
        const QString screenshot = QDir::current().filePath(QStringLiteral("orvello-opened-with.png"));
        QVERIFY(program.grabWindow().save(screenshot));
        std::printf("Screenshot of the window opened with files: %s\n", qPrintable(screenshot));

        program.convert();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(QDir(output).entryList(QDir::Files, QDir::Name),
                 (QStringList{"a_1.csv", "b_1.csv", "c_1.csv"}));
        QCOMPARE(orvello::test::readAll(output + QStringLiteral("/c_1.csv")),
                 QByteArray("folder/sub/c.htm\r\n"));
        QVERIFY(program.close());
    }

    // The installed window shows the installed icon, every size of it.
    void theInstalledWindowShowsTheInstalledIcon()
    {
        QTemporaryDir prefix;
        QTemporaryDir configFolder;
        orvello::test::installBuild(prefix.path());
        if (QTest::currentTestFailed())
            return;
        RunningProgram program(configFolder.path(), QString(), prefix.filePath(QStringLiteral("bin")));
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);

        QList<int> sides;
        for (const QImage& picture : program.iconPictures()) {
            QCOMPARE(picture.height(), picture.width());
            sides << picture.width();
            const QImage installed(
                prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/org.orvello.Orvello.png")
                                    .arg(picture.width())));
            QCOMPARE(installed.size(), picture.size());
            // The window's copy went through premultiplied alpha; a step of rounding is allowed.
            QVERIFY2(largestDifference(picture, installed) <= 1,
                     qPrintable(QString::number(picture.width())));
        }
        std::sort(sides.begin(), sides.end());
        QCOMPARE(sides, (QList<int>{16, 32, 48, 64, 128, 256}));

        // A launcher matches the window with its menu entry by the window's class.
        const QString entry = QString::fromUtf8(orvello::test::readAll(
            prefix.filePath(QStringLiteral("share/applications/org.orvello.Orvello.desktop"))));
        QVERIFY(!program.windowClass().isEmpty());
        QVERIFY2(entry.split(u'\n').contains(QStringLiteral("StartupWMClass=") + program.windowClass()),
                 qPrintable(program.windowClass()));
    }

    // The message about names that name nothing and an error report open centred over the window.
    void boxesOpenCentredOverTheWindow()
    {
        QTemporaryDir configFolder;
        QTemporaryDir home;
        QTemporaryDir work;
        orvello::test::writeFile(work.filePath(QStringLiteral("clash.html")), "<table><tr><td>a</table>");
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("clash_1.csv"))); // the CSV file cannot be written
        orvello::test::writeFile(configFolder.filePath(QStringLiteral("Quorvane.ini")),
                                 "[Orvello]\nText2=" + work.path().toUtf8() + "/\n");
        RunningProgram::parkPointer();
        RunningProgram program(configFolder.path(), home.path(), qEnvironmentVariable("ORVELLO_BIN_DIR"),
                               {QStringLiteral("mistyped.html"), QStringLiteral("clash.html")}, work.path());
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);
        const auto answerCentred = [&](const QString& title) {
            unsigned long box = 0;
            QTRY_VERIFY_WITH_TIMEOUT((box = program.dialog(title)) != 0, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(RunningProgram::geometryOf(box).width() > 0, 20000);
            QTest::qWait(300); // placed once it has its size
            const QPoint offset = RunningProgram::geometryOf(box).center() - program.geometry().center();
            QVERIFY2(offset.manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1, %2 off the centre").arg(offset.x()).arg(offset.y())));
            RunningProgram::focus(box);
            RunningProgram::key(QStringLiteral("Return"));
            QTRY_VERIFY_WITH_TIMEOUT(program.dialog(title) == 0, 20000);
        };
        answerCentred(QStringLiteral("^Orvello$")); // mistyped.html was not found
        if (QTest::currentTestFailed())
            return;
        program.press(PushButton2);
        answerCentred(QStringLiteral("^Application Error$"));
        if (QTest::currentTestFailed())
            return;
        answerCentred(QStringLiteral("^Orvello$")); // "Done."
        if (QTest::currentTestFailed())
            return;
        QVERIFY(program.close());
    }

    // Every output option chosen in the real menus with the keyboard: the file comes out as they
    // say, and the choices are in Quorvane.ini.
    void outputOptionsChosenInTheMenusShapeTheWrittenFile()
    {
        QTemporaryDir configFolder;
        QTemporaryDir home;
        QTemporaryDir work;
        const QString output = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        const QString page = work.filePath(QStringLiteral("people.html"));
        orvello::test::writeFile(page, "<table><tr><td>Smith, John</td><td>say \"hi\"</td></tr>"
                                       "<tr><td>=1+1</td><td>-5</td></tr>"
                                       "<tr><td colspan=2>wide</td></tr></table>");
        const QString iniPath = configFolder.filePath(QStringLiteral("Quorvane.ini"));
        orvello::test::writeFile(iniPath, "[Orvello]\nText2=" + output.toUtf8() + "/\n");
        const auto stored = [&](const QString& line) {
            return QString::fromUtf8(orvello::test::readAll(iniPath)).split(QLatin1Char('\n')).contains(line);
        };
        RunningProgram::parkPointer();

        RunningProgram program(configFolder.path(), home.path());
        QTRY_VERIFY_WITH_TIMEOUT(program.findWindow(), 20000);
        // Output, then the entry's key: As needed, Repeat, Encoding > UTF-8 with byte-order mark,
        // LF, Formula guard.
        for (const QStringList& keys : QList<QStringList>{{"a"}, {"r"}, {"e", "b"}, {"l"}, {"f"}}) {
            RunningProgram::focus(program.window());
            RunningProgram::key(QStringLiteral("alt+o"));
            for (const QString& key : keys) {
                QTest::qWait(300); // the menu opens
                RunningProgram::key(key);
            }
            QTest::qWait(300);
        }
        for (const char* line :
             {"Quote=as-needed", "Spans=repeat", "Encoding=utf-8-bom", "LineEnd=lf", "FormulaGuard=True"})
            QTRY_VERIFY2_WITH_TIMEOUT(stored(QLatin1String(line)), line, 20000);

        RunningProgram::focus(program.window());
        RunningProgram::key(QStringLiteral("alt+o"));
        QTest::qWait(500);
        const QString screenshot = QDir::current().filePath(QStringLiteral("orvello-output-menu.png"));
        QVERIFY(program.grabWindow().save(screenshot));
        std::printf("Screenshot of the Output menu: %s\n", qPrintable(screenshot));
        RunningProgram::key(QStringLiteral("Escape"));
        RunningProgram::key(QStringLiteral("Escape"));

        // File > Add HTML File(s) by its shortcut, answered through the real file dialog.
        RunningProgram::focus(program.window());
        RunningProgram::key(QStringLiteral("ctrl+o"));
        unsigned long fileDialog = 0;
        QTRY_VERIFY_WITH_TIMEOUT((fileDialog = program.dialog(QStringLiteral("^Add File"))) != 0, 20000);
        RunningProgram::focus(fileDialog);
        RunningProgram::type(page);
        // The first Return may only close the completion list the typing opened.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (program.dialog(QStringLiteral("^Add File")) == 0)
                    return true;
                RunningProgram::focus(fileDialog);
                RunningProgram::key(QStringLiteral("Return"));
                return false;
            }(),
            20000);

        program.convert();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(QDir(output).entryList(QDir::Files), QStringList{"people_1.csv"});
        QCOMPARE(orvello::test::readAll(output + QStringLiteral("/people_1.csv")),
                 QByteArray("\xEF\xBB\xBF\"Smith, John\",\"say \"\"hi\"\"\"\n'=1+1,-5\nwide,wide\n"));
        QVERIFY(program.close());
    }

    // A GNOME desktop in dark mode: Debian's GTK platform theme, GTK's Adwaita in its dark
    // variant, with or without a skin. Every text of the client area, measured on the screen
    // against what it is drawn on, stays readable; the menu bar follows the desktop.
    void theTextStaysReadableOnADarkDesktop_data()
    {
        QTest::addColumn<QByteArray>("skin");
        QTest::newRow("dark GTK desktop") << QByteArray();
        QTest::newRow("dark GTK desktop and a skin")
            << QByteArray("QPushButton { font-style: italic; }\nQGroupBox { margin-top: 1px; }\n");
    }

    void theTextStaysReadableOnADarkDesktop()
    {
        QFETCH(QByteArray, skin);
        const QString plugin =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqgtk3.so");
        if (!QFileInfo::exists(plugin))
            QSKIP("needs Qt's GTK platform theme (qt6-gtk-platformtheme)");
        QTemporaryDir configFolder;
        QTemporaryDir home;
        QTemporaryDir work;
        QTemporaryDir programFolder;
        const QString program = copyOfTheProgram(programFolder.path(), skin);
        QStringList files;
        for (const char* name : {"first.html", "second.html", "third.html"}) {
            orvello::test::writeFile(work.filePath(QLatin1String(name)), "<table><tr><td>a</table>");
            files << QLatin1String(name);
        }
        orvello::test::writeFile(configFolder.filePath(QStringLiteral("Quorvane.ini")),
                                 "[Orvello]\nText2=" + work.path().toUtf8() + "/\n");
        RunningProgram::parkPointer();

        RunningProgram running(configFolder.path(), home.path(), program, files, work.path(),
                               {{QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3")},
                                {QStringLiteral("GTK_THEME"), QStringLiteral("Adwaita:dark")}});
        QTRY_VERIFY_WITH_TIMEOUT(running.findWindow(), 20000);
        // Drawn once the list shows its entries and the picture stays the same.
        QImage window;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage before = running.grabWindow();
                QTest::qWait(300);
                window = running.grabWindow();
                return window == before &&
                       legibilityOf(running.grab(running.onScreen({120, 120 + 420, 7800, 700}))).contrast > 1;
            }(),
            20000);
        const QString screenshot =
            QDir::current().filePath(QStringLiteral("orvello-dark-gtk%1.png")
                                         .arg(skin.isEmpty() ? QString() : QStringLiteral("-skin")));
        QVERIFY(window.save(screenshot));
        std::printf("Screenshot on a dark GTK desktop: %s\n", qPrintable(screenshot));

        // Each control's text, without the option buttons' marks, the frames' captions alone.
        constexpr int Mark = 330; // an option button's mark and the space after it
        const QList<std::pair<const char*, TwipRect>> controls{
            {"the list's entries", {120 + 30, 120 + 420, 7200, 900}},
            {"the list's header", {120 + 30, 120 + 30, 7200, 300}},
            {"Add HTML File(s)", {120, 2750, 3840, 405}},
            {"Add All HTML File(s) In Folder", {4080, 2750, 3840, 405}},
            {"Clear List", {120, 3260, 3840, 405}},
            {"Load Sample/Example Files", {4080, 3260, 3840, 405}},
            {"CSV Delimiter", {120 + 120, 3705, 1500, 240}},
            {"Comma", {Option1.left + Mark, Option1.top, Option1.width - Mark, Option1.height}},
            {"Comma-space", {120 + 1485 + Mark, 3705 + 300, 1725 - Mark, 225}},
            {"Semicolon", {120 + 3330 + Mark, 3705 + 300, 1455 - Mark, 225}},
            {"Tab", {Option4.left + Mark, Option4.top, Option4.width - Mark, Option4.height}},
            {"Other", {120 + 5760 + Mark, 3705 + 300, 825 - Mark, 225}},
            {"Text1", {120 + 6600, 3705 + 255, 915, 330}},
            {"Save Option", {120 + 120, 4470, 1500, 240}},
            {"Save results to this folder:", {Option7.left + Mark, Option7.top, Option7.width - Mark, 285}},
            {"Text2", {120 + 480 + 240, 4470 + 510 + 300, 5670, 345}},
            {"...", {120 + 480 + 6000, 4470 + 510 + 300, 600, 345}},
            {"Save results in folder of original file",
             {Option6.left + Mark, Option6.top, Option6.width - Mark, Option6.height}},
            {"Start Converting", {120, 6410, 7800, 405}},
            {"Progress Bar", {120, 6930, 7800, 405}},
        };
        const QPoint origin = running.geometry().topLeft();
        QStringList unreadable;
        for (const auto& [name, control] : controls) {
            const Legibility legibility =
                legibilityOf(window.copy(running.onScreen(control).translated(-origin)));
            if (legibility.contrast < 4.5)
                unreadable << QStringLiteral("%1: %2 on %3 (%4)")
                                  .arg(QLatin1String(name), legibility.text.name(),
                                       legibility.background.name())
                                  .arg(legibility.contrast, 0, 'f', 1);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));

        // A selected entry: where the picture changes when the first entry is clicked, WCAG's 3 to 1
        // for what is highlighted.
        const QRect entries = running.onScreen({120 + 30, 120 + 300, 7200, 1200});
        const QImage unselected = running.grab(entries);
        running.clickAt(entries.topLeft() + QPoint(60, entries.height() / 8));
        QImage selected;
        QTRY_VERIFY_WITH_TIMEOUT((selected = running.grab(entries)) != unselected, 20000);
        QRect changed;
        for (int y = 0; y < selected.height(); ++y) {
            for (int x = 0; x < selected.width(); ++x) {
                if (selected.pixel(x, y) != unselected.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
            }
        }
        const Legibility highlighted = legibilityOf(selected.copy(changed));
        QVERIFY2(highlighted.contrast >= 3,
                 qPrintable(
                     QStringLiteral("%1 on %2").arg(highlighted.text.name(), highlighted.background.name())));

        // The menu bar is the desktop's: dark.
        const Legibility menuBar =
            legibilityOf(window.copy(0, 0, running.geometry().width(), running.menuBarHeight()));
        QVERIFY2(menuBar.background.lightnessF() < 0.5, qPrintable(menuBar.background.name()));
        QVERIFY(running.close());
    }
};

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::printf("SKIP: needs an X server (xvfb-run) and xdotool\n");
        return SkipStatus;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    WindowEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_e2e.moc"
