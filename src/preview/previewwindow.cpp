/*
 * Builds and drives the preview window: a stacked widget switches between a reading page (0), an
 * error label (1) and the tables page (2). reload gets a fresh loader from the factory and starts
 * reading. loadFinished runs both directly and from the loader's notice; it fills the tree of
 * tables, and choosing an item shows that table's grid through showTable. showTable lays big
 * tables out on a pool thread and drops stale results by a counter. Merged cells go to the grid
 * all at once or, when there are many, only near the rows in view.
 */
#include "previewwindow.h"

#include "converter.h"
#include "dialogs.h"
#include "errorreport.h"
#include "htmldocument.h"
#include "pathhelpers.h"
#include "settingsstore.h"
#include "tablegrid.h"
#include "tablepreviewmodel.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace orvello {

namespace {

const QString SizeKey = QStringLiteral("PreviewSize");
constexpr QSize DefaultSize(900, 600);
constexpr int ShownTextLength = 100; // of a caption or first row in the list of tables
constexpr int WidestColumn = 320;    // pixels a column gets at most when the grid is shown

// The length is passed along, so a view that does not end in NUL, or that holds NUL bytes, is read
// whole.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// What the list shows of a table: its caption, or else the text of its first row with text.
QString tableText(const TableSet& tables, std::size_t table)
{
    // simplified() folds runs of whitespace to single spaces, so a caption of only whitespace
    // counts as none and the rows are tried instead.
    QString text = fromUtf8(tables.captionOf(table)).simplified();
    const TableSet::Range rows = tables.rowsOf(table);
    // Rows are tried in turn until one gives text; a row whose cells are all blank leaves the text
    // empty, and the next row is tried.
    for (std::uint64_t row = rows.begin; row < rows.end && text.isEmpty(); ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        QStringList texts;
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            const QString cellText =
                fromUtf8(tables.cellText(cell).substr(0, ShownTextLength * 4)).simplified();
            if (!cellText.isEmpty())
                texts << cellText;
            // Once the joined text passes 100 characters, no more cells are added; it will be cut
            // anyway.
            if (texts.join(u' ').size() > ShownTextLength)
                break;
        }
        text = texts.join(u' ');
    }
    // Text longer than 100 characters is cut to 99 and an ellipsis is added, so what is shown
    // never runs over 100.
    return text.size() > ShownTextLength ? text.left(ShownTextLength - 1) + u'…' : text;
}

// A table of more rows is laid out on a thread of its own.
constexpr std::uint64_t RowsLaidOutAside = 20000;
// The most merged cells the grid is given at once.
constexpr std::size_t AreasDrawnAtOnce = 5000;

// Rows with cells, and the fields of the widest row as the options write it: for a big table
// that the grid has yet to lay out, as wide as its widest row of cells.
std::pair<std::uint64_t, std::uint64_t> tableSize(const TableSet& tables, std::size_t table,
                                                  const OutputOptions& options)
{
    const TableSet::Range rows = tables.rowsOf(table);
    std::uint64_t rowsWithCells = 0;
    std::uint64_t widest = 0;
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        // A row without cells is not counted; widest is the longest row, in cells.
        rowsWithCells += cells.end > cells.begin ? 1 : 0;
        widest = std::max(widest, cells.end - cells.begin);
    }
    // Unless merged cells are kept AsInPage, the width comes from TableGrid's layout, which can
    // differ from the count of cells. Tables of 20000 rows or more skip this, and showModel
    // corrects their column count once the grid is laid out.
    if (options.mergedCells != MergedCells::AsInPage && rows.end - rows.begin < RowsLaidOutAside)
        widest = TableGrid(tables, table).width();
    return {rowsWithCells, widest};
}

} // namespace

