/*
 * Moves object graphs to and from a flat byte stream, in a direction fixed by the constructor.
 * Loading walks a borrowed block with one position and records every class and object in a table
 * by index, so that later tags can refer back to them; storing appends to a buffer and keeps maps
 * that give the same numbering. Both sides must number in the same order, the class first and then
 * its object, or back-references would point at the wrong entry. Reading an object calls its
 * Serialize, which may come back into the archive for nested objects, so depth, schema and
 * ownership are tracked across that recursion.
 */
#include "platform/archive/CArchive.h"

#include <cstring>

#include "platform/Text.h"

namespace {

using Cause = CArchiveException::Cause;

[[noreturn]] void fail(Cause cause) {
    throw CArchiveException(cause);
}

// Tags of object references.
constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
// Short references stop below this value, so the largest short class tag is 0x8000 | 0x7FFE =
// 0xFFFE, which cannot be mistaken for kNewClassTag.
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// Indices stay below the escape's class bit.
constexpr std::uint32_t kMaxIndex = 0x7FFFFFFEu;

// The innermost loading archive of this thread, for the free GetFileVersion().
thread_local CArchive* t_loading_archive = nullptr;

}  // namespace

// The chain of loading archives per thread goes through previous_loading_; the head is
// t_loading_archive. Archives normally end in reverse order, but any order is handled.
CArchive::CArchive(std::span<const std::uint8_t> data, const CClassRegistry& registry)
    : loading_(true), data_(data), registry_(&registry) {
    // Fills index 0, which stands for null, so the first class read lands on 1 just as
    // next_store_index_ starts at 1.
    loaded_.push_back(LoadEntry{});
    previous_loading_ = t_loading_archive;
    t_loading_archive = this;
}

// A storing archive does not join the thread's chain, so it has no effect on the free
// GetFileVersion().
CArchive::CArchive() : loading_(false) {}

CArchive::~CArchive() {
    if (!loading_) return;
    if (t_loading_archive == this) {
        t_loading_archive = previous_loading_;
        return;
    }
    // Not the head: find the archive that was opened after this one and link it past this one, so
    // that its own destructor does not restore a dangling pointer.
    for (CArchive* a = t_loading_archive; a; a = a->previous_loading_) {
        if (a->previous_loading_ == this) {
            a->previous_loading_ = previous_loading_;
            return;
        }
    }
}

std::int32_t GetFileVersion() {
    return t_loading_archive ? t_loading_archive->GetFileVersion() : CArchive::kCurrentFileVersion;
}

void CArchive::RequireLoading() const {
    if (!loading_) fail(CArchiveException::writeOnly);
}

void CArchive::RequireStoring() const {
    if (loading_) fail(CArchiveException::readOnly);
}

