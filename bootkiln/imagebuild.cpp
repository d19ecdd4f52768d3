#include "imagebuild.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include "elffile.h"
#include "imagedata.h"
#include "imageplan.h"
#include "options.h"
#include "toolchain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The board's own set-up routines for -bdinit, from the working folder.
const char bdinit_object[] = "bdinit.o";

// Room kept free below the loader's initial stack pointer for its frames.
constexpr uint32_t loader_stack_room = KILN_LOADER_STACK_ROOM;
// Bytes between the stack pointer and the data: the first frame's save area.
constexpr uint32_t first_frame = 96;

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t data_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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

// The target objects every image links, from the target folder.
const char *const target_objects[] = {"kilnstart.o", "sectunpack.o", "busprobe.o", "decode.o",
                                      "kilnlibc.o"};
// The fixed linker script, beside them.
const char image_script[] = "image.ld";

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
    if (object.empty()) {
        argv.push_back("-Wl,--unresolved-symbols=ignore-all");
    } else {
        const std::string rom_script = rom_segment_script(plan);
        if (!rom_script.empty()) {
            const std::string path = work.file("rom.ld");
            if (!write_text(path, rom_script, path, failure))
                return false;
            argv.push_back("-T");
            argv.push_back(path);
        }
    }
    argv.push_back("-o");
    argv.push_back(output);
    if (!object.empty())
        argv.push_back(object);
    for (const char *o : target_objects)
        argv.push_back(request.target_dir + "/" + o);
    if (plan.bdinit)
        argv.push_back(bdinit_object);
    return tc.run(argv, failure);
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
        *failure = {plan.stack_source,
                    "stack top " + hex(plan.stack_top) +
                        " leaves no room for the boot loader's stack and data (" +
                        std::to_string(need) + " bytes) outside the PROM contents",
                    exit_usage};
        return false;
    }
    *data_addr = (plan.stack_top - data_size) & ~7u;
    const uint64_t low = uint64_t(*data_addr) - first_frame - loader_stack_room;
    const uint64_t high = plan.stack_top;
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
        *failure = {plan.stack_source,
                    what + " overlaps the boot loader's stack and data (" + hex(uint32_t(low)) +
                        " to " + hex(plan.stack_top) + "); give -stack, or a larger RAM size",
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
        *failure = {"bootkiln", std::string("linked image lacks ") + name, exit_build};
        return false;
    }
    *value = it->second;
    return true;
}

} // namespace

bool build_image(const ImagePlan &plan, const Toolchain &tc, const BuildRequest &request,
                 Failure *failure)
{
    std::vector<std::string> needed(std::begin(target_objects), std::end(target_objects));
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
    if (!tc.run(argv, failure))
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
    uint32_t data_addr = 0;
    if (!check_boot_area(plan, end - start, load + (data_end - start), &data_addr, failure))
        return false;
    if (request.verbosity > 1)
        std::printf("bootkiln: boot data %s to %s, stack pointer %s\n", hex(data_addr).c_str(),
                    hex(data_addr + (end - start)).c_str(), hex(data_addr - first_frame).c_str());

    PendingFile image(request.output);
    if (!image.create(failure) ||
        !link(tc, plan, request, work, data_addr, object, image.temp(), failure))
        return false;
    std::unique_ptr<PendingFile> binary, srec;
    if (!request.binary.empty()) {
        binary = std::make_unique<PendingFile>(request.binary);
        if (!binary->create(failure) ||
            !tc.run({tc.tool("objcopy"), "-O", "binary", image.temp(), binary->temp()}, failure))
            return false;
    }
    if (!request.srec.empty()) {
        srec = std::make_unique<PendingFile>(request.srec);
        if (!srec->create(failure) ||
            !tc.run({tc.tool("objcopy"), "-O", "srec", image.temp(), srec->temp()}, failure))
            return false;
    }
    for (PendingFile *f : {dump.get(), binary.get(), srec.get()}) {
        if (f && !f->commit(failure, true))
            return false;
    }
    return image.commit(failure);
}