QSize previewSizeSetting(const QString& text)
{
    // Anything that is not two integers around one 'x', or that is under 200×150 or over 20000 on
    // a side, gives 900×600. "1024x768" gives 1024×768; "100x768", "1024" and empty text give the
    // default.
    const QStringList parts = text.split(u'x');
    bool wideOk = false;
    bool highOk = false;
    const int width = parts.size() == 2 ? parts[0].toInt(&wideOk) : 0;
    const int height = parts.size() == 2 ? parts[1].toInt(&highOk) : 0;
    if (!wideOk || !highOk || width < 200 || height < 150 || width > 20000 || height > 20000)
        return DefaultSize;
    return {width, height};
}

PreviewWindow::PreviewWindow(const QString& path, const PreviewOutput& output, Dialogs& dialogs,
                             ErrorReporter& reporter, SettingsStore& settings, LoaderFactory loaders,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(path), m_output(output), m_dialogs(dialogs), m_reporter(reporter),
      m_settings(settings), m_loaders(std::move(loaders))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    // Closing the window deletes it, after closeEvent has saved the size and stopped the loader.
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor); // not the main window's, which shows busy during a run
    setWindowTitle(QStringLiteral("Tables of %1").arg(GetFileName(path)));

    // The pages are added in order, and reload and loadFinished switch by these indexes: 0 is
    // reading, 1 is the error label, 2 is the tables.
    m_pages = new QStackedWidget(this);
    auto* reading = new QWidget(m_pages);
    m_readingLabel = new QLabel(QStringLiteral("Reading %1…").arg(GetFileName(path)), reading);
    m_progress = new QProgressBar(reading);
    m_progress->setObjectName(QStringLiteral("ReadingProgress"));
    m_progress->setRange(0, 0); // how far the parser is, no one knows: it only shows that it works
    auto* readingLayout = new QVBoxLayout(reading);
    readingLayout->addStretch();
    readingLayout->addWidget(m_readingLabel, 0, Qt::AlignCenter);
    readingLayout->addWidget(m_progress);
    readingLayout->addStretch();
    m_pages->addWidget(reading);

    m_errorLabel = new QLabel(m_pages);
    m_errorLabel->setObjectName(QStringLiteral("PreviewError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_errorLabel);

    auto* tablesPage = new QWidget(m_pages);
    auto* splitter = new QSplitter(tablesPage);
    m_tableList = new QTreeWidget(splitter);
    m_tableList->setObjectName(QStringLiteral("TableList"));
    m_tableList->setHeaderLabels(
        {QStringLiteral("Table"), QStringLiteral("Rows × columns"), QStringLiteral("Caption or first row")});
    m_tableList->setUniformRowHeights(true);
    m_tableList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableList->header()->setStretchLastSection(true);
    m_gridView = new QTableView(splitter);
    m_gridView->setObjectName(QStringLiteral("TableGrid"));
    m_gridView->setTabKeyNavigation(false); // Tab goes on to the list
    m_gridView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_gridView->setWordWrap(false);
    m_gridView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Column widths are measured from 40 rows only, so resizeColumnsToContents stays quick on
    // large tables.
    m_gridView->horizontalHeader()->setResizeContentsPrecision(40);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    // Sizes of 1 and 2 only set the proportion; the splitter scales them to its width.
    splitter->setSizes({1, 2});
    m_copyButton = new QPushButton(QStringLiteral("Copy Table"), tablesPage);
    m_copyButton->setObjectName(QStringLiteral("CopyTable"));
    m_copyButton->setFocusPolicy(Qt::TabFocus);
    m_saveButton = new QPushButton(QStringLiteral("Save Table As…"), tablesPage);
    m_saveButton->setObjectName(QStringLiteral("SaveTable"));
    m_saveButton->setFocusPolicy(Qt::TabFocus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_saveButton);
    auto* tablesLayout = new QVBoxLayout(tablesPage);
    tablesLayout->addWidget(splitter, 1);
    tablesLayout->addLayout(buttons);
    m_pages->addWidget(tablesPage);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    setTabOrder(m_tableList, m_gridView);
    setTabOrder(m_gridView, m_copyButton);
    setTabOrder(m_copyButton, m_saveButton);

    connect(m_copyButton, &QPushButton::clicked, this, &PreviewWindow::copyTable);
    connect(m_saveButton, &QPushButton::clicked, this, &PreviewWindow::saveTable);
    // Column 0's UserRole holds the table index. A null item comes when the list is cleared.
    connect(m_tableList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            showTable(item->data(0, Qt::UserRole).toULongLong());
    });
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, &PreviewWindow::reload);
    // For the buttons too; the views take these keys themselves (below).
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
            &PreviewWindow::copySelection);
    connect(new QShortcut(QKeySequence::SelectAll, this), &QShortcut::activated, this, [this] {
        if (m_model)
            m_gridView->selectAll();
    });
    // The views' own Ctrl+C would put one cell's text on the clipboard, past its interface.
    m_tableList->installEventFilter(this);
    // Scrolling draws merged cells anew, because for big tables only those near the view are set.
    connect(m_gridView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PreviewWindow::drawMergedCells);
    m_gridView->installEventFilter(this);

    QString size;
    // A read that fails leaves size empty, which previewSizeSetting turns into the default size.
    failureOf([&] { size = m_settings.ReadSetting(SizeKey, QString()); });
    resize(previewSizeSetting(size));
    // Reading starts at once; the reading page shows until loadFinished.
    reload();
}

