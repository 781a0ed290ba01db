#include "document/imbedded_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(imbedded_file, CObject, 1, false)

void imbedded_file::Serialize(CArchive& ar) {
    // The record has no storing form: a storing archive fails at the first read.
    std::u16string name;
    ar >> name;
    std::uint32_t length = 0;
    ar >> length;
    // Checked before allocating, so a hostile length cannot ask for gigabytes.
    if (length > ar.BytesLeft()) throw CArchiveException(CArchiveException::endOfFile);
    std::unique_ptr<std::uint8_t[]> bytes;
    if (length > 0) {
        bytes.reset(new std::uint8_t[length]);
        ar.ReadExact(bytes.get(), length);
    }
    name_ = std::move(name);
    length_ = length;
    bytes_ = std::move(bytes);
}

std::u16string imbedded_file::GetFileName() const {
    return platform::file_name_of(name_);
}

bool imbedded_file::HasWritableName() const {
    const std::u16string file = GetFileName();
    // A single component: is_safe_relative_name refuses "", ".", "..", drive letters and NULs.
    return platform::is_safe_relative_name(file);
}

bool imbedded_file::DiskCopyMatches(const std::string& path) const {
    std::vector<std::uint8_t> disk;
    if (!platform::read_file(path, disk)) return false;
    if (disk.size() != length_) return false;
    return length_ == 0 || std::memcmp(disk.data(), bytes_.get(), length_) == 0;
}

std::u16string imbedded_file::WriteToFolder(std::u16string_view folder, std::int64_t time, std::string* problem) const {
    if (!HasWritableName()) {
        if (problem != nullptr) *problem = "its name leaves the folder";
        return {};
    }
    std::u16string full(folder);
    if (!full.empty() && !platform::is_path_separator(full.back())) full += u'/';
    full += GetFileName();
    const std::string native = platform::to_native_path(full);

    std::int64_t disk_time = platform::file_modification_time(native);
    const bool present = disk_time >= 0 && platform::file_exists(native);
    if (!present) disk_time = 0;

    bool write = disk_time < time;
    // A copied plug-in keeps old time stamps: a stale module file beside it must not win
    // just because it looks newer.
    if (!write && present && !DiskCopyMatches(native)) write = true;
    if (write) {
        const std::span<const std::uint8_t> bytes(bytes_.get(), length_);
        if (!platform::write_file(native, bytes)) {
            const int error = errno;
            if (problem != nullptr) {
                struct stat st {};
                *problem = ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "a folder takes its name"
                                                                                    : std::strerror(error);
            }
            return {};
        }
    }
    return full;
}
