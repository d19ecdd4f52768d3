// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef MEMCFG_MEMCFG_H
#define MEMCFG_MEMCFG_H

#include <QObject>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QString;

namespace regwords
{
enum class Word;
class Writes;
} // namespace regwords

// Keeps the memory controllers' register words and the memory parameters of
// the form in step, in the direction the two "Specify as hex" boxes select.
//
// Every word change goes through QLineEdit::setText and every parameter
// change through setValue/setChecked, without blocking signals: the default
// markers and the enabling rules see each change, and each change re-enters
// recompute() through the update slots. Every pass derives the same result
// from the same inputs, so the nested passes settle on the state a single
// pass gives.
class CMemcfg : public QObject
{
    Q_OBJECT

public:
    // With connect_now false the caller runs connect_widgets() once the
    // form exists; until then the calculator stays inactive.
    CMemcfg(QObject *parent, bool connect_now);
    ~CMemcfg() override;

    // Finds the watched widgets among the parent's descendants, connects
    // their change signals and makes the calculator active. If one of them
    // is missing it warns, connects nothing and stays inactive.
    void connect_widgets();

    // Rebuilds words from parameters (or parameters from words) per group;
    // with force both groups are rebuilt from their parameters and the hex
    // boxes end as they were. Does nothing before connect_widgets() found
    // the widgets.
    void recompute(bool force);

    // While false the update slots do nothing (cleared while a settings
    // file is applied).
    bool active;

public slots:
    void update(QString);
    void update(int);
    void update(double);

private:
    bool find_widgets(QSpinBox *&freq_box);
    bool wired() const;
    int freq() const;
    QLineEdit *word_edit(regwords::Word word) const;
    void write_fields(const regwords::Writes &writes);

    void encode_edac(bool on);
    void encode_rmw(bool on);
    void encode_nosram(bool on);
    void encode_nosdram(bool on);
    void encode_iows(int code);
    void encode_iowidth(int code);
    void encode_romsize(int code);
    void encode_romws(int code);
    void encode_romwidth(int code);
    void encode_ramsz(int code);
    void encode_ramwidth(int code);
    void encode_ramrws(int code);
    void encode_ramwws(int code);
    void encode_sdramsz(int code);
    void encode_col(int code);
    void encode_trfc(int ns);
    void encode_trp(int ns);
    void encode_cas(int code);
    void encode_refresh(double us);
    void encode_ddrram(int code);
    void encode_ddrfreq(int mhz);
    void encode_ddrcol(int code);
    void encode_ddrrefresh(double us);

    void decode_memcfg1(QString text);
    void decode_memcfg2(QString text);
    void decode_memcfg3(QString text);
    void decode_ddrspa_cfg1(QString text);

    // The watched widgets, owned by the form. flg_freq is looked up by name
    // at every use instead.
    QCheckBox *ctrl_hex_sta = nullptr;
    QCheckBox *ctrl_hex_ddr = nullptr;
    QLineEdit *flg_memcfg1 = nullptr;
    QSpinBox *flg_iows = nullptr;
    QSpinBox *flg_iowidth = nullptr;
    QSpinBox *flg_romsize = nullptr;
    QSpinBox *flg_romws = nullptr;
    QSpinBox *flg_romwidth = nullptr;
    QLineEdit *flg_memcfg2 = nullptr;
    QCheckBox *flg_rmw = nullptr;
    QCheckBox *flg_nosram = nullptr;
    QCheckBox *ctrl_nosdram = nullptr;
    QSpinBox *ctrl_ramsz = nullptr;
    QSpinBox *flg_ramwidth = nullptr;
    QSpinBox *flg_ramrws = nullptr;
    QSpinBox *flg_ramwws = nullptr;
    QSpinBox *ctrl_sdramsz = nullptr;
    QSpinBox *flg_col = nullptr;
    QSpinBox *flg_trfc = nullptr;
    QSpinBox *flg_trp = nullptr;
    QSpinBox *flg_cas = nullptr;
    QLineEdit *flg_memcfg3 = nullptr;
    QCheckBox *flg_edac = nullptr;
    QDoubleSpinBox *flg_refresh = nullptr;
    QSpinBox *flg_ddrram = nullptr;
    QSpinBox *flg_ddrfreq = nullptr;
    QSpinBox *flg_ddrcol = nullptr;
    QDoubleSpinBox *flg_ddrrefresh = nullptr;
    QLineEdit *flg_ddrspa_cfg1 = nullptr;
    QLineEdit *flg_ddr2spa_cfg1 = nullptr;
    QLineEdit *flg_ddr2spa_cfg3 = nullptr;
};

#endif
