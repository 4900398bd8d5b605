#pragma once

#include "conversionrun.h"
#include "converter.h"
#include "previewwindow.h"
#include "repeatedreports.h"
#include "samples.h"
#include "windoweventpump.h"
#include "windowpointer.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QAction;
class QActionGroup;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStyle;

namespace orvello {

class CaptionedProgressBar;
class Dialogs;
class FileListView;
class HtmlDocumentLoader;
class OptionButton;
class Procedure;
class SettingsStore;
struct LeftOut;

// The main window: a menu bar over the input list, the delimiter and output options, "Start
// Converting" and the progress bar, at fixed positions.
class Form1 : public QWidget, public RunView
{
    Q_OBJECT

public:
    Form1(Dialogs& dialogs, SettingsStore& settings, ErrorReporter& reporter, HtmlDocumentLoader& documents,
          const QString& programFolder, QWidget* parent = nullptr);
    ~Form1() override;

    // Prepares the window before it is first shown: skin, caption, title, hand pointer, the
    // options restored from the settings store, the list's column.
    void Form_Load();

    void ApplySkin();
    void SetAppTitle();
    const QString& applicationTitle() const { return m_applicationTitle; }
    bool isClosing() const { return m_events.isClosing(); }
    // What long operations yield through.
    EventPump& events() { return m_events; }

    // The handlers of the buttons.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton7_Click();
    // Files and folders dropped on the list, and how many more were left out because their
    // paths are not valid UTF-8; the command line's names add as a drop does, and those that name
    // nothing are told in the same message.
    void ListView1_OLEDragDrop(const QStringList& paths, int invalidNames, const QStringList& missing = {});
    // The menu commands that are no button.
    void mnuOtherEncoding_Click();
    void mnuAbout_Click();
    // The selected entry's tables in a preview window of their own (one per file), and its folder
    // in the file manager. Neither acts while the window is busy.
    void mnuPreviewTables_Click();
    void mnuOpenContainingFolder_Click();
    // The preview windows open now, by file.
    QList<PreviewWindow*> previewWindows() const;
    // Where the preview windows' documents come from: parser processes of their own by default.
    void setPreviewLoaders(PreviewWindow::LoaderFactory loaders) { m_previewLoaders = std::move(loaders); }

    // RunView
    int entryCount() const override;
    QString entryText(int index) const override;
    bool isOptionSelected(int option) const override;
    QString text1() const override;
    QString text2() const override;
    OutputOptions outputOptions() const override;
    void setProgressValue(int value) override;
    void setProgressText(const QString& text) override;
    int mousePointer() const override { return m_pointer.value(); }
    void setMousePointer(int pointer) override { m_pointer.set(pointer); }
    void showMessage(const QString& text) override;
    void processPendingEvents() override { m_events.processPendingEvents(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int twips(int value) const;
    template <typename Control>
    Control* place(Control* control, const char* name, int left, int top, int width, int height);
    void setHoverPointer(QWidget* control, int pointer);
    void useControlStyle();
    void createMenus();
    QActionGroup* addChoices(QMenu* menu, const QString& key, const QStringList& names,
                             const QStringList& texts);
    QAction* addChoice(QActionGroup* choices, QMenu* menu, const QString& name, const QString& text,
                       QAction* before = nullptr);
    QAction* encodingChoice(const QString& name);
    void restoreChoice(QActionGroup* choices);
    void restoreEncoding();
    void writeSetting(const QString& handler, const QString& key, const QString& text);
    void delimiterOptionClick(OptionButton* option);
    void outputOptionClick(OptionButton* option);
    void checkOwnDelimiter();
    void tellLeftOut(Procedure& procedure, int statement, const LeftOut& leftOut);
    QString selectedPath() const;
    PreviewOutput previewOutput(const QString& path) const;
    void updatePreviews();

    Dialogs& m_dialogs;
    SettingsStore& m_settings;
    ErrorReporter& m_reporter;
    HtmlDocumentLoader& m_documents;
    QString m_programFolder;
    QString m_applicationTitle;
    double m_dpi;
    bool m_placed = false;

    WindowPointer m_pointer;
    WindowEventPump m_events;
    RepeatedReports m_repeatedReports; // what a run reports through
    Converter m_converter;
    ConversionRun m_run;
    SampleFiles m_samples;

    QMenuBar* m_menuBar;
    QActionGroup* m_quoting;
    QActionGroup* m_mergedCells;
    QMenu* m_encodingMenu;
    QActionGroup* m_encodings;
    QAction* m_encodingsEnd; // the separator above "Other…"; encodings named later go before it
    QActionGroup* m_lineEnds;
    QAction* m_guardFormulas;
    QAction* m_styleSheets;
    QWidget* m_clientArea;  // the controls' container below the menu bar
    QStyle* m_controlStyle; // the style the controls are drawn in
    FileListView* m_listView1;
    std::array<OptionButton*, 7> m_options{}; // Option1 .. Option7
    QLineEdit* m_text1;
    QLineEdit* m_text2;
    QGroupBox* m_frame1;
    CaptionedProgressBar* m_progressBar1;
    QHash<QObject*, int> m_hoverPointers;
    PreviewWindow::LoaderFactory m_previewLoaders;
    QHash<QString, QPointer<PreviewWindow>> m_previews;
};

} // namespace orvello
