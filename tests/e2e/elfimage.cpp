// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "elfimage.h"

#include <QFile>

namespace
{

// Loads a big-endian 32-bit SPARC ELF file whole into memory and answers questions about its
// sections, segments, symbols and stored bytes. load() checks the header and table ranges before
// it walks the tables, and fills the lists that the other methods search. Address lookups turn a
// target address into an offset in that same buffer through the section list. Results are
// meaningful only after load() has returned true.
constexpr quint32 sht_progbits = 1;
constexpr quint32 sht_symtab = 2;
constexpr quint32 sht_nobits = 8;
constexpr quint32 pt_load = 1;
constexpr quint16 em_sparc = 2;
constexpr quint16 em_sparc32plus = 18;

// The unsigned cast keeps bytes of 0x80 and above from sign-extending. There is no range check, so
// the caller must know that four bytes exist at this offset.
quint32 be32(const QByteArray &d, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint16 be16(const QByteArray &d, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData()) + at;
    return quint16(p[0] << 8 | p[1]);
}

bool inside(const QByteArray &d, quint64 offset, quint64 size)
{
    // Subtracting instead of adding cannot overflow, and the first test keeps the subtraction from
    // wrapping. With 100 bytes, offset 90 and size 20 fail because 20 > 10.
    return offset <= quint64(d.size()) && size <= quint64(d.size()) - offset;
}

QString c_string(const QByteArray &d, quint64 at)
{
    if (at >= quint64(d.size()))
        return QString();
    const qsizetype end = d.indexOf('\0', qsizetype(at));
    // Without a terminator the length is -1, which makes mid() take everything to the end.
    return QString::fromLatin1(d.mid(qsizetype(at), end < 0 ? -1 : end - qsizetype(at)));
}

} // namespace

bool ElfImage::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    data = file.readAll();
    auto fail = [&](const char *what) {
        *error = path + QStringLiteral(": ") + QLatin1String(what);
        return false;
    };
    // 52 bytes is the full ELF32 header, so the fixed-offset reads below stay in range. The magic
    // is split in two because "\x7fE" would be read as one longer hex escape.
    if (data.size() < 52 ||
        !data.startsWith("\x7f"
                         "ELF") ||
        data[4] != 1 || data[5] != 2)
        return fail("not a 32-bit big-endian ELF file");
    const quint16 machine = be16(data, 18);
    if (machine != em_sparc && machine != em_sparc32plus)
        return fail("not a SPARC file");
    entry_point = be32(data, 24);

    const quint32 phoff = be32(data, 28);
    const quint32 shoff = be32(data, 32);
    const quint16 phentsize = be16(data, 42);
    const quint16 phnum = be16(data, 44);
    const quint16 shentsize = be16(data, 46);
    const quint16 shnum = be16(data, 48);
    const quint16 shstrndx = be16(data, 50);
    // A table with a count of zero is not checked, so its offset may be anything. The minimum
    // entry sizes, 32 and 40, cover each field read in the loops below.
    if ((phnum && (phentsize < 32 || !inside(data, phoff, quint64(phentsize) * phnum))) ||
        (shnum && (shentsize < 40 || !inside(data, shoff, quint64(shentsize) * shnum))) ||
        (shnum && shstrndx >= shnum))
        return fail("header tables outside the file");

    segment_list.clear();
    for (quint16 i = 0; i < phnum; ++i) {
        const qint64 at = qint64(phoff) + qint64(i) * phentsize;
        Segment s;
        s.offset = be32(data, at + 4);
        s.paddr = be32(data, at + 12);
        s.filesz = be32(data, at + 16);
        s.memsz = be32(data, at + 20);
        // Skipped before the range check, so an entry that is not loadable or has no contents
        // cannot fail the load.
        if (be32(data, at) != pt_load || s.filesz == 0)
            continue;
        if (!inside(data, s.offset, s.filesz))
            return fail("segment outside the file");
        segment_list << s;
    }

    section_list.clear();
    QList<quint32> links;
    for (quint16 i = 0; i < shnum; ++i) {
        const qint64 at = qint64(shoff) + qint64(i) * shentsize;
        Section s;
        s.type = be32(data, at + 4);
        s.addr = be32(data, at + 12);
        s.offset = be32(data, at + 16);
        s.size = be32(data, at + 20);
        // A nobits section occupies no file space, so its offset and size need not lie inside the
        // file.
        if (s.type != sht_nobits && s.type != 0 && !inside(data, s.offset, s.size))
            return fail("section outside the file");
        // The name's string table offset is parked here as decimal text, since the section holding
        // the names may come later in the table.
        s.name = QString::number(be32(data, at)); // resolved below
        links << be32(data, at + 24);
        section_list << s;
    }
    if (shnum) {
        const quint32 names = section_list[shstrndx].offset;
        for (Section &s : section_list)
            s.name = c_string(data, quint64(names) + s.name.toUInt());
    }

    symbols.clear();
    for (qsizetype i = 0; i < section_list.size(); ++i) {
        const Section &table = section_list[i];
        // links runs parallel to section_list; for a symbol table it holds the index of its string
        // section.
        if (table.type != sht_symtab || links[i] >= quint32(section_list.size()))
            continue;
        const quint32 strings = section_list[links[i]].offset;
        for (quint32 at = table.offset; at + 16 <= table.offset + table.size; at += 16) {
            const QString name = c_string(data, quint64(strings) + be32(data, at));
            // insert() replaces an earlier value, so the last symbol of a given name wins.
            if (!name.isEmpty())
                symbols.insert(name, be32(data, at + 4));
        }
    }
    return true;
}

const ElfImage::Section *ElfImage::section(const QString &name) const
{
    for (const Section &s : section_list) {
        // The first match wins. The pointer refers into section_list and does not outlive the next
        // load().
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

QByteArray ElfImage::bytes_at(quint32 addr, quint32 size) const
{
    for (const Section &s : section_list) {
        if (s.type != sht_progbits || addr < s.addr)
            continue;
        const quint64 from = quint64(addr) - s.addr;
        // The sum is 64-bit so it cannot wrap. In a section of 0x20 bytes, 4 bytes from offset
        // 0x1c fit exactly, while 5 do not.
        if (from + size <= s.size)
            return data.mid(qsizetype(s.offset + from), qsizetype(size));
    }
    return QByteArray();
}

QByteArray ElfImage::bytes_from(quint32 addr) const
{
    for (const Section &s : section_list) {
        // Testing addr >= s.addr first keeps the unsigned difference from wrapping. An address
        // just past the section's end does not match.
        if (s.type == sht_progbits && addr >= s.addr && addr - s.addr < s.size)
            return data.mid(qsizetype(s.offset + (addr - s.addr)),
                            qsizetype(s.size - (addr - s.addr)));
    }
    return QByteArray();
}

quint32 ElfImage::word_at(quint32 addr) const
{
    const QByteArray word = bytes_at(addr, 4);
    // A stored zero and a missing word look the same here; bytes_at() tells them apart.
    return word.size() == 4 ? be32(word, 0) : 0;
}

QByteArray ElfImage::segment_bytes(const Segment &segment) const
{
    // load() has already checked this range for the entries of segments(). Only filesz bytes are
    // returned, without padding up to memsz.
    return data.mid(qsizetype(segment.offset), qsizetype(segment.filesz));
}