std::size_t CArchive::Read(void* buffer, std::size_t size) {
    RequireLoading();
    const std::size_t n = size < BytesLeft() ? size : BytesLeft();
    if (n) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void CArchive::ReadExact(void* buffer, std::size_t size) {
    RequireLoading();
    // Checked before anything is copied, so a failed read leaves both the buffer and the position
    // as they were.
    if (size > BytesLeft()) fail(CArchiveException::endOfFile);
    if (size) std::memcpy(buffer, data_.data() + pos_, size);
    pos_ += size;
}

void CArchive::Skip(std::size_t size) {
    RequireLoading();
    if (size > BytesLeft()) fail(CArchiveException::endOfFile);
    pos_ += size;
}

void CArchive::Write(const void* buffer, std::size_t size) {
    RequireStoring();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out_.insert(out_.end(), bytes, bytes + size);
}

CArchive& CArchive::operator>>(bool& v) {
    // Read as a byte first, because a bool object holding a value other than 0 or 1 is undefined
    // behaviour.
    std::uint8_t b;
    ReadPod(b);
    v = b != 0;
    return *this;
}

CArchive& CArchive::operator<<(bool v) {
    return WritePod(static_cast<std::uint8_t>(v ? 1 : 0));
}

CArchive& CArchive::operator>>(std::u16string& text) {
    ReadString(text);
    return *this;
}

CArchive& CArchive::operator<<(std::u16string_view text) {
    WriteString(text);
    return *this;
}

// With 7 bytes left and elements of at least 2 bytes, a count of 3 passes and 4 throws. A minimum
// of 0 turns the check off.
std::uint32_t CArchive::ReadCount(std::size_t min_element_bytes) {
    std::uint16_t short_count;
    *this >> short_count;
    std::uint32_t count = short_count;
    if (short_count == 0xFFFF) *this >> count;
    // Compared as a division so that a hostile count cannot overflow the product.
    if (min_element_bytes && count > BytesLeft() / min_element_bytes) fail(CArchiveException::endOfFile);
    return count;
}

void CArchive::WriteCount(std::uint32_t count) {
    // 65535 itself needs the long form, since 0xFFFF in the short field announces the uint32.
    if (count < 0xFFFF) {
        *this << static_cast<std::uint16_t>(count);
    } else {
        *this << static_cast<std::uint16_t>(0xFFFF) << count;
    }
}

// Widens the length step by step: 5 is the byte 05, and 300 is FF followed by 2C 01. The result
// counts code units and is not yet checked against the bytes left; ReadString does that.
std::uint32_t CArchive::ReadStringLength(bool& wide) {
    wide = false;
    std::uint8_t b;
    *this >> b;
    if (b < 0xFF) return b;
    std::uint16_t w;
    *this >> w;
    if (w == 0xFFFE) {
        // UTF-16 marker: the length prefix follows again.
        wide = true;
        *this >> b;
        if (b < 0xFF) return b;
        *this >> w;
    }
    // Past the marker, 0xFFFE has no special meaning any more and comes back as a length of 65534.
    if (w < 0xFFFF) return w;
    std::uint32_t d;
    *this >> d;
    return d;
}

void CArchive::ReadString(std::u16string& text) {
    bool wide;
    const std::uint32_t length = ReadStringLength(wide);
    if (wide) {
        // Halving the bytes left, rather than doubling the length, keeps the test free of
        // overflow; it must come before the resize so that a false length allocates nothing.
        if (length > BytesLeft() / 2) fail(CArchiveException::endOfFile);
        // Into the caller's string: its buffer is reused when it is large enough.
        text.resize(length);
        if (length) std::memcpy(text.data(), data_.data() + pos_, std::size_t(length) * 2);
        pos_ += std::size_t(length) * 2;
    } else {
        if (length > BytesLeft()) fail(CArchiveException::endOfFile);
        const auto* bytes = reinterpret_cast<const char*>(data_.data() + pos_);
        text = platform::ansi_to_utf16(std::string_view(bytes, length));
        pos_ += length;
    }
}

std::u16string CArchive::ReadString() {
    std::u16string text;
    ReadString(text);
    return text;
}

void CArchive::WriteStringLength(std::uint32_t length) {
    // The uint16 form ends at 0xFFFD, because 0xFFFE in that place would be read as the UTF-16
    // marker. A length of 65534 therefore goes out as a uint32.
    if (length < 0xFF) {
        *this << static_cast<std::uint8_t>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(length);
    } else {
        *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(0xFFFF) << length;
    }
}

// "ab" becomes FF FE FF, then the length 02, then 61 00 62 00. The marker is written for empty
// texts too.
void CArchive::WriteString(std::u16string_view text) {
    RequireStoring();
    *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(0xFFFE);
    WriteStringLength(static_cast<std::uint32_t>(text.size()));
    Write(text.data(), text.size() * 2);
}

void CArchive::WriteAnsiString(std::string_view bytes) {
    RequireStoring();
    WriteStringLength(static_cast<std::uint32_t>(bytes.size()));
    Write(bytes.data(), bytes.size());
}

std::uint32_t CArchive::AddLoadEntry(const LoadEntry& entry) {
    // The new entry's index equals the size before the push, so this test caps indices at
    // kMaxIndex and keeps bit 31 free for the class flag.
    if (loaded_.size() > kMaxIndex) fail(CArchiveException::badIndex);
    loaded_.push_back(entry);
    return static_cast<std::uint32_t>(loaded_.size() - 1);
}

CObject* CArchive::ReadObject(const CRuntimeClass* cls) {
    return ReadObjectImpl(cls, false);
}

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* cls) {
    return ReadObjectImpl(cls, true);
}

