#pragma once
// The per-instance registry of shared tables, kept by the application object: tables are
// found by exact name; the first request of a name creates an empty table of the asked
// type. A request with another key than the entry's keeps the same table object but clears
// its built flag, so every module holding it sees the rebuilt values.
//
// No lock: used while the graph is built (GUI thread, audio stopped) and by modules on the
// audio thread when their sample rate changes. Entries live until the registry is destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LookupTable.h"

class LookupTableRegistry {
public:
    struct lookup_table_entry {
        std::unique_ptr<LookupTable> table;
        int32_t key = 0;
        std::u16string name;
    };

    LookupTableRegistry() = default;
    ~LookupTableRegistry();
    LookupTableRegistry(const LookupTableRegistry&) = delete;
    LookupTableRegistry& operator=(const LookupTableRegistry&) = delete;

    // `integer` chooses the type made for a new name (ULookup_Integer or ULookup); a name
    // already registered answers its table whatever its type.
    void GetLookupTable(std::u16string_view name, LookupTable*& table, int32_t key, bool integer);

    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::unique_ptr<lookup_table_entry>> entries_;  // creation order
};
