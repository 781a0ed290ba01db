#pragma once
// InlineList<T, N>: a short list of small values kept in order, holding its first N in itself
// and moving all of them to a heap vector when one more arrives. For the many lists of a
// document that almost always hold one or two entries (a plug's lines, the plugs that list a
// line), where a vector would make a heap block for each. The heap vector takes the place of
// the entries kept in the list itself, so a list of two pointers takes three words.

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

template <class T, std::size_t N>
class InlineList {
    static_assert(N > 0);
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "entries share their room with the heap vector's address");

public:
    InlineList() = default;
    ~InlineList() {
        if (Spilled()) delete more_;
    }
    InlineList(const InlineList& other) {
        if (other.Spilled()) {
            more_ = new std::vector<T>(*other.more_);
            count_ = kSpilled;
        } else {
            std::copy(other.inline_, other.inline_ + N, inline_);
            count_ = other.count_;
        }
    }
    InlineList(InlineList&& other) noexcept { Take(other); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) {
            InlineList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    InlineList& operator=(InlineList&& other) noexcept {
        if (this != &other) {
            if (Spilled()) delete more_;
            Take(other);
        }
        return *this;
    }

    std::span<const T> View() const {
        return Spilled() ? std::span<const T>(*more_) : std::span<const T>(inline_, count_);
    }
    std::size_t size() const { return Spilled() ? more_->size() : count_; }
    bool empty() const { return size() == 0; }
    bool Contains(const T& value) const {
        const std::span<const T> all = View();
        return std::find(all.begin(), all.end(), value) != all.end();
    }

    void PushBack(const T& value) {
        if (!Spilled() && count_ < N) {
            inline_[count_++] = value;
            return;
        }
        if (!Spilled()) {
            auto* more = new std::vector<T>();
            try {
                more->reserve(2 * N);
            } catch (...) {
                delete more;
                throw;
            }
            more->assign(inline_, inline_ + count_);
            more_ = more;
            count_ = kSpilled;
        }
        more_->push_back(value);
    }

    // Removes the first entry equal to `value`, keeping the order of the rest; false when
    // there is none.
    bool EraseFirst(const T& value) {
        if (Spilled()) {
            auto it = std::find(more_->begin(), more_->end(), value);
            if (it == more_->end()) return false;
            EraseSpilled(it);
            return true;
        }
        T* end = inline_ + count_;
        T* it = std::find(inline_, end, value);
        if (it == end) return false;
        std::copy(it + 1, end, it);
        inline_[--count_] = T{};
        return true;
    }

    // Removes the last entry equal to `value`, keeping the order of the rest; false when there
    // is none. Entries taken out in the reverse order of their adding (a document closing,
    // the latest addition undone) cost a step each, however long the list.
    bool EraseLast(const T& value) {
        if (Spilled()) {
            auto rit = std::find(more_->rbegin(), more_->rend(), value);
            if (rit == more_->rend()) return false;
            EraseSpilled(std::prev(rit.base()));
            return true;
        }
        for (std::size_t i = count_; i > 0; --i) {
            if (inline_[i - 1] == value) {
                std::copy(inline_ + i, inline_ + count_, inline_ + i - 1);
                inline_[--count_] = T{};
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t kSpilled = static_cast<std::size_t>(-1);

    void EraseSpilled(typename std::vector<T>::iterator it) {
        more_->erase(it);
        if (more_->empty()) {
            delete more_;
            std::fill(inline_, inline_ + N, T{});
            count_ = 0;
        }
    }

    bool Spilled() const { return count_ == kSpilled; }
    void Take(InlineList& other) noexcept {
        if (other.Spilled()) {
            more_ = other.more_;
        } else {
            std::copy(other.inline_, other.inline_ + N, inline_);
        }
        count_ = other.count_;
        std::fill(other.inline_, other.inline_ + N, T{});
        other.count_ = 0;
    }

    // The entries are inline_[0, count_), or all in *more_ once count_ is kSpilled.
    union {
        T inline_[N] = {};
        std::vector<T>* more_;
    };
    std::size_t count_ = 0;
};