CObject* CArchive::ReadObjectOwningIf(bool (*owns)(const CRuntimeClass* cls)) {
    return ReadObjectImpl(nullptr, false, nullptr, owns);
}

// Resolves one reference. A null tag or a back-reference returns at once; a new class or a known
// class leads on to creating an object and reading its record. The class can be demanded through
// cls, and ownership either through owned or by asking owns about the stored class.
CObject* CArchive::ReadObjectImpl(const CRuntimeClass* cls, bool owned, std::uint32_t* index_out,
                                  bool (*owns)(const CRuntimeClass*)) {
    RequireLoading();
    if (index_out) *index_out = 0;
    std::uint16_t tag;
    *this >> tag;
    if (tag == kNullTag) return nullptr;

    const CRuntimeClass* stored_class = nullptr;
    std::uint32_t stored_class_slot = 0;
    std::uint16_t stored_schema = 0;
    if (tag == kNewClassTag) {
        std::uint16_t schema, name_length;
        *this >> schema >> name_length;
        // The name is viewed in place in the data, so its length has to be checked before the view
        // is made.
        if (name_length > BytesLeft()) fail(CArchiveException::endOfFile);
        std::string_view name(reinterpret_cast<const char*>(data_.data() + pos_), name_length);
        pos_ += name_length;
        stored_class = registry_->Find(name);
        if (!stored_class) fail(CArchiveException::badClass);
        // A versionable class accepts any stored schema and can look at it through
        // GetObjectSchema; other classes must match exactly.
        if (!stored_class->m_bVersionable && schema != stored_class->m_wSchema)
            fail(CArchiveException::badSchema);
        stored_schema = schema;
        if (load_classes_.size() > kMaxIndex) fail(CArchiveException::badIndex);
        stored_class_slot = static_cast<std::uint32_t>(load_classes_.size());
        load_classes_.push_back(stored_class);
        LoadEntry entry;
        entry.class_slot = stored_class_slot;
        entry.schema = schema;
        entry.is_class = true;
        // The class takes its index before its object does: in a fresh archive the first class is
        // 1 and its first object 2.
        AddLoadEntry(entry);
    } else {
        bool class_reference;
        std::uint32_t index;
        if (tag == kBigObjectTag) {
            std::uint32_t big;
            *this >> big;
            class_reference = (big & kBigClassTag) != 0;
            index = big & ~kBigClassTag;
        } else {
            class_reference = (tag & kClassTag) != 0;
            index = tag & ~kClassTag;
        }
        // Index 0 can arrive here as tag 0x8000 or through the escape, and is refused because
        // entry 0 is only a placeholder.
        if (index == 0 || index >= loaded_.size()) fail(CArchiveException::badIndex);
        LoadEntry& entry = loaded_[index];
        // Classes and objects share one numbering, so a tag's class bit has to agree with the kind
        // of entry it names.
        if (entry.is_class != class_reference) fail(CArchiveException::badIndex);
        if (!class_reference) {
            // A reference to an object read before.
            if (!entry.object) fail(CArchiveException::badIndex);
            // Tested on the recorded class, which also works for an object whose record is still
            // being read.
            if (cls && !load_classes_[entry.class_slot]->IsDerivedFrom(cls)) fail(CArchiveException::badClass);
            if (owned || (owns && owns(load_classes_[entry.class_slot]))) {
                // Plain references to an object in progress are allowed, so a child may point back
                // at its parent; only owning ones are refused.
                if (entry.claimed || entry.in_progress) fail(CArchiveException::badIndex);
                entry.claimed = true;
            }
            if (index_out) *index_out = index;
            return entry.object;
        }
        stored_class = load_classes_[entry.class_slot];
        stored_class_slot = entry.class_slot;
        stored_schema = entry.schema;
    }

    // A new object of stored_class follows.
    if (cls && !stored_class->IsDerivedFrom(cls)) fail(CArchiveException::badClass);
    if (owns && owns(stored_class)) owned = true;
    // Tested before the object is created, so there is nothing to delete when nesting is too deep.
    if (depth_ >= kMaxObjectDepth) fail(CArchiveException::genericException);
    CObject* object = stored_class->CreateObject();
    if (!object) fail(CArchiveException::badClass);
    LoadEntry entry;
    entry.object = object;
    entry.class_slot = stored_class_slot;
    entry.claimed = owned;
    entry.in_progress = true;
    std::uint32_t index;
    // Until the entry exists, nothing else knows the object, so it has to be deleted here if
    // adding it fails. It is entered before its record is read, so that the record can refer back
    // to it.
    try {
        index = AddLoadEntry(entry);
    } catch (...) {
        delete object;
        throw;
    }

    // Serialize may read nested objects that set their own schema, so the outer one is put back on
    // success and on failure alike.
    const std::uint32_t outer_schema = current_schema_;
    current_schema_ = stored_schema;
    ++depth_;
    try {
        object->Serialize(*this);
    } catch (...) {
        --depth_;
        current_schema_ = outer_schema;
        // Objects claimed while this record was read are owned by it (or by objects it made)
        // and go with it; forget their pointers. Unclaimed ones stay for ReleaseUnclaimedObjects.
        for (std::size_t i = index + 1; i < loaded_.size(); ++i) {
            if (loaded_[i].claimed) loaded_[i].object = nullptr;
        }
        // Cleared before the delete, so that neither a later reference nor ReleaseUnclaimedObjects
        // reaches the dead object.
        loaded_[index].object = nullptr;
        delete object;
        throw;
    }
    --depth_;
    current_schema_ = outer_schema;
    loaded_[index].in_progress = false;
    if (index_out) *index_out = index;
    return object;
}

