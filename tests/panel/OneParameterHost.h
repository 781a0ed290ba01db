/*
 * Keeps an id and a UTF-16 string in memory and plays host and parameter at once: GetParameter
 * hands out the object itself. SetValueRaw stores a field, counts the call and then calls the
 * registered clients back, while GetSize and GetValueRaw report the same stored state.
 */
#pragma once
// A parameter host with one parameter (handle 7) that has a controller id and a sysex
// template; every write is told to the clients, as a parameter host does.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "registry/InterfaceObject.h"

class OneParameterHost : public IGuiHost, public IGuiHostParameter {
public:
    int32_t AddGuiClient(IPluginGui* c) override {
        clients.push_back(c);
        return 0;
    }
    int32_t RemoveGuiClient(IPluginGui* c) override {
        clients.erase(std::remove(clients.begin(), clients.end(), c), clients.end());
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** p) override {
        *p = handle == 7 ? this : nullptr;
        return handle == 7 ? 0 : -1;
    }
    // Nothing is counted or freed, because GetParameter lends out the host itself.
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* p) override {
        *p = false;
        return 0;
    }
    int32_t GetFieldType(int32_t field, int32_t* type) override {
        *type = field == FT_AUTOMATION ? 8 : 1;
        return 0;
    }
    int32_t SetValueRaw(int32_t field, int32_t, const void* block, int32_t size) override {
        if (field == FT_AUTOMATION && size == 4) std::memcpy(&id, block, 4);
        // size is in bytes, so 6 bytes give 3 characters.
        if (field == FT_AUTOMATION_SYSEX) sysex.assign(static_cast<const char16_t*>(block), size / 2);
        ++writes;
        // Loops over a copy, so a client may add or remove itself during the callback without
        // invalidating the iteration.
        for (IPluginGui* c : std::vector<IPluginGui*>(clients)) c->OnParameterChanged(7, field, -1, block, size);
        return 0;
    }
    int32_t GetSize(int32_t field, int32_t, int32_t* size) override {
        *size = field == FT_AUTOMATION ? 4 : static_cast<int32_t>(2 * sysex.size());
        return 0;
    }
    int32_t GetValueRaw(int32_t field, int32_t, void** block) override {
        // The extra byte keeps the request above zero for an empty sysex. It is left unset, so the
        // length must come from GetSize; the caller frees the block.
        const std::size_t n = field == FT_AUTOMATION ? 4 : 2 * sysex.size();
        *block = std::malloc(n + 1);
        std::memcpy(*block, field == FT_AUTOMATION ? static_cast<const void*>(&id) : sysex.data(), n);
        return 0;
    }
    // A change made elsewhere while the dialog is open.
    void ChangeElsewhere(int32_t new_id) { SetValueRaw(FT_AUTOMATION, 0, &new_id, 4); }

    int32_t id = -1;
    std::u16string sysex;
    // Counts ChangeElsewhere too.
    int writes = 0;
    std::vector<IPluginGui*> clients;
};