PreviewWindow::~PreviewWindow()
{
    // The view lets go of the model before the window's children are destroyed.
    m_gridView->setModel(nullptr);
}

bool PreviewWindow::isReading() const
{
    // After an error, showError resets m_document, so this reads false.
    return m_document && isLoading(*m_document);
}

void PreviewWindow::setGridModel(TablePreviewModel* model)
{
    m_gridView->clearSpans();
    QItemSelectionModel* oldSelection = m_gridView->selectionModel(); // the view makes one per model
    m_gridView->setModel(model);
    delete oldSelection;
    delete std::exchange(m_model, model);
}

void PreviewWindow::reload()
{
    // The grid, the list and the old document are dropped before the loader that read the document
    // is replaced.
    setGridModel(nullptr);
    m_tableItems.clear();
    m_tableList->clear();
    m_document.reset();
    // A fresh parser process: one still at the earlier reading is stopped with its loader.
    m_loader = m_loaders();
    // The handler is set before load, so an answer that comes during loading is not missed.
    // loadFinished is also called directly below, for a load that is already done.
    m_loader->whenLoadFinishes([this] { loadFinished(); });
    m_pages->setCurrentIndex(0);
    const std::optional<RuntimeError> failure = failureOf([&] { m_document = m_loader->load(m_path); });
    if (failure)
        return showError(failure->description());
    loadFinished();
}

void PreviewWindow::loadFinished()
{
    // Returns while the document is still loading; the loader's handler calls again when it is
    // done, so the direct call in reload is harmless.
    if (!m_document || isLoading(*m_document))
        return;
    if (const std::optional<RuntimeError> error = m_document->loadError())
        return showError(error->description());
    if (m_document->tables().tableCount() == 0) {
        m_errorLabel->setText(QStringLiteral("%1 holds no table.").arg(GetFileName(m_path)));
        m_pages->setCurrentWidget(m_errorLabel);
        return;
    }
    fillTableList();
    m_pages->setCurrentIndex(2);
    // The reading page had nothing to take the keys.
    if (!focusWidget() || !focusWidget()->isVisible())
        m_tableList->setFocus(Qt::OtherFocusReason);
}

void PreviewWindow::showError(const QString& text)
{
    m_document.reset();
    // Drops the document, so isReading, showTable and saveTable see nothing after an error.
    m_errorLabel->setText(QStringLiteral("The tables of %1 could not be read:\n\n%2").arg(m_path, text));
    m_pages->setCurrentWidget(m_errorLabel);
}

