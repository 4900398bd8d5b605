#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace orvello {

enum class MessageIcon
{
    None,
    Warning
};

// Every modal thing the program shows: message boxes, the input box, the file and folder
// dialogs, opening a folder in the file manager, and the clipboard. The window gets one by constructor; tests
// answer with a fake. `owner` is the window the dialog is modal to (may be null).
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A message box with one OK button. Returns when the user closes it.
    virtual void showMessage(QWidget* owner, const QString& title, const QString& text,
                             MessageIcon icon = MessageIcon::None) = 0;
    // A message box with Yes and No buttons; true for Yes.
    virtual bool askYesNo(QWidget* owner, const QString& title, const QString& text) = 0;
    // An input box preset with `preset`; the entered text, or the empty string on cancel.
    virtual QString inputBox(QWidget* owner, const QString& title, const QString& prompt,
                             const QString& preset) = 0;
    // The file-open dialog for one or several files (`filter` in Qt's form, "Name (*.a *.b)"):
    // the chosen full paths in the dialog's order, or nothing on cancel. A dialog that cannot
    // return so long a selection raises RuntimeError SelectionTooLong.
    virtual QStringList openFileNames(QWidget* owner, const QString& title, const QString& filter) = 0;
    // The one folder picker: the chosen folder without a trailing "/" (the root stays "/"), or
    // the empty string on cancel. An existing `initialFolder` is selected when it opens.
    virtual QString BrowseForFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) = 0;
    // The save dialog for one file, opened on `suggestedPath` (its folder and name): the chosen
    // path, or the empty string on cancel.
    virtual QString saveFileName(QWidget* owner, const QString& title, const QString& suggestedPath,
                                 const QString& filter) = 0;
    // Shows the folder in the desktop's file manager.
    virtual void openFolder(const QString& folder) = 0;
    // Puts text on the clipboard, as plain text and as HTML (a table pasted into a spreadsheet
    // keeps its cells).
    virtual void setClipboard(const QString& plainText, const QString& html) = 0;
    // The program's About box: `text` beside the program's icon, with one OK button.
    virtual void showAbout(QWidget* owner, const QString& title, const QString& text) = 0;
    // Qt's own About box: the Qt version in use and its licence.
    virtual void showAboutQt(QWidget* owner, const QString& title) = 0;
};

// The dialogs of Qt Widgets.
class QtDialogs : public Dialogs
{
public:
    void showMessage(QWidget* owner, const QString& title, const QString& text, MessageIcon icon) override;
    bool askYesNo(QWidget* owner, const QString& title, const QString& text) override;
    QString inputBox(QWidget* owner, const QString& title, const QString& prompt,
                     const QString& preset) override;
    QStringList openFileNames(QWidget* owner, const QString& title, const QString& filter) override;
    QString BrowseForFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    QString saveFileName(QWidget* owner, const QString& title, const QString& suggestedPath,
                         const QString& filter) override;
    void openFolder(const QString& folder) override;
    void setClipboard(const QString& plainText, const QString& html) override;
    void showAbout(QWidget* owner, const QString& title, const QString& text) override;
    void showAboutQt(QWidget* owner, const QString& title) override;

private:
    bool m_browsing = false; // one folder picker at a time
};

// Message texts break lines with CR LF or a lone CR; a message box shows each as a line break.
QString messageBoxText(const QString& text);

} // namespace orvello
