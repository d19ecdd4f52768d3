// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The form's options against bootkiln's own option table and parser: every
// option widget names an option bootkiln has, of the same kind, and what Run
// sends for each processor family, with every widget the family enables
// changed, is what bootkiln's parser accepts. A rename on either side fails
// here rather than in a user's run.
#include "windowprobe.h"

#include "arguments.h"
#include "cslvalidator.h"
#include "family.h"
#include "options.h"
#include "widgetwalk.h"

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>

#include <set>

namespace
{

const QString input_file = QStringLiteral("app dir/app one.elf");

// What a line edit takes: a list of addresses, one address (which may be
// ten decimal digits), a register word (hexadecimal only), told by its
// validator as a user would find out; else a file name or other text.
enum class LineKind { address_list, address, word, file_name, text };

LineKind line_kind(const QLineEdit *edit)
{
    const QValidator *validator = edit->validator();
    if (!validator) {
        static const QStringList files = {"flg_o", "flg_binary", "flg_srec"};
        return files.contains(edit->objectName()) ? LineKind::file_name : LineKind::text;
    }
    if (dynamic_cast<const CslValidator *>(validator))
        return LineKind::address_list;
    QString decimal = QStringLiteral("4294967295");
    int pos = 0;
    return validator->validate(decimal, pos) == QValidator::Acceptable ? LineKind::address
                                                                       : LineKind::word;
}

// The texts the passes type, by line kind: hexadecimal with "0x" in the
// first pass, the other spelling the form allows in the second. A list
// holds two addresses only where a multiprocessor image makes it one.
QString sample_text(LineKind kind, int pass, const QString &option, bool multiprocessor)
{
    switch (kind) {
    case LineKind::address_list:
        if (multiprocessor)
            return pass == 0 ? QStringLiteral("0x40001000,0x40101000")
                             : QStringLiteral("1073745920,1074794496");
        [[fallthrough]];
    case LineKind::address:
        return pass == 0 ? QStringLiteral("0x40001000") : QStringLiteral("1073745920");
    case LineKind::word:
        return pass == 0 ? QStringLiteral("0x0003c0ff") : QStringLiteral("3C0FF");
    case LineKind::file_name:
        return pass == 0 ? QStringLiteral("out dir/") + option + QStringLiteral(" file")
                         : QStringLiteral("-") + option;
    case LineKind::text:
        return pass == 0 ? QStringLiteral("tools dir/sparc-elf") : QStringLiteral("sparc-elf");
    }
    return {};
}

// The value kinds of bootkiln's table a widget may stand for.
std::set<ValueKind> value_kinds(const QWidget *widget)
{
    switch (field_kind(widget)) {
    case FieldKind::button:
        // A choice's word is optional: the button gives the option, the
        // window adds the word (its arrival is checked with the values).
        return {ValueKind::none, ValueKind::choice};
    case FieldKind::choice:
    case FieldKind::number:
        return {ValueKind::number};
    case FieldKind::real:
        return {ValueKind::real};
    case FieldKind::text:
        switch (line_kind(static_cast<const QLineEdit *>(widget))) {
        case LineKind::address_list:
        case LineKind::address:
            return {ValueKind::address};
        case LineKind::word:
            return {ValueKind::word};
        case LineKind::file_name:
        case LineKind::text:
            return {ValueKind::text};
        }
        break;
    case FieldKind::file_list:
    case FieldKind::other:
        break;
    }
    return {};
}

const OptionDef *bootkiln_option(const QString &name)
{
    for (const OptionDef &def : option_table()) {
        if (name == QLatin1String(def.name))
            return &def;
    }
    return nullptr;
}

// A pass over the form: the check boxes that choose between groups and the
// buttons of one choice are set as the pass says, every other check box is
// toggled, and every value widget left enabled takes its maximum (pass 0)
// or minimum (pass 1), or the other end where that is its default.
struct Pass {
    const char *name;
    FormSettings held;
};

const Pass passes[] = {
    {"memory parameters, values at their maximum",
     {{"ctrl_hex_sta", false},
      {"ctrl_hex_ddr", false},
      {"ctrl_nosdram", false},
      {"flg_nosram", false},
      {"ctrl_write_binary", true},
      {"ctrl_write_srec", true},
      {"flg_nocomp", false},
      {"ctrl_selfcheck_continue", false},
      {"flg_v", true}}},
    {"register words, values at their minimum",
     {{"ctrl_hex_sta", true},
      {"ctrl_hex_ddr", true},
      {"ctrl_write_binary", true},
      {"ctrl_write_srec", true},
      {"flg_V", true}}},
};

bool held(const Pass &pass, const QWidget *widget)
{
    for (const FormSetting &setting : pass.held) {
        if (setting.first == widget->objectName())
            return true;
    }
    return qobject_cast<const QRadioButton *>(widget) != nullptr;
}

// The maximum in pass 0, the minimum in pass 1, or the other end where that
// is the default.
template <typename Box> void to_an_end(Box *box, int pass)
{
    box->setValue(pass == 0 ? box->maximum() : box->minimum());
    if (field_at_default(box))
        box->setValue(pass == 0 ? box->minimum() : box->maximum());
}

void change_value(MainWindow &window, QWidget *widget, int pass)
{
    switch (field_kind(widget)) {
    case FieldKind::number:
        to_an_end(static_cast<QSpinBox *>(widget), pass);
        break;
    case FieldKind::real:
        to_an_end(static_cast<QDoubleSpinBox *>(widget), pass);
        break;
    case FieldKind::choice: {
        auto *combo = static_cast<QComboBox *>(widget);
        combo->setCurrentIndex(pass == 0 ? combo->count() - 1 : 0);
        if (field_at_default(combo))
            combo->setCurrentIndex(pass == 0 ? 0 : combo->count() - 1);
        break;
    }
    case FieldKind::text: {
        auto *edit = static_cast<QLineEdit *>(widget);
        const auto *mp = named<QAbstractButton>(window, "flg_mp");
        QString text = sample_text(line_kind(edit), pass, option_name_for(edit->objectName()),
                                   mp->isEnabled() && mp->isChecked());
        int pos = 0;
        if (edit->validator())
            QCOMPARE(edit->validator()->validate(text, pos), QValidator::Acceptable);
        edit->setText(text);
        break;
    }
    case FieldKind::file_list:
        static_cast<QListWidget *>(widget)->addItem(input_file);
        break;
    case FieldKind::button:
    case FieldKind::other:
        QFAIL(qPrintable(widget->objectName() + QLatin1String(": not a value widget")));
    }
}

// Sets the form as the pass says.
void change_form(MainWindow &window, const Pass &pass, int index)
{
    static const QRegularExpression options(QStringLiteral("^(flg|ctrl)_"));
    set_form(window, pass.held);
    for (QWidget *widget : widgets_in_order(&window, options)) {
        auto *box = qobject_cast<QCheckBox *>(widget);
        if (box && box->isEnabled() && !held(pass, widget))
            box->setChecked(!box->isChecked());
    }
    for (QWidget *widget : widgets_in_order(&window, options)) {
        if (widget->isEnabled() && field_kind(widget) != FieldKind::button)
            change_value(window, widget, index);
    }
}

// The widgets whose values Run sends: the enabled value widgets and the
// enabled, checked option buttons.
QList<const QWidget *> sending_widgets(MainWindow &window)
{
    static const QRegularExpression options(QStringLiteral("^(flg|ctrl)_"));
    QList<const QWidget *> sending;
    for (const QWidget *widget : widgets_in_order(&window, options)) {
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        if (widget->isEnabled() &&
            (!button || (button->isChecked() && widget->objectName().startsWith("flg_"))))
            sending << widget;
    }
    return sending;
}

std::vector<std::string> std_strings(const QStringList &texts)
{
    std::vector<std::string> strings;
    for (const QString &text : texts)
        strings.push_back(text.toStdString());
    return strings;
}

// The option that carries a widget's value to bootkiln: its own, or the
// one a rewrite turns it into.
QString carried_by(const QString &option, const Options &parsed)
{
    if ((option == QLatin1String("ramrws") || option == QLatin1String("ramwws")) &&
        option_given(parsed, "ramws"))
        return QStringLiteral("ramws");
    if (parsed.mp && QStringList{"entry", "stack", "uart"}.contains(option))
        return QStringLiteral("mp") + option;
    if (option == QLatin1String("ramsz"))
        return QStringLiteral("ramsize");
    if (option == QLatin1String("sdramsz"))
        return QStringLiteral("sdram");
    return option;
}

} // namespace

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { home.reset(new ScratchHome); }
    void cleanup() { home.reset(); }
    void every_option_widget_is_in_the_table();
    void run_sends_what_bootkiln_parses();

