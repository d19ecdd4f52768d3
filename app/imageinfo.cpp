// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace
{

// Reads fields of one JSON object; the first problem is kept, later reads
// of a failed reader give zeros.
class Fields
{
public:
    // Borrows first_error, which must outlive the reader and be empty at the start, because ok()
    // takes an empty string to mean that nothing has failed. An empty path marks the outermost
    // object, whose fields are then named without a prefix.
    Fields(const QJsonObject &fields, QString path, QString *first_error)
        : object(fields), where(std::move(path)), error(first_error)
    {
    }

    // A missing key comes back as Undefined and is recorded as an error, while an explicit null
    // counts as present. The typed readers that call this decide for themselves whether null is
    // acceptable.
    QJsonValue value(const char *name)
    {
        const QJsonValue v = object.value(QLatin1String(name));
        if (v.isUndefined())
            fail(name, QStringLiteral("is missing"));
        return v;
    }

    // A whole number from 0 to 2^32 (an area may end at 4 GiB).
    qint64 address(const char *name)
    {
        const QJsonValue v = value(name);
        if (!ok())
            return 0;
        const double d = v.toDouble(-1);
        // The upper limit itself is accepted because an exclusive end may be exactly 4294967296. A
        // double holds every whole number in this range exactly, so the cast below loses nothing;
        // 16.5 fails the floor test and a text fails isDouble().
        if (!v.isDouble() || d < 0 || d > 4294967296.0 || std::floor(d) != d) {
            fail(name, QStringLiteral("is not an address or size"));
            return 0;
        }
        return qint64(d);
    }

    // Null means unknown, but the key must still be there: a missing key is Undefined, not null,
    // so it falls through to address(), which reports it. After an earlier failure a non-null
    // field gives 0 rather than nullopt, so the result counts only while ok() holds.
    std::optional<qint64> optional_address(const char *name)
    {
        if (object.value(QLatin1String(name)).isNull())
            return std::nullopt;
        return address(name);
    }

    // Unlike address(), this sets no range and takes fractions, so 102.4 or a negative number
    // passes here. Whether the number fits the other fields is left to image_info_contradiction().
    std::optional<double> optional_number(const char *name)
    {
        const QJsonValue v = value(name);
        if (!ok() || v.isNull())
            return std::nullopt;
        if (!v.isDouble()) {
            fail(name, QStringLiteral("is not a number"));
            return std::nullopt;
        }
        return v.toDouble();
    }

    // A value of the wrong kind reads as an empty string besides recording the error, so callers
    // can read on and test ok() once at the end. An empty string in the JSON is accepted.
    QString text(const char *name)
    {
        const QJsonValue v = value(name);
        if (ok() && !v.isString())
            fail(name, QStringLiteral("is not a text"));
        return v.toString();
    }

    bool flag(const char *name)
    {
        const QJsonValue v = value(name);
        if (ok() && !v.isBool())
            fail(name, QStringLiteral("is not true or false"));
        return v.toBool();
    }

    // On failure this gives an empty object. Reads from it add no second error, so the message
    // names "ram" itself and not the first field looked up inside it.
    QJsonObject object_field(const char *name)
    {
        const QJsonValue v = value(name);
        if (ok() && !v.isObject())
            fail(name, QStringLiteral("is not an object"));
        return v.toObject();
    }

    // An empty list is valid. A failed read gives an empty array too, so a loop over the result
    // simply does not run.
    QJsonArray array(const char *name)
    {
        const QJsonValue v = value(name);
        if (ok() && !v.isArray())
            fail(name, QStringLiteral("is not a list"));
        return v.toArray();
    }

    // The new reader shares this one's error string, so a failure in either stops both. Paths grow
    // by one step: the name "sections[3]" given here and a bad "size" read later are reported as
    // "sections[3].size".
    Fields nested(const QJsonObject &inner, const QString &name) const
    {
        return Fields(inner, where.isEmpty() ? name : where + QLatin1Char('.') + name, error);
    }

    bool ok() const { return error->isEmpty(); }

private:
    // Keeps the first message, since later failures are often mere consequences of it.
    void fail(const char *name, const QString &what)
    {
        if (!ok())
            return;
        const QString field =
            where.isEmpty() ? QLatin1String(name) : where + QLatin1Char('.') + QLatin1String(name);
        *error = QStringLiteral("\"%1\" %2").arg(field, what);
    }

    QJsonObject object;
    QString where;
    QString *error;
};

// An optional text field of the object, empty when absent.
QString top_object_text(const QJsonObject &object, const char *name)
{
    // Goes round Fields on purpose of being optional: a value that is not a text also reads as
    // empty, with no error recorded.
    return object.value(QLatin1String(name)).toString();
}

// The sections, each an object of its own, in the order the image lists
// them.
void read_sections(Fields &top, ImageInfo *info, QString *error)
{
    // Entries are appended below, so a reused *info would otherwise keep the sections of an
    // earlier read.
    info->sections.clear();
    const QJsonArray sections = top.array("sections");
    for (qsizetype i = 0; i < sections.size() && top.ok(); ++i) {
        const QString where = QStringLiteral("sections[%1]").arg(i);
        // The message is written straight to *error, which must be the string that top reports to.
        // The loop condition has just shown it to be empty, so no earlier message is lost.
        if (!sections.at(i).isObject()) {
            *error = QStringLiteral("\"%1\" is not an object").arg(where);
            return;
        }
        Fields fields = top.nested(sections.at(i).toObject(), where);
        ImageInfo::Section section;
        section.name = fields.text("name");
        section.address = fields.address("address");
        section.size = fields.address("size");
        section.stored = fields.address("stored");
        section.prom = fields.address("prom");
        section.compressed = fields.flag("compressed");
        // A section with a bad field is appended too; the loop then ends and read_image_info()
        // returns false.
        info->sections.append(section);
    }
}

void read_zero_fills(Fields &top, ImageInfo *info, QString *error)
{
    info->zero_fills.clear();
    const QJsonArray fills = top.array("zero_fills");
    for (qsizetype i = 0; i < fills.size() && top.ok(); ++i) {
        const QString where = QStringLiteral("zero_fills[%1]").arg(i);
        if (!fills.at(i).isObject()) {
            *error = QStringLiteral("\"%1\" is not an object").arg(where);
            return;
        }
        Fields fields = top.nested(fills.at(i).toObject(), where);
        // Braces evaluate their items from left to right, so "address" is read, and reported,
        // before "size".
        info->zero_fills.append({fields.address("address"), fields.address("size")});
    }
}

} // namespace