void PreviewWindow::fillTableList()
{
    const TableSet& tables = m_document->tables();
    // The delimiter and options decide whether a table yields text, so setOutput rebuilds the list
    // when they change.
    const std::string delimiter = m_output.delimiter.toStdString();
    const QColor greyed = palette().color(QPalette::Disabled, QPalette::Text);
    // The chosen table is kept across a rebuild from setOutput. On a first fill there is no model
    // yet, so currentTable gives none.
    const std::optional<std::size_t> chosen = currentTable();
    m_tableList->clear();
    m_tableItems.clear();
    std::optional<std::size_t> firstWithText;
    for (std::size_t table = 0; table < tables.tableCount(); ++table) {
        const std::optional<std::size_t> parent = tables.parentOf(table);
        // This indexes m_tableItems by the parent, so a parent must come before its nested tables
        // in table order.
        auto* item = parent ? new QTreeWidgetItem(m_tableItems[*parent]) : new QTreeWidgetItem(m_tableList);
        item->setText(0, QString::number(table + 1));
        item->setData(0, Qt::UserRole, qulonglong(table));
        const auto [rows, columns] = tableSize(tables, table, m_output.options);
        item->setText(1, QStringLiteral("%1 × %2").arg(rows).arg(columns));
        // The row count is kept in UserRole, so showModel can rewrite the column count without
        // counting rows again.
        item->setData(1, Qt::UserRole, qulonglong(rows));
        item->setText(2, tableText(tables, table));
        // Tables without CSV text are greyed and given a tooltip. The first table that has text is
        // remembered for the choice below.
        if (yieldsText(tables, table, delimiter)) {
            if (!firstWithText)
                firstWithText = table;
        } else {
            for (int column = 0; column < 3; ++column) {
                item->setForeground(column, greyed);
                item->setToolTip(column, QStringLiteral("No CSV file is written for a table without text."));
            }
        }
        m_tableItems.push_back(item);
    }
    m_tableList->expandAll();
    m_tableList->resizeColumnToContents(0);
    m_tableList->resizeColumnToContents(1);
    // With no table chosen and tables 0 and 1 without text, table 2 is chosen; if no table has
    // text, table 0 is.
    chooseTable(chosen.value_or(firstWithText.value_or(0)));
}

std::optional<std::size_t> PreviewWindow::currentTable() const
{
    const QTreeWidgetItem* item = m_tableList->currentItem();
    // Without a model no table is shown, so a current item alone does not count as chosen.
    if (!item || !m_model)
        return std::nullopt;
    return item->data(0, Qt::UserRole).toULongLong();
}

void PreviewWindow::chooseTable(std::size_t table)
{
    if (table >= m_tableItems.size())
        return;
    // setCurrentItem sends no change for an item that is already current, so the table is shown
    // directly.
    if (m_tableList->currentItem() == m_tableItems[table])
        return showTable(table);
    m_tableList->setCurrentItem(m_tableItems[table]); // shows it
}

void PreviewWindow::showTable(std::size_t table)
{
    if (!m_document)
        return;
    // Each call raises m_layouts. A pool layout that finishes later compares its own number with
    // it and is dropped if another table has been asked for since.
    ++m_layouts; // a layout still under way is for a table no longer wanted
    const TableSet& tables = m_document->tables();
    const std::string delimiter = m_output.delimiter.toStdString();
    const OutputOptions options = m_output.options;
    const TableSet::Range rows = tables.rowsOf(table);
    // A table under 20000 rows gets its model built here, on the window's thread.
    if (rows.end - rows.begin < RowsLaidOutAside) {
        showModel(new TablePreviewModel(tables, table, delimiter, options, this));
        return;
    }
    // On a thread of the pool, so that the window stays responsive; the document stays for it.
    setGridModel(nullptr);
    const std::uint64_t layout = m_layouts;
    // This shared pointer keeps the document alive for the pool thread even if reload or showError
    // drops the window's pointer.
    const std::shared_ptr<const HtmlDocument> document = m_document;
    auto* watcher = new QFutureWatcher<TablePreviewModel::Layout>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, layout, document, table, options] {
        watcher->deleteLater();
        // The result is used only if it answers the latest request and the document is still the
        // one shown; otherwise it is thrown away.
        if (layout == m_layouts && document == m_document)
            showModel(new TablePreviewModel(document->tables(), table, watcher->future().takeResult(),
                                            options, this));
    });
    // The delimiter and options are captured by value, so the thread reads no member of the
    // window.
    watcher->setFuture(QtConcurrent::run([document, table, delimiter, options] {
        return TablePreviewModel::layOut(document->tables(), table, delimiter, options);
    }));
}

