// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "memcfg.h"

#include "regwords.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <type_traits>

namespace
{

// Carries values between the form's parameter widgets and the line edits that hold the register
// words as hexadecimal text. Connecting looks up the widgets and routes their change signals to
// the update slots, which run recompute() while the calculator is active. For each group a hex box
// picks the direction: decoding reads a word's text and sets the parameter widgets, encoding
// merges single fields into the text that is already there. The widgets themselves hold the state,
// so passes nested inside a pass read what has been written so far. Text that does not parse
// counts as the word 0.
std::uint32_t word_of(const QString &text)
{
    return regwords::word_value(text.toStdString());
}

} // namespace

CMemcfg::CMemcfg(QObject *parent, bool connect_now) : QObject(parent), active(false)
{
    if (connect_now)
        connect_widgets();
}

CMemcfg::~CMemcfg() = default;

// Takes the form's widgets into the members; false (and a warning naming
// the missing ones) when the form lacks any.
bool CMemcfg::find_widgets(QSpinBox *&freq_box)
{
    QObject *form = parent();
    QStringList missing;
    // The widget class is deduced from the type of the member passed in, so a child must match
    // both the name and that class. One of the right name but another class is reported as
    // missing.
    auto find = [&](auto *&member, const char *name) {
        using Widget = std::remove_pointer_t<std::remove_reference_t<decltype(member)>>;
        // Without a parent each lookup yields null, so the warning names the whole list.
        member = form ? form->findChild<Widget *>(QString::fromLatin1(name)) : nullptr;
        if (!member)
            missing << QString::fromLatin1(name);
    };
    find(ctrl_hex_sta, "ctrl_hex_sta");
    find(ctrl_hex_ddr, "ctrl_hex_ddr");
    // The frequency box goes to the caller's local variable, needed only for connecting; freq()
    // searches for it again on each call.
    find(freq_box, "flg_freq");
    find(flg_memcfg1, "flg_memcfg1");
    find(flg_iows, "flg_iows");
    find(flg_iowidth, "flg_iowidth");
    find(flg_romsize, "flg_romsize");
    find(flg_romws, "flg_romws");
    find(flg_romwidth, "flg_romwidth");
    find(flg_memcfg2, "flg_memcfg2");
    find(flg_rmw, "flg_rmw");
    find(flg_nosram, "flg_nosram");
    find(ctrl_nosdram, "ctrl_nosdram");
    find(ctrl_ramsz, "ctrl_ramsz");
    find(flg_ramwidth, "flg_ramwidth");
    find(flg_ramrws, "flg_ramrws");
    find(flg_ramwws, "flg_ramwws");
    find(ctrl_sdramsz, "ctrl_sdramsz");
    find(flg_col, "flg_col");
    find(flg_trfc, "flg_trfc");
    find(flg_trp, "flg_trp");
    find(flg_cas, "flg_cas");
    find(flg_memcfg3, "flg_memcfg3");
    find(flg_edac, "flg_edac");
    find(flg_refresh, "flg_refresh");
    find(flg_ddrram, "flg_ddrram");
    find(flg_ddrfreq, "flg_ddrfreq");
    find(flg_ddrcol, "flg_ddrcol");
    find(flg_ddrrefresh, "flg_ddrrefresh");
    find(flg_ddrspa_cfg1, "flg_ddrspa_cfg1");
    find(flg_ddr2spa_cfg1, "flg_ddr2spa_cfg1");
    find(flg_ddr2spa_cfg3, "flg_ddr2spa_cfg3");

    if (!missing.isEmpty()) {
        // A form without these widgets cannot be kept in step; staying
        // inactive is better than dereferencing what is not there.
        qWarning("CMemcfg: the form lacks %s; the register words are not computed",
                 qPrintable(missing.join(QLatin1String(", "))));
        // wired() tests this one pointer. The search goes on after a miss, so other members may be
        // set by now; clearing this one keeps recompute() from using an incomplete set.
        ctrl_hex_sta = nullptr;
        return false;
    }
    return true;
}

