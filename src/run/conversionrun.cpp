#include "conversionrun.h"

#include "converter.h"
#include "errorreport.h"

namespace orvello {

ConversionRun::ConversionRun(RunView& view, Converter& converter, ErrorReporter& reporter)
    : m_view(view), m_converter(converter), m_reporter(reporter)
{
}

void ConversionRun::PushButton2_Click()
{
    // TODO
}

} // namespace orvello
