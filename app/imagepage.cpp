// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagepage.h"

#include "imageinfo.h"
#include "imagemap.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>

// Runs the generator as a child process and shows its answer as a map, or a status line saying why
// there is none. describe() first goes through clear(), which ends a query still running, so one
// process at a time feeds the page. The answer arrives later in info_finished(), which parses it,
// checks it for contradictions and only then hands it to the map. Failures also end in clear(),
// which empties the map and sets the reason together. The widgets are owned through their Qt
// parents, while the process is a plain member.
ImagePage::ImagePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tab_img"));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("ui_image_path"));
    status->setGeometry(10, 10, 641, 21);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ui_image_scroll"));
    scroll->setGeometry(10, 40, 641, 366);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    image_map = new ImageMap;
    image_map->setObjectName(QStringLiteral("ui_image_map"));
    scroll->setWidget(image_map);

    connect(&info, &QProcess::finished, this, &ImagePage::info_finished);
    connect(&info, &QProcess::errorOccurred, this, &ImagePage::info_failed);
    clear(tr("No image yet: press Run."));
}

// Disconnects first, because killing the process emits signals that would otherwise reach a page
// being torn down. The wait is limited to a second so that closing cannot hang.
ImagePage::~ImagePage()
{
    info.disconnect(this);
    if (info.state() != QProcess::NotRunning) {
        info.kill();
        info.waitForFinished(1000);
    }
}

QString ImagePage::status_text() const
{
    return status->text();
}

void ImagePage::clear(const QString &reason)
{
    // Waiting for the killed process can deliver its signals, and info_finished() would then
    // replace the reason with a crash message. disconnect() drops both connections, so both are
    // made again for the next query.
    if (info.state() != QProcess::NotRunning) {
        info.disconnect(this);
        info.kill();
        info.waitForFinished(1000);
        connect(&info, &QProcess::finished, this, &ImagePage::info_finished);
        connect(&info, &QProcess::errorOccurred, this, &ImagePage::info_failed);
    }
    image_map->set_info(std::nullopt);
    status->setText(reason);
}

void ImagePage::describe(const QString &program, const QString &image)
{
    // Comes before image_path changes and before start(): the old query must be over, since a
    // QProcess that is still running cannot be started again.
    clear(tr("Reading %1 ...").arg(QDir::toNativeSeparators(image)));
    image_path = image;
    info.start(program, {QStringLiteral("--info"), QStringLiteral("--json"), image});
}

void ImagePage::info_failed(QProcess::ProcessError error)
{
    // A process that never started emits no finished signal, so it is reported here. A crash does
    // emit one and is left to info_finished().
    if (error == QProcess::FailedToStart)
        clear(tr("No picture of %1: bootkiln --info could not be started.")
                  .arg(QDir::toNativeSeparators(image_path)));
}

void ImagePage::info_finished(int exit_code, QProcess::ExitStatus exit_status)
{
    const QString shown_path = QDir::toNativeSeparators(image_path);
    const QByteArray output = info.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(info.readAllStandardError()).trimmed();
    // Tested before parsing, as a crash may have cut the output short and leaves no meaningful
    // exit code.
    if (exit_status != QProcess::NormalExit) {
        clear(tr("No picture of %1: bootkiln --info crashed.").arg(shown_path));
        return;
    }
    ImageInfo description;
    QString problem;
    // A damaged image is still described, with exit code 2.
    if (!read_image_info(output, &description, &problem)) {
        // The generator's own first error line is preferred when it exited with a failure;
        // otherwise the parser's complaint is shown.
        const QString reason = exit_code != 0 && !errors.isEmpty()
                                   ? errors.section(QLatin1Char('\n'), 0, 0)
                                   : tr("its description is unreadable: %1").arg(problem);
        clear(tr("No picture of %1: %2").arg(shown_path, reason));
        return;
    }
    // Checked before set_info() because the map scales by these numbers without testing them for
    // consistency.
    const QString contradiction = image_info_contradiction(description);
    if (!contradiction.isEmpty()) {
        clear(tr("No picture of %1: its description contradicts itself: %2")
                  .arg(shown_path, contradiction));
        return;
    }
    image_map->set_info(description);
    QString text = tr("Image: %1 (%2, %3 bytes)")
                       .arg(QDir::toNativeSeparators(description.path), description.format)
                       .arg(description.file_bytes);
    // Damage takes precedence over a missing verification. With no region, or the region
    // "section", the damaged section is named; any other region, such as "start-up code", is named
    // itself.
    if (!description.damaged.isEmpty())
        text += description.damage_region.isEmpty() || description.damage_region == "section"
                    ? tr(", damaged from section %1").arg(description.damaged)
                    : tr(", damaged: %1").arg(description.damage_region);
    else if (!description.verified)
        text += tr(", not verified");
    status->setText(text);
}
