#pragma once
// CArchive: the platform's persistent-object archive, in both directions.
//
// Loading: over a block of bytes that the caller keeps alive (a memory file attached to a
// resource or a host's chunk). Every count, length and reference is checked against the bytes
// left and the objects read before anything is allocated or indexed; every failure throws
// CArchiveException, which the code that starts the load catches.
//
// Storing: into a growable buffer of the archive's own (projects and chunks written by the
// plug-in, by tools and by tests).
//
// Format (little-endian throughout):
//   object reference: uint16 tag. 0x0000 null; 0xFFFF new class (uint16 schema, uint16 name
//   length, single-byte name) then the new object's record; 0x8000|i an object of the class
//   with index i, then its record; 0x7FFF escape, a uint32 follows (bit 31 set: class index in
//   the other bits, else an object index); any other tag below 0x7FFF: the object read before
//   under that index. One counter numbers classes and objects from 1 (0 is null); an object
//   takes its index before its record is read.
//   count: uint16, or 0xFFFF and a uint32.
//   text: length as a byte below 0xFF, else 0xFF and a uint16 below 0xFFFF, else 0xFF, 0xFFFF
//   and a uint32. A uint16 of 0xFFFE after the first 0xFF marks UTF-16 and the length prefix
//   follows again; lengths count code units (single bytes of Windows-1252 without the marker).
//
// Ownership of objects made while loading: the archive keeps a pointer to every object it
// made. ReadOwnedObject marks the object as owned by the caller (a second owning reference
// to the same object, or one to an object whose record is still being read, is refused with
// badIndex, so hostile data cannot make an object own itself or have two owners). ReadObject
// is a plain, non-owning reference. When an object's Serialize throws, the archive deletes
// that object (its destructor releases what it owns) and forgets it. ReleaseUnclaimedObjects
// deletes every object made by this archive that nobody took ownership of: the load's catch
// handler calls it after deleting its root, so that a failed load leaves nothing behind.
//
// Threads: an archive belongs to the thread that uses it. Loads on different threads (several
// plug-in instances) are independent; the file-format version is kept per archive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/archive/CArchiveException.h"
#include "platform/archive/CObject.h"

class CArchive {
public:
    // The newest file-format version; also the version reported outside a project load.
    static constexpr std::int32_t kCurrentFileVersion = 115800;
    // Deeper nesting of objects than this is refused (hostile data would exhaust the stack).
    static constexpr int kMaxObjectDepth = 512;
    // GetObjectSchema outside an object's record.
    static constexpr std::uint32_t kNoSchema = 0xFFFFFFFFu;

