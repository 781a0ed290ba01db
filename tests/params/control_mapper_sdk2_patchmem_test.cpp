// The adapters between an SDK2 plug's patch memory and its parameter, driven through the panel
// adapter (GuiPatchAutomator) by a small fake of the patch manager: values both ways, the
// float range on pins 1 and 2, pin 1 of the bool and int adapters, the text adapter's file
// type, and the adapter deleted when its value pin is disconnected.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/values/GuiPatchAutomator.h"
#include "document/values/GuiPin.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"
#include "params/FieldTypes.h"
#include "params/control_mapper_sdk2_patchmem.h"

namespace {

// One parameter: a raw block per field; a set tells every client, as the patch manager does
// (a program change too), and is recorded in order.
class fake_parameter final : public IGuiHostParameter {
public:
    explicit fake_parameter(std::map<int32_t, int32_t> field_types) : field_types_(std::move(field_types)) {}
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* polyphonic) override {
        *polyphonic = false;
        return 0;
    }
    int32_t GetFieldType(int32_t field, int32_t* datatype) override {
        auto it = field_types_.find(field);
        if (it == field_types_.end()) return -1;
        *datatype = it->second;
        return 0;
    }
    int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) override;
    int32_t GetSize(int32_t field, int32_t, int32_t* size) override {
        *size = static_cast<int32_t>(values[field].size());
        return 0;
    }
    int32_t GetValueRaw(int32_t field, int32_t, void** block) override {
        const auto& bytes = values[field];
        *block = std::malloc(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(*block, bytes.data(), bytes.size());
        return 0;
    }

    template <typename T>
    void Store(int32_t field, const T& value) {
        values[field].resize(sizeof(T));
        std::memcpy(values[field].data(), &value, sizeof(T));
    }
    void StoreText(int32_t field, const std::u16string& text) {
        values[field].resize(text.size() * 2);
        if (!text.empty()) std::memcpy(values[field].data(), text.data(), text.size() * 2);
    }
    template <typename T>
    T Get(int32_t field) {
        T value{};
        if (values[field].size() == sizeof(T)) std::memcpy(&value, values[field].data(), sizeof(T));
        return value;
    }
    std::u16string Text(int32_t field) {
        const auto& bytes = values[field];
        std::u16string text(bytes.size() / 2, u'\0');
        if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    // The parameter changes from elsewhere (a program change, the host): clients hear it.
    template <typename T>
    void Change(int32_t field, const T& value) {
        SetValueRaw(field, 0, &value, sizeof(T));
    }

    std::map<int32_t, std::vector<uint8_t>> values;
    std::vector<int32_t> sets;  // the fields set, in order
    std::vector<IPluginGui*>* clients = nullptr;

private:
    std::map<int32_t, int32_t> field_types_;
};

int32_t fake_parameter::SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) {
    sets.push_back(field);
    const auto* bytes = static_cast<const uint8_t*>(block);
    values[field].assign(bytes, bytes + size);
    for (IPluginGui* client : std::vector<IPluginGui*>(*clients)) client->OnParameterChanged(7, field, voice, block, size);
    return 0;
}

class fake_host : public IGuiHost {
public:
    explicit fake_host(std::map<int32_t, int32_t> field_types) : parameter(std::move(field_types)) {
        parameter.clients = &clients;
    }
    int32_t AddGuiClient(IPluginGui* client) override {
        clients.push_back(client);
        return 0;
    }
    int32_t RemoveGuiClient(IPluginGui* client) override {
        clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** out) override {
        *out = handle == 7 ? &parameter : nullptr;
        return 0;
    }
    fake_parameter parameter;
    std::vector<IPluginGui*> clients;
};

// The adapter made for a datatype, deleted through a deleter that notes it.
struct Adapter {
    sdk2_patch_memory_mapper* adapter = nullptr;
    bool deleted = false;
    explicit Adapter(int32_t datatype) {
        adapter = sdk2_patch_memory_mapper::Make(datatype).release();
        adapter->SetDeleter([this](sdk2_patch_memory_mapper* gone) {
            EXPECT_EQ(gone, adapter);
            deleted = true;
            delete gone;
        });
    }
    ~Adapter() {
        if (!deleted) delete adapter;
    }
    generic_control* Pin(int32_t index) { return dynamic_cast<generic_control*>(adapter->GetPin(index)); }
};

