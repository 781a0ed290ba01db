#include "modules/signal/CRiffFile.h"

#include <algorithm>

#include "modules/signal/little_endian.h"
#include "platform/File.h"

namespace {

constexpr uint32_t kRiff = CRiffFile::FourCc("RIFF");
constexpr uint32_t kList = CRiffFile::FourCc("LIST");

}  // namespace

CRiffFile::riff_match::riff_match(std::string name_, const char (&list_type_)[5], const char (&chunk_id_)[5],
                                  std::vector<uint8_t>* data_, int32_t* count_, int32_t record_size_,
                                  int32_t* offset_)
    : name(std::move(name_)),
      list_type(FourCc(list_type_)),
      chunk_id(FourCc(chunk_id_)),
      data(data_),
      count(count_),
      record_size(record_size_),
      offset(offset_) {}

bool CRiffFile::OpenFile(platform::File& file, uint32_t& form_type) {
    form_type = 0;
    file_ = nullptr;
    depth_ = 0;
    cut_end_ = -1;
    base_ = file.position();
    const int64_t file_end = file.length();
    uint8_t head[12];
    if (base_ < 0 || file_end - base_ < 12 || !file.read_exact(head, sizeof head) || little_endian::u32(head) != kRiff)
        return true;
    // A RIFF size that claims more than the file holds ends at the file's end.
    const int64_t claimed = base_ + 8 + static_cast<int64_t>(little_endian::u32(head + 4));
    const int64_t end = std::min<int64_t>(file_end, claimed);
    cut_end_ = claimed > file_end ? file_end : -1;
    list_[0] = {little_endian::u32(head + 8), end, end};
    file_ = &file;
    form_type = list_[0].type;
    return false;
}

const CRiffFile::riff_match* CRiffFile::FindMatch(uint32_t list_type, uint32_t chunk_id) const {
    for (auto it = matches_.rbegin(); it != matches_.rend(); ++it)
        if (it->list_type == list_type && it->chunk_id == chunk_id) return &*it;
    return nullptr;
}

bool CRiffFile::ReadChunks() {
    if (file_ == nullptr) return true;
    platform::File& file = *file_;
    file_ = nullptr;
    int64_t pos = base_ + 12;
    bool damaged = false;
    for (;;) {
        const int64_t parent_end = list_[depth_].end;
        if (parent_end - pos < 8) {
            // The enclosing chunk has no further chunk: leave it (a trailing pad byte or a
            // fragment shorter than a chunk header is ignored), unless the fragment is a header
            // that the file's end cut off: what followed it is lost.
            if (pos < parent_end && parent_end == cut_end_) {
                damaged = true;
                break;
            }
            if (depth_ == 0) break;
            pos = list_[depth_].next;
            --depth_;
            continue;
        }
        uint8_t head[8];
        if (!file.seek(pos) || !file.read_exact(head, sizeof head)) {
            damaged = true;
            break;
        }
        const uint32_t id = little_endian::u32(head);
        const int64_t size = little_endian::u32(head + 4);
        const int64_t body = pos + 8;
        if (size > parent_end - body) {
            damaged = true;
            break;
        }
        const int64_t next = body + size + (size & 1);
        if (id == kList && depth_ + 1 < kMaxDepth) {
            uint8_t type[4];
            if (size < 4) {  // a list without its type holds nothing
                pos = next;
                continue;
            }
            if (!file.read_exact(type, sizeof type)) {
                damaged = true;
                break;
            }
            ++depth_;
            list_[depth_] = {little_endian::u32(type), body + size, next};
            pos = body + 4;
            continue;
        }
        if (const riff_match* m = FindMatch(list_[depth_].type, id)) {
            if (m->data != nullptr) {
                // The size is bounded by the file's length above, so this never asks for more
                // memory than the file holds.
                m->data->assign(static_cast<std::size_t>(size), 0);
                if (size > 0 && !file.read_exact(m->data->data(), static_cast<std::size_t>(size))) {
                    m->data->clear();
                    damaged = true;
                    break;
                }
            }
            if (m->count != nullptr && m->record_size > 0)
                *m->count = static_cast<int32_t>(size / m->record_size);
            if (m->offset != nullptr) *m->offset = static_cast<int32_t>(body - base_);
        }
        pos = next;
    }
    return damaged;
}
