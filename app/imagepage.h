// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_IMAGEPAGE_H
#define APP_IMAGEPAGE_H

#include <QProcess>
#include <QWidget>

class ImageMap;
class QLabel;
class QScrollArea;

// The page after Output that pictures the image the last run built. After a
// successful run the window hands it the generator and the image's path;
// the page asks `bootkiln --info --json` and draws the answer. Its widgets
// are named "ui_image_..." so that option collection never sees them.
class ImagePage : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePage(QWidget *parent = nullptr);
    ~ImagePage() override;

    // Asks the generator at `program` to describe `image` (an absolute
    // path) and shows the answer when it comes.
    void describe(const QString &program, const QString &image);
    // Shows no image, and why.
    void clear(const QString &reason);

    ImageMap *map() const { return image_map; }
    // The line above the map: the image's path, or why there is none.
    QString status_text() const;

private:
    void info_finished(int exit_code, QProcess::ExitStatus exit_status);
    void info_failed(QProcess::ProcessError error);

    QLabel *status;
    QScrollArea *scroll;
    ImageMap *image_map;
    QProcess info;
    QString image_path;
};

#endif
