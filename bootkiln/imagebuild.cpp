// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagebuild.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include "elffile.h"
#include "imagedata.h"
#include "imageinfo.h"
#include "imageplan.h"
#include "options.h"
#include "textform.h"
#include "toolchain.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// The board's own set-up routines for -bdinit, from the working folder.
const char bdinit_object[] = "bdinit.o";

// Room kept free below the loader's initial stack pointer for its frames.
constexpr uint32_t loader_stack_room = KILN_LOADER_STACK_ROOM;
// Bytes between the stack pointer and the data: the first frame's save area.
constexpr uint32_t first_frame = 96;

std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t umask_bits()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t data_mode()
{
    return 0666 & ~umask_bits();
}

// A file written under a temporary name beside its final place. Removed
// unless committed.
class PendingFile
{
public:
    explicit PendingFile(std::string final_path) : final_(std::move(final_path)) {}
    ~PendingFile()
    {
        if (!temp_.empty() && !committed_)
            unlink(temp_.c_str());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool create(Failure *failure)
    {
        std::string pattern = folder_of(final_) + "/.bootkiln-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = mkstemp(buf.data());
        if (fd < 0) {
            *failure = {final_, std::string("cannot write: ") + std::strerror(errno), exit_output};
            return false;
        }
        // mkstemp makes the file private; give it the usual permissions.
        fchmod(fd, data_mode());
        close(fd);
        temp_ = buf.data();
        return true;
    }
    // A tool that replaced the temporary file may have made it executable;
    // `data` sets the mode of a plain data file again.
    bool commit(Failure *failure, bool data = false)
    {
        if (data)
            chmod(temp_.c_str(), data_mode());
        if (rename(temp_.c_str(), final_.c_str()) != 0) {
            *failure = {final_, std::string("cannot write: ") + std::strerror(errno), exit_output};
            return false;
        }
        committed_ = true;
        return true;
    }
    const std::string &temp() const { return temp_; }

private:
    std::string final_;
    std::string temp_;
    bool committed_ = false;
};

// A private folder for the intermediate files, removed with them.
class WorkFolder
{
public:
    ~WorkFolder()
    {
        for (const std::string &f : files_)
            unlink(f.c_str());
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    bool create(Failure *failure)
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bootkiln-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            *failure = {pattern, std::string("cannot create: ") + std::strerror(errno),
                        exit_output};
            return false;
        }
        path_ = buf.data();
        return true;
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name)
    {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

bool write_text(const std::string &path, const std::string &text, const std::string &culprit,
                Failure *failure)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        *failure = {culprit, std::string("cannot write: ") + std::strerror(errno), exit_output};
        return false;
    }
    return true;
}

// objcopy puts its output's path, a name in the random work folder, into
// the S-records' S0 header: the header is written again with the name of
// the user's file (at most the 252 bytes a record holds), so that the
// records are the same from run to run and tell no temporary path.
bool name_records(const std::string &records, const std::string &name, Failure *failure)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_input_file(records, &bytes, &error)) {
        *failure = {records, error, exit_build};
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    const size_t line_end = text.find('\n');
    if (text.compare(0, 2, "S0") != 0 || line_end == std::string::npos)
        return true;
    const std::string base = name.substr(name.find_last_of('/') + 1).substr(0, 252);
    unsigned sum = unsigned(base.size() + 3);
    char buf[16];
    std::snprintf(buf, sizeof buf, "S0%02X0000", sum);
    std::string header = buf;
    for (unsigned char c : base) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        header += buf;
        sum += c;
    }
    std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xffu);
    header += buf;
    const size_t content_end = line_end > 0 && text[line_end - 1] == '\r' ? line_end - 1 : line_end;
    text.replace(0, content_end, header);
    return write_text(records, text, records, failure);
}

