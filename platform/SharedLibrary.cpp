#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Text.h"

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeMachine = EM_X86_64;
constexpr unsigned char kNativeClass = ELFCLASS64;
constexpr const char* kNativeName = "x86-64";
#elif defined(__aarch64__)
constexpr unsigned kNativeMachine = EM_AARCH64;
constexpr unsigned char kNativeClass = ELFCLASS64;
constexpr const char* kNativeName = "AArch64";
#else
#error "unsupported architecture"
#endif

const char* machine_name(unsigned machine) {
    switch (machine) {
        case EM_386:
            return "x86 (32-bit)";
        case EM_X86_64:
            return "x86-64";
        case EM_ARM:
            return "ARM (32-bit)";
        case EM_AARCH64:
            return "AArch64";
        case EM_PPC64:
            return "PowerPC 64";
        case EM_RISCV:
            return "RISC-V";
        default:
            return nullptr;
    }
}

// Whether [offset, offset + size) lies inside a file of `file_size` bytes, without overflow.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

// The structure of a native (64-bit little-endian) ELF shared object against the file's size:
// the program header table, every segment's file bytes and the section header table. Empty
// when it all fits, else what does not.
std::string elf_structure_fault(std::FILE* file, uint64_t file_size) {
    Elf64_Ehdr header{};
    if (file_size < sizeof header || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(&header, sizeof header, 1, file) != 1)
        return "its ELF header is cut short";
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf64_Phdr))
        return "it has no valid program header table";
    if (!inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), file_size))
        return "its program header table lies past the end of the file";
    if (header.e_shnum != 0 &&
        !inside(header.e_shoff, uint64_t{header.e_shnum} * uint64_t{header.e_shentsize}, file_size))
        return "its section header table lies past the end of the file";
    if (std::fseek(file, static_cast<long>(header.e_phoff), SEEK_SET) != 0) return "it cannot be read";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (std::fread(&segment, sizeof segment, 1, file) != 1) return "it cannot be read";
        if (segment.p_type == PT_NULL) continue;
        if (!inside(segment.p_offset, segment.p_filesz, file_size))
            return format("its segment %u needs bytes up to %llu, the file has %llu", i,
                          static_cast<unsigned long long>(segment.p_offset + segment.p_filesz),
                          static_cast<unsigned long long>(file_size));
    }
    return {};
}

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      error_(std::move(other.error_)),
      error_kind_(other.error_kind_) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
        error_kind_ = other.error_kind_;
    }
    return *this;
}

LibraryError SharedLibrary::check_file(const std::string& path, std::string* message) {
    auto fail = [&](LibraryError kind, std::string text) {
        if (message != nullptr) *message = std::move(text);
        return kind;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return fail(LibraryError::missing, "no such file: " + path);
        return fail(LibraryError::unreadable, "cannot read " + path + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) return fail(LibraryError::unreadable, path + " is not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return fail(LibraryError::unreadable, "cannot read " + path + ": " + std::strerror(errno));
    unsigned char header[64] = {};
    const std::size_t got = std::fread(header, 1, sizeof(header), file);
    struct file_closer {
        std::FILE* f;
        ~file_closer() { std::fclose(f); }
    } closer{file};
    if (got >= 2 && header[0] == 'M' && header[1] == 'Z')
        return fail(LibraryError::windows_dll, path + " is a Windows DLL; only Linux " + kNativeName +
                                                   " shared objects (.so) can be loaded");
    if (got < 20 || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return fail(LibraryError::not_elf, path + " is not a shared object (not an ELF file)");
    // e_machine sits at the same offset in both classes; ELF data here is little-endian.
    const unsigned char elf_class = header[EI_CLASS];
    const bool little = header[EI_DATA] == ELFDATA2LSB;
    const unsigned machine = little ? (header[18] | (header[19] << 8)) : ((header[18] << 8) | header[19]);
    const unsigned type = little ? (header[16] | (header[17] << 8)) : ((header[16] << 8) | header[17]);
    if (elf_class != kNativeClass || machine != kNativeMachine || !little) {
        const char* name = machine_name(machine);
        std::string built = name != nullptr ? name : format("machine %u", machine);
        if (elf_class == ELFCLASS32 && machine == kNativeMachine) built += ", 32-bit";
        return fail(LibraryError::wrong_architecture, path + " is built for another architecture (" + built +
                                                          "); this host needs " + kNativeName);
    }
    if (type != ET_DYN)
        return fail(LibraryError::not_shared_object, path + " is an ELF file but not a shared object");
    const std::string fault = elf_structure_fault(file, static_cast<uint64_t>(info.st_size));
    if (!fault.empty()) return fail(LibraryError::damaged, path + " is damaged or cut short: " + fault);
    return LibraryError::none;
}

namespace {
// dlopen and dlclose are ordered by the dynamic loader's own lock. Taking this one too costs
// nothing and makes that order visible to the thread checker: a library's static destructors,
// run by the last dlclose on whichever thread, come after every other thread's use of it
// (each ended with its own dlclose), and a path one thread's dlopen stored is written before
// another thread's loaded copy reads it. Recursive: a library's initialisers may load another.
std::recursive_mutex& loader_mutex() {
    static std::recursive_mutex m;
    return m;
}
}  // namespace

bool SharedLibrary::open(const std::string& path) {
    close();
    error_.clear();
    error_kind_ = check_file(path, &error_);
    if (error_kind_ != LibraryError::none) return false;
    dlerror();
    // RTLD_LOCAL: plug-ins carry their own copies of common symbols and must not see
    // each other's; RTLD_NOW: a missing symbol fails here, not in the middle of a block.
    // A bare file name is the file just checked in the current folder: without a slash the
    // dynamic loader would search its library path instead.
    const std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
    const char* text = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(loader_mutex());
        handle_ = ::dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) text = dlerror();
    }
    if (handle_ == nullptr) {
        error_ = text != nullptr ? text : ("cannot load " + path);
        error_kind_ = LibraryError::loader;
        return false;
    }
    return true;
}

bool SharedLibrary::open(std::u16string_view path) {
    return open(utf16_to_utf8(path));
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(loader_mutex());
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace platform
