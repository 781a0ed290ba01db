#pragma once
// A loaded shared object (dlopen / dlsym / dlclose). Before asking the dynamic loader, the
// file is checked so that a person gets a message they can act on: missing file,
// unreadable file, a Windows DLL, a file that is not ELF, a library for another
// architecture, an ELF file that is not a shared object, and one whose headers or segments
// reach past its end (the loader maps such a file and the process dies of SIGBUS when it
// touches the missing pages). Used on the GUI thread.

#include <string>
#include <string_view>

namespace platform {

enum class LibraryError {
    none,
    missing,             // no such file
    unreadable,          // exists but cannot be read (permissions, a folder, ...)
    windows_dll,         // starts with "MZ"
    not_elf,             // any other non-ELF file
    wrong_architecture,  // ELF for another machine or word size
    not_shared_object,   // ELF, but an executable or object file
    damaged,             // its headers name bytes the file does not have (cut short, corrupt)
    loader,              // the dynamic loader refused it (missing dependency, bad symbol, ...)
};

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the file (UTF-8 path), closing any library held before. False with error()
    // and error_kind() set on failure.
    bool open(const std::string& path);
    bool open(std::u16string_view path);
    // Unloads; harmless when nothing is loaded.
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;

    // Text of the last failure (empty after a success), naming the file and the cause.
    const std::string& error() const { return error_; }
    LibraryError error_kind() const { return error_kind_; }

    // The checks made before loading, on their own: none, or the kind with its message.
    static LibraryError check_file(const std::string& path, std::string* message);

private:
    void* handle_ = nullptr;
    std::string error_;
    LibraryError error_kind_ = LibraryError::none;
};

}  // namespace platform