private:
    std::unique_ptr<ScratchHome> home;
};

// Numbers must reach bootkiln as it reads them whatever the user's
// language: a decimal comma would not parse.
void TestVocabulary::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestVocabulary::every_option_widget_is_in_the_table()
{
    MainWindow window(nullptr, MainWindow::HomeSettings::untouched);
    const QRegularExpression options(QStringLiteral("^flg_"));
    for (const QWidget *widget : widgets_in_order(&window, options)) {
        if (widget->objectName() == QLatin1String("flg_input_files"))
            continue; // the input files go as bare paths
        const QString name = option_name_for(widget->objectName());
        const OptionDef *def = bootkiln_option(name);
        QVERIFY2(def, qPrintable(name + QLatin1String(" is no option of bootkiln")));
        QVERIFY2(def->own == is_long_option(name),
                 qPrintable(name + QLatin1String(": dashes differ")));
        QVERIFY2(value_kinds(widget).count(def->kind),
                 qPrintable(name + QLatin1String(": the widget's value is not of the "
                                                 "option's kind")));
    }
}

void TestVocabulary::run_sends_what_bootkiln_parses()
{
    std::set<QString> sent;
    for (const KilnFamily &family : kiln_families()) {
        for (int index = 0; index < int(std::size(passes)); ++index) {
            const QString where = QLatin1String(family.name) + QLatin1String(", ") +
                                  QLatin1String(passes[index].name) + QLatin1String(": ");
            MainWindow window(nullptr, MainWindow::HomeSettings::untouched);
            set_form(window, QLatin1String("flg_") + QLatin1String(family.option), true);
            change_form(window, passes[index], index);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(window.run_refusal().isEmpty(),
                     qPrintable(where + window.run_refusal().join(QLatin1Char(' '))));

            const QStringList arguments = window.build_arguments();
            Options parsed;
            Failure failure;
            QVERIFY2(parse_options(std_strings(arguments), &parsed, &failure),
                     qPrintable(where +
                                QString::fromStdString(failure.culprit + ": " + failure.what) +
                                QLatin1String(" in ") + arguments.join(QLatin1Char(' '))));
            QCOMPARE(parsed.inputs, std::vector<std::string>{input_file.toStdString()});
            QVERIFY2(option_given(parsed, family.option), qPrintable(where));

            for (const QWidget *widget : sending_widgets(window)) {
                const QString option = option_name_for(widget->objectName());
                if (option == QLatin1String("input_files"))
                    continue;
                const QString carrier = carried_by(option, parsed);
                const OptionDef *def = bootkiln_option(carrier);
                // The clock box's "Default" asks for bootkiln's own.
                const auto *spin = qobject_cast<const QSpinBox *>(widget);
                if (def && def->zero_is_default && spin && spin->value() == 0)
                    continue;
                QVERIFY2(def && option_given(parsed, def->name),
                         qPrintable(where + option + QLatin1String(" did not arrive")));
                // The word the window chose for a choice.
                if (def->kind == ValueKind::choice)
                    QCOMPARE(
                        QString::fromStdString(
                            (parsed.*std::get<Setting<std::string> Options::*>(def->field)).value),
                        named<QAbstractButton>(window, "ctrl_selfcheck_continue")->isChecked()
                            ? QStringLiteral("continue")
                            : QStringLiteral("stop"));
                // The same text, or the same file ("./-o" for "-o").
                if (def->kind == ValueKind::text)
                    QCOMPARE(
                        QDir::cleanPath(QString::fromStdString(
                            (parsed.*std::get<Setting<std::string> Options::*>(def->field)).value)),
                        QDir::cleanPath(qobject_cast<const QLineEdit *>(widget)->text()));
            }
            for (const QString &argument : arguments) {
                if (argument.startsWith(QLatin1Char('-')))
                    sent.insert(argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1));
            }
        }
    }
    // Every rewrite ran in some pass, so its output was parsed too.
    for (const char *rewritten :
         {"ramws", "ramsize", "sdram", "col", "mpentry", "mpstack", "mpuart"})
        QVERIFY2(sent.count(QLatin1String(rewritten)),
                 qPrintable(QLatin1String(rewritten) + QLatin1String(" never sent")));
    // The options the form gained later were each sent in some pass too.
    for (const QString &name : later_option_widgets()) {
        if (name.startsWith(QLatin1String("flg_")))
            QVERIFY2(sent.count(option_name_for(name)),
                     qPrintable(name + QLatin1String(" never sent")));
    }
}

QTEST_MAIN(TestVocabulary)
#include "test_vocabulary.moc"
