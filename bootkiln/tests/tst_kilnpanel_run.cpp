// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnpanel's Run with the real bootkiln: started the way scripts/run leaves
// it on a first run (a home settings file naming the demo application), the
// window builds an image of the demo in its working folder.

#include "../../app/tests/mainwindowprobe.h"
#include "elffile.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class KilnpanelRun : public QObject
{
    Q_OBJECT

private slots:
    void run_builds_the_demo_image();
};

void KilnpanelRun::run_builds_the_demo_image()
{
    ScratchHome home;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // The generator of this build comes first on the search path.
    qputenv("PATH", QByteArray(BOOTKILN_DIR) + ':' + qgetenv("PATH"));
    {
        QFile settings(QDir(home.path()).filePath(QStringLiteral(".bootkiln")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("input_files " DEMO_APP);
        settings.close();
        MainWindow window;
        Ui::MainWindow *ui = MainWindowProbe::ui(&window);
        QCOMPARE(ui->flg_input_files->count(), 1);
        QTest::mouseClick(ui->ui_run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            ui->ui_text->toPlainText().contains(QStringLiteral("Bootkiln exited normally")), 30000);
        QVERIFY2(!ui->ui_text->toPlainText().contains(QStringLiteral("error")),
                 qPrintable(ui->ui_text->toPlainText()));
    }
    ElfFile image;
    std::string error;
    QVERIFY2(read_elf_file(QDir(work.path()).filePath(QStringLiteral("prom.out")).toStdString(),
                           &image, &error),
             error.c_str());
    QVERIFY(image.symbols.count("sections"));
    QVERIFY(image.symbols.count("_prom_traps"));
    QVERIFY(QDir::setCurrent(previous));
}

QTEST_MAIN(KilnpanelRun)
#include "tst_kilnpanel_run.moc"