// The target objects an image links, from the target folder. Images with
// range-coded sections take the Decode that also expands them (with the V8
// multiply under -mv8); the others carry none of its code or state.
std::vector<std::string> target_objects(const ImagePlan &plan)
{
    const char *decode = !plan.max_compression ? "decode.o"
                         : plan.v8_multiply    ? "maxdecode-v8.o"
                                               : "maxdecode.o";
    return {"kilnstart.o", "sectunpack.o", "busprobe.o", decode, "kilnlibc.o"};
}
// The fixed linker script, beside them.
const char image_script[] = "image.ld";

// A tool that said it ran out of disk, or failed in a work folder without
// room, ran out of disk, not out of luck: that is an output problem.
bool run_tool(const Toolchain &tc, const std::vector<std::string> &argv, const std::string &folder,
              Failure *failure)
{
    if (tc.run(argv, failure))
        return true;
    struct statvfs fs;
    if (!pending_interrupt() &&
        (failure->exit_code == exit_output ||
         (failure->exit_code == exit_build && statvfs(folder.c_str(), &fs) == 0 &&
          uint64_t(fs.f_bavail) * fs.f_frsize < 65536)))
        *failure = {folder, "cannot write the intermediate files: no space left on the file system",
                    exit_output};
    return false;
}

// Links the image, or, without `object`, only the boot code's own objects
// to learn the size of its data (the image's data has none of its own, so
// the result is the same; the references to it stay unresolved).
bool link(const Toolchain &tc, const ImagePlan &plan, const BuildRequest &request, WorkFolder &work,
          uint32_t data_addr, const std::string &object, const std::string &output,
          Failure *failure)
{
    std::vector<std::string> argv = {tc.tool("gcc")};
    argv.insert(argv.end(), tc.target_flags.begin(), tc.target_flags.end());
    argv.insert(argv.end(), tc.link_flags.begin(), tc.link_flags.end());
    for (const char *f : {"-nostdlib", "-nostartfiles", "-static", "-Wl,--build-id=none"})
        argv.push_back(f);
    argv.push_back("-Wl,--defsym=_prom_rstaddr=" + hex(plan.rstaddr));
    argv.push_back("-Wl,--defsym=_prom_data_addr=" + hex(data_addr));
    argv.push_back("-T");
    argv.push_back(request.target_dir + "/" + image_script);
    // The script includes rom.ld, which the linker finds in the work folder.
    const std::string rom_script = work.file("rom.ld");
    if (!write_text(rom_script, object.empty() ? "" : rom_segment_script(plan), rom_script,
                    failure))
        return false;
    argv.push_back("-L" + work.path());
    if (object.empty())
        argv.push_back("-Wl,--unresolved-symbols=ignore-all");
    argv.push_back("-o");
    argv.push_back(output);
    if (!object.empty())
        argv.push_back(object);
    for (const std::string &o : target_objects(plan))
        argv.push_back(request.target_dir + "/" + o);
    if (plan.bdinit)
        argv.push_back(bdinit_object);
    return run_tool(tc, argv, work.path(), failure);
}

// Writes bytes to a file of the work folder.
bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes, Failure *failure)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        *failure = {path, std::string("cannot write: ") + std::strerror(errno), exit_output};
    return ok;
}

