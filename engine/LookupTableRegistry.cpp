/*
 * Finds a table by a linear search over names, or appends a new entry that owns one. A new table
 * starts with built false, so callers treat new and rekeyed tables alike.
 */
#include "engine/LookupTableRegistry.h"

LookupTableRegistry::~LookupTableRegistry() {
    // Last to first, as they were made.
    while (!entries_.empty()) entries_.pop_back();
}

void LookupTableRegistry::GetLookupTable(std::u16string_view name, LookupTable*& table, int32_t key,
                                         bool integer) {
    for (const auto& entry : entries_) {
        if (entry->name == name) {
            table = entry->table.get();
            if (entry->key != key) {
                table->built = false;
                entry->key = key;
            }
            return;
        }
    }
    auto entry = std::make_unique<lookup_table_entry>();
    if (integer) {
        entry->table = std::make_unique<ULookup_Integer>();
    } else {
        entry->table = std::make_unique<ULookup>();
    }
    entry->key = key;
    entry->name.assign(name);
    // The pointer outlives the move and later vector growth, as only the owning pointers move.
    table = entry->table.get();
    entries_.push_back(std::move(entry));
}