void PreviewWindow::showModel(TablePreviewModel* model)
{
    setGridModel(model);
    // The tallest area tells drawMergedCells how far back to look for areas that start above the
    // covered rows but reach into them.
    m_tallestArea = 1;
    for (const TablePreviewModel::Area& area : model->mergedAreas())
        m_tallestArea = std::max(m_tallestArea, area.rows);
    // {0,-1} means no spans are set yet, so drawMergedCells sets them.
    m_mergedRows = {0, -1};
    drawMergedCells();
    // Columns take the width of their contents, but at most 320 pixels, so one long cell does not
    // push the others out of view.
    m_gridView->resizeColumnsToContents();
    for (int column = 0; column < model->columnCount(); ++column)
        m_gridView->setColumnWidth(column, std::min(m_gridView->columnWidth(column), WidestColumn));
    // The list gave a big table the width of its widest row until its grid was laid out.
    QTreeWidgetItem* item = m_tableItems[model->table()];
    item->setText(
        1,
        QStringLiteral("%1 × %2").arg(item->data(1, Qt::UserRole).toULongLong()).arg(model->columnCount()));
}

// Few merged cells are drawn merged at once; of many, those near the rows in view, as the view
// scrolls: a view given a hundred thousand takes a pause to take them in.
void PreviewWindow::drawMergedCells()
{
    // Without a model or rows there is nothing to draw, and rowAt below needs rows.
    if (!m_model || m_model->rowCount() == 0)
        return;
    const std::vector<TablePreviewModel::Area>& areas = m_model->mergedAreas();
    // With 5000 areas or fewer, all are set once. m_mergedRows then becomes {0, INT_MAX}, so later
    // scrolls return early.
    if (areas.size() <= AreasDrawnAtOnce) {
        if (m_mergedRows.second < 0) {
            for (const TablePreviewModel::Area& area : areas)
                m_gridView->setSpan(area.row, area.column, area.rows, area.columns);
            m_mergedRows = {0, INT_MAX};
        }
        return;
    }
    const int first = std::max(0, m_gridView->rowAt(0));
    const int inView = m_gridView->rowAt(m_gridView->viewport()->height() - 1);
    // rowAt gives -1 below the last row, so empty space under a short table counts as reaching the
    // last row.
    const int last = inView < 0 ? m_model->rowCount() - 1 : inView;
    // Nothing is drawn anew while the rows in view lie inside the rows already covered.
    if (first >= m_mergedRows.first && last <= m_mergedRows.second)
        return;
    constexpr int Margin = 500; // rows beyond the view, so that a small scroll draws nothing anew
    // Rows 1000 to 1040 in view give a covered range of 500 to 1540.
    m_mergedRows = {std::max(0, first - Margin), last + Margin};
    m_gridView->clearSpans();
    // lower_bound takes the areas to be in order of their row. Starting m_tallestArea rows early
    // catches areas that begin above the range: with a tallest area of 3 and a range from 500, the
    // search starts at row 497, and an area at 497 spanning 2 rows ends at 498, so the test below
    // skips it.
    const auto from = std::ranges::lower_bound(areas, m_mergedRows.first - m_tallestArea, {},
                                               &TablePreviewModel::Area::row);
    for (auto area = from; area != areas.end() && area->row <= m_mergedRows.second; ++area) {
        if (area->row + area->rows > m_mergedRows.first)
            m_gridView->setSpan(area->row, area->column, area->rows, area->columns);
    }
}