// The boot code's data and stack must fit below the stack top, off the
// PROM contents and off the application.
bool check_boot_area(const ImagePlan &plan, uint32_t data_size, uint32_t prom_end,
                     uint32_t *data_addr, Failure *failure)
{
    const uint64_t need = uint64_t(data_size) + first_frame + loader_stack_room;
    const uint64_t prom_start = plan.rstaddr;
    if (plan.stack_top < need ||
        (plan.stack_top > prom_start && plan.stack_top - need < prom_end)) {
        *failure = {loader_area_culprit(plan),
                    "stack top " + hex(plan.stack_top) +
                        " leaves no room for the boot loader's stack and data (" +
                        std::to_string(need) + " bytes) outside the PROM contents",
                    exit_usage};
        return false;
    }
    *data_addr = (plan.stack_top - data_size) & ~7u;
    const uint64_t low = uint64_t(*data_addr) - first_frame - loader_stack_room;
    const uint64_t high = plan.stack_top;
    if (!check_loader_area_in_ram(plan, low, failure))
        return false;
    auto clash = [&](uint64_t start, uint64_t end) { return start < high && end > low; };
    std::string what;
    for (const StoredSection &s : plan.sections) {
        if (what.empty() && clash(s.paddr, uint64_t(s.paddr) + ((s.size + 3) & ~3u)))
            what = "section at " + hex(s.paddr);
    }
    for (const ZeroFill &z : plan.zero_fills) {
        if (what.empty() && clash(z.start, z.end))
            what = "zero-fill at " + hex(z.start);
    }
    if (!what.empty()) {
        *failure = {loader_area_culprit(plan),
                    what + " overlaps the boot loader's stack and data (" + hex(uint32_t(low)) +
                        " to " + hex(plan.stack_top) + ")" + loader_area_advice(plan),
                    exit_input};
        return false;
    }
    // The loader copies into RAM: no section may lie in the image's own PROM.
    for (const StoredSection &s : plan.sections) {
        if (s.paddr < prom_end && uint64_t(s.paddr) + s.size > prom_start) {
            *failure = {"-rstaddr",
                        "the image (" + hex(plan.rstaddr) + " to " + hex(prom_end) +
                            ") overlaps the section at " + hex(s.paddr),
                        exit_input};
            return false;
        }
    }
    // A ROM resident application keeps its PROM segments where it was
    // linked: the boot code must lie elsewhere.
    for (const RomSegment &r : plan.rom_segments) {
        if (r.addr < prom_end && uint64_t(r.addr) + r.bytes.size() > prom_start) {
            *failure = {"-rstaddr",
                        "the image (" + hex(plan.rstaddr) + " to " + hex(prom_end) +
                            ") overlaps the application's PROM segment at " + hex(r.addr) +
                            "; give another -rstaddr",
                        exit_input};
            return false;
        }
    }
    return true;
}

bool symbol(const ElfFile &elf, const char *name, uint32_t *value, Failure *failure)
{
    auto it = elf.symbols.find(name);
    if (it == elf.symbols.end()) {
        *failure = {"", std::string("the linked image lacks ") + name, exit_build};
        return false;
    }
    *value = it->second;
    return true;
}

// Copies a finished file from the work folder into its pending place; a
// full or failing output file system is an output problem. The kernel
// copies where it can; otherwise the bytes pass through a buffer.
bool copy_file(const std::string &from, const std::string &to, const std::string &culprit,
               Failure *failure)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *failure = {from, std::string("cannot read: ") + std::strerror(errno), exit_build};
        return false;
    }
    const int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        close(in);
        *failure = {culprit, std::string("cannot write: ") + std::strerror(e), exit_output};
        return false;
    }
    bool kernel_copy = true;
    bool read_failed = false;
    int error = 0;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernel_copy) {
            n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            // Not between these file systems: copy through the buffer.
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            buffer.resize(size_t(1) << 20);
            n = read(in, buffer.data(), buffer.size());
            if (n < 0 && errno != EINTR) {
                read_failed = true;
                error = errno;
                break;
            }
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = write(out, buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR && !pending_interrupt())
                    continue;
                if (w <= 0) {
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR && !pending_interrupt())
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
    }
    close(in);
    if (close(out) != 0 && error == 0)
        error = errno;
    if (read_failed) {
        *failure = {from, std::string("cannot read: ") + std::strerror(error), exit_build};
        return false;
    }
    if (error != 0) {
        *failure = {culprit, std::string("cannot write: ") + std::strerror(error), exit_output};
        return false;
    }
    return true;
}

// The same file, whether or not it exists yet: the same inode, or the
// same name in the same (resolved) folder.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto resolved = [](const std::string &path) {
        char buf[PATH_MAX];
        const std::string folder = folder_of(path);
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!realpath(folder.c_str(), buf))
            return path;
        return std::string(buf) + "/" + name;
    };
    return resolved(a) == resolved(b);
}

} // namespace