void CMemcfg::connect_widgets()
{
    QSpinBox *freq_box = nullptr;
    if (!find_widgets(freq_box))
        return;

    // The string form of connect() picks the overload by the argument list in the text, both for
    // the signal and for the three update slots. The strings are matched at run time, so a renamed
    // slot or a changed argument would still compile but no longer connect.
    const char *value_int = SIGNAL(valueChanged(int));
    const char *value_double = SIGNAL(valueChanged(double));
    const char *text = SIGNAL(textChanged(QString));
    const char *state = SIGNAL(stateChanged(int));
    const char *on_int = SLOT(update(int));
    const char *on_double = SLOT(update(double));
    const char *on_text = SLOT(update(QString));

    // The two hex boxes get no connection here: toggling one does not by itself reach update().
    connect(freq_box, value_int, this, on_int);
    connect(flg_memcfg1, text, this, on_text);
    for (QSpinBox *box : {flg_iows, flg_iowidth, flg_romsize, flg_romws, flg_romwidth})
        connect(box, value_int, this, on_int);
    connect(flg_memcfg2, text, this, on_text);
    for (QCheckBox *box : {flg_rmw, flg_nosram, ctrl_nosdram})
        connect(box, state, this, on_int);
    for (QSpinBox *box : {ctrl_ramsz, flg_ramwidth, flg_ramrws, flg_ramwws, ctrl_sdramsz, flg_col,
                          flg_trfc, flg_trp, flg_cas})
        connect(box, value_int, this, on_int);
    connect(flg_memcfg3, text, this, on_text);
    connect(flg_edac, state, this, on_int);
    connect(flg_refresh, value_double, this, on_double);
    for (QSpinBox *box : {flg_ddrram, flg_ddrfreq, flg_ddrcol})
        connect(box, value_int, this, on_int);
    connect(flg_ddrrefresh, value_double, this, on_double);
    for (QLineEdit *edit : {flg_ddrspa_cfg1, flg_ddr2spa_cfg1, flg_ddr2spa_cfg3})
        connect(edit, text, this, on_text);

    // Set last, once all connections exist. Nothing is computed at this point; the first pass
    // comes with the next change or with a direct call of recompute().
    active = true;
}

bool CMemcfg::wired() const
{
    // connect_widgets() sets the first reference only when it found all.
    return ctrl_hex_sta != nullptr;
}

int CMemcfg::freq() const
{
    const QSpinBox *box = parent()->findChild<QSpinBox *>(QStringLiteral("flg_freq"));
    // A result of 0 means no clock is known; the tRFC and tRP conversions answer it with 0 instead
    // of dividing by it.
    return box ? box->value() : 0;
}

// Does not look at active itself, so a direct call works even while the update slots are switched
// off.
void CMemcfg::recompute(bool force)
{
    if (!wired())
        return;

    const bool hex_sta = ctrl_hex_sta->isChecked();
    const bool hex_ddr = ctrl_hex_ddr->isChecked();
    // The boxes themselves are cleared, not just a local flag, because each setText below can
    // start a nested pass that reads them. With a box still checked, that pass would decode the
    // half-rebuilt words back into the parameters the outer pass has yet to encode.
    if (force) {
        ctrl_hex_sta->setChecked(false);
        ctrl_hex_ddr->setChecked(false);
    }

    // Each setter in the decoders may start another pass over the same text. This ends because
    // Qt's setters signal only when the value really changes, and a repeated decode sets equal
    // values.
    if (ctrl_hex_sta->isChecked()) {
        decode_memcfg1(flg_memcfg1->text());
        decode_memcfg2(flg_memcfg2->text());
        decode_memcfg3(flg_memcfg3->text());
    } else {
        encode_edac(flg_edac->isChecked());
        encode_rmw(flg_rmw->isChecked());
        encode_nosram(flg_nosram->isChecked());
        encode_nosdram(ctrl_nosdram->isChecked());
        encode_iows(flg_iows->value());
        encode_iowidth(flg_iowidth->value());
        encode_romsize(flg_romsize->value());
        encode_romws(flg_romws->value());
        encode_romwidth(flg_romwidth->value());
        encode_ramsz(ctrl_ramsz->value());
        encode_ramwidth(flg_ramwidth->value());
        encode_ramrws(flg_ramrws->value());
        encode_ramwws(flg_ramwws->value());
        encode_sdramsz(ctrl_sdramsz->value());
        encode_col(flg_col->value());
        encode_trfc(flg_trfc->value());
        encode_trp(flg_trp->value());
        encode_cas(flg_cas->value());
        encode_refresh(flg_refresh->value());
    }

    // The DDR group picks its direction independently of the static group, so one pass may decode
    // one and encode the other.
    if (ctrl_hex_ddr->isChecked()) {
        // The DDR2 words are kept as typed: nothing is derived from them.
        decode_ddrspa_cfg1(flg_ddrspa_cfg1->text());
    } else {
        encode_ddrram(flg_ddrram->value());
        encode_ddrfreq(flg_ddrfreq->value());
        encode_ddrcol(flg_ddrcol->value());
        encode_ddrrefresh(flg_ddrrefresh->value());
    }

    // Restored only after both groups are written, so that the passes nested in the encoders saw
    // the cleared boxes.
    if (force) {
        ctrl_hex_sta->setChecked(hex_sta);
        ctrl_hex_ddr->setChecked(hex_ddr);
    }
}