void PreviewWindow::setOutput(const PreviewOutput& output)
{
    // Only the delimiter or the options change what the list shows; a new outputBase alone is just
    // stored.
    if (output.delimiter == m_output.delimiter && output.options == m_output.options) {
        m_output = output;
        return;
    }
    m_output = output;
    // The list is rebuilt only while tables are shown; a reading still under way fills it later
    // with the new output.
    if (m_document && !isLoading(*m_document) && !m_tableItems.empty())
        fillTableList();
}

void PreviewWindow::copySelection()
{
    if (!m_model)
        return;
    const QItemSelection selection = m_gridView->selectionModel()->selection();
    // An empty selection copies the whole table.
    if (selection.isEmpty())
        return copyTable();
    // Finds the bounding box of all ranges. For ranges (0,0)-(1,1) and (3,2)-(3,2) it is rows 0 to
    // 3 and columns 0 to 2. With several ranges, the predicate keeps only the cells the selection
    // holds.
    int top = INT_MAX;
    int left = INT_MAX;
    int bottom = -1;
    int right = -1;
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    TablePreviewModel::Copy copy;
    if (selection.size() == 1) {
        copy = m_model->copyOf(top, left, bottom, right);
    } else {
        copy = m_model->copyOf(top, left, bottom, right, [&](int row, int column) {
            return selection.contains(m_model->index(row, column));
        });
    }
    m_dialogs.setClipboard(copy.plainText, copy.html);
}

void PreviewWindow::copyTable()
{
    if (!m_model)
        return;
    const TablePreviewModel::Copy copy = m_model->copyAll();
    m_dialogs.setClipboard(copy.plainText, copy.html);
}

void PreviewWindow::saveTable()
{
    const std::optional<std::size_t> table = currentTable();
    if (!table || !m_document)
        return;
    // The suggested name adds the table's number, counted from 1 as the files are: table 0 with
    // base /out/page gives /out/page_1.csv.
    const QString suggested =
        m_output.outputBase + QLatin1Char('_') + QString::number(*table + 1) + QStringLiteral(".csv");
    const QString path = m_dialogs.saveFileName(this, QStringLiteral("Save Table As"), suggested,
                                                QStringLiteral("CSV Files (*.csv)"));
    // An empty name ends here without writing.
    if (path.isEmpty())
        return;
    // The write runs as a step of a Procedure bound to the error reporter.
    Procedure(m_reporter, QStringLiteral("in Kestrin2021/08/31.frmPreview.SaveTable_Click ")).step(100, [&] {
        WriteTableFile(path, m_document->tables(), *table, m_output.delimiter.toStdString(),
                       m_output.options);
    });
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Both event types are taken. Accepting ShortcutOverride keeps the window's own shortcut from
    // firing for this key in a view, and the KeyPress that follows does the work once.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool copies = key->matches(QKeySequence::Copy);
        const bool selectsAll = key->matches(QKeySequence::SelectAll);
        if (copies || selectsAll) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (copies)
                    copySelection();
                else if (m_model)
                    m_gridView->selectAll();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    writeSize();
    // Dropping the loader stops the parser process before the window is deleted.
    m_loader.reset(); // stops a parser process still reading
    QWidget::closeEvent(event);
}

void PreviewWindow::writeSize()
{
    // The size is written as "WxH", for example "900x600"; a failed write is caught and goes no
    // further.
    failureOf([&] { m_settings.WriteSetting(SizeKey, QStringLiteral("%1x%2").arg(width()).arg(height())); });
}

} // namespace orvello
