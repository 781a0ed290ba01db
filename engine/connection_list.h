#pragma once
// The connection records of one plug, in the order they were made. Nearly every plug has one
// line at most: that record is held in the list itself, and only a plug with more lines takes
// a block from the heap (doubling as it grows). A large graph's build and teardown so make
// and free no block per plug.
//
// Each record knows its slot in the lists of its two plugs (UConnection::from_slot, to_slot),
// so taking a line out costs constant time: its slot is emptied, and the list closes its gaps
// once they outnumber the records (renumbering the records it moves). Closing a plug that
// feeds 50,000 modules, whichever end goes first, is then linear, not quadratic.
//
// Threads: changed only while the graph is built or torn down (audio stopped); read by the
// audio thread while it runs.

#include <cstddef>
#include <cstdint>
#include <iterator>

struct UConnection;

class connection_list {
public:
    using value_type = UConnection*;

    // Walks the records in order, passing over emptied slots.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = UConnection*;
        using difference_type = std::ptrdiff_t;
        using pointer = UConnection* const*;
        using reference = UConnection* const&;

        const_iterator() = default;
        const_iterator(UConnection* const* at, UConnection* const* end) : at_(at), end_(end) {}
        reference operator*() const { return *at_; }
        const_iterator& operator++() {
            do ++at_;
            while (at_ != end_ && *at_ == nullptr);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        UConnection* const* at_ = nullptr;
        UConnection* const* end_ = nullptr;
    };
    using iterator = const_iterator;

    connection_list() = default;
    ~connection_list() {
        if (capacity_ > 1) delete[] heap_;
    }
    connection_list(const connection_list&) = delete;
    connection_list& operator=(const connection_list&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // The first and last slots in use always hold records.
    const_iterator begin() const { return {data() + first_, data() + end_}; }
    const_iterator end() const { return {data() + end_, data() + end_}; }

    // Valid only on a list that is not empty (as for std::vector).
    UConnection* front() const { return data()[first_]; }
    UConnection* back() const { return data()[end_ - 1]; }

    // Appends `c`; answers its slot (kept valid by the list: a record it moves gets its new
    // slot written into its from_slot or to_slot).
    uint32_t push_back(UConnection* c);
    // Takes out the record in `slot`; the others keep their order.
    void remove(uint32_t slot);

    void clear() { size_ = first_ = end_ = 0; }

private:
    UConnection** data() { return capacity_ > 1 ? heap_ : &one_; }
    UConnection* const* data() const { return capacity_ > 1 ? heap_ : &one_; }

    // Moves the records to the start of `to` (this list's block or a new one) in order,
    // telling each its new slot.
    void MoveRecordsTo(UConnection** to);

    union {
        UConnection* one_ = nullptr;  // capacity 1: the record itself
        UConnection** heap_;          // larger: the heap block
    };
    uint32_t size_ = 0;      // records held
    uint32_t first_ = 0;     // slots [first_, end_) hold the records and the gaps between them
    uint32_t end_ = 0;
    uint32_t capacity_ = 1;
};
