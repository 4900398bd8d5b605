/*
 * Exercises FileListView, a list of file paths that can lose entries by key, double-click or
 * clearing and is reordered by dragging, which swaps entry texts. The tests use synthetic mouse
 * events sent straight to its viewport. ListFixture owns a temporary program folder, a window with
 * its WindowPointer, and the list. The list's own numbering, as in entryText and dragEntry, counts
 * from 1, while QTreeWidget rows count from 0. The tests cover the rules for removal, including
 * under the busy pointer, swaps during a drag, the remembered drag entry, pointer shapes, and
 * scrolling near the edges.
 */
#include "conversionrun.h"
#include "filelistview.h"
#include "windowpointer.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;

namespace {

// The list on a window of its own, with the window's pointer; the program folder may hold the
// drag pointer picture.
struct ListFixture
{
    // Members are built before this body runs, so drag.ico is copied after the list exists; the
    // pointers test relies on the list finding it only later.
    explicit ListFixture(const QStringList& entries, bool withDragPicture = false)
    {
        if (withDragPicture)
            QFile::copy(QStringLiteral(ORVELLO_RESOURCES_DIR "/drag.ico"),
                        programFolder.filePath("drag.ico"));
        window.resize(400, 200);
        list.setGeometry(0, 0, 400, 200);
        for (const QString& entry : entries)
            list.addEntry(entry);
        window.show();
        // Waiting for exposure makes item rectangles and viewport grabs valid before a test reads
        // them.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QStringList entries() const
    {
        QStringList texts;
        for (int index = 1; index <= list.entryCount(); ++index)
            texts << list.entryText(index);
        return texts;
    }

    QPoint rowCentre(int row) const { return list.visualItemRect(list.topLevelItem(row)).center(); }
    // One row height below the last item's bottom: a last item at y 60 to 79 gives y 99, a point
    // over no item while the few entries leave room below them.
    QPoint belowTheItems() const
    {
        const QRect last = list.visualItemRect(list.topLevelItem(list.entryCount() - 1));
        return QPoint(last.center().x(), last.bottom() + last.height());
    }

    // The event is built by hand so the held buttons can be chosen, and it is sent synchronously
    // to the viewport. A move reports no changed button, while a press or release reports the left
    // one.
    void send(QEvent::Type type, const QPoint& position, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, position, list.viewport()->mapToGlobal(position), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
    }
    void press(const QPoint& position) { send(QEvent::MouseButtonPress, position, Qt::LeftButton); }
    void moveHeld(const QPoint& position) { send(QEvent::MouseMove, position, Qt::LeftButton); }
    // After a release no button is held any more, hence NoButton as held.
    void release(const QPoint& position) { send(QEvent::MouseButtonRelease, position, Qt::NoButton); }
    // Press and release at one point with no move in between, so a click never swaps.
    void click(int row)
    {
        press(rowCentre(row));
        release(rowCentre(row));
    }

    // Declaration order is construction order: the folder and window must exist before the pointer
    // and list that take them, and destruction runs in reverse, list first.
    QTemporaryDir programFolder;
    QWidget window;
    WindowPointer pointer{window};
    FileListView list{pointer, programFolder.path(), &window};
};

const QStringList FourEntries{"/in/1.htm", "/in/2.htm", "/in/3.htm", "/in/4.htm"};

// More entries than the list shows: /in/n001.htm to /in/n100.htm.
QStringList hundredEntries()
{
    QStringList entries;
    for (int number = 1; number <= 100; ++number)
        entries << QStringLiteral("/in/n%1.htm").arg(number, 3, 10, QLatin1Char('0'));
    return entries;
}

} // namespace

class FileListViewTest : public QObject
{
    Q_OBJECT

private slots:
    // A path longer than its column is shortened in the middle: two long paths that differ only
    // in their file names look different. The whole path is the entry's tool tip, also after a
    // drag has moved the texts.
    void aLongPathKeepsItsFileNameInSight()
    {
        // The folder is 81 characters long, so both paths are wider than the 200-pixel column, as
        // the QVERIFY below confirms.
        const QString folder = QStringLiteral("/home/user/") + QString(20, u'd') +
                               QStringLiteral("/reports/") + QString(40, u'x') + u'/';
        const QString first = folder + QStringLiteral("January.html");
        const QString second = folder + QStringLiteral("February.html");
        // The first entry may show the focus: the two long ones come after it.
        ListFixture fixture({QStringLiteral("/in/short.htm"), first, second});
        fixture.list.header()->resizeSection(0, 200);
        QVERIFY(fixture.list.fontMetrics().horizontalAdvance(first) > 200);
        // The viewport is grabbed once and each row's first 200 pixels are compared; rows that
        // showed only the shared folder part of the two paths would give equal images.
        const QImage shown = fixture.list.viewport()->grab().toImage();
        const auto rowPicture = [&](int row) {
            QRect area = fixture.list.visualItemRect(fixture.list.topLevelItem(row));
            area.setWidth(200);
            return shown.copy(area);
        };
        QVERIFY(rowPicture(1) != rowPicture(2));

        const auto toolTip = [&](int row) {
            return fixture.list.model()->index(row, 0).data(Qt::ToolTipRole).toString();
        };
        QCOMPARE(toolTip(0), QStringLiteral("/in/short.htm"));
        QCOMPARE(toolTip(1), first);
        // The click arms entry 2; pressing on it, moving over row 2 and releasing swaps it with
        // the third, and the tool tips follow their texts.
        fixture.click(1);
        fixture.press(fixture.rowCentre(1));
        fixture.moveHeld(fixture.rowCentre(2));
        fixture.release(fixture.rowCentre(2));
        QCOMPARE(fixture.entries(), (QStringList{QStringLiteral("/in/short.htm"), second, first}));
        QCOMPARE(toolTip(1), second);
        QCOMPARE(toolTip(2), first);
    }

