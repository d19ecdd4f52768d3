#ifndef MEMCFG_MEMCFG_H
#define MEMCFG_MEMCFG_H

#include <QObject>

class QString;

// Keeps the memory controllers' register words and the memory parameters of
// the form in step, in the direction the two "Specify as hex" boxes select.
class CMemcfg : public QObject
{
    Q_OBJECT

public:
    // With connect_now false the caller runs connect_widgets() once the
    // form exists; until then the calculator stays inactive.
    CMemcfg(QObject *parent, bool connect_now);
    ~CMemcfg() override;

    // Finds the watched widgets among the parent's descendants, connects
    // their change signals and makes the calculator active.
    void connect_widgets();

    // Rebuilds words from parameters (or parameters from words) per group;
    // with force both groups are rebuilt from their parameters.
    void recompute(bool force);

    // While false the update slots do nothing (cleared while a settings
    // file is applied).
    bool active;

public slots:
    void update(QString);
    void update(int);
    void update(double);
};

#endif
