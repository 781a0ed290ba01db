#include "engine/MyLinkedBlockQue.h"

#include <algorithm>
#include <cstring>

struct MyLinkedBlockQue::block {
    block* next = nullptr;
    uint8_t data[kBlockBytes];
};

MyLinkedBlockQue::MyLinkedBlockQue(int32_t initial_blocks, bool growable) : growable_(growable) {
    // The ring needs two blocks at least: the writer must always have a block to move to
    // that is not the reader's.
    initial_blocks = std::max<int32_t>(initial_blocks, 2);
    read_block_ = new block;
    read_block_->next = read_block_;
    block_count_ = 1;
    while (block_count_ < initial_blocks) insert_block_after(read_block_);
    write_block_ = read_block_;
}

MyLinkedBlockQue::~MyLinkedBlockQue() {
    block* b = read_block_->next;
    while (b != read_block_) {
        block* next = b->next;
        delete b;
        b = next;
    }
    delete read_block_;
}

void MyLinkedBlockQue::insert_block_after(block* at) {
    auto* b = new block;
    b->next = at->next;
    at->next = b;
    ++block_count_;
}

int32_t MyLinkedBlockQue::readable_bytes() const {
    return static_cast<int32_t>(total_written_ - total_read_);
}

bool MyLinkedBlockQue::is_empty() const {
    return total_written_ == total_read_;
}

int32_t MyLinkedBlockQue::free_without_growth() const {
    // The blocks from the read block to the write block hold read_offset dead bytes, the
    // readable bytes and the rest of the write block; every other block is free.
    return block_count_ * kBlockBytes - read_offset_ - readable_bytes();
}

bool MyLinkedBlockQue::try_write(int32_t count, const void* bytes) {
    if (count <= 0) return true;
    if (!growable_ && count > free_without_growth()) return false;
    const auto* src = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (write_offset_ == kBlockBytes) {
            // Moving on: the next block must not be the one the reader is in.
            if (write_block_->next == read_block_) insert_block_after(write_block_);
            write_block_ = write_block_->next;
            write_offset_ = 0;
        }
        const int32_t n = std::min(count, kBlockBytes - write_offset_);
        std::memcpy(write_block_->data + write_offset_, src, static_cast<size_t>(n));
        write_offset_ += n;
        src += n;
        count -= n;
        total_written_ += n;
    }
    return true;
}

int32_t MyLinkedBlockQue::read_some(int32_t count, void* destination) {
    count = std::min(count, readable_bytes());
    if (count <= 0) return 0;
    auto* dst = static_cast<uint8_t*>(destination);
    int32_t left = count;
    while (left > 0) {
        if (read_offset_ == kBlockBytes) {
            read_block_ = read_block_->next;
            read_offset_ = 0;
        }
        const int32_t available =
            read_block_ == write_block_ ? write_offset_ - read_offset_ : kBlockBytes - read_offset_;
        const int32_t n = std::min(left, available);
        if (dst) {
            std::memcpy(dst, read_block_->data + read_offset_, static_cast<size_t>(n));
            dst += n;
        }
        read_offset_ += n;
        left -= n;
        total_read_ += n;
    }
    return count;
}

void MyLinkedBlockQue::reset() {
    read_block_ = write_block_;
    read_offset_ = 0;
    write_offset_ = 0;
    total_read_ = total_written_ = 0;
}

MyLinkedBlockQue::mark MyLinkedBlockQue::write_mark() const {
    return {write_block_, write_offset_, total_written_};
}

void MyLinkedBlockQue::rollback_to(const mark& m) {
    if (m.block == nullptr) {
        // A mark taken before anything was written: nothing to keep.
        total_written_ = total_read_;
        write_block_ = read_block_;
        write_offset_ = read_offset_;
        return;
    }
    write_block_ = static_cast<block*>(m.block);
    write_offset_ = m.offset;
    total_written_ = m.written;
}