    void removing_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selectedRow"); // -1: none
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("expected");
        const QStringList removedSecond{"/in/1.htm", "/in/3.htm", "/in/4.htm"};
        QTest::newRow("Delete removes the selected entry")
            << FourEntries << 1 << "delete" << false << removedSecond;
        QTest::newRow("double-click removes the selected entry")
            << FourEntries << 1 << "double-click" << false << removedSecond;
        QTest::newRow("Clear List empties") << FourEntries << 1 << "clear" << false << QStringList();
        QTest::newRow("Delete with nothing selected")
            << FourEntries << -1 << "delete" << false << FourEntries;
        QTest::newRow("Delete on an empty list") << QStringList() << -1 << "delete" << false << QStringList();
        QTest::newRow("Clear List on an empty list")
            << QStringList() << -1 << "clear" << false << QStringList();
        // With the busy pointer set, none of the three removal paths changes the list.
        QTest::newRow("Delete while busy") << FourEntries << 1 << "delete" << true << FourEntries;
        QTest::newRow("double-click while busy") << FourEntries << 1 << "double-click" << true << FourEntries;
        QTest::newRow("Clear List while busy") << FourEntries << 1 << "clear" << true << FourEntries;
        // Only Delete removes an entry; Backspace, Insert and a plain D leave the list as it was.
        QTest::newRow("Backspace") << FourEntries << 1 << "backspace" << false << FourEntries;
        QTest::newRow("Insert") << FourEntries << 1 << "insert" << false << FourEntries;
        QTest::newRow("letter D") << FourEntries << 1 << "d" << false << FourEntries;
    }

