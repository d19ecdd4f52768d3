// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Every text of the form shows whole at the default font: labels, check
// boxes, radio buttons, group titles and spin-box texts (each value a box
// can show, the default marker included) fit the geometry they are given,
// and nothing reaches over its group's border.
#include "defdoublespinbox.h"
#include "defspinbox.h"
#include "mainwindowprobe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
#include <QtTest>

namespace
{

// The text as drawn: a mnemonic "&" is not shown, "&&" shows one.
QString shown_text(QString text)
{
    // "&&" is parked as \x01 before single "&" are removed, or both its characters would go: "A &&
    // &B" becomes "A \x01 &B", then "A \x01 B", then "A & B".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The numbers are pixels along whichever axis the caller checked; callers append "(height)" or
// "(group border)" when it is not the plain width.
QString where(const QWidget *widget, const QString &text, int needed, int room)
{
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4")
        .arg(widget->objectName(), text)
        .arg(needed)
        .arg(room);
}

// The right edge a child's text may reach inside a group box: the frame
// is drawn at the box's edge, and text touching it reads as cut.
int group_room(const QWidget *widget)
{
    // Only the direct parent counts, because callers compare the result with x(), which is
    // relative to that parent. A group 200 pixels wide gives 194; a widget outside a group gets a
    // limit no text reaches.
    const auto *group = qobject_cast<const QGroupBox *>(widget->parentWidget());
    return group ? group->width() - 6 : QWIDGETSIZE_MAX;
}

void check_label(QLabel *label, QStringList *cuts)
{
    const QString text = label->text();
    // An empty label has nothing to cut, however small it is.
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    // Wrapped text can fail in two ways: a single word wider than the line, which wrapping cannot
    // help, or more lines than the label is tall.
    if (label->wordWrap()) {
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int needed = metrics.horizontalAdvance(word);
            if (needed > room.width())
                *cuts << where(label, word, needed, room.width());
        }
        // heightForWidth() takes and returns sizes of the whole widget, margins included, so it is
        // compared with height() and not with the contents rectangle.
        const int height = label->heightForWidth(label->width());
        if (height > label->height())
            *cuts << where(label, text, height, label->height()) + QStringLiteral(" (height)");
        // The checks below measure the text as one line and would report wrapped text that fits.
        return;
    }
    // A text too wide for its own label is reported once; the group border is tried only when the
    // label itself has room. The border check takes the text to start at the label's left edge.
    const int needed = metrics.horizontalAdvance(shown_text(text));
    if (needed > room.width())
        *cuts << where(label, text, needed, room.width());
    else if (label->x() + needed > group_room(label))
        *cuts << where(label, text, label->x() + needed, group_room(label)) +
                     QStringLiteral(" (group border)");
    // Independent of the width, so one label can add two entries.
    if (metrics.height() > room.height())
        *cuts << where(label, text, metrics.height(), room.height()) + QStringLiteral(" (height)");
}

void check_button(QAbstractButton *button, QStringList *cuts)
{
    // The style needs a filled option to work out where the text starts beside the indicator.
    // initFrom() copies only what all widgets share, so the text is set separately.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A radio button and a check box can have indicators of different sizes, so each asks for its
    // own contents rectangle.
    const bool radio = qobject_cast<QRadioButton *>(button);
    const QRect contents = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
    const QString text = shown_text(button->text());
    const int needed = button->fontMetrics().horizontalAdvance(text);
    // contents.left() is the offset past the indicator. With the button at x 10, contents at 20
    // and a text of 150, the text ends at 180; in a group 184 wide the limit is 178, so it is
    // reported.
    if (needed > contents.width())
        *cuts << where(button, text, needed, contents.width());
    else if (button->x() + contents.left() + needed > group_room(button))
        *cuts << where(button, text, button->x() + contents.left() + needed, group_room(button)) +
                     QStringLiteral(" (group border)");
}

void check_group_title(QGroupBox *group, QStringList *cuts)
{
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = group->alignment();
    // The style places the title according to the alignment, so its rectangle is asked for rather
    // than measured from the text alone.
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // right() is the last pixel inside the label: in a group 200 wide, a title whose last pixel is
    // 197 or more is reported.
    if (label.right() >= group->width() - 3)
        *cuts << where(group, group->title(), label.right(), group->width() - 3);
}

// The values a spin box can show: every one for a small range, else the
// ends, the default and the powers of ten in between (the widest numbers).
QList<double> values_of(QAbstractSpinBox *box)
{
    QList<double> values;
    if (auto *spin = qobject_cast<QSpinBox *>(box)) {
        // The difference is taken in 64 bits because a box spanning the whole int range would
        // overflow an int. A difference of 2000 still lists every value, 2001 of them.
        if (qint64(spin->maximum()) - spin->minimum() <= 2000) {
            for (int v = spin->minimum(); v <= spin->maximum(); ++v)
                values << v;
        } else {
            values << spin->minimum() << spin->maximum();
            // These are the numbers made of nines: a maximum of 5000 gives 9, 99 and 999. In 64
            // bits the step past the largest int cannot overflow. One below the minimum does no
            // harm, since setValue() clamps it.
            for (qint64 p = 9; p < spin->maximum(); p = p * 10 + 9)
                values << double(p);
        }
        // The default may already be in the list; a duplicate only measures the same text twice.
        if (auto *def = qobject_cast<DefSpinBox *>(box))
            values << def->default_value;
    } else if (auto *floating = qobject_cast<QDoubleSpinBox *>(box)) {
        values << floating->minimum() << floating->maximum();
        if (auto *def = qobject_cast<DefDoubleSpinBox *>(box))
            values << def->default_value;
        // Every seventh step is a sample: from 0 to 10 by 0.1 it takes 0, 0.7, 1.4 and so on to
        // about 9.8. The maximum need not be hit, which is why both ends are added above. The loop
        // ends only if singleStep() is above zero.
        for (double v = floating->minimum(); v <= floating->maximum();
             v += floating->singleStep() * 7)
            values << v;
    }
    return values;
}

// Whole numbers survive the trip through double, which holds every 32-bit int exactly.
void set_value(QAbstractSpinBox *box, double v)
{
    if (auto *spin = qobject_cast<QSpinBox *>(box))
        spin->setValue(int(v));
    else if (auto *floating = qobject_cast<QDoubleSpinBox *>(box))
        floating->setValue(v);
}

// The box must be a QSpinBox or a QDoubleSpinBox.
double value_of(QAbstractSpinBox *box)
{
    if (auto *spin = qobject_cast<QSpinBox *>(box))
        return spin->value();
    return qobject_cast<QDoubleSpinBox *>(box)->value();
}

// Puts each value into the real box and measures text(), so that prefix, suffix, decimals and
// special value text count as the user sees them.
void check_spin_box(QAbstractSpinBox *box, QStringList *cuts)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = box->buttonSymbols();
    // The edit field is what the style leaves for text beside the buttons and inside the frame.
    const QRect field = box->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                     QStyle::SC_SpinBoxEditField, box);
    // The line edit keeps 2 pixels on each side and one for the cursor.
    const int room = field.width() - 5;
    // The loop below changes the box, and setValue() emits valueChanged, so the value found here
    // is put back afterwards.
    const double kept = value_of(box);
    QString widest;
    int needed = 0;
    for (double v : values_of(box)) {
        set_value(box, v);
        const int width = box->fontMetrics().horizontalAdvance(box->text());
        // Only the widest text is kept, so a box adds at most one width entry, whatever the number
        // of values.
        if (width > needed) {
            needed = width;
            widest = box->text();
        }
    }
    set_value(box, kept);
    if (needed > room)
        *cuts << where(box, widest, needed, room);
    // The font's height is the same for all values, so one check outside the loop is enough.
    if (box->fontMetrics().height() > field.height())
        *cuts << where(box, widest, box->fontMetrics().height(), field.height()) +
                     QStringLiteral(" (height)");
}

} // namespace

// Builds the real main window and sends each named widget to the check for its kind; the checks
// append to one list, which must end up empty.
class TextFitTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_fit();
};

void TextFitTest::texts_fit()
{
    // Declared before the window, so the scratch home exists when the window is built and outlives
    // it.
    ScratchHome home;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Text widths depend on the font, so the log names the one a result was measured with.
    qInfo("font %s", qPrintable(window.font().toString()));

    QStringList cuts;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        // Names starting with "qt_" belong to parts Qt makes itself, such as a spin box's line
        // edit. isHidden() is true only for a widget hidden itself, so widgets on tab pages not in
        // front are still checked; isVisible() would leave them out.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || widget->isHidden())
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget))
            check_label(label, &cuts);
        else if (qobject_cast<QCheckBox *>(widget) || qobject_cast<QRadioButton *>(widget))
            check_button(qobject_cast<QAbstractButton *>(widget), &cuts);
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            check_group_title(group, &cuts);
        else if (auto *box = qobject_cast<QAbstractSpinBox *>(widget))
            check_spin_box(box, &cuts);
    }
    // Failing only here lists all cut texts in one run, one per line.
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
}

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TextFitTest)
#include "tst_textfit.moc"
