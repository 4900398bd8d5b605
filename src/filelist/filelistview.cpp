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
#include <QUrl>

namespace orvello {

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
    addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
}

void FileListView::addEntries(const QStringList& paths)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new QTreeWidgetItem(QStringList{path}));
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

void FileListView::dragOver(const QPoint& position)
{
    QTreeWidgetItem* hoverItem = itemAt(position);
    QTreeWidgetItem* dragItem = m_dragItem.isValid() ? itemFromIndex(m_dragItem) : nullptr;
    if (!hoverItem || !dragItem || hoverItem->text(0) == dragItem->text(0))
        return;
    // Only the texts move; both positions stay where they are.
    const QString dragged = dragItem->text(0);
    dragItem->setText(0, hoverItem->text(0));
    hoverItem->setText(0, dragged);
    setCurrentItem(hoverItem);
    m_dragItem = QPersistentModelIndex(indexFromItem(hoverItem));
    scrollNearEdge(position.y(), indexOfTopLevelItem(hoverItem));
}

void FileListView::scrollNearEdge(int pointerY, int hoverRow)
{
    // Within about one row of the list's top or bottom edge, bring the next entry in that
    // direction into view so that a drag can go on past the visible part.
    const int rowHeight = visualItemRect(topLevelItem(hoverRow)).height();
    if (pointerY < rowHeight && hoverRow >= 1)
        scrollToItem(topLevelItem(hoverRow - 1));
    else if (pointerY >= viewport()->height() - rowHeight && hoverRow + 1 < entryCount())
        scrollToItem(topLevelItem(hoverRow + 1));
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