void CArchive::ReleaseUnclaimedObjects() {
    // Newest first: an unclaimed object made inside another's record is deleted before it.
    // Objects claimed after an unclaimed one may belong to it and are forgotten before it goes;
    // entries from `forgotten` on were forgotten for a newer one already, so each entry is
    // visited once and the release is linear in the number of objects read.
    std::size_t forgotten = loaded_.size();
    // Counts down to 1 and leaves out the placeholder at 0.
    for (std::size_t i = loaded_.size(); i-- > 1;) {
        LoadEntry& entry = loaded_[i];
        if (entry.is_class || entry.claimed || entry.in_progress || !entry.object) continue;
        CObject* object = entry.object;
        entry.object = nullptr;
        // With 7 entries and unclaimed objects at 2 and 5, the object at 5 scans entry 6 and sets
        // forgotten to 6; the one at 2 then scans 3 to 5 only.
        for (std::size_t j = i + 1; j < forgotten; ++j) {
            if (loaded_[j].claimed) loaded_[j].object = nullptr;
        }
        forgotten = i + 1;
        delete object;
    }
}

// Appends to out. Elements may be null, and those take no claim.
void CArchive::ReadObjectList(std::vector<CObject*>& out, const CRuntimeClass* cls, bool owned) {
    // Every reference takes at least its 2-byte tag.
    const std::uint32_t count = ReadCount(2);
    const std::size_t first = out.size();
    std::vector<std::uint32_t> claimed;  // load indices of the elements this call took
    // Room is reserved up front so that the push_backs below cannot throw between claiming an
    // element and noting it. ReadCount has already bounded the count by the bytes left.
    out.reserve(first + count);
    if (owned) claimed.reserve(count);
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t index;
            CObject* object = ReadObjectImpl(cls, owned, &index);
            if (owned && object) claimed.push_back(index);
            out.push_back(object);
        }
    } catch (...) {
        // Hand the elements read so far back to the archive.
        for (std::uint32_t index : claimed) {
            // Dropping the claim makes the object eligible for ReleaseUnclaimedObjects again;
            // entries whose pointer is already forgotten are left alone.
            if (loaded_[index].object) loaded_[index].claimed = false;
        }
        out.resize(first);
        throw;
    }
}

