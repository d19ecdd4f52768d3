// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "formwidget.h"

#include "defcheckbox.h"
#include "defcombobox.h"
#include "defdoublespinbox.h"
#include "defradiobutton.h"
#include "defspinbox.h"
#include "tablespinbox.h"

#include <QLineEdit>
#include <QListWidget>

// Sorts a form widget into a kind by its Qt base class, and lets the other functions read, compare
// and reset widgets through that kind. Default-aware widgets carry their own default, which
// record_field_default takes from their present state and which the comparison and the reset both
// look up through the same helpers. Defaults must therefore be recorded before either of these is
// used to return to that state. A widget of no known kind counts as being at its default and is
// left alone.
FieldKind field_kind(const QWidget *widget)
{
    // The abstract base covers check boxes and radio buttons alike, and push buttons too. A null
    // widget fails each of these casts and ends up as other.
    if (qobject_cast<const QAbstractButton *>(widget))
        return FieldKind::button;
    if (qobject_cast<const QComboBox *>(widget))
        return FieldKind::choice;
    if (qobject_cast<const QSpinBox *>(widget))
        return FieldKind::number;
    if (qobject_cast<const QDoubleSpinBox *>(widget))
        return FieldKind::real;
    if (qobject_cast<const QLineEdit *>(widget))
        return FieldKind::text;
    if (qobject_cast<const QListWidget *>(widget))
        return FieldKind::file_list;
    return FieldKind::other;
}

namespace
{

// The defaults: a default-aware widget's recorded one, else the plain
// class's empty state.
bool default_checked(const QAbstractButton *button)
{
    // The two default-aware button classes are separate types, so each needs its own cast. Any
    // other button counts as off by default.
    if (const auto *check = qobject_cast<const DefCheckBox *>(button))
        return check->default_checked;
    if (const auto *radio = qobject_cast<const DefRadioButton *>(button))
        return radio->default_checked;
    return false;
}

int default_index(const QComboBox *combo)
{
    const auto *def = qobject_cast<const DefComboBox *>(combo);
    return def ? def->default_index : 0;
}

int default_number(const QSpinBox *spin)
{
    const auto *def = qobject_cast<const DefSpinBox *>(spin);
    // A plain spin box cannot be empty, so its lowest value stands for unset. For a table box the
    // recorded default is an index, which is also what value() returns.
    return def ? def->default_value : spin->minimum();
}

double default_real(const QDoubleSpinBox *spin)
{
    const auto *def = qobject_cast<const DefDoubleSpinBox *>(spin);
    return def ? def->default_value : spin->minimum();
}

} // namespace

bool field_at_default(const QWidget *widget)
{
    // field_kind has already checked the class at run time, so the static casts in the branches
    // cannot meet another type.
    switch (field_kind(widget)) {
    case FieldKind::button: {
        const auto *button = static_cast<const QAbstractButton *>(widget);
        return button->isChecked() == default_checked(button);
    }
    case FieldKind::choice: {
        const auto *combo = static_cast<const QComboBox *>(widget);
        return combo->currentIndex() == default_index(combo);
    }
    case FieldKind::number: {
        const auto *spin = static_cast<const QSpinBox *>(widget);
        return spin->value() == default_number(spin);
    }
    case FieldKind::real: {
        const auto *spin = static_cast<const QDoubleSpinBox *>(widget);
        // An exact comparison of doubles works for a recorded default, because that was itself
        // read from value().
        return spin->value() == default_real(spin);
    }
    case FieldKind::text:
        return static_cast<const QLineEdit *>(widget)->text().isEmpty();
    case FieldKind::file_list:
        return static_cast<const QListWidget *>(widget)->count() == 0;
    case FieldKind::other:
        break;
    }
    return true;
}

QString field_text(const QWidget *widget)
{
    switch (field_kind(widget)) {
    case FieldKind::choice:
        return static_cast<const QComboBox *>(widget)->currentText();
    case FieldKind::number:
        // cleanText() leaves out prefix, suffix and surrounding blanks, so an entry gets the bare
        // number.
        return static_cast<const QSpinBox *>(widget)->cleanText();
    case FieldKind::real:
        return static_cast<const QDoubleSpinBox *>(widget)->cleanText();
    case FieldKind::text:
        return static_cast<const QLineEdit *>(widget)->text();
    case FieldKind::button:
    case FieldKind::file_list:
    case FieldKind::other:
        break;
    }
    return {};
}

void reset_field(QWidget *widget)
{
    // Uses the same default helpers as field_at_default, so a change to a default reaches both.
    // The setters emit the usual change signals when the value really changes, so connected slots
    // run during a reset.
    switch (field_kind(widget)) {
    case FieldKind::button: {
        auto *button = static_cast<QAbstractButton *>(widget);
        button->setChecked(default_checked(button));
        break;
    }
    case FieldKind::choice: {
        auto *combo = static_cast<QComboBox *>(widget);
        combo->setCurrentIndex(default_index(combo));
        break;
    }
    case FieldKind::number: {
        auto *spin = static_cast<QSpinBox *>(widget);
        spin->setValue(default_number(spin));
        break;
    }
    case FieldKind::real: {
        auto *spin = static_cast<QDoubleSpinBox *>(widget);
        spin->setValue(default_real(spin));
        break;
    }
    case FieldKind::text:
        static_cast<QLineEdit *>(widget)->clear();
        break;
    case FieldKind::file_list:
        static_cast<QListWidget *>(widget)->clear();
        break;
    case FieldKind::other:
        break;
    }
}

// A TableSpinBox is a DefSpinBox, and its default is an index.
void record_field_default(QWidget *widget)
{
    // The spin boxes go through set_default, while the other classes have their field written
    // directly. Line edits and lists match no branch: their default is always empty.
    if (auto *spin = qobject_cast<DefSpinBox *>(widget))
        spin->set_default(spin->value());
    else if (auto *real = qobject_cast<DefDoubleSpinBox *>(widget))
        real->set_default(real->value());
    else if (auto *combo = qobject_cast<DefComboBox *>(widget))
        combo->default_index = combo->currentIndex();
    else if (auto *check = qobject_cast<DefCheckBox *>(widget))
        check->default_checked = check->isChecked();
    else if (auto *radio = qobject_cast<DefRadioButton *>(widget))
        radio->default_checked = radio->isChecked();
}

void show_number(QSpinBox *box, int number)
{
    // A table box counts in indexes, so the number has to be looked up first. If the table maps
    // 512 to index 3, the box is set to 3; a number it lacks gives index 0. A plain box clamps the
    // number to its range.
    if (auto *table = qobject_cast<TableSpinBox *>(box))
        table->setValue(table->value_to_index.value(number, 0));
    else
        box->setValue(number);
}
