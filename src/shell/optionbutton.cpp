/*
 * Makes the direct OptionButton children of one parent act as a group that can also have none
 * selected.
 */
#include "optionbutton.h"

namespace orvello {

OptionButton::OptionButton(const QString& text, QWidget* parent) : QRadioButton(text, parent)
{
    // Qt's own exclusivity would refuse to uncheck the last checked button of a group.
    setAutoExclusive(false);
}

void OptionButton::setValue(bool value)
{
    // Clearing, or selecting a button that is already selected, touches no sibling and emits
    // nothing.
    if (!value || isChecked()) {
        setChecked(value);
        return;
    }
    // The list includes this button itself; the constructor's parent must not be null.
    for (OptionButton* other : parentWidget()->findChildren<OptionButton*>(Qt::FindDirectChildrenOnly))
        other->setChecked(false);
    setChecked(true);
    emit selected();
}

} // namespace orvello