// The overloads exist only to match the signals' argument types. The argument is ignored, since
// recompute() reads every widget afresh.
void CMemcfg::update(QString)
{
    if (active)
        recompute(false);
}

void CMemcfg::update(int)
{
    if (active)
        recompute(false);
}

void CMemcfg::update(double)
{
    if (active)
        recompute(false);
}

QLineEdit *CMemcfg::word_edit(regwords::Word word) const
{
    switch (word) {
    case regwords::Word::memcfg1:
        return flg_memcfg1;
    case regwords::Word::memcfg2:
        return flg_memcfg2;
    case regwords::Word::memcfg3:
        return flg_memcfg3;
    case regwords::Word::ddrspa_cfg1:
        return flg_ddrspa_cfg1;
    case regwords::Word::ddr2spa_cfg1:
        return flg_ddr2spa_cfg1;
    case regwords::Word::ddr2spa_cfg3:
        return flg_ddr2spa_cfg3;
    }
    // Reached only for a value that is none of the enumerators.
    return nullptr;
}

// Each field is one read-modify-write of the word's current text, written
// back at once: a pass that the setText starts sees every earlier field.
void CMemcfg::write_fields(const regwords::Writes &writes)
{
    for (const regwords::FieldWrite &w : writes) {
        QLineEdit *edit = word_edit(w.word);
        // Bits outside the field come from the present text. If that text is no valid word it
        // counts as 0, so the first write replaces it with a word holding just this field.
        std::uint32_t word = regwords::set_field(word_of(edit->text()), w.field, w.value);
        // Rewrites the text in the fixed form of 0x and eight digits. When the field already had
        // this value and the text this form, setText signals nothing, which lets nested passes
        // come to an end.
        edit->setText(QString::fromStdString(regwords::word_text(word)));
    }
}

// One line per encoder reads as a table.
// clang-format off
void CMemcfg::encode_edac(bool on) { write_fields(regwords::encode_edac(on)); }
void CMemcfg::encode_rmw(bool on) { write_fields(regwords::encode_rmw(on)); }
void CMemcfg::encode_nosram(bool on) { write_fields(regwords::encode_nosram(on)); }
void CMemcfg::encode_nosdram(bool on) { write_fields(regwords::encode_nosdram(on)); }
void CMemcfg::encode_iows(int code) { write_fields(regwords::encode_iows(code)); }
void CMemcfg::encode_iowidth(int code) { write_fields(regwords::encode_iowidth(code)); }
void CMemcfg::encode_romsize(int code) { write_fields(regwords::encode_romsize(code)); }
void CMemcfg::encode_romws(int code) { write_fields(regwords::encode_romws(code)); }
void CMemcfg::encode_romwidth(int code) { write_fields(regwords::encode_romwidth(code)); }
void CMemcfg::encode_ramsz(int code) { write_fields(regwords::encode_ramsz(code)); }
void CMemcfg::encode_ramwidth(int code) { write_fields(regwords::encode_ramwidth(code)); }
void CMemcfg::encode_ramrws(int code) { write_fields(regwords::encode_ramrws(code)); }
void CMemcfg::encode_ramwws(int code) { write_fields(regwords::encode_ramwws(code)); }

