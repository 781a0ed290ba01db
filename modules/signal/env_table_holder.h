#pragma once
// Segment tables of "Multistage Env", shared between the document object that draws the
// envelope (GUI thread) and the module's voices (audio thread).
//
// The GUI thread builds a complete table and publishes it; each voice takes the newest table
// when it opens or is told the table changed, and lets go of the one it held. Nothing locks
// or waits:
//   - the newest table is an atomic pointer, stored with release and loaded with acquire;
//   - each table carries an atomic use count: +1 when a voice takes it, -1 when it lets go;
//   - a voice marks itself as taking a table (an atomic count of takers) from before it loads
//     the pointer until its +1 is done, so the GUI never frees a table that a voice has
//     loaded but not yet counted;
//   - tables that are no longer the newest are freed on the GUI thread only, once their use
//     count is 0 while no voice is taking a table. Otherwise they wait for the next call.
//
// Every published table ends with a record of type kEnd.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct env_segment {
    float level = 0.0f;  // target level (1.0 = 10 V)
    float rate = 0.0f;   // level change per second
    int32_t type = 0;    // kOrdinary, kSustain or kEnd
};

class env_segment_table {
public:
    static constexpr int32_t kOrdinary = 0;
    static constexpr int32_t kSustain = 1;
    static constexpr int32_t kEnd = 2;

    explicit env_segment_table(std::vector<env_segment> records) : segments_(std::move(records)) {}

    const env_segment* data() const { return segments_.data(); }
    int32_t size() const { return static_cast<int32_t>(segments_.size()); }
    int32_t UseCount() const { return use_count_.load(std::memory_order_acquire); }

private:
    friend class env_table_holder;
    const std::vector<env_segment> segments_;
    std::atomic<int32_t> use_count_{0};
};

class env_table_holder {
public:
    env_table_holder() = default;
    // Frees every table; the voices that used them are gone by then (the engine graph is torn
    // down before the document).
    ~env_table_holder();
    env_table_holder(const env_table_holder&) = delete;
    env_table_holder& operator=(const env_table_holder&) = delete;

    // ---- GUI thread ----
    // Publishes a new table made of `records` followed by the closing record {0, 10, kEnd},
    // then frees the older tables that are no longer used.
    void Publish(std::vector<env_segment> records);
    // Frees tables that are neither the newest nor in use. Returns how many remain retired.
    std::size_t CollectReleased();
    std::size_t RetiredCount() const { return retired_.size(); }

    // ---- Audio thread ----
    // The newest table with its use count raised by 1, or null when none was published.
    env_segment_table* Acquire();
    // Lets go of a table taken with Acquire (null is ignored).
    static void Release(env_segment_table* table);

    // Any thread: the newest table, without taking it (tests, panels).
    const env_segment_table* Newest() const { return newest_.load(std::memory_order_acquire); }

private:
    std::atomic<env_segment_table*> newest_{nullptr};
    std::atomic<int32_t> takers_{0};
    // GUI thread only: tables replaced by a newer one, oldest first.
    std::vector<std::unique_ptr<env_segment_table>> retired_;
};