bool read_image_info(const QByteArray &json, ImageInfo *info, QString *error)
{
    // Has to come before the first Fields is built: text left from an earlier call would count as
    // a failure and turn every field into a zero.
    error->clear();
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: %1").arg(parse_error.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    Fields top(document.object(), QString(), error);

    Fields image = top.nested(top.object_field("image"), QStringLiteral("image"));
    info->path = image.text("path");
    info->format = image.text("format");
    info->file_bytes = image.address("file_bytes");
    info->target = top.text("target");
    info->loader = top.text("loader");

    Fields prom = top.nested(top.object_field("prom"), QStringLiteral("prom"));
    info->prom_start = prom.address("start");
    info->prom_used = prom.address("used");
    info->prom_capacity = prom.optional_address("capacity");
    info->prom_percent = prom.optional_number("percent");

    Fields area = top.nested(top.object_field("loader_area"), QStringLiteral("loader_area"));
    info->loader_start = area.address("start");
    info->loader_end = area.address("end");

    read_sections(top, info, error);
    read_zero_fills(top, info, error);

    Fields ram = top.nested(top.object_field("ram"), QStringLiteral("ram"));
    info->ram_start = ram.address("start");
    info->ram_end = ram.address("end");
    info->app_start = ram.address("app_start");
    info->app_end = ram.address("app_end");
    info->stack_top = ram.address("stack_top");
    info->loader_data = ram.address("loader_data");
    info->ram_free = ram.address("free");

    info->entry = top.address("entry");
    info->verified = top.flag("verified");
    const QJsonValue damaged = top.value("damaged");
    // "damaged" must be present, with null standing for no damage. Testing top.ok() first keeps
    // this direct write from replacing an earlier error.
    if (top.ok() && !damaged.isNull() && !damaged.isString())
        *error = QStringLiteral("\"damaged\" is neither null nor a text");
    info->damaged = damaged.toString();
    info->damage_region = top_object_text(document.object(), "damage_region");
    return top.ok();
}

