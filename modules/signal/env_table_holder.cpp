#include "modules/signal/env_table_holder.h"

#include <algorithm>

env_table_holder::~env_table_holder() {
    delete newest_.load(std::memory_order_acquire);
}

void env_table_holder::Publish(std::vector<env_segment> records) {
    records.push_back({0.0f, 10.0f, env_segment_table::kEnd});
    auto* table = new env_segment_table(std::move(records));
    // seq_cst: the exchange is ordered before the takers check in CollectReleased, so a voice
    // that starts taking after it can only load the new table.
    env_segment_table* old = newest_.exchange(table, std::memory_order_seq_cst);
    if (old != nullptr) retired_.emplace_back(old);
    CollectReleased();
}

std::size_t env_table_holder::CollectReleased() {
    if (retired_.empty()) return 0;
    // A voice between loading the pointer and counting its use may hold any retired table.
    if (takers_.load(std::memory_order_seq_cst) != 0) return retired_.size();
    std::erase_if(retired_, [](const std::unique_ptr<env_segment_table>& t) {
        return t->use_count_.load(std::memory_order_acquire) == 0;
    });
    return retired_.size();
}

env_segment_table* env_table_holder::Acquire() {
    takers_.fetch_add(1, std::memory_order_seq_cst);
    env_segment_table* table = newest_.load(std::memory_order_seq_cst);
    if (table != nullptr) table->use_count_.fetch_add(1, std::memory_order_acq_rel);
    takers_.fetch_sub(1, std::memory_order_release);
    return table;
}

void env_table_holder::Release(env_segment_table* table) {
    if (table != nullptr) table->use_count_.fetch_sub(1, std::memory_order_release);
}
