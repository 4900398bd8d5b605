#pragma once

#include "eventpump.h"
#include "htmldocument.h"

#include <QHash>
#include <QStringList>
#include <string>
#include <vector>

namespace orvello::test {

// One table as rows of cell texts; a row may have no cells.
using FakeTable = std::vector<std::vector<std::string>>;

inline TableSet tableSetOf(const std::vector<FakeTable>& tables)
{
    TableSet set;
    for (const FakeTable& table : tables) {
        set.beginTable();
        for (const std::vector<std::string>& row : table) {
            set.beginRow();
            for (const std::string& cell : row)
                set.addCell(cell);
        }
    }
    return set;
}

// Counts the waits of the engine; a fake document finishes loading after a number of them.
class CountingEventPump : public EventPump
{
public:
    void processPendingEvents() override { ++processed; }
    void waitForEvents() override { ++waits; }
    int processed = 0;
    int waits = 0;
};

// What the fake loader gives for one path.
struct FakeFile
{
    FakeFile(TableSet tables = {}, int waitsWhileLoading = 0,
             std::optional<RuntimeError> loadError = std::nullopt)
        : tables(std::move(tables)), waitsWhileLoading(waitsWhileLoading), loadError(std::move(loadError))
    {}
    TableSet tables;
    int waitsWhileLoading; // "loading" for the first half of them, then "interactive"
    std::optional<RuntimeError> loadError;
};

// Documents built by hand, so that the engine's rules are tested apart from the HTML parser.
// A path without a FakeFile fails to load with "File not found", unless anyPathLoadsEmpty.
class FakeDocumentLoader : public HtmlDocumentLoader
{
public:
    explicit FakeDocumentLoader(const CountingEventPump& events) : m_events(events) {}

    std::unique_ptr<HtmlDocument> createEmpty() override
    {
        return std::make_unique<Document>(m_empty, m_events, 0, std::nullopt, tablesReadWhileLoading);
    }
    std::unique_ptr<HtmlDocument> load(const QString& path) override
    {
        loadedPaths << path;
        const auto file = files.constFind(path);
        if (file == files.cend()) {
            if (anyPathLoadsEmpty)
                return createEmpty();
            throw RuntimeError::withNumber(FileNotFound);
        }
        return std::make_unique<Document>(file->tables, m_events, file->waitsWhileLoading, file->loadError,
                                          tablesReadWhileLoading);
    }

    QHash<QString, FakeFile> files;
    bool anyPathLoadsEmpty = false;
    QStringList loadedPaths;
    bool tablesReadWhileLoading = false;

private:
    class Document : public HtmlDocument
    {
    public:
        Document(const TableSet& tables, const CountingEventPump& events, int waitsWhileLoading,
                 std::optional<RuntimeError> loadError, bool& tablesReadWhileLoading)
            : m_tables(tables), m_events(events), m_readyAfter(events.waits + waitsWhileLoading),
              m_interactiveAfter(events.waits + waitsWhileLoading / 2), m_loadError(std::move(loadError)),
              m_tablesReadWhileLoading(tablesReadWhileLoading)
        {}
        QString readyState() const override
        {
            if (m_events.waits >= m_readyAfter)
                return QStringLiteral("complete");
            return m_events.waits >= m_interactiveAfter ? QStringLiteral("interactive")
                                                        : QStringLiteral("loading");
        }
        const TableSet& tables() const override
        {
            if (m_events.waits < m_readyAfter)
                m_tablesReadWhileLoading = true;
            return m_tables;
        }
        std::optional<RuntimeError> loadError() const override { return m_loadError; }

    private:
        TableSet m_tables;
        const CountingEventPump& m_events;
        int m_readyAfter;
        int m_interactiveAfter;
        std::optional<RuntimeError> m_loadError;
        bool& m_tablesReadWhileLoading;
    };

    const CountingEventPump& m_events;
    TableSet m_empty;
};

} // namespace orvello::test