    // A loading archive over `data` (not copied; must outlive the archive). Classes are
    // looked up in `registry`.
    explicit CArchive(std::span<const std::uint8_t> data,
                      const CClassRegistry& registry = CClassRegistry::Global());
    CArchive(const void* data, std::size_t size, const CClassRegistry& registry = CClassRegistry::Global())
        : CArchive(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size), registry) {}
    // A storing archive into a growable buffer.
    CArchive();
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return loading_; }
    bool IsStoring() const { return !loading_; }

    // The file-format version of the project being read (kCurrentFileVersion until set).
    std::int32_t GetFileVersion() const { return file_version_; }
    void SetFileVersion(std::int32_t version) { file_version_ = version; }

    // Loading: bytes read so far and bytes left. Storing: bytes written, 0.
    std::size_t GetPosition() const { return loading_ ? pos_ : out_.size(); }
    std::size_t BytesLeft() const { return loading_ ? data_.size() - pos_ : 0; }
    bool IsAtEnd() const { return BytesLeft() == 0; }

    // Raw bytes. Read answers the count read (short at the end, never throws for that);
    // ReadExact throws endOfFile unless all `size` bytes are there (and then consumes none).
    std::size_t Read(void* buffer, std::size_t size);
    void ReadExact(void* buffer, std::size_t size);
    void Skip(std::size_t size);  // endOfFile when fewer bytes are left
    void Write(const void* buffer, std::size_t size);

    // Primitives. A bool is one byte, true when not 0.
    CArchive& operator>>(bool& v);
    CArchive& operator>>(std::int8_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::uint8_t& v) { return ReadPod(v); }
    CArchive& operator>>(char& v) { return ReadPod(v); }
    CArchive& operator>>(std::int16_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::uint16_t& v) { return ReadPod(v); }
    CArchive& operator>>(char16_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::int32_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::uint32_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::int64_t& v) { return ReadPod(v); }
    CArchive& operator>>(std::uint64_t& v) { return ReadPod(v); }
    CArchive& operator>>(float& v) { return ReadPod(v); }
    CArchive& operator>>(double& v) { return ReadPod(v); }
    CArchive& operator>>(std::u16string& text);

    CArchive& operator<<(bool v);
    CArchive& operator<<(std::int8_t v) { return WritePod(v); }
    CArchive& operator<<(std::uint8_t v) { return WritePod(v); }
    CArchive& operator<<(char v) { return WritePod(v); }
    CArchive& operator<<(std::int16_t v) { return WritePod(v); }
    CArchive& operator<<(std::uint16_t v) { return WritePod(v); }
    CArchive& operator<<(char16_t v) { return WritePod(v); }
    CArchive& operator<<(std::int32_t v) { return WritePod(v); }
    CArchive& operator<<(std::uint32_t v) { return WritePod(v); }
    CArchive& operator<<(std::int64_t v) { return WritePod(v); }
    CArchive& operator<<(std::uint64_t v) { return WritePod(v); }
    CArchive& operator<<(float v) { return WritePod(v); }
    CArchive& operator<<(double v) { return WritePod(v); }
    CArchive& operator<<(std::u16string_view text);  // the UTF-16 form
    // Without these a string literal would convert to bool and be written as one byte.
    CArchive& operator<<(const char16_t* text) { return *this << std::u16string_view(text); }
    CArchive& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
    CArchive& operator<<(const char* text) = delete;  // say which form: WriteAnsiString or UTF-16

    // A rectangle: left, top, right, bottom as int32, read as one 16-byte block (endOfFile
    // when fewer than 16 bytes are left). Works with any type with those four int members.
    template <class Rect>
    void ReadRect(Rect& r) {
        std::int32_t v[4];
        ReadExact(v, sizeof v);
        r.left = v[0];
        r.top = v[1];
        r.right = v[2];
        r.bottom = v[3];
    }
    template <class Rect>
    void WriteRect(const Rect& r) {
        const std::int32_t v[4] = {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                                   static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
        Write(v, sizeof v);
    }

    // Element counts of lists and arrays. `min_element_bytes` is the smallest number of
    // bytes one element can take; a count that the bytes left cannot hold throws endOfFile,
    // so the caller may size a container by it.
    std::uint32_t ReadCount(std::size_t min_element_bytes = 1);
    void WriteCount(std::uint32_t count);

    // Texts in either stored form (single bytes of Windows-1252, or UTF-16).
    void ReadString(std::u16string& text);
    std::u16string ReadString();
    void WriteString(std::u16string_view text);    // UTF-16 form (marker, length, code units)
    void WriteAnsiString(std::string_view bytes);  // single-byte form, bytes as given

    // Object references. `cls` (null: any class) is the class the caller expects: the
    // stored object's class must be it or declare it among its bases, else badClass.
    CObject* ReadObject(const CRuntimeClass* cls);
    CObject* ReadOwnedObject(const CRuntimeClass* cls);
    // A reference of any class, owning when `owns` answers true for the stored object's class
    // (checked as ReadOwnedObject checks) and plain otherwise: for references whose class
    // decides who keeps the object. The class is known from the record, so the caller need
    // not ask the object.
    CObject* ReadObjectOwningIf(bool (*owns)(const CRuntimeClass* cls));
    template <class T>
    T* ReadObject() {
        return Cast<T>(ReadObject(TL_RUNTIME_CLASS(T)));
    }
    template <class T>
    T* ReadOwnedObject() {
        return Cast<T>(ReadOwnedObject(TL_RUNTIME_CLASS(T)));
    }
    // The stored schema of the object whose record is being read (kNoSchema outside one).
    // Versionable classes gate fields on it.
    std::uint32_t GetObjectSchema() const { return current_schema_; }
    // See the ownership note at the top.
    void ReleaseUnclaimedObjects();

    // Storing: null, a back-reference, or the class and the record of a new object (its
    // Serialize in storing mode).
    void WriteObject(const CObject* object);
    // Storing by name, for writers of records whose classes only load: writes the class
    // (new or known by name) and takes the new object's index, which the caller follows with
    // the record. Answers that index, for later WriteObjectReference calls.
    std::uint32_t WriteNewObjectHeader(std::string_view class_name, std::uint16_t schema);
    // A reference to the object stored under `index` (0: null).
    void WriteObjectReference(std::uint32_t index);
    // Storing: the index `object` was written under, by WriteObject or as noted by a record
    // writer with NoteStoredObject; 0 when it has not been written.
    std::uint32_t StoredIndexOf(const CObject* object) const;
    void NoteStoredObject(const CObject* object, std::uint32_t index);
    // Storing: `object` in full the first time, through `write` (a record writer answering the
    // index it wrote the object under), and a reference to it every later time.
    template <class Write>
    void WriteOnceThenRefer(const CObject* object, Write&& write) {
        if (const std::uint32_t index = StoredIndexOf(object)) {
            WriteObjectReference(index);
            return;
        }
        NoteStoredObject(object, write());
    }

    // Object lists (count, then references; a count of 0xFFFF or more uses the long form).
    // With `owned` every element is an owning reference; when the list fails part way the
    // elements read by this call are handed back to the archive (ReleaseUnclaimedObjects
    // frees them) and `out` keeps its previous contents.
    void ReadObjectList(std::vector<CObject*>& out, const CRuntimeClass* cls, bool owned);
    void WriteObjectList(std::span<const CObject* const> objects);
    // String arrays (count, then texts).
    void ReadStringArray(std::vector<std::u16string>& out);
    void WriteStringArray(std::span<const std::u16string> texts);

    // Storing: the bytes written so far.
    const std::vector<std::uint8_t>& GetStoredBytes() const { return out_; }
    std::vector<std::uint8_t> TakeStoredBytes();

private:
    // Two words: a large project reads tens of thousands of objects.
    struct LoadEntry {
        CObject* object = nullptr;  // null for classes and for objects that were deleted
        std::uint32_t class_slot = 0;  // the class, in load_classes_
        std::uint16_t schema = 0;      // the stored schema of a class entry
        bool is_class : 1 = false;
        bool claimed : 1 = false;
        bool in_progress : 1 = false;
    };
    static_assert(sizeof(LoadEntry) == 16);

    static_assert(std::is_trivially_copyable_v<LoadEntry> && std::is_trivially_destructible_v<LoadEntry>);

    // The entries of a load, by index. Kept in fixed pages that never move: a large project
    // reads tens of thousands of objects, and a single growing array would copy them all (and
    // touch fresh memory) at every doubling. A page is raw storage: each entry is made where
    // it is added, so a page's memory is written once, as the load reaches it.
    class load_table {
    public:
        std::size_t size() const { return size_; }
        LoadEntry& operator[](std::size_t index) { return pages_[index / kPageEntries].get()[index % kPageEntries]; }
        void push_back(const LoadEntry& entry) {
            if (size_ % kPageEntries == 0)
                pages_.emplace_back(static_cast<LoadEntry*>(::operator new(kPageEntries * sizeof(LoadEntry))));
            new (pages_.back().get() + size_ % kPageEntries) LoadEntry(entry);
            ++size_;
        }

    private:
        struct page_release {
            void operator()(LoadEntry* page) const { ::operator delete(page); }
        };
        static constexpr std::size_t kPageEntries = 1024;
        std::vector<std::unique_ptr<LoadEntry, page_release>> pages_;
        std::size_t size_ = 0;
    };

    template <class T>
    CArchive& ReadPod(T& v) {
        ReadExact(&v, sizeof v);
        return *this;
    }
    template <class T>
    CArchive& WritePod(T v) {
        Write(&v, sizeof v);
        return *this;
    }
    template <class T>
    static T* Cast(CObject* object) {
        if (!object) return nullptr;
        T* typed = dynamic_cast<T*>(object);
        if (!typed) throw CArchiveException(CArchiveException::badClass);
        return typed;
    }

    void RequireLoading() const;
    void RequireStoring() const;
    std::uint32_t ReadStringLength(bool& wide);
    // `index` receives the object's load index (0 for null).
    CObject* ReadObjectImpl(const CRuntimeClass* cls, bool owned, std::uint32_t* index = nullptr,
                            bool (*owns)(const CRuntimeClass*) = nullptr);
    std::uint32_t AddLoadEntry(const LoadEntry& entry);
    void WriteClassTag(std::string_view class_name, std::uint16_t schema);
    void WriteStringLength(std::uint32_t length);

    bool loading_;
    std::int32_t file_version_ = kCurrentFileVersion;

    // Loading.
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    const CClassRegistry* registry_ = nullptr;
    load_table loaded_;  // index -> entry; [0] is the null entry
    std::vector<const CRuntimeClass*> load_classes_;  // one per class read
    std::uint32_t current_schema_ = kNoSchema;
    int depth_ = 0;
    CArchive* previous_loading_ = nullptr;  // the thread's enclosing loading archive

    // Storing.
    std::vector<std::uint8_t> out_;
    std::unordered_map<const CObject*, std::uint32_t> stored_objects_;
    std::unordered_map<std::string, std::uint32_t> stored_classes_;
    std::uint32_t next_store_index_ = 1;
};

// The file-format version of the project that the innermost loading archive of the calling
// thread reads; CArchive::kCurrentFileVersion when none is loading. Record readers gate
// their fields on it.
std::int32_t GetFileVersion();