void CMemcfg::encode_sdramsz(int code)
{
    // While the SDRAM is switched off the size field is written as 0, but the size box keeps its
    // code, so switching it on again brings the size back.
    write_fields(regwords::encode_sdramsz(code, ctrl_nosdram->isChecked()));
}

void CMemcfg::encode_col(int code) { write_fields(regwords::encode_col(code)); }
// The widget holds nanoseconds and the register a count of clock cycles, so the same setting gives
// another field value when the frequency changes.
void CMemcfg::encode_trfc(int ns) { write_fields(regwords::encode_trfc(ns, freq())); }
void CMemcfg::encode_trp(int ns) { write_fields(regwords::encode_trp(ns, freq())); }
void CMemcfg::encode_cas(int code) { write_fields(regwords::encode_cas(code)); }
void CMemcfg::encode_refresh(double us) { write_fields(regwords::encode_refresh(us, freq())); }
void CMemcfg::encode_ddrram(int code) { write_fields(regwords::encode_ddrram(code)); }
void CMemcfg::encode_ddrfreq(int mhz) { write_fields(regwords::encode_ddrfreq(mhz)); }
void CMemcfg::encode_ddrcol(int code) { write_fields(regwords::encode_ddrcol(code)); }

void CMemcfg::encode_ddrrefresh(double us)
{
    // Counts in cycles of the DDR clock, not of the clock freq() returns.
    write_fields(regwords::encode_ddrrefresh(us, flg_ddrfreq->value()));
}
// clang-format on

void CMemcfg::decode_memcfg1(QString text)
{
    // An empty edit leaves the parameters as they are; without this test it would decode as the
    // word 0 and reset them. Text that is not empty but invalid does decode as 0.
    if (text.isEmpty())
        return;
    regwords::MemParams m;
    // Fills only the members that belong to this word, so only those are copied to the widgets;
    // the rest of m keeps its initial values.
    regwords::decode_memcfg1(word_of(text), m);
    flg_iowidth->setValue(m.iowidth);
    flg_iows->setValue(m.iows);
    flg_romsize->setValue(m.romsize);
    flg_romws->setValue(m.romws);
    flg_romwidth->setValue(m.romwidth);
}

void CMemcfg::decode_memcfg2(QString text)
{
    if (text.isEmpty())
        return;
    regwords::MemParams m;
    // The cycle counts become nanoseconds at the current frequency. With a frequency of 0 both
    // tRFC and tRP are shown as 0.
    regwords::decode_memcfg2(word_of(text), freq(), m);
    // The setters may re-enter recompute(), but m is local and already complete, so a nested pass
    // cannot alter the values still to be set.
    flg_rmw->setChecked(m.rmw);
    flg_nosram->setChecked(m.nosram);
    ctrl_nosdram->setChecked(m.nosdram);
    ctrl_ramsz->setValue(m.ramsz);
    flg_ramwidth->setValue(m.ramwidth);
    flg_ramrws->setValue(m.ramrws);
    flg_ramwws->setValue(m.ramwws);
    ctrl_sdramsz->setValue(m.sdramsz);
    flg_col->setValue(m.col);
    flg_cas->setValue(m.cas);
    flg_trfc->setValue(m.trfc);
    flg_trp->setValue(m.trp);
}

void CMemcfg::decode_memcfg3(QString text)
{
    if (text.isEmpty())
        return;
    regwords::MemParams m;
    regwords::decode_memcfg3(word_of(text), freq(), m);
    flg_edac->setChecked(m.edac);
    // Without a clock the refresh period is unbounded: show the largest.
    flg_refresh->setValue(std::isfinite(m.refresh) ? m.refresh : flg_refresh->maximum());
}

void CMemcfg::decode_ddrspa_cfg1(QString text)
{
    if (text.isEmpty())
        return;
    regwords::MemParams m;
    // The frequency is rebuilt from a coarse cycle count, so it can differ from the one encoded:
    // 90 is stored as count 4 and comes back as 86. The refresh period is then worked out from
    // that rebuilt frequency.
    regwords::decode_ddrspa_cfg1(word_of(text), m);
    flg_ddrram->setValue(m.ddrram);
    flg_ddrcol->setValue(m.ddrcol);
    flg_ddrfreq->setValue(m.ddrfreq);
    flg_ddrrefresh->setValue(m.ddrrefresh);
}
