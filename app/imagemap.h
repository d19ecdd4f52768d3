// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_IMAGEMAP_H
#define APP_IMAGEMAP_H

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

#include "imageinfo.h"

// Draws an image's PROM and RAM as two bars to scale: in PROM the loader's
// area and every stored section, in RAM every section, the zero fills and
// the stack with the loader's data; each part also gets a legend line with
// its address and size. Above the PROM bar the PROM use in per cent, red
// when the image is larger than the PROM.
class ImageMap : public QWidget
{
    Q_OBJECT

public:
    enum class Bar { prom, ram };
    // One drawn part of a bar and its legend line.
    struct Block {
        Bar bar;
        QString label; // the legend line: name, address and size
        qint64 start;  // first byte
        qint64 size;   // bytes
        QRectF rect;   // on the bar, for the widget's present width
        QColor colour;
    };

    explicit ImageMap(QWidget *parent = nullptr);

    // Shows an image; nothing shows the empty map.
    void set_info(const std::optional<ImageInfo> &info);
    const std::optional<ImageInfo> &info() const { return shown; }

    // The blocks as they are drawn at the widget's present width, PROM bar
    // first, each bar in address order.
    QList<Block> blocks() const;
    // "PROM use: ..." with the per cent, or empty without an image.
    QString use_text() const;
    // The image does not fit the PROM.
    bool over_full() const;

    QSize sizeHint() const override;
    // As tall as the legend: the scroll area that holds the map scrolls
    // rather than cut it off.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layout {
        qreal use_y, prom_title_y, prom_bar_y, prom_legend_y, ram_title_y, ram_bar_y, ram_legend_y,
            bottom;
    };
    Layout layout() const;
    qint64 prom_span() const;
    QString ram_text() const;

    std::optional<ImageInfo> shown;
};

#endif
