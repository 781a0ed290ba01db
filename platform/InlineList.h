#pragma once
// InlineList<T, N>: a short list of small values kept in order, holding its first N in itself
// and moving all of them to a heap vector when one more arrives. For the many lists of a
// document that almost always hold one or two entries (a plug's lines, the plugs that list a
// line), where a vector would make a heap block for each.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

template <class T, std::size_t N>
class InlineList {
    static_assert(N > 0);

public:
    std::span<const T> View() const {
        return more_.empty() ? std::span<const T>(inline_, count_) : std::span<const T>(more_);
    }
    std::size_t size() const { return more_.empty() ? count_ : more_.size(); }
    bool empty() const { return size() == 0; }
    bool Contains(const T& value) const {
        const std::span<const T> all = View();
        return std::find(all.begin(), all.end(), value) != all.end();
    }

    void PushBack(const T& value) {
        if (more_.empty() && count_ < N) {
            inline_[count_++] = value;
            return;
        }
        if (more_.empty()) {
            more_.reserve(2 * N);
            more_.assign(inline_, inline_ + count_);
            std::fill(inline_, inline_ + count_, T{});
            count_ = 0;
        }
        more_.push_back(value);
    }

    // Removes the first entry equal to `value`, keeping the order of the rest; false when
    // there is none.
    bool EraseFirst(const T& value) {
        if (!more_.empty()) {
            auto it = std::find(more_.begin(), more_.end(), value);
            if (it == more_.end()) return false;
            more_.erase(it);
            return true;
        }
        T* end = inline_ + count_;
        T* it = std::find(inline_, end, value);
        if (it == end) return false;
        std::copy(it + 1, end, it);
        inline_[--count_] = T{};
        return true;
    }

private:
    // The entries are inline_[0, count_) while more_ is empty, else all in more_.
    T inline_[N] = {};
    std::size_t count_ = 0;
    std::vector<T> more_;
};
