#pragma once

#include "outputoptions.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvello {

class Dialogs;
class ErrorReporter;
class HtmlDocument;
class HtmlDocumentLoader;
class SettingsStore;
class TablePreviewModel;

// How the main window would write the file's tables now.
struct PreviewOutput
{
    QString delimiter;
    OutputOptions options;
    QString outputBase; // <folder>/<name>, to which "_<n>.csv" is added
};

// A window that shows one file's tables as their CSV files would hold them: on the left the
// tables, numbered as their files are, nested ones under the table they are in; on the right the
// chosen one as a grid. The file is read in a parser process of the window's own, so that a
// huge or hostile file never holds up the program: the window shows that it is reading, and
// closing it stops the process. The chosen table can be copied (as tab-separated text and as an
// HTML table) and saved as a CSV file.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    using LoaderFactory = std::function<std::unique_ptr<HtmlDocumentLoader>()>;

    PreviewWindow(const QString& path, const PreviewOutput& output, Dialogs& dialogs, ErrorReporter& reporter,
                  SettingsStore& settings, LoaderFactory loaders, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const QString& path() const { return m_path; }
    // Shows the tables as they would be written now.
    void setOutput(const PreviewOutput& output);
    // Reads the file again.
    void reload();
    bool isReading() const;

    // The chosen table (counted from 0), if the file's tables are shown and one is chosen.
    std::optional<std::size_t> currentTable() const;
    void chooseTable(std::size_t table);
    TablePreviewModel* grid() const { return m_model; }

    void copySelection();
    void copyTable();
    void saveTable();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadFinished();
    void showError(const QString& text);
    void fillTableList();
    void showTable(std::size_t table);
    void showModel(TablePreviewModel* model);
    void drawMergedCells();
    void setGridModel(TablePreviewModel* model); // takes it
    void writeSize();

    QString m_path;
    PreviewOutput m_output;
    Dialogs& m_dialogs;
    ErrorReporter& m_reporter;
    SettingsStore& m_settings;
    LoaderFactory m_loaders;
    std::unique_ptr<HtmlDocumentLoader> m_loader;
    std::shared_ptr<const HtmlDocument> m_document; // shared with a layout under way
    std::uint64_t m_layouts = 0;                    // tables asked for so far
    int m_tallestArea = 1;                          // of the shown table's merged cells
    std::pair<int, int> m_mergedRows{0, -1};        // the rows whose merged cells the grid has
    std::vector<QTreeWidgetItem*> m_tableItems;     // by table

    QStackedWidget* m_pages;
    QLabel* m_readingLabel;
    QProgressBar* m_progress;
    QLabel* m_errorLabel;
    QTreeWidget* m_tableList;
    QTableView* m_gridView;
    QPushButton* m_copyButton;
    QPushButton* m_saveButton;
    TablePreviewModel* m_model = nullptr;
};

// The size a preview window opens with, as the settings keep it ("900x600").
QSize previewSizeSetting(const QString& text);

} // namespace orvello
