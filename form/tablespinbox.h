// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_TABLESPINBOX_H
#define FORM_TABLESPINBOX_H

#include <QHash>
#include <QPair>

#include "defspinbox.h"

// A DefSpinBox whose value is an index into a table of the numbers it shows
// (memory sizes, widths, wait states). Range, stepping and the default all
// work on the index; only the shown text goes through the table.
class TableSpinBox : public DefSpinBox
{
    Q_OBJECT

public:
    // Starts with the identity table over QSpinBox's initial range.
    explicit TableSpinBox(QWidget *parent = nullptr);

    // Each builder replaces the table over the range the box has now and
    // shows the current index's number at once.
    // v(i) = factor * i + offset.
    void set_linear_table(int factor, int offset);
    // v(i) = 2 to the power (i + shift).
    void set_power_table(int shift);
    // v(0) = 0, v(i) = 2 to the power (i + shift - 1) for every other index.
    void set_power_table_zero(int shift);
    // set_power_table(shift), then index exception.first shows
    // exception.second. The number it replaced still leads to that index.
    void set_power_table_except(int shift, QPair<int, int> exception);

    QHash<int, int> index_to_value;
    // Where two indexes show the same number, the higher index wins.
    QHash<int, int> value_to_index;

    // Typed text: a number the table shows, with or without the suffix, is
    // Acceptable; the start of one (or a number followed by the start of
    // the suffix) is Intermediate; anything else is refused while typing.
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    // The index whose number is text (the box's prefix and suffix, default
    // marker included, may surround it), or 0 for text that is not a number
    // in the table.
    int valueFromText(const QString &text) const override;
    // The number shown for index i, or "0" for an index outside the table.
    QString textFromValue(int i) const override;

private:
    // text without the prefix and the suffix (with or without the default
    // marker), trimmed.
    QString number_part(const QString &text) const;
    template <typename F> void fill_table(F v);
    void refresh_text();
};

#endif
