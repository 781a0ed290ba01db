/*
 * Builds the host's parameter list in two steps: entries are appended for the parameters that are
 * not private, then sorted and attached. Sorting comes last because an entry's final position
 * becomes its host index.
 */
#include "params/vst_parameter.h"

#include <algorithm>

#include "params/PatchParameter_base.h"
#include "params/param_info_new.h"

void append_vst_parameters(const std::vector<PatchParameter_base*>& parameters,
                           std::vector<std::unique_ptr<vst_parameter>>& list) {
    for (PatchParameter_base* p : parameters) {
        if (p != nullptr && !p->IsPrivate()) list.push_back(std::make_unique<param_info_new>(p));
    }
}

void order_and_attach_vst_parameters(std::vector<std::unique_ptr<vst_parameter>>& list,
                                     vst_parameter_host* plugin) {
    struct key {
        bool persistent;
        bool second_query;
        std::u16string name;
    };
    std::vector<std::pair<key, std::unique_ptr<vst_parameter>>> keyed;
    keyed.reserve(list.size());
    for (auto& e : list) {
        // The sort keys are read once per entry, before the entry is moved, so comparisons call no
        // virtual getters.
        key k{e->IsPersistent(), e->IsAutomationDisabled(), e->GetName()};
        keyed.emplace_back(std::move(k), std::move(e));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.persistent != b.first.persistent) return a.first.persistent;
        if (a.first.second_query != b.first.second_query) return !a.first.second_query;
        // Code-unit order puts "Z" before "a" and "Gain" before "Gain 2".
        return a.first.name < b.first.name;  // char16_t code units, a prefix first
    });
    // Only emptied pointers are left here, since the entries moved to keyed.
    list.clear();
    for (auto& [k, e] : keyed) list.push_back(std::move(e));
    for (size_t i = 0; i < list.size(); ++i) list[i]->Attach(plugin, static_cast<int32_t>(i));
}
