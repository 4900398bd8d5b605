#include "converter.h"

#include "errorreport.h"
#include "eventpump.h"
#include "htmldocument.h"

namespace orvello {

void WriteTextFile(const QString& path, std::string_view text)
{
    (void)path;
    (void)text; // TODO
}

Converter::Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events)
    : m_documents(documents), m_reporter(reporter), m_events(events)
{
}

void Converter::ConvertKestrin(const QString& inputPath, const QString& outputBase, const QString& delimiter)
{
    (void)inputPath;
    (void)outputBase;
    (void)delimiter; // TODO
}

} // namespace orvello
