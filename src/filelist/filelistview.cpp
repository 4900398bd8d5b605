#include "filelistview.h"

#include "conversionrun.h"
#include "filefacts.h"
#include "pointerpicture.h"
#include "windowpointer.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <utility>

namespace orvello {

namespace {

// An entry: its text the file's full path, shortened in the middle where the column is too
// narrow (the file name stays in sight), and the whole path as its tool tip, also after a drag
// has moved the text.
class Entry : public QTreeWidgetItem
{
public:
    explicit Entry(const QString& path) : QTreeWidgetItem(QStringList{path}) {}
    QVariant data(int column, int role) const override
    {
        return QTreeWidgetItem::data(column, role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
    }
};

} // namespace

FileListView::FileListView(WindowPointer& windowPointer, const QString& programFolder, QWidget* parent)
    : QTreeWidget(parent), m_windowPointer(windowPointer),
      m_dragPicturePath(programFolder + QStringLiteral("/drag.ico"))
{
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // the list moves entries itself, never as a drag-and-drop source
    setAcceptDrops(true);  // files and folders from the desktop
    setDropIndicatorShown(false);
    setSortingEnabled(false);
    // Whole rows: the drag's edge scrolling moves the list by exactly one entry.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTextElideMode(Qt::ElideMiddle);
    setMouseTracking(true);
    setHeaderLabels({QString()});
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                              "right and out of window to reveal full names."));
}

int FileListView::entryCount() const
{
    return topLevelItemCount();
}

QString FileListView::entryText(int index) const
{
    const QTreeWidgetItem* item = topLevelItem(index - 1);
    return item ? item->text(0) : QString();
}

void FileListView::addEntry(const QString& path)
{
    addTopLevelItem(new Entry(path));
}

void FileListView::addEntries(const QStringList& paths)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new Entry(path));
    addTopLevelItems(items);
}

FileListView::DroppedPaths FileListView::droppedPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // Read as bytes: a path that is not valid UTF-8 comes percent-encoded or raw, and a QUrl
    // would hand it over with replacement characters, naming no file.
    DroppedPaths dropped;
    for (QByteArray address : data->data(QStringLiteral("text/uri-list")).split('\n')) {
        if (address.endsWith('\r'))
            address.chop(1);
        if (address.isEmpty() || address.startsWith('#'))
            continue;
        if (!fileNameText(QByteArray::fromPercentEncoding(address))) {
            if (!address.startsWith("file:"))
                return {};
            ++dropped.invalidNames;
            continue;
        }
        const QString path = QUrl(QString::fromUtf8(address)).toLocalFile();
        if (path.isEmpty())
            return {};
        dropped.paths.append(path);
    }
    return dropped;
}

bool FileListView::offerDrop(QDropEvent* event)
{
    // Always a copy: a move would let the file manager delete what it dragged here.
    const Qt::DropActions possible = event->possibleActions();
    if (droppedPaths(event->mimeData()).isEmpty() || !(possible & (Qt::CopyAction | Qt::LinkAction))) {
        event->ignore();
        return false;
    }
    event->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    offerDrop(event);
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    offerDrop(event);
}

void FileListView::dropEvent(QDropEvent* event)
{
    if (!offerDrop(event))
        return;
    const DroppedPaths dropped = droppedPaths(event->mimeData());
    QMetaObject::invokeMethod(
        this, [this, dropped] { emit filesDropped(dropped.paths, dropped.invalidNames); },
        Qt::QueuedConnection);
}

bool FileListView::isBusy() const
{
    return m_windowPointer.value() == BusyPointer;
}

void FileListView::removeSelectedEntry()
{
    if (isBusy() || entryCount() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (!selected.isEmpty())
        delete takeTopLevelItem(indexOfTopLevelItem(selected.constFirst()));
}

void FileListView::clearEntries()
{
    if (!isBusy())
        clear();
}

void FileListView::armDrag()
{
    viewport()->setCursor(WindowPointer::cursorFor(HandPointer, readPointerPicture(m_dragPicturePath)));
    const QList<QTreeWidgetItem*> selected = selectedItems();
    m_dragItem = selected.isEmpty() ? QPersistentModelIndex()
                                    : QPersistentModelIndex(indexFromItem(selected.constFirst()));
}

void FileListView::mousePressEvent(QMouseEvent* event)
{
    m_dragActive = true;
    m_scrolledPosition.reset();
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        armDrag();
}

void FileListView::mouseMoveEvent(QMouseEvent* event)
{
    m_windowPointer.hover(DefaultPointer);
    if (!m_dragActive) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    dragOver(event->position().toPoint());
}

void FileListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // While a button is down only the drag's edge scrolling moves the list: bringing the new
    // current entry into view would move other rows under the pointer behind the drag's back.
    if (!m_dragActive)
        QTreeWidget::scrollTo(index, hint);
}

QTreeWidgetItem* FileListView::entryAt(const QPoint& position) const
{
    // Outside the rows in view (past an edge, over the header) the pointer is over no entry, so
    // a drag never leaps into rows the user cannot see.
    return viewport()->rect().contains(position) ? itemAt(position) : nullptr;
}

QTreeWidgetItem* FileListView::dragItem() const
{
    return m_dragItem.isValid() ? itemFromIndex(m_dragItem) : nullptr;
}

void FileListView::dragOver(const QPoint& position)
{
    // The entry the list's own scrolling brought under the pointer is passed first, before the
    // pointer's move: the dragged entry goes through scrolled-in rows one neighbour at a time.
    const std::optional<QPoint> scrolledPosition = std::exchange(m_scrolledPosition, std::nullopt);
    const bool passedScrolledIn = scrolledPosition && swapWithEntryAt(*scrolledPosition);
    const bool swapped = swapWithEntryAt(position) || passedScrolledIn;
    if (swapped && entryAt(position) == dragItem())
        scrollNearEdge(position);
}

bool FileListView::swapWithEntryAt(const QPoint& position)
{
    QTreeWidgetItem* hoverItem = entryAt(position);
    QTreeWidgetItem* draggedItem = dragItem();
    if (!hoverItem || !draggedItem || hoverItem->text(0) == draggedItem->text(0))
        return false;
    // Only the texts move; both positions stay where they are.
    const QString dragged = draggedItem->text(0);
    draggedItem->setText(0, hoverItem->text(0));
    hoverItem->setText(0, dragged);
    setCurrentItem(hoverItem);
    m_dragItem = QPersistentModelIndex(indexFromItem(hoverItem));
    return true;
}

void FileListView::scrollNearEdge(const QPoint& position)
{
    // Within one row of the list's top or bottom edge, scroll one row towards the next entry in
    // that direction, so that a drag can go on past the visible part. One row, however much of
    // the edge row shows: the entry then under the pointer is the dragged entry's neighbour.
    const int row = m_dragItem.row();
    const int height = rowHeight(m_dragItem);
    int rows = 0;
    if (position.y() < height && row >= 1)
        rows = -1;
    else if (position.y() >= viewport()->height() - height && row + 1 < entryCount())
        rows = 1;
    QScrollBar* scrollBar = verticalScrollBar();
    const int before = scrollBar->value();
    scrollBar->setValue(before + rows);
    if (scrollBar->value() != before)
        m_scrolledPosition = position;
}

void FileListView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragActive = false;
    viewport()->setCursor(Qt::ArrowCursor);
    QTreeWidget::mouseReleaseEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    removeSelectedEntry();
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        removeSelectedEntry();
    else
        QTreeWidget::keyPressEvent(event);
}

} // namespace orvello