// Returns the first contradiction found, in the order of the tests. It expects the result of a
// successful read_image_info(): each address and size is then at most 2^32, so the sums below
// cannot overflow 64 bits.
QString image_info_contradiction(const ImageInfo &info)
{
    constexpr qint64 four_gib = Q_INT64_C(1) << 32;
    const auto before = [](const char *end, qint64 e, const char *start, qint64 s) {
        return QStringLiteral("\"%1\" (%2) lies before \"%3\" (%4)")
            .arg(QLatin1String(end))
            .arg(e)
            .arg(QLatin1String(start))
            .arg(s);
    };
    // Ends are exclusive, so reaching 4 GiB exactly is fine: a start of 4294901760 with 65536
    // bytes used passes, and one byte more does not.
    if (info.prom_start + info.prom_used > four_gib)
        return QStringLiteral("\"prom.used\" (%1) runs past 4 GiB").arg(info.prom_used);
    if (info.loader_end < info.loader_start)
        return before("loader_area.end", info.loader_end, "loader_area.start", info.loader_start);
    // An end of 0 is let through whatever the start, so code using a description that passed may
    // not assume that ram_end - ram_start is positive.
    if (info.ram_end != 0 && info.ram_end < info.ram_start)
        return before("ram.end", info.ram_end, "ram.start", info.ram_start);
    if (info.app_end < info.app_start)
        return before("ram.app_end", info.app_end, "ram.app_start", info.app_start);
    if (info.stack_top < info.loader_data)
        return before("ram.stack_top", info.stack_top, "ram.loader_data", info.loader_data);
    // Free room is never negative. With app_end 5000 and loader_data 8000 it must be 3000; with
    // app_end 9000 it must be 0, not -1000.
    if (info.ram_free != std::max<qint64>(info.loader_data - info.app_end, 0))
        return QStringLiteral("\"ram.free\" (%1) is not the room between \"ram.app_end\" and "
                              "\"ram.loader_data\"")
            .arg(info.ram_free);
    // The next test dereferences prom_percent after looking at prom_capacity alone, so it relies
    // on this one having run.
    if (info.prom_capacity.has_value() != info.prom_percent.has_value())
        return QStringLiteral("\"prom.percent\" and \"prom.capacity\" are not both given");
    // A capacity of 0 is refused before it can become a divisor. The tolerance leaves room for
    // rounding to two decimals: for 49152 of 65536 bytes, exactly 75 per cent, 74.995 passes and
    // 74.98 does not.
    if (info.prom_capacity &&
        (*info.prom_capacity == 0 ||
         std::abs(*info.prom_percent -
                  100.0 * double(info.prom_used) / double(*info.prom_capacity)) > 0.01))
        return QStringLiteral("\"prom.percent\" (%1) is not \"prom.used\" (%2) in per cent of "
                              "\"prom.capacity\" (%3)")
            .arg(*info.prom_percent)
            .arg(info.prom_used)
            .arg(*info.prom_capacity);
    // Each section occupies two ranges, one in RAM and one in PROM, and both must end by 4 GiB.
    // Overlaps between parts are not looked for.
    for (qsizetype i = 0; i < info.sections.size(); ++i) {
        const ImageInfo::Section &s = info.sections.at(i);
        if (s.address + s.size > four_gib || s.prom + s.stored > four_gib)
            return QStringLiteral("\"sections[%1]\" runs past 4 GiB").arg(i);
    }
    for (qsizetype i = 0; i < info.zero_fills.size(); ++i) {
        if (info.zero_fills.at(i).address + info.zero_fills.at(i).size > four_gib)
            return QStringLiteral("\"zero_fills[%1]\" runs past 4 GiB").arg(i);
    }
    return QString();
}
