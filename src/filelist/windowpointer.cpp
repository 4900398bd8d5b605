/*
 * Holds the main window's pointer value and shows its cursor. `set` records and shows a value,
 * `hover` gives way to a busy pointer, and a new hand picture shows the current value again.
 */
#include "windowpointer.h"

#include "conversionrun.h"

#include <QWidget>

namespace orvello {

WindowPointer::WindowPointer(QWidget& window) : m_window(window) {}

void WindowPointer::set(int pointer)
{
    m_value = pointer;
    m_window.setCursor(cursorFor(pointer, m_handPicture));
}

void WindowPointer::hover(int pointer)
{
    if (m_value != BusyPointer)
        set(pointer);
}

void WindowPointer::setHandPicture(const QCursor& picture)
{
    m_handPicture = picture;
    set(m_value);
}

QCursor WindowPointer::cursorFor(int pointer, const std::optional<QCursor>& custom)
{
    switch (pointer) {
    case BusyPointer:
        return Qt::WaitCursor;
    case HandPointer:
        // Until a hand picture is given, HandPointer shows the plain arrow.
        return custom.value_or(QCursor(Qt::ArrowCursor));
    }
    return Qt::ArrowCursor;
}

} // namespace orvello
