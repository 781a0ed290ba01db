#include "engine/interThreadQue.h"

#include <algorithm>
#include <cstring>

#include "engine/my_output_stream.h"

namespace {

int32_t gather_pool_blocks(int32_t size) {
    // Room for a message of twice the ring's size.
    return std::max<int32_t>(interThreadQue::kRealtimePoolBlocks,
                             2 * (size / MyLinkedBlockQue::kBlockBytes) + 1);
}

int32_t read_le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

}  // namespace

interThreadQue::interThreadQue(int32_t size, que_realtime_side realtime)
    : ring_(size),
      overflow_(realtime == que_realtime_side::writer ? kRealtimePoolBlocks : 2,
                realtime != que_realtime_side::writer),
      gather_(realtime == que_realtime_side::reader ? gather_pool_blocks(size) : 2,
              realtime != que_realtime_side::reader) {
    mark_message_end();
}

// ---- writer thread ----

void interThreadQue::write(int32_t count, const void* bytes) {
    if (count <= 0 || message_failed_) return;
    const auto* src = static_cast<const uint8_t*>(bytes);
    if (direct_) {
        const int32_t free = ring_.free_space();
        if (free >= count) {
            ring_.write(count, src);
            return;
        }
        // From here on everything goes to the overflow queue until the writer service has
        // moved the backlog into the ring, so messages stay in order.
        direct_ = false;
        ring_.write(free, src);
        src += free;
        count -= free;
    }
    if (!overflow_.try_write(count, src)) message_failed_ = true;
}

void interThreadQue::commit() {
    if (message_failed_) {
        rollback_message();
        return;
    }
    // In overflow mode the writer service publishes the bytes as it moves them.
    if (direct_) ring_.commit();
    mark_message_end();
}

void interThreadQue::mark_message_end() {
    ring_mark_ = ring_.write_position();
    overflow_mark_ = overflow_.write_mark();
    direct_at_commit_ = direct_;
}

void interThreadQue::rollback_message() {
    // Everything after the marks belongs to this message. (In overflow mode the ring may still
    // hold unpublished bytes of earlier, complete messages: those stay.)
    ring_.rewind_write(ring_mark_);
    overflow_.rollback_to(overflow_mark_);
    direct_ = direct_at_commit_;
    message_failed_ = false;
    ++dropped_messages_;
}

void interThreadQue::AddClient(QueClient* client, bool immediately) {
    if (client == nullptr) return;
    if (immediately) {
        // A client still on the pending list would otherwise write again at the next service.
        if (client->que_pending) RemoveClient(client);
        client->que_pending = false;
        my_msg_que_output_stream out(this);
        client->WriteToQue(out);
        commit();
        return;
    }
    if (client->que_pending) return;
    client->que_pending = true;
    client->que_next = nullptr;
    if (clients_tail_ != nullptr)
        clients_tail_->que_next = client;
    else
        clients_head_ = client;
    clients_tail_ = client;
}

void interThreadQue::RemoveClient(QueClient* client) {
    if (client == nullptr || !client->que_pending) return;
    QueClient* prev = nullptr;
    for (QueClient* c = clients_head_; c != nullptr; prev = c, c = c->que_next) {
        if (c != client) continue;
        if (prev != nullptr)
            prev->que_next = c->que_next;
        else
            clients_head_ = c->que_next;
        if (clients_tail_ == c) clients_tail_ = prev;
        break;
    }
    client->que_next = nullptr;
    client->que_pending = false;
}

