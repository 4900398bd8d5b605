#pragma once

#include <QRadioButton>

namespace orvello {

// An option button whose group is the other option buttons of its container: a click selects
// it and clears the others; setting its value to false may leave no button of the group
// selected (restored settings can say so). `selected` is emitted when it becomes selected.
class OptionButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit OptionButton(const QString& text, QWidget* parent);
    void setValue(bool value);

signals:
    void selected();

protected:
    void nextCheckState() override { setValue(true); }
};

} // namespace orvello