TEST(Sdk2PatchMemoryAdapter, FloatFollowsTheParameterAndItsRangeBothWaysAndGoesWhenDisconnected) {
    fake_host host({{FT_VALUE, 6}, {FT_RANGE_LO, 6}, {FT_RANGE_HI, 6}});
    fake_parameter& p = host.parameter;
    p.Store(FT_VALUE, 0.25f);
    p.Store(FT_RANGE_HI, 2.0f);
    p.Store(FT_RANGE_LO, -1.0f);
    GuiPatchAutomator automator(&host);
    variable<float, MetaData_none> plug_value;
    Adapter a(6);
    auto* adapter = dynamic_cast<control_mapper_sdk2_patchmem_float*>(a.adapter);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->Bind(&plug_value, automator, 7, FT_VALUE));

    // Binding brings the stored value and range.
    EXPECT_FLOAT_EQ(plug_value.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(adapter->GetMaximum(), 2.0f);
    EXPECT_FLOAT_EQ(adapter->GetMinimum(), -1.0f);

    // A program change (the parameter's value changes) reaches the plug.
    p.Change(FT_VALUE, 0.5f);
    EXPECT_FLOAT_EQ(plug_value.GetValue(), 0.5f);
    // A change made on the plug-in's side reaches the parameter.
    p.sets.clear();
    plug_value.SetValue(0.75f, nullptr);
    EXPECT_FLOAT_EQ(p.Get<float>(FT_VALUE), 0.75f);
    EXPECT_EQ(p.sets, std::vector<int32_t>{FT_VALUE});
    // The parameter's range reaches the adapter's.
    p.Change(FT_RANGE_HI, 4.0f);
    p.Change(FT_RANGE_LO, -2.0f);
    EXPECT_FLOAT_EQ(adapter->GetMaximum(), 4.0f);
    EXPECT_FLOAT_EQ(adapter->GetMinimum(), -2.0f);
    // A range set on the adapter goes out maximum first, then minimum.
    p.sets.clear();
    adapter->SetRange(1.0f, 3.0f);
    EXPECT_EQ(p.sets, (std::vector<int32_t>{FT_RANGE_HI, FT_RANGE_LO}));
    EXPECT_FLOAT_EQ(p.Get<float>(FT_RANGE_HI), 3.0f);
    EXPECT_FLOAT_EQ(p.Get<float>(FT_RANGE_LO), 1.0f);

    // Disconnecting the value pin deletes the adapter; the parameter no longer reaches the plug.
    a.Pin(0)->Disconnect();
    EXPECT_TRUE(a.deleted);
    p.Change(FT_VALUE, 0.125f);
    EXPECT_FLOAT_EQ(plug_value.GetValue(), 0.75f);
    plug_value.SetValue(0.9f, nullptr);
    EXPECT_FLOAT_EQ(p.Get<float>(FT_VALUE), 0.125f);
}

template <typename T>
void CheckSecondPinIsZeroedByAMetaDataChange(int32_t datatype, int32_t parameter_type, T stored) {
    fake_host host({{FT_VALUE, parameter_type}});
    fake_parameter& p = host.parameter;
    p.Store(FT_VALUE, stored);
    GuiPatchAutomator automator(&host);
    variable<T, MetaData_none> plug_value;
    Adapter a(datatype);
    ASSERT_TRUE(a.adapter->Bind(&plug_value, automator, 7, FT_VALUE));
    EXPECT_EQ(plug_value.GetValue(), stored);
    variable<int32_t, MetaData_none> second(5);
    ASSERT_NE(a.Pin(1), nullptr);
    ASSERT_TRUE(a.Pin(1)->Attach(&second));
    p.sets.clear();
    plug_value.OnMetaDataChanged();
    EXPECT_EQ(second.GetValue(), 0);
    EXPECT_TRUE(p.sets.empty());  // pin 0 left alone
    EXPECT_EQ(plug_value.GetValue(), stored);
    a.Pin(1)->Disconnect();
    // Pin 1 is not the value pin: the adapter stays.
    EXPECT_FALSE(a.deleted);
}

TEST(Sdk2PatchMemoryAdapter, BoolAndIntSetPinOneToZeroWhenTheMetaDataChanges) {
    {
        SCOPED_TRACE("bool");
        CheckSecondPinIsZeroedByAMetaDataChange<bool>(4, 4, true);
    }
    {
        SCOPED_TRACE("int");
        CheckSecondPinIsZeroedByAMetaDataChange<int32_t>(8, 8, 42);
    }
}

TEST(Sdk2PatchMemoryAdapter, TextHandsItsFileTypeToTheParameter) {
    fake_host host({{FT_VALUE, 1}, {FT_FILE_EXTENSION, 1}});
    fake_parameter& p = host.parameter;
    p.StoreText(FT_VALUE, u"loop.wav");
    GuiPatchAutomator automator(&host);
    variable<std::u16string, MetaData_filename> plug_value;
    plug_value.SetFileTypeText(u"wav");
    Adapter a(1);
    ASSERT_TRUE(a.adapter->Bind(&plug_value, automator, 7, FT_VALUE));
    EXPECT_EQ(plug_value.GetValue(), u"loop.wav");
    EXPECT_EQ(p.Text(FT_FILE_EXTENSION), u"wav");
    plug_value.SetFileTypeText(u"mid");
    EXPECT_EQ(p.Text(FT_FILE_EXTENSION), u"mid");
}

}  // namespace
