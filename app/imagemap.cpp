// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagemap.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace
{

// Scales an image description into two horizontal bars with a legend under each. set_info() stores
// the description, the state everything else is worked out from on demand. layout() derives the
// vertical positions from the font height and the number of listed parts; the size hints, blocks()
// and paintEvent() all use it, so the space asked for matches what is drawn. blocks() turns
// addresses into rectangles and paintEvent() draws them. prom_span() and ram_text() dereference
// the description unchecked, so their callers must first make sure there is one.
constexpr qreal margin = 8;
constexpr qreal bar_height = 26;
constexpr qreal gap = 6;
// A part too small for its scale still shows as a sliver.
constexpr qreal min_block_width = 2;

// Pads to eight digits but does not cut longer values: an end at 4 GiB shows as 0x100000000.
QString hex(qint64 address)
{
    return QStringLiteral("0x%1").arg(quint64(address), 8, 16, QLatin1Char('0'));
}

QString bytes(qint64 size)
{
    return ImageMap::tr("%1 bytes").arg(size);
}

// Distinct, printable fill colours; a section keeps its colour on both bars.
QColor section_colour(int index)
{
    static const QColor colours[] = {QColor(0x4e, 0x79, 0xa7), QColor(0xf2, 0x8e, 0x2b),
                                     QColor(0x59, 0xa1, 0x4f), QColor(0xb0, 0x7a, 0xa1),
                                     QColor(0xed, 0xc9, 0x48), QColor(0x76, 0xb7, 0xb2),
                                     QColor(0x9c, 0x75, 0x5f), QColor(0xff, 0x9d, 0xa7)};
    // The colours repeat after eight, so sections 0 and 8 look alike and only the legend text
    // tells them apart.
    return colours[index % int(std::size(colours))];
}

// Parts drawn and listed one by one on each bar; the rest are summed up in
// one block and one legend line, so that an image of many thousands of
// sections draws as fast as a small one.
constexpr int max_listed = 64;

const QColor loader_colour(0x79, 0x79, 0x79);
const QColor rest_colour(0xb0, 0xb0, 0xb0);
const QColor zero_colour(0xd4, 0xd4, 0xd4);
const QColor stack_colour(0xe1, 0x57, 0x59);

} // namespace

ImageMap::ImageMap(QWidget *parent) : QWidget(parent) {}

// The number of legend lines changes the size hints, so the surrounding layout has to be told. The
// repaint is requested separately because a new image may need exactly the same size.
void ImageMap::set_info(const std::optional<ImageInfo> &info)
{
    shown = info;
    updateGeometry();
    update();
}

// The PROM bar spans the PROM when its size is known, and at least the
// image, so that an over-full image shows how far it overruns.
qint64 ImageMap::prom_span() const
{
    // At least 1, because blocks() and paintEvent() divide by the span. With a capacity of 65536
    // and 70000 bytes used the span is 70000; with no capacity given, the image fills the whole
    // bar.
    const qint64 used = std::max<qint64>(shown->prom_used, 1);
    return shown->prom_capacity ? std::max(*shown->prom_capacity, used) : used;
}

QString ImageMap::use_text() const
{
    if (!shown)
        return QString();
    // A capacity of 0 is treated like an unknown one, which also keeps it out of the division
    // below.
    if (!shown->prom_capacity || *shown->prom_capacity == 0)
        return tr("PROM use: %1 (no PROM size given)").arg(bytes(shown->prom_used));
    // The percentage from the description is preferred; it is worked out here only when the
    // description has none.
    const double percent = shown->prom_percent
                               ? *shown->prom_percent
                               : 100.0 * double(shown->prom_used) / double(*shown->prom_capacity);
    return tr("PROM use: %1 of %2, %3 %")
        .arg(bytes(shown->prom_used), bytes(*shown->prom_capacity),
             QString::number(percent, 'f', 1));
}

bool ImageMap::over_full() const
{
    // An image that fills the PROM to the last byte still fits, and one with no known capacity is
    // never reported as too large.
    return shown && shown->prom_capacity && shown->prom_used > *shown->prom_capacity;
}

QString ImageMap::ram_text() const
{
    // paintEvent() splits this at the line break and layout() reserves two title lines for it, so
    // a third line here needs a change there.
    return tr("RAM from %1 to %2, %3 free\napplication from %4 to %5, entry at %6")
        .arg(hex(shown->ram_start), hex(shown->ram_end), bytes(shown->ram_free),
             hex(shown->app_start), hex(shown->app_end), hex(shown->entry));
}

