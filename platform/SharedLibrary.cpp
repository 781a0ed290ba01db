#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    std::fclose(file);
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
    return LibraryError::none;
}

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
    handle_ = ::dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* text = dlerror();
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
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace platform
