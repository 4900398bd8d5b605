#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <optional>

class QMimeData;

namespace orvello {

class WindowPointer;

// `ListView1`: the input list. One entry per input file, its text the file's full path, counted
// from 1 in display order, which is the order a run converts them in. The user removes an entry
// with Delete or a double-click and reorders entries by dragging one over the others.
class FileListView : public QTreeWidget
{
    Q_OBJECT

public:
    FileListView(WindowPointer& windowPointer, const QString& programFolder, QWidget* parent = nullptr);

    int entryCount() const;
    QString entryText(int index) const; // 1-based
    void addEntry(const QString& path);
    void addEntries(const QStringList& paths); // at once: one update of the view

    // What a drag offers when it offers local files and nothing else: their paths, less those
    // that are not valid UTF-8, which are only counted; else nothing.
    struct DroppedPaths
    {
        QStringList paths;
        int invalidNames = 0;
        bool isEmpty() const { return paths.isEmpty() && invalidNames == 0; }
    };
    static DroppedPaths droppedPaths(const QMimeData* data);

signals:
    // Files and folders were dropped on the list, in the drag's order, and `invalidNames` more
    // whose paths are not valid UTF-8. Delivered by the event loop after the drop has ended, so
    // that their adding yields outside the drag machinery.
    void filesDropped(const QStringList& paths, int invalidNames);
    // The user asked for the selected entry's tables (Space, or the context menu) or its folder.
    void previewRequested();
    void openFolderRequested();

public:
    // Both do nothing while the window shows busy.
    void removeSelectedEntry();
    void clearEntries();

    // The selected entry (1-based), 0 for none.
    int selectedEntry() const;

    // The entry a drag moves (1-based), 0 for none.
    int dragEntry() const { return m_dragItem.isValid() ? m_dragItem.row() + 1 : 0; }

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isBusy() const;
    void armDrag();
    QTreeWidgetItem* entryAt(const QPoint& position) const;
    QTreeWidgetItem* dragItem() const;
    void dragOver(const QPoint& position);
    bool swapWithEntryAt(const QPoint& position);
    void scrollNearEdge(const QPoint& position);
    static bool offerDrop(QDropEvent* event);

    WindowPointer& m_windowPointer;
    QString m_dragPicturePath;
    bool m_dragActive = false;
    // Follows its item as others are removed; a removed item leaves it invalid, so a drag never
    // touches an entry that is gone.
    QPersistentModelIndex m_dragItem;
    // Where the pointer was when the list last scrolled itself, until the next move: the entry
    // now there came under the pointer without the user moving over it.
    std::optional<QPoint> m_scrolledPosition;
};

} // namespace orvello