ImageMap::Layout ImageMap::layout() const
{
    const qreal line = fontMetrics().height();
    // Both counts start at 1 for the block that blocks() adds to each bar in any case: the
    // loader's area in PROM, the stack in RAM.
    int prom_parts = 1;
    int ram_parts = 1;
    if (shown) {
        // Must agree with place_parts() in blocks(), or the legend outgrows its space: 64 parts
        // take 64 lines, while 65 or 1000 parts take 65, the last being the summary.
        const auto listed = [](qsizetype parts) {
            return parts > max_listed ? max_listed + 1 : int(parts);
        };
        prom_parts += listed(shown->sections.size());
        ram_parts += listed(shown->sections.size() + shown->zero_fills.size());
    }
    Layout l;
    l.use_y = margin;
    l.prom_title_y = l.use_y + line;
    l.prom_bar_y = l.prom_title_y + line + gap;
    // The extra line below the bar holds the start and end addresses that bar_frame() writes
    // there.
    l.prom_legend_y = l.prom_bar_y + bar_height + line + gap;
    l.ram_title_y = l.prom_legend_y + prom_parts * line + 2 * gap;
    l.ram_bar_y = l.ram_title_y + 2 * line + gap;
    l.ram_legend_y = l.ram_bar_y + bar_height + line + gap;
    l.bottom = l.ram_legend_y + ram_parts * line + margin;
    return l;
}

QSize ImageMap::sizeHint() const
{
    return QSize(600, shown ? int(layout().bottom) : 100);
}

QSize ImageMap::minimumSizeHint() const
{
    // The height is the full height of the contents, the same as in sizeHint(); only the width may
    // shrink.
    return QSize(200, shown ? int(layout().bottom) : 100);
}

// Worked out afresh on every call from the current width and font, so a result kept by a caller
// goes stale when the widget is resized.
QList<ImageMap::Block> ImageMap::blocks() const
{
    QList<Block> list;
    if (!shown)
        return list;
    const Layout l = layout();
    // Never below 1, so that a widget narrower than its margins does not give negative widths.
    const qreal width = std::max<qreal>(this->width() - 2 * margin, 1);

    // With a drawing width of 400 and a span of 65536, a part 16384 bytes past the origin starts
    // at x = 8 + 100 = 108. If it is 16384 bytes long it is 100 wide; 100 bytes would give 0.6 and
    // are widened to 2. Widening does not move the parts after it, so slivers may overlap their
    // neighbours.
    const auto place = [&](Bar bar, qint64 origin, qint64 span, qreal y, const QString &name,
                           qint64 start, qint64 size, const QColor &colour) {
        const qreal x = margin + width * double(start - origin) / double(span);
        const qreal w = std::max(min_block_width, width * double(size) / double(span));
        const QString label = QStringLiteral("%1  %2  %3").arg(name, hex(start), bytes(size));
        list.append({bar, label, start, size, QRectF(x, y, w, bar_height), colour});
    };
    // A bar's parts in address order: the first max_listed each drawn, the
    // others as one block from the first of them to the end of the last.
    struct Part {
        qint64 start, size;
        QString name;
        QColor colour;
    };
    const auto place_parts = [&](Bar bar, qint64 origin, qint64 span, qreal y, QList<Part> parts,
                                 const QString &rest) {
        // Being stable, the sort keeps parts with the same start in the order they were added,
        // which in RAM puts sections before zero fills.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part &a, const Part &b) { return a.start < b.start; });
        const qsizetype drawn = parts.size() > max_listed ? max_listed : parts.size();
        for (qsizetype i = 0; i < drawn; ++i)
            place(bar, origin, span, y, parts[i].name, parts[i].start, parts[i].size,
                  parts[i].colour);
        if (drawn == parts.size())
            return;
        // The block's extent and the bytes in it differ when there are gaps: parts of 100 bytes at
        // 1000 and 50 bytes at 2000 span 1050 bytes but hold 150. The end is a running maximum
        // because a part that starts earlier may end later.
        qint64 first = parts[drawn].start, end = first, bytes_in_rest = 0;
        for (qsizetype i = drawn; i < parts.size(); ++i) {
            end = std::max(end, parts[i].start + parts[i].size);
            bytes_in_rest += parts[i].size;
        }
        place(bar, origin, span, y, rest.arg(parts.size() - drawn).arg(bytes_in_rest), first,
              end - first, rest_colour);
    };

    const qint64 prom_origin = shown->prom_start;
    // Placed directly and not through place_parts(), so it does not count towards max_listed and
    // is never folded into the summary.
    place(Bar::prom, prom_origin, prom_span(), l.prom_bar_y, tr("start-up code and loader"),
          shown->loader_start, shown->loader_end - shown->loader_start, loader_colour);
    QList<Part> stored, placed;
    stored.reserve(shown->sections.size());
    placed.reserve(shown->sections.size() + shown->zero_fills.size());
    // The colour is tied to the section's index here, before each bar is sorted by its own
    // addresses; that is what keeps it the same on both.
    for (int i = 0; i < shown->sections.size(); ++i) {
        const ImageInfo::Section &s = shown->sections.at(i);
        stored.append({s.prom, s.stored,
                       s.compressed ? tr("%1 (packed from %2)").arg(s.name, bytes(s.size)) : s.name,
                       section_colour(i)});
        placed.append({s.address, s.size, s.name, section_colour(i)});
    }
    for (const ImageInfo::ZeroFill &fill : shown->zero_fills)
        placed.append({fill.address, fill.size, tr("zero fill"), zero_colour});
    place_parts(Bar::prom, prom_origin, prom_span(), l.prom_bar_y, stored,
                tr("and %1 more sections (%2 bytes stored in all)"));
    // At least 1, since it is a divisor in place().
    const qint64 ram_span = std::max<qint64>(shown->ram_end - shown->ram_start, 1);
    place_parts(Bar::ram, shown->ram_start, ram_span, l.ram_bar_y, placed,
                tr("and %1 more sections and zero fills (%2 bytes in all)"));
    place(Bar::ram, shown->ram_start, ram_span, l.ram_bar_y, tr("stack and loader data"),
          shown->loader_data, shown->stack_top - shown->loader_data, stack_colour);

    // The loader block was added first and the stack block last, wherever they lie, so the whole
    // list is sorted again. PROM blocks go before RAM blocks, then lower addresses first; the
    // legend is drawn in this order.
    std::stable_sort(list.begin(), list.end(), [](const Block &a, const Block &b) {
        return a.bar != b.bar ? a.bar == Bar::prom : a.start < b.start;
    });
    return list;
}

