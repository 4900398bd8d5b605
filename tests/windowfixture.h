/*
 * Builds the main window over fake services so the window tests can drive it and inspect what it
 * did. FakeDialogs answers each dialog from preset fields and records every call. TwoRowDocuments
 * makes each loaded document from the file's name. WindowFixture points HOME and XDG_CONFIG_HOME
 * at temporary folders so settings land in a throwaway ini file. A test sets answers and stored
 * settings first, then calls create or load, then checks the recorded calls, the reporter and the
 * ini file.
 */
#pragma once

// The main window with its services faked: what the window tests share.
#include "dialogs.h"
#include "form1.h"
#include "htmldocument.h"
#include "runtimeerror.h"
#include "settingsstore.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace orvello::test {

// Answers every dialog at once and records what was shown.
class FakeDialogs : public Dialogs
{
public:
    struct Message
    {
        QString title;
        QString text;
        MessageIcon icon;
        QWidget* owner = nullptr; // the window it shows over
    };

    void showMessage(QWidget* owner, const QString& title, const QString& text, MessageIcon icon) override
    {
        // The message is recorded before onMessage runs, so the callback already finds it in
        // messages.
        messages.push_back({title, text, icon, owner});
        if (onMessage)
            onMessage();
    }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override
    {
        // Questions reuse Message with no icon and a null owner. The answer is answerYes, which is
        // false unless a test sets it.
        questions.push_back({title, text, MessageIcon::None});
        return answerYes;
    }
    QString inputBox(QWidget*, const QString& title, const QString& prompt, const QString& preset) override
    {
        inputs << QStringList{title, prompt, preset};
        return inputAnswer;
    }
    QStringList openFileNames(QWidget*, const QString& title, const QString& filter) override
    {
        fileDialogs << QStringList{title, filter};
        // The call is recorded before the throw, so a test can check both the dialog and how the
        // window handles the error.
        if (selectionTooLong)
            throw RuntimeError::withNumber(SelectionTooLong);
        return chosenFiles;
    }
    QString BrowseForFolder(QWidget*, const QString& prompt, const QString& initialFolder) override
    {
        browses << QStringList{prompt, initialFolder};
        // onBrowse runs before chosenFolder is read, so a callback can change the answer or
        // inspect the window as if the dialog were open.
        if (onBrowse)
            onBrowse();
        return chosenFolder;
    }
    QString saveFileName(QWidget*, const QString& title, const QString& suggestedPath,
                         const QString& filter) override
    {
        saveDialogs << QStringList{title, suggestedPath, filter};
        return savePath;
    }
    void openFolder(const QString& folder) override { openedFolders << folder; }
    void setClipboard(const QString& plainText, const QString& html) override
    {
        clipboardText = plainText;
        clipboardHtml = html;
    }
    void showAbout(QWidget*, const QString& title, const QString& text) override
    {
        abouts << QStringList{title, text};
    }
    // Qt's own about box records a one-element list, which tells it apart from the title-and-text
    // entries.
    void showAboutQt(QWidget*, const QString& title) override { abouts << QStringList{title}; }

    QList<Message> messages;
    std::function<void()> onMessage;
    QList<Message> questions;
    bool answerYes = false;
    QList<QStringList> inputs; // title, prompt, preset
    QString inputAnswer;
    QList<QStringList> fileDialogs; // title, filter
    QStringList chosenFiles;
    bool selectionTooLong = false;
    QList<QStringList> saveDialogs; // title, suggested path, filter
    QString savePath;
    QString clipboardText;
    QString clipboardHtml;
    QList<QStringList> browses; // prompt, initial folder
    std::function<void()> onBrowse;
    QString chosenFolder;
    QStringList openedFolders;
    QList<QStringList> abouts; // title and text; title alone for Qt's own
};

// Documents whose tables are given: each loaded file has one table of two rows.
class TwoRowDocuments : public HtmlDocumentLoader
{
    class Document : public HtmlDocument
    {
    public:
        explicit Document(TableSet tables) : m_tables(std::move(tables)) {}
        // Documents always report complete and no load error, so every load looks successful to
        // the window.
        QString readyState() const override { return QStringLiteral("complete"); }
        const TableSet& tables() const override { return m_tables; }
        std::optional<RuntimeError> loadError() const override { return std::nullopt; }