bool check_outputs(const BuildRequest &request, const std::vector<std::string> &inputs,
                   Failure *failure)
{
    struct Output {
        std::string option;
        std::string path;
    };
    std::vector<Output> outputs = {{"-o", request.output}};
    if (!request.binary.empty())
        outputs.push_back({"--binary", request.binary});
    if (!request.srec.empty())
        outputs.push_back({"--srec", request.srec});
    if (request.dump)
        outputs.push_back({"-dump", "dump.s"});
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output &o = outputs[i];
        struct stat st;
        if (stat(o.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            const char *kind = S_ISDIR(st.st_mode)    ? "a folder"
                               : S_ISCHR(st.st_mode)  ? "a character device"
                               : S_ISBLK(st.st_mode)  ? "a block device"
                               : S_ISFIFO(st.st_mode) ? "a FIFO"
                                                      : "not a regular file";
            *failure = {o.option + " " + o.path,
                        std::string("is ") + kind + "; an output must be a regular file",
                        exit_usage};
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (same_file(o.path, outputs[j].path)) {
                *failure = {o.option + " " + o.path,
                            "names the same file as " + outputs[j].option + " " + outputs[j].path +
                                " (each output needs its own file)",
                            exit_usage};
                return false;
            }
        }
        for (const std::string &input : inputs) {
            if (same_file(o.path, input)) {
                *failure = {o.option + " " + o.path,
                            "names the input file " + input + ", which the image would overwrite",
                            exit_usage};
                return false;
            }
        }
    }
    return true;
}