    void removing()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, selectedRow);
        QFETCH(QString, action);
        QFETCH(bool, busy);
        QFETCH(QStringList, expected);
        ListFixture fixture(entries);
        // With selectedRow -1 no item is made current.
        if (selectedRow >= 0)
            fixture.list.setCurrentItem(fixture.list.topLevelItem(selectedRow));
        // The window pointer's state decides whether removal is allowed, as the busy rows show.
        fixture.pointer.set(busy ? BusyPointer : DefaultPointer);

        if (action == QLatin1String("delete"))
            QTest::keyClick(&fixture.list, Qt::Key_Delete);
        else if (action == QLatin1String("backspace"))
            QTest::keyClick(&fixture.list, Qt::Key_Backspace);
        else if (action == QLatin1String("insert"))
            QTest::keyClick(&fixture.list, Qt::Key_Insert);
        else if (action == QLatin1String("d"))
            QTest::keyClick(&fixture.list, Qt::Key_D);
        else if (action == QLatin1String("clear"))
            fixture.list.clearEntries();
        else
            QTest::mouseDClick(fixture.list.viewport(), Qt::LeftButton, {}, fixture.rowCentre(selectedRow));
        QCOMPARE(fixture.entries(), expected);
    }

    void draggingSwapsTexts_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("pressedRow");
        QTest::addColumn<QList<int>>("hoveredRows");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("dragEntry");
        // Pressing entry 1 and passing rows 2, 3 and 4 swaps one step at a time, so 1 travels to
        // the end, the others move up, and dragEntry 4 is its new 1-based place.
        QTest::newRow("over each in turn")
            << FourEntries << 0 << QList<int>{1, 2, 3}
            << QStringList{"/in/2.htm", "/in/3.htm", "/in/4.htm", "/in/1.htm"} << 4;
        // A single move over the last row swaps only those two entries: 4, 2, 3, 1.
        QTest::newRow("straight from the first to the last")
            << FourEntries << 0 << QList<int>{3}
            << QStringList{"/in/4.htm", "/in/2.htm", "/in/3.htm", "/in/1.htm"} << 4;
        // Entry 3 is dragged over row 2, which swaps, then back over its old row, which swaps
        // back.
        QTest::newRow("back and forth") << FourEntries << 2 << QList<int>{1, 2} << FourEntries << 3;
        QTest::newRow("over itself") << FourEntries << 1 << QList<int>{1} << FourEntries << 2;
        const QStringList twins{"/in/a.htm", "/in/b.htm", "/in/a.htm"};
        // Pressing the first a and moving over the second a leaves the texts unchanged and
        // dragEntry at 1, so an equal text does not take the drag entry. Moving on over b then
        // swaps once and gives b, a, a with dragEntry 2.
        QTest::newRow("over an equal text") << twins << 0 << QList<int>{2} << twins << 1;
        QTest::newRow("past an equal text")
            << twins << 0 << QList<int>{2, 1} << QStringList{"/in/b.htm", "/in/a.htm", "/in/a.htm"} << 2;
    }

    void draggingSwapsTexts()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, pressedRow);
        QFETCH(QList<int>, hoveredRows);
        QFETCH(QStringList, expected);
        QFETCH(int, dragEntry);
        ListFixture fixture(entries);
        fixture.press(fixture.rowCentre(pressedRow));
        for (int row : hoveredRows)
            fixture.moveHeld(fixture.rowCentre(row));
        QCOMPARE(fixture.entries(), expected);
        QCOMPARE(fixture.list.dragEntry(), dragEntry);
        // The dragged entry is kept as the current item after each swap.
        QCOMPARE(fixture.list.currentItem(), fixture.list.topLevelItem(dragEntry - 1));
        fixture.release(fixture.rowCentre(hoveredRows.constLast()));
    }

    // The click arms entry 2, and a press below the items, over no item, keeps it armed: moving
    // over row 4 swaps 2 and 4 directly, giving 1, 4, 3, 2. The second drag again starts over no
    // item and moves the same text from row 4 to row 1: 2, 4, 3, 1.
    void aDragWithoutANewItemClickMovesTheSameEntryAgain()
    {
        ListFixture fixture(FourEntries);
        fixture.click(1);
        fixture.press(fixture.belowTheItems());
        fixture.moveHeld(fixture.rowCentre(3));
        QCOMPARE(fixture.entries(), (QStringList{"/in/1.htm", "/in/4.htm", "/in/3.htm", "/in/2.htm"}));
        fixture.release(fixture.rowCentre(3));

        fixture.press(fixture.belowTheItems());
        fixture.moveHeld(fixture.rowCentre(0));
        QCOMPARE(fixture.entries(), (QStringList{"/in/2.htm", "/in/4.htm", "/in/3.htm", "/in/1.htm"}));
    }

    void movingWithoutAHeldButtonMovesNothing()
    {
        ListFixture fixture(FourEntries);
        fixture.click(0);
        // The click armed entry 1, but a move with no button held is not a drag.
        fixture.send(QEvent::MouseMove, fixture.rowCentre(2), Qt::NoButton);
        QCOMPARE(fixture.entries(), FourEntries);
    }

    void aRemovedDragEntryIsForgotten_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::newRow("Delete") << "delete";
        QTest::newRow("Clear List") << "clear";
    }

    void aRemovedDragEntryIsForgotten()
    {
        QFETCH(QString, removal);
        ListFixture fixture(FourEntries);
        fixture.click(1);
        if (removal == QLatin1String("delete"))
            QTest::keyClick(&fixture.list, Qt::Key_Delete);
        else
            fixture.list.clearEntries();
        // Removing the armed entry resets dragEntry to 0. A later press over no item then swaps
        // nothing while the pointer passes every row, even with new entries added.
        QCOMPARE(fixture.list.dragEntry(), 0);
        for (const QString& entry : QStringList{"/in/5.htm", "/in/6.htm", "/in/7.htm"})
            fixture.list.addEntry(entry);
        const QStringList before = fixture.entries();
        fixture.press(fixture.belowTheItems());
        for (int row = 0; row < fixture.list.entryCount(); ++row)
            fixture.moveHeld(fixture.rowCentre(row));
        QCOMPARE(fixture.entries(), before);
    }

    void aDragEntryFollowsItsItemWhenAnEarlierOneGoes()
    {
        ListFixture fixture(FourEntries);
        fixture.click(0);
        fixture.release(fixture.rowCentre(0));
        // Entry 1 is made current again after each click so that Delete removes an entry before
        // the armed entry 3, which then becomes entry 2 with the same text.
        fixture.list.setCurrentItem(fixture.list.topLevelItem(0));
        fixture.click(2); // arms /in/3.htm
        fixture.list.setCurrentItem(fixture.list.topLevelItem(0));
        QTest::keyClick(&fixture.list, Qt::Key_Delete);
        QCOMPARE(fixture.list.dragEntry(), 2);
        QCOMPARE(fixture.list.entryText(2), QStringLiteral("/in/3.htm"));
    }

    void pointers_data()
    {
        QTest::addColumn<bool>("withDragPicture");
        QTest::newRow("with drag.ico") << true;
        QTest::newRow("without drag.ico") << false;
    }

    void pointers()
    {
        QFETCH(bool, withDragPicture);
        ListFixture fixture(FourEntries, withDragPicture);
        fixture.pointer.set(HandPointer);
        fixture.press(fixture.rowCentre(0));
        // With drag.ico present the pressed list shows a bitmap pointer, otherwise the arrow.
        QCOMPARE(fixture.list.viewport()->cursor().shape(),
                 withDragPicture ? Qt::BitmapCursor : Qt::ArrowCursor);
        fixture.moveHeld(fixture.rowCentre(1));
        QCOMPARE(fixture.pointer.value(), int(DefaultPointer)); // moving over the list resets the window's
        fixture.release(fixture.rowCentre(1));
        // After the release the list's pointer is the arrow again; a move with no button held,
        // below, leaves the window's busy pointer as it is.
        QCOMPARE(fixture.list.viewport()->cursor().shape(), Qt::ArrowCursor);

        fixture.pointer.set(BusyPointer);
        fixture.send(QEvent::MouseMove, fixture.rowCentre(2), Qt::NoButton);
        QCOMPARE(fixture.pointer.value(), int(BusyPointer));
    }

    // Near the list's top or bottom edge a swap brings the next entry in that direction into
    // view, wherever the list is on the screen.
    void scrollingNearTheEdges_data()
    {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<int>("scrollChange"); // the sign
        QTest::newRow("top") << "top" << -1;
        QTest::newRow("bottom") << "bottom" << 1;
        QTest::newRow("middle") << "middle" << 0;
    }

    void scrollingNearTheEdges()
    {
        QFETCH(QString, edge);
        QFETCH(int, scrollChange);
        QStringList many;
        // Sixty entries are far more than the 200-pixel list shows, so it can scroll both ways
        // from row 30.
        for (int number = 1; number <= 60; ++number)
            many << QStringLiteral("/in/%1.htm").arg(number);
        ListFixture fixture(many);
        fixture.window.move(300, 700); // low on the screen: fixed screen rows would say "scroll down"
        fixture.list.scrollToItem(fixture.list.topLevelItem(30), QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents(); // the view lays its items out later
        QScrollBar* scrollBar = fixture.list.verticalScrollBar();
        const int before = scrollBar->value();

        const QRect viewport = fixture.list.viewport()->rect();
        // y 1 and bottom - 1 lie in the top and bottom edge rows; the centre is away from both.
        const int y = edge == QLatin1String("top")      ? 1
                      : edge == QLatin1String("bottom") ? viewport.bottom() - 1
                                                        : viewport.center().y();
        const QPoint pointer(10, y);
        QTreeWidgetItem* target = fixture.list.itemAt(pointer);
        QVERIFY(target);
        const int targetRow = fixture.list.indexOfTopLevelItem(target);
        // The press is two rows from the target on the side away from the edge, so the move drags
        // toward the edge across one row.
        const int pressedRow = edge == QLatin1String("bottom") ? targetRow - 2 : targetRow + 2;
        fixture.press(fixture.rowCentre(pressedRow));
        fixture.moveHeld(pointer);
        // entryText counts from 1, so targetRow + 1 is the target row itself: the pressed text has
        // swapped straight into it.
        QCOMPARE(fixture.list.entryText(targetRow + 1), many[pressedRow]); // swapped
        const int change = scrollBar->value() - before;
        // (change > 0) - (change < 0) is the sign of the scroll change: -1, 0 or 1.
        QCOMPARE((change > 0) - (change < 0), scrollChange);
    }

    // A drag past the visible rows, the list scrolling itself near its edge, passes every
    // entry in turn: the others keep their order, whether the pointer creeps or leaps, lingers in
    // the edge band or leaves the list; after the release the dragged entry is the selected one.
    void draggingPastTheVisibleRows_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("leaps");      // moves of a whole row, else of one pixel
        QTest::addColumn<int>("edgeMoves");   // moves to and fro within the band along the edge
        QTest::addColumn<bool>("outAndBack"); // then out past the edge, over no entry, and back
        for (const bool down : {true, false}) {
            const char* direction = down ? "down" : "up";
            QTest::addRow("%s, creeping", direction) << down << false << 60 << false;
            QTest::addRow("%s, leaping", direction) << down << true << 60 << false;
            QTest::addRow("%s, into the band and out", direction) << down << true << 1 << true;
            QTest::addRow("%s, lingering, out and back", direction) << down << false << 30 << true;
        }
    }

    void draggingPastTheVisibleRows()
    {
        QFETCH(bool, down);
        QFETCH(bool, leaps);
        QFETCH(int, edgeMoves);
        QFETCH(bool, outAndBack);
        const QStringList entries = hundredEntries();
        ListFixture fixture(entries);
        // An upward drag presses the last entry, which must be in view.
        if (!down)
            fixture.list.scrollToBottom();
        QCoreApplication::processEvents(); // the view lays its items out later
        const int pressedRow = down ? 0 : entries.size() - 1;
        const QString dragged = entries[pressedRow];
        const QPoint start = fixture.rowCentre(pressedRow);
        const int rowHeight = fixture.list.visualItemRect(fixture.list.topLevelItem(pressedRow)).height();
        const int viewportHeight = fixture.list.viewport()->height();
        const int sign = down ? 1 : -1;
        // edgeY is one pixel inside the viewport's bottom (height - 2) or top (1) edge.
        const int edgeY = down ? viewportHeight - 2 : 1;
        // The band's inner border, which a scroll can put in another row than the edge.
        const int innerBandY = !leaps ? edgeY - sign : down ? viewportHeight - rowHeight : rowHeight - 1;
        const int stride = leaps ? rowHeight : 1;

        fixture.press(start);
        QPoint pointer = start;
        QList<int> approach; // into the band, over one row after another
        // Steps from innerBandY back toward the start in strides and prepends each step, so the
        // moves run from near the start into the band. Going down from y 8 in 18-pixel leaps this
        // gives 18, 36 and so on up to 162.
        for (int y = innerBandY; (y - start.y()) * sign > 0; y -= sign * stride)
            approach.prepend(y);
        for (const int y : approach) {
            pointer.setY(y);
            fixture.moveHeld(pointer);
        }
        for (int move = 1; move <= edgeMoves; ++move) {
            // Odd moves go to edgeY and even ones to innerBandY, so each move in the band is a
            // fresh chance for a scroll and a swap.
            pointer.setY(move % 2 ? edgeY : innerBandY);
            fixture.moveHeld(pointer);
        }
        if (outAndBack) {
            // One stride past the edge, then five rows past it over no entry, then back to edgeY.
            for (const int y : {edgeY + sign * stride, edgeY + sign * 5 * rowHeight, edgeY}) {
                pointer.setY(y);
                fixture.moveHeld(pointer);
            }
        }
        fixture.release(pointer);

        QStringList others = entries;
        others.removeOne(dragged);
        QStringList othersAfter = fixture.entries();
        const int draggedRow = othersAfter.indexOf(dragged);
        othersAfter.removeAt(draggedRow);
        // With the dragged text taken out of both lists, the rest must keep their order, so every
        // swap only moved the dragged entry past a neighbour.
        QCOMPARE(othersAfter, others);
        const int visibleRows = viewportHeight / rowHeight;
        // The entry must have moved more rows than fit in view, e.g. 10 for 180 / 18, which only
        // scrolling during the drag allows.
        QVERIFY2(std::abs(draggedRow - pressedRow) > visibleRows, "the drag went past the rows in view");
        // The list scrolls one row after each swap, so the pointer is over the dragged entry or
        // over the one it passes next.
        const int rowAtPointer = fixture.list.indexOfTopLevelItem(fixture.list.itemAt(pointer));
        QVERIFY2(rowAtPointer == draggedRow || rowAtPointer == draggedRow + sign,
                 qPrintable(QStringLiteral("pointer over row %1, dragged entry in row %2")
                                .arg(rowAtPointer)
                                .arg(draggedRow)));
        // Exactly one item is selected, the dragged entry, so Delete then removes it and leaves
        // the others in their order.
        QCOMPARE(fixture.list.selectedItems(),
                 QList<QTreeWidgetItem*>{fixture.list.topLevelItem(draggedRow)});
        QTest::keyClick(&fixture.list, Qt::Key_Delete);
        QCOMPARE(fixture.entries(), others);
    }

    // A pointer held still on the partly shown last row stays over the pressed entry: Qt's own
    // bringing of the pressed entry into view, a moment after the press, would move the rows.
    void holdingStillOnThePartlyShownLastRowMovesNothing()
    {
        ListFixture fixture(hundredEntries());
        QCoreApplication::processEvents(); // the view lays its items out later
        const int viewportHeight = fixture.list.viewport()->height();
        const QPoint pointer(10, viewportHeight - 2);
        QTreeWidgetItem* pressed = fixture.list.itemAt(pointer);
        QVERIFY(pressed);
        // A bottom at or below the viewport height means the row is cut off.
        QVERIFY(fixture.list.visualItemRect(pressed).bottom() >= viewportHeight); // partly shown
        fixture.press(pointer);
        QTest::qWait(QApplication::doubleClickInterval() + 400); // past Qt's delayed scrolling
        // A one-pixel move with the button held must neither scroll nor swap: the same item stays
        // under the pointer and the entries stay in their order.
        fixture.moveHeld(pointer + QPoint(0, 1));
        QCOMPARE(fixture.list.itemAt(pointer), pressed);
        QCOMPARE(fixture.entries(), hundredEntries());
        fixture.release(pointer);
    }
};

// QTEST_MAIN creates a QApplication because the fixture shows real widgets.
QTEST_MAIN(FileListViewTest)
#include "tst_filelistview.moc"