void CArchive::WriteObjectList(std::span<const CObject* const> objects) {
    WriteCount(static_cast<std::uint32_t>(objects.size()));
    for (const CObject* object : objects) WriteObject(object);
}

void CArchive::ReadStringArray(std::vector<std::u16string>& out) {
    // Every text takes at least its 1-byte length.
    const std::uint32_t count = ReadCount(1);
    // Read into a local list first, so out keeps its contents when a text throws.
    std::vector<std::u16string> texts;
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) texts.push_back(ReadString());
    out = std::move(texts);
}

void CArchive::WriteStringArray(std::span<const std::u16string> texts) {
    WriteCount(static_cast<std::uint32_t>(texts.size()));
    for (const std::u16string& text : texts) WriteString(text);
}

// Writes the name and schema only the first time a class name is seen; afterwards a reference to
// its index is enough. The lookup is by name alone, so a different schema passed later is not
// written. Class 1 is referred to as 0x8001, and class 0x7FFF as the escape followed by
// 0x80007FFF.
void CArchive::WriteClassTag(std::string_view class_name, std::uint16_t schema) {
    auto it = stored_classes_.find(std::string(class_name));
    if (it != stored_classes_.end()) {
        if (it->second < kBigObjectTag) {
            *this << static_cast<std::uint16_t>(kClassTag | it->second);
        } else {
            *this << kBigObjectTag << (kBigClassTag | it->second);
        }
        return;
    }
    if (class_name.size() > 0xFFFF) fail(CArchiveException::genericException);
    *this << kNewClassTag << schema << static_cast<std::uint16_t>(class_name.size());
    Write(class_name.data(), class_name.size());
    // Takes the class index before WriteNewObjectHeader takes the object's, matching the order in
    // which ReadObjectImpl adds entries.
    stored_classes_.emplace(std::string(class_name), next_store_index_++);
}

std::uint32_t CArchive::WriteNewObjectHeader(std::string_view class_name, std::uint16_t schema) {
    RequireStoring();
    WriteClassTag(class_name, schema);
    return next_store_index_++;
}

void CArchive::WriteObjectReference(std::uint32_t index) {
    RequireStoring();
    // Index 0 falls into the short form and gives 0x0000, the null tag.
    if (index < kBigObjectTag) {
        *this << static_cast<std::uint16_t>(index);
    } else {
        *this << kBigObjectTag << index;
    }
}

std::uint32_t CArchive::StoredIndexOf(const CObject* object) const {
    const auto it = stored_objects_.find(object);
    return it != stored_objects_.end() ? it->second : 0;
}

// An object already noted keeps its first index, since emplace does not overwrite.
void CArchive::NoteStoredObject(const CObject* object, std::uint32_t index) {
    RequireStoring();
    stored_objects_.emplace(object, index);
}

void CArchive::WriteObject(const CObject* object) {
    RequireStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto it = stored_objects_.find(object);
    if (it != stored_objects_.end()) {
        WriteObjectReference(it->second);
        return;
    }
    const CRuntimeClass* cls = object->GetRuntimeClass();
    const std::uint32_t index = WriteNewObjectHeader(cls->m_lpszClassName, cls->m_wSchema);
    // Noted before Serialize runs, so a cycle leading back to this object writes a reference
    // instead of recursing without end.
    stored_objects_.emplace(object, index);
    // Serialize is not const because the same method also loads; in this direction it is called to
    // write the record.
    const_cast<CObject*>(object)->Serialize(*this);
}

std::vector<std::uint8_t> CArchive::TakeStoredBytes() {
    std::vector<std::uint8_t> bytes = std::move(out_);
    // A moved-from vector has an unspecified state, so it is emptied explicitly. Indices and maps
    // are kept, so bytes written afterwards may refer to objects in the part already taken.
    out_.clear();
    return bytes;
}