bool build_image(const ImagePlan &plan, const Toolchain &tc, const BuildRequest &request,
                 Failure *failure)
{
    std::vector<std::string> needed = target_objects(plan);
    needed.push_back(image_script);
    for (const std::string &o : needed) {
        const std::string path = request.target_dir + "/" + o;
        if (access(path.c_str(), R_OK) != 0) {
            *failure = {path, "missing target object (incomplete build or installation)",
                        exit_build};
            return false;
        }
    }
    if (plan.bdinit && access(bdinit_object, R_OK) != 0) {
        *failure = {bdinit_object,
                    std::string("cannot read (-bdinit takes it from the current folder): ") +
                        std::strerror(errno),
                    exit_input};
        return false;
    }
    // Declared first, so that it is released after every temporary file.
    InterruptGuard guard;
    WorkFolder work;
    if (!work.create(failure))
        return false;
    // The stored bytes go to files of the work folder that the data includes whole.
    StoredBytes stored;
    for (size_t i = 0; i < plan.sections.size(); ++i) {
        stored.files.push_back(work.file("section" + std::to_string(i) + ".bin"));
        if (!write_bytes(stored.files.back(), plan.sections[i].stored, failure))
            return false;
    }
    for (size_t i = 0; i < plan.rom_segments.size(); ++i) {
        stored.files.push_back(work.file("rom" + std::to_string(i) + ".bin"));
        if (!write_bytes(stored.files.back(), plan.rom_segments[i].bytes, failure))
            return false;
    }
    const std::string source = work.file("image.s");
    if (!write_text(source, image_data(plan, request.version, stored), source, failure))
        return false;
    std::unique_ptr<PendingFile> dump;
    if (request.dump) {
        // The same data with the bytes written out, readable on its own.
        dump = std::make_unique<PendingFile>("dump.s");
        if (!dump->create(failure) ||
            !write_text(dump->temp(), image_data(plan, request.version, StoredBytes()), "dump.s",
                        failure))
            return false;
    }

    const std::string object = work.file("image.o");
    std::vector<std::string> argv = {tc.tool("gcc")};
    argv.insert(argv.end(), tc.target_flags.begin(), tc.target_flags.end());
    argv.insert(argv.end(), request.compile_flags.begin(), request.compile_flags.end());
    // Position-dependent: a compiler that defaults to PIC would otherwise
    // turn every %hi/%lo into a GOT reference.
    argv.insert(argv.end(), {"-fno-pic", "-c", source, "-o", object});
    if (!run_tool(tc, argv, work.path(), failure))
        return false;

    // First link only to learn the size of the boot code's data, which sits
    // right below the stack top; its data goes anywhere far from the PROM.
    const std::string sizing = work.file("sizing.out");
    if (!link(tc, plan, request, work, plan.rstaddr ^ 0x80000000, "", sizing, failure))
        return false;
    ElfFile linked;
    std::string error;
    if (!read_elf_file(sizing, &linked, &error)) {
        *failure = {sizing, error, exit_build};
        return false;
    }
    uint32_t start = 0, data_end = 0, end = 0, load = 0;
    if (!symbol(linked, "_prom_data_start", &start, failure) ||
        !symbol(linked, "_prom_data_end", &data_end, failure) ||
        !symbol(linked, "_prom_bss_end", &end, failure) ||
        !symbol(linked, "_prom_data_load", &load, failure))
        return false;
    // The boot code alone must fit already; the whole image is checked
    // once linked.
    if (!check_prom_fit(plan, uint64_t(load) + (data_end - start) - plan.rstaddr, "the image",
                        failure))
        return false;
    uint32_t data_addr = 0;
    if (!check_boot_area(plan, end - start, load + (data_end - start), &data_addr, failure))
        return false;
    if (request.verbosity > 1)
        std::printf("bootkiln: boot data %s to %s, stack pointer %s\n", hex(data_addr).c_str(),
                    hex(data_addr + (end - start)).c_str(), hex(data_addr - first_frame).c_str());

    // The tools write into the work folder; the outputs are copied beside
    // their destinations and renamed only when every one of them is whole.
    const std::string linked_image = work.file("image.out");
    if (!link(tc, plan, request, work, data_addr, object, linked_image, failure))
        return false;
    // The whole image, start-up code, tables and stored sections, must fit
    // the PROM: the checks before compression could only count on 4 kB of
    // code, and the start-up code reads the boot code's data at its end.
    ElfFile whole;
    uint32_t prom_end = 0;
    if (!read_elf_file(linked_image, &whole, &error)) {
        *failure = {linked_image, error, exit_build};
        return false;
    }
    if (!symbol(whole, "_prom_end", &prom_end, failure) ||
        !check_prom_fit(plan, uint64_t(prom_end) - plan.rstaddr, "the image", failure))
        return false;
    // The checks of every PROM byte go in before any output is made from it.
    bool cannot_write = false;
    if (!seal_image(linked_image, &error, &cannot_write)) {
        *failure = cannot_write ? Failure{linked_image, error, exit_output}
                                : Failure{linked_image, "internal error: " + error, exit_build};
        return false;
    }
    PendingFile image(request.output);
    if (!image.create(failure) || !copy_file(linked_image, image.temp(), request.output, failure))
        return false;
    chmod(image.temp().c_str(), 0777 & ~umask_bits());
    std::unique_ptr<PendingFile> binary, srec;
    if (!request.binary.empty()) {
        const std::string raw = work.file("image.bin");
        binary = std::make_unique<PendingFile>(request.binary);
        if (!run_tool(tc, {tc.tool("objcopy"), "-O", "binary", linked_image, raw}, work.path(),
                      failure) ||
            !binary->create(failure) || !copy_file(raw, binary->temp(), request.binary, failure))
            return false;
    }
    if (!request.srec.empty()) {
        const std::string records = work.file("image.srec");
        srec = std::make_unique<PendingFile>(request.srec);
        if (!run_tool(tc, {tc.tool("objcopy"), "-O", "srec", linked_image, records}, work.path(),
                      failure) ||
            !name_records(records, request.srec, failure) || !srec->create(failure) ||
            !copy_file(records, srec->temp(), request.srec, failure))
            return false;
    }
    if (pending_interrupt()) {
        *failure = {"", "interrupted", exit_build};
        return false;
    }
    for (PendingFile *f : {dump.get(), binary.get(), srec.get()}) {
        if (f && !f->commit(failure, true))
            return false;
    }
    return image.commit(failure);
}