void interThreadQue::ServiceWriters() {
    if (!direct_) {
        int32_t to_move = std::min(ring_.free_space(), overflow_.readable_bytes());
        uint8_t chunk[MyLinkedBlockQue::kBlockBytes];
        while (to_move > 0) {
            const int32_t n = overflow_.read_some(std::min<int32_t>(to_move, sizeof chunk), chunk);
            ring_.write(n, chunk);
            to_move -= n;
        }
        ring_.commit();
        if (overflow_.is_empty()) direct_ = true;
        mark_message_end();
        return;  // pending clients wait for the next call
    }
    // Clients that register again while writing wait for the next call.
    QueClient* const last = clients_tail_;
    while (clients_head_ != nullptr && ring_.free_space() > kClientReserveBytes) {
        QueClient* client = clients_head_;
        clients_head_ = client->que_next;
        if (clients_head_ == nullptr) clients_tail_ = nullptr;
        client->que_next = nullptr;
        client->que_pending = false;
        my_msg_que_output_stream out(this);
        client->WriteToQue(out);
        commit();
        if (client == last) break;
    }
}

bool interThreadQue::is_empty() const {
    return ring_.is_empty() && overflow_.is_empty();
}

int32_t interThreadQue::readable_bytes() const {
    return ring_.readable_bytes() + overflow_.readable_bytes();
}

// ---- reader thread ----

void interThreadQue::read(int32_t count, void* destination) {
    ring_.read(count, destination);
}

void interThreadQue::deliver(interThreadQueUser* receiver, InterThreadQueBase* source) {
    my_msg_que_input_stream in(source, waiting_for_.length);
    if (receiver != nullptr) receiver->OnQueMessage(waiting_for_.handle, waiting_for_.id, &in);
    // The next frame starts right after this payload, whatever the receiver read.
    in.SkipRest();
}

void interThreadQue::ReadMessages(interThreadQueUser* receiver) {
    for (;;) {
        if (waiting_) {
            const int32_t length = waiting_for_.length;
            if (discarding_) {
                const int32_t n = std::min(ring_.readable_bytes(), discard_left_);
                ring_.discard(n);
                discard_left_ -= n;
                if (discard_left_ > 0) return;
                discarding_ = false;
            } else if (length >= ring_.capacity()) {
                // Longer than the ring can ever hold: collect it as it arrives.
                uint8_t chunk[MyLinkedBlockQue::kBlockBytes];
                int32_t to_move = std::min(ring_.readable_bytes(), length - gather_.readable_bytes());
                while (to_move > 0) {
                    const int32_t n = std::min<int32_t>(to_move, sizeof chunk);
                    ring_.read(n, chunk);
                    gather_.write(n, chunk);
                    to_move -= n;
                }
                if (gather_.readable_bytes() < length) return;
                deliver(receiver, &gather_);
                gather_.reset();
            } else {
                if (ring_.readable_bytes() < length) return;
                deliver(receiver, &ring_);
            }
            waiting_ = false;
        }

        if (ring_.readable_bytes() < kQueueMessageHeaderBytes) return;
        uint8_t header[kQueueMessageHeaderBytes];
        ring_.read(kQueueMessageHeaderBytes, header);
        waiting_for_.handle = read_le32(header);
        waiting_for_.id = read_le32(header + 4);
        waiting_for_.length = read_le32(header + 8);
        if (waiting_for_.length < 0) {
            // No frame can follow a corrupt length reliably; treat it as an empty payload.
            waiting_for_.length = 0;
            ++skipped_messages_;
            continue;
        }
        waiting_ = true;
        if (waiting_for_.length >= ring_.capacity() && !gather_.growable() &&
            waiting_for_.length > gather_.free_without_growth()) {
            // A real-time reader cannot gather this much without allocating: drop it.
            discarding_ = true;
            discard_left_ = waiting_for_.length;
            ++skipped_messages_;
        }
    }
}

void interThreadQue::reset() {
    ring_.reset();
    overflow_.reset();
    gather_.reset();
    direct_ = true;
    for (QueClient* c = clients_head_; c != nullptr;) {
        QueClient* next = c->que_next;
        c->que_next = nullptr;
        c->que_pending = false;
        c = next;
    }
    clients_head_ = clients_tail_ = nullptr;
    waiting_ = false;
    discarding_ = false;
    discard_left_ = 0;
    message_failed_ = false;
    mark_message_end();
}
