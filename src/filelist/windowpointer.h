#pragma once

#include <QCursor>
#include <optional>

class QWidget;

namespace orvello {

// The main window's pointer (the `MousePointer` values of conversionrun.h), shown over the
// window and every control that has no pointer of its own.
class WindowPointer
{
public:
    explicit WindowPointer(QWidget& window);

    int value() const { return m_value; }
    void set(int pointer);
    // What every hover handler does: the pointer becomes `pointer` unless it shows busy.
    void hover(int pointer);
    // The picture shown for HandPointer; without one the standard pointer shows.
    void setHandPicture(const QCursor& picture);

    // The cursor that shows a pointer value; `custom` is the picture of the custom value 99.
    static QCursor cursorFor(int pointer, const std::optional<QCursor>& custom);

private:
    QWidget& m_window;
    int m_value = 0;
    std::optional<QCursor> m_handPicture;
};

} // namespace orvello