void ImageMap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (!shown)
        return;
    const Layout l = layout();
    const QFontMetrics metrics = fontMetrics();
    const qreal line = metrics.height();
    const qreal right = width() - margin;
    const auto text_at = [&](qreal x, qreal y, const QString &text, Qt::Alignment align) {
        painter.drawText(QRectF(x, y, right - x, line), align | Qt::AlignVCenter, text);
    };

    // Red is for the use line alone, so the pen is set back right after it.
    painter.setPen(over_full() ? QColor(Qt::red) : palette().color(QPalette::Text));
    text_at(margin, l.use_y, use_text(), Qt::AlignLeft);
    painter.setPen(palette().color(QPalette::Text));
    text_at(
        margin, l.prom_title_y,
        tr("PROM from %1 to %2").arg(hex(shown->prom_start), hex(shown->prom_start + prom_span())),
        Qt::AlignLeft);
    const QStringList ram_lines = ram_text().split(QLatin1Char('\n'));
    for (int i = 0; i < ram_lines.size(); ++i)
        text_at(margin, l.ram_title_y + i * line, ram_lines.at(i), Qt::AlignLeft);

    // Draws the empty outline with its first and end address underneath. It leaves its own pen and
    // brush set, so whatever is drawn next has to choose its own.
    const auto bar_frame = [&](qreal y, qint64 first, qint64 end) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(margin, y, right - margin, bar_height));
        painter.setPen(palette().color(QPalette::Text));
        text_at(margin, y + bar_height, hex(first), Qt::AlignLeft);
        painter.drawText(QRectF(margin, y + bar_height, right - margin, line),
                         Qt::AlignRight | Qt::AlignVCenter, hex(end));
    };
    bar_frame(l.prom_bar_y, shown->prom_start, shown->prom_start + prom_span());
    bar_frame(l.ram_bar_y, shown->ram_start, shown->ram_end);

    if (over_full()) {
        // Everything past the PROM's end is what does not fit.
        const qreal width = right - margin;
        // When the image is too large the span equals the bytes used, so the mark falls inside the
        // bar: with a capacity of 60000 and 80000 used it stands at three quarters of the width.
        const qreal x = margin + width * double(*shown->prom_capacity) / double(prom_span());
        painter.fillRect(QRectF(x, l.prom_bar_y, right - x, bar_height), QColor(255, 0, 0, 60));
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(QPointF(x, l.prom_bar_y - 3), QPointF(x, l.prom_bar_y + bar_height + 3));
    }

    // One running position per bar. The reference taken in the loop advances the legend the block
    // belongs to, one line per block, as counted in layout().
    qreal legend_y[2] = {l.prom_legend_y, l.ram_legend_y};
    for (const Block &block : blocks()) {
        painter.setPen(block.colour.darker(150));
        painter.setBrush(block.colour);
        painter.drawRect(block.rect);
        qreal &y = legend_y[block.bar == Bar::prom ? 0 : 1];
        const QRectF swatch(margin, y + 2, line - 4, line - 4);
        painter.drawRect(swatch);
        painter.setPen(palette().color(QPalette::Text));
        text_at(margin + line + 2, y, block.label, Qt::AlignLeft);
        y += line;
    }
}
