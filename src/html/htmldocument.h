#pragma once

#include "filedescriptor.h"
#include "runtimeerror.h"
#include "tableset.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace orvello {

// A loaded HTML document as the conversion engine sees it. A document may still be loading
// when the loader returns it: readyState() is "loading" until its tables are in, then "complete".
class HtmlDocument
{
public:
    virtual ~HtmlDocument() = default;

    virtual QString readyState() const = 0;
    // Valid once the document is no longer loading; empty for an empty or failed document.
    virtual const TableSet& tables() const = 0;
    // Why a load that was accepted failed later (the parser crashed, ran out of time or memory).
    virtual std::optional<RuntimeError> loadError() const = 0;
};

// Whether the document is still being read ("loading", or "interactive" as a browser's may say).
inline bool isLoading(const HtmlDocument& document)
{
    const QString state = document.readyState();
    return state == QLatin1String("loading") || state == QLatin1String("interactive");
}

// Creates documents: the `createDocumentFromUrl` of the document object.
class HtmlDocumentLoader
{
public:
    virtual ~HtmlDocumentLoader() = default;

    virtual std::unique_ptr<HtmlDocument> createEmpty() = 0;
    // Throws RuntimeError when the request itself fails (a missing or unreadable file).
    virtual std::unique_ptr<HtmlDocument> load(const QString& path) = 0;
    // `handler` runs from the event loop after each load that finishes once load() has
    // returned, so that the loader can be given its next file at once. A loader whose documents
    // are complete when load() returns never calls it.
    virtual void whenLoadFinishes(std::function<void()> handler) { (void)handler; }
    // How many of the files to come the loader would load ahead of their turn; none by default.
    virtual int lookAhead() const { return 0; }
    // The files the caller will load next, in order, the next load's file first, as far as it
    // knows now: the loader may load them ahead. A wrong guess costs a load, never a result.
    virtual void expect(const QStringList& upcoming) { (void)upcoming; }
    // Whether the pages' own style sheets apply (they do by default) or only their `style`
    // attributes, from the next load on.
    virtual void applyStyleSheets(bool apply) { (void)apply; }
};

// Opens a file the way the document loader does: only a regular file that opens for reading
// (a FIFO or device is never opened for real). Throws RuntimeError.
FileDescriptor openHtmlFile(const QString& path);
// What a write to a file changes: its size and its modification and change times.
struct FileVersion
{
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileVersion of(int fd); // throws RuntimeError
    bool operator==(const FileVersion& other) const;
};

// "The file changed while it was read".
RuntimeError fileChangedWhileRead();

// The whole content of an open regular file as one version of it: a file whose size or times
// moved while it was read fails with fileChangedWhileRead(). Throws RuntimeError.
std::string readToEnd(int fd);
// openHtmlFile, then readToEnd.
std::string readHtmlFile(const QString& path);

// Parses in the calling process: every document is complete when load() returns.
class InProcessDocumentLoader : public HtmlDocumentLoader
{
public:
    std::unique_ptr<HtmlDocument> createEmpty() override;
    std::unique_ptr<HtmlDocument> load(const QString& path) override;
    void applyStyleSheets(bool apply) override { m_styleSheets = apply; }

private:
    bool m_styleSheets = true;
};

} // namespace orvello
