// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef TESTS_E2E_ELFIMAGE_H
#define TESTS_E2E_ELFIMAGE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// A 32-bit big-endian SPARC ELF file read back for checking, independent of
// the generator's own reader: section and program headers, the symbol
// table, and words at target addresses.
class ElfImage
{
public:
    struct Section {
        QString name;
        quint32 type = 0;
        quint32 addr = 0;
        quint32 offset = 0;
        quint32 size = 0;
    };
    struct Segment {
        quint32 paddr = 0;
        quint32 offset = 0;
        quint32 filesz = 0;
        quint32 memsz = 0;
    };

    // Reads the file; false with the reason when it is not a well-formed
    // 32-bit big-endian SPARC ELF file.
    bool load(const QString &path, QString *error);

    quint32 entry() const { return entry_point; }
    const QList<Section> &sections() const { return section_list; }
    // The loadable segments with file contents, in file order.
    const QList<Segment> &segments() const { return segment_list; }
    const Section *section(const QString &name) const;
    bool has_symbol(const QString &name) const { return symbols.contains(name); }
    quint32 symbol(const QString &name) const { return symbols.value(name); }

    // The bytes stored for [addr, addr + size) in a section with contents;
    // empty when the range is not wholly inside one.
    QByteArray bytes_at(quint32 addr, quint32 size) const;
    // The bytes stored from addr to the end of its section.
    QByteArray bytes_from(quint32 addr) const;
    // The big-endian word at addr (0 when it is not stored).
    quint32 word_at(quint32 addr) const;
    // The bytes of a segment as the file stores them.
    QByteArray segment_bytes(const Segment &segment) const;
private:
    QByteArray data;
    quint32 entry_point = 0;
    QList<Section> section_list;
    QList<Segment> segment_list;
    QMap<QString, quint32> symbols;
};

#endif
