// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef MEMCFG_TESTS_MEMCFG_WINDOW_TEST_H
#define MEMCFG_TESTS_MEMCFG_WINDOW_TEST_H

#include <QObject>

// The calculator inside the real main window.
class MemcfgWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults_and_forced_rebuild();
    void parameters_through_the_form();
    void words_through_the_form();
};

#endif
