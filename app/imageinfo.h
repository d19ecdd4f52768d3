// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_IMAGEINFO_H
#define APP_IMAGEINFO_H

#include <QList>
#include <QString>

#include <optional>

class QByteArray;

// What `bootkiln --info --json IMAGE` says about an image it built: where
// each part lies in PROM and in RAM. Addresses and sizes are byte counts;
// 64 bits wide so that an area ending at 4 GiB can be told.
struct ImageInfo {
    struct Section {
        QString name;
        qint64 address = 0; // where the loader puts it in RAM
        qint64 size = 0;    // bytes in RAM
        qint64 stored = 0;  // bytes in PROM
        qint64 prom = 0;    // where it is stored in PROM
        bool compressed = false;
    };
    struct ZeroFill {
        qint64 address = 0;
        qint64 size = 0;
    };

    QString path;
    QString format;
    qint64 file_bytes = 0;
    QString target;
    QString loader;

    qint64 prom_start = 0;
    qint64 prom_used = 0;
    std::optional<qint64> prom_capacity; // unknown when no PROM size was given
    std::optional<double> prom_percent;
    // Start-up code, loader, Decode and tables: every PROM byte but the
    // stored sections.
    qint64 loader_start = 0;
    qint64 loader_end = 0;

    QList<Section> sections;
    QList<ZeroFill> zero_fills;

    qint64 ram_start = 0;
    qint64 ram_end = 0;
    qint64 app_start = 0;
    qint64 app_end = 0;
    // The stack and the loader's own data occupy [loader_data, stack_top).
    qint64 stack_top = 0;
    qint64 loader_data = 0;
    qint64 ram_free = 0;

    qint64 entry = 0;
    bool verified = false;
    QString damaged;       // the first damaged region's name, or empty
    QString damage_region; // its kind: "section", "start-up code", ...
};

// Reads the JSON object `bootkiln --info --json` prints. Fields it does not
// know are ignored. False with the reason in *error (naming the field) when
// the text is no JSON object or a needed field is missing or of the wrong
// kind; *info is then unspecified.
bool read_image_info(const QByteArray &json, ImageInfo *info, QString *error);

// What in a description read contradicts the rest, naming the fields (an
// end before its start, a per cent that disagrees with the bytes used and
// the capacity, a part that runs past 4 GiB); empty when nothing does. The
// image page draws no such description.
QString image_info_contradiction(const ImageInfo &info);

#endif