    private:
        TableSet m_tables;
    };

public:
    // An empty document has no tables at all.
    std::unique_ptr<HtmlDocument> createEmpty() override { return std::make_unique<Document>(TableSet()); }
    std::unique_ptr<HtmlDocument> load(const QString& path) override
    {
        TableSet tables;
        tables.beginTable();
        // For "/x/report.html", baseName gives "report", so the rows are ("a", "report") and ("b",
        // "report"). baseName stops at the first dot, so "my.report.html" gives "my".
        for (const char* row : {"a", "b"}) {
            tables.beginRow();
            tables.addCell(row);
            tables.addCell(QFileInfo(path).baseName().toStdString());
        }
        return std::make_unique<Document>(std::move(tables));
    }
    void applyStyleSheets(bool apply) override { styleSheets = apply; }

    // Stays true until the window calls applyStyleSheets.
    bool styleSheets = true; // what the window last said
};

// The window with its services: a settings store in a temporary folder, dialogs and error
// reports recorded, and a program folder of its own.
struct WindowFixture
{
    // The user's home is a temporary folder of its own, with a Desktop folder when `withDesktop`.
    explicit WindowFixture(const QByteArray& storedSettings = {}, bool withDesktop = true)
        : m_home(qgetenv("HOME")), m_configHome(qgetenv("XDG_CONFIG_HOME")),
          m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        // Members are already built before this body runs, but settings only keeps the ini path,
        // which lies in configFolder.
        qputenv("HOME", homeFolder.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", configFolder.path().toUtf8());
        if (withDesktop)
            QDir(homeFolder.path()).mkdir(QStringLiteral("Desktop"));
        // Only a non-null array is written, so the default leaves no ini file at all.
        if (!storedSettings.isNull()) {
            QFile ini(iniPath());
            ini.open(QIODevice::WriteOnly);
            ini.write(storedSettings);
        }
    }

    ~WindowFixture()
    {
        // The form is destroyed first, while HOME and XDG_CONFIG_HOME still point at the temporary
        // folders.
        form.reset();
        qputenv("HOME", m_home);
        // The variable is unset again if it was absent before, rather than left holding an empty
        // value.
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // Ends with a slash, so a file name can be appended directly.
    QString desktopFolder() const { return homeFolder.filePath(QStringLiteral("Desktop")) + u'/'; }
    QString iniPath() const { return configFolder.filePath(QStringLiteral("Quorvane.ini")); }
    QString stored() const { return QString::fromUtf8(test::readAll(iniPath())); }
    QString setting(const QString& key) const
    {
        // A fresh store reads the file as it is on disk. "<missing>" shows a key that is absent.
        return SettingsStore(iniPath()).ReadSetting(key, QStringLiteral("<missing>"));
    }

    // Returns null when no child has that object name and type. Needs create or load first.
    template <typename Control = QWidget> Control* control(const char* name)
    {
        return form->findChild<Control*>(QString::fromLatin1(name));
    }
    // Calling it again destroys the previous form. A test may repoint loader before calling it.
    void create() { form = std::make_unique<Form1>(dialogs, settings, reporter, *loader, programPath); }
    void load()
    {
        create();
        form->Form_Load();
    }

    // These are saved in the initializer list, before the body overwrites the environment.
    QByteArray m_home;
    QByteArray m_configHome;
    bool m_hadConfigHome;
    QTemporaryDir homeFolder;
    QTemporaryDir configFolder;
    QTemporaryDir programFolder;
    QString programPath = programFolder.path(); // where the window's program runs from
    // Declared after configFolder because members are built in declaration order and iniPath reads
    // configFolder.
    SettingsStore settings{iniPath()};
    FakeDialogs dialogs;
    test::RecordingReporter reporter;
    TwoRowDocuments documents;
    HtmlDocumentLoader* loader = &documents; // where the window's documents come from; outlives the form
    std::unique_ptr<Form1> form;
};

inline void hover(QWidget* control)
{
    // The event is a button-less move at (2, 2) inside the control, delivered directly without the
    // event loop.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &move);
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    // Creates any missing parent folders first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure QVERIFY returns from this function and marks the test failed, so the write is
    // skipped.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace orvello::test
