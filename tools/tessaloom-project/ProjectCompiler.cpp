#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ListPinValue.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "document/CControl.h"
#include "document/ContainerRecordWriters.h"
#include "document/DocumentRecordWriters.h"
#include "document/ProjectWriter.h"
#include "document/StoredTextLimit.h"
#include "document/VstPluginRecordWriter.h"
#include "tools/tessaloom-project/HostedPluginProbe.h"
#include "modulepanels/CPattSeq.h"
#include "panel/Ctl_LED.h"
#include "panel/Ctl_Combo.h"
#include "panel/Ctl_Slider.h"
#include "panel/Ctl_Text.h"
#include "panel/Ctl_VoltMeter.h"
#include "modulepanels/CPlugin.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "modulepanels/ui_animation_scaler_db.h"
#include "modulepanels/ui_bool_splitter.h"
#include "modulepanels/ui_bools_to_enum.h"
#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_enum_to_bools.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_incrementor.h"
#include "modulepanels/ui_param_enum_in_B.h"
#include "modulepanels/ui_text_to_float.h"
#include "modulepanels/ui_system_command.h"
#include "modules/plugins/Module_Info3.h"
#include "params/ParameterRecordWriters.h"
#include "params/parameter_field_bytes.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "registry/PlugJoinRule.h"
#include "tools/tessaloom-project/DefaultSkin.h"

namespace {

std::string Utf8(const std::u16string& text) {
    return platform::utf16_to_utf8(text);
}

bool TypeHasPin(const Module_Info& type, const std::u16string& name) {
    for (const auto* map : {&type.GuiPins(), &type.DspPins()})
        for (const auto& [id, pin] : *map)
            if (pin && pin->GetName() == name) return true;
    return false;
}

// Pins that share a name are told apart by index: "Vel#3" is the third pin named "Vel" of the
// module type, counted from 1 in pin order (GUI pins, then DSP pins, each by pin id; inputs
// and outputs together). A name whose text after the last '#' is not a number, or that is
// itself a pin's name, is a plain name.
struct IndexedPinName {
    std::u16string name;
    int32_t index = 0;  // 0: no index
};

IndexedPinName SplitPinIndex(const Module_Info& type, const std::u16string& text) {
    const std::size_t hash = text.rfind(u'#');
    if (hash == std::u16string::npos || hash + 1 == text.size() || text.size() - hash > 6 || TypeHasPin(type, text))
        return {text, 0};
    int32_t index = 0;
    for (std::size_t i = hash + 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return {text, 0};
        index = index * 10 + (text[i] - u'0');
    }
    return {text.substr(0, hash), index};
}

// The pin an indexed name stands for; nullptr for a plain name. Throws DescriptionError at
// `path` when the index is out of range, naming the module and the pin.
const InterfaceObject* IndexedPin(const Module_Info& type, const std::u16string& text, const std::string& module,
                                  const std::string& path) {
    const IndexedPinName split = SplitPinIndex(type, text);
    if (split.index == 0 && split.name == text) return nullptr;
    int32_t count = 0;
    const InterfaceObject* found = nullptr;
    for (const auto* map : {&type.GuiPins(), &type.DspPins()})
        for (const auto& [id, pin] : *map)
            if (pin && pin->GetName() == split.name && ++count == split.index) found = pin.get();
    if (found == nullptr)
        throw DescriptionError(path, "module \"" + module + "\" (" + Utf8(type.GetId()) + ") has " +
                                         std::to_string(count) + " pin" + (count == 1 ? "" : "s") + " named \"" +
                                         Utf8(split.name) + "\": \"" + Utf8(text) + "\" is out of range (from #1 to #" +
                                         std::to_string(count) + ")");
    return found;
}

// "Multistage Env" stores its shape text per program in a patch parameter of its type that no
// pin carries: a description gives it as the pin "shape".
bool IsEnvelopeShape(const Module_Info& type, const std::u16string& name) {
    return type.GetId() == u"Multistage Env" && name == Ctl_Env_Edit::kShapeParameterName &&
           type.FindParameter(Ctl_Env_Edit::kShapeParameterId) != nullptr;
}

// What a number pin of `datatype` takes, for messages; nullptr for a pin that is not a number.
const char* NumberPinKindText(int32_t datatype) {
    switch (datatype) {
        case DT_AUDIO: return "a number (an audio pin, in volts)";
        case DT_FLOAT: return "a number (a float pin)";
        case DT_DOUBLE: return "a number (a double pin)";
        case DT_INT: return "a whole number (an int pin)";
        case DT_BOOL: return "0 or 1 (a bool pin; JSON true and false are taken too)";
        default: return nullptr;
    }
}

// Whether a number pin of `datatype` takes `text` whole, as the plug-in reads it: a finite
// number (a whole one in int32's range for an int pin; "0" or "1" for a bool pin, which the
// plug-in reads as on only when it is "1"), blanks around it allowed. An empty text is 0, as
// the plug-in reads it.
bool NumberPinTakes(int32_t datatype, const std::u16string& text) {
    const std::u16string number = PinTextWithoutBlanks(text);
    if (number.empty()) return true;
    if (datatype == DT_BOOL) return number == u"0" || number == u"1";
    std::size_t used = 0;
    if (datatype == DT_INT) {
        const long v = platform::parse_long(number, 10, &used);
        return used == number.size() && v >= INT32_MIN && v <= INT32_MAX;
    }
    const double v = platform::parse_double(number, &used);
    return used == number.size() && std::isfinite(v) &&
           ((datatype != DT_FLOAT && datatype != DT_AUDIO) || std::fabs(v) <= FLT_MAX);
}

// Refuses a value that a number pin the name `name` sets (every pin of a plain name, the one
// of an indexed name) cannot take, naming the module, the pin and the kind it expects.
void CheckNumberPinValue(const Module_Info& type, const std::u16string& name, const std::u16string& value,
                         const std::string& what, const std::string& path) {
    const InterfaceObject* indexed = IndexedPin(type, name, "", path);
    for (const auto* map : {&type.GuiPins(), &type.DspPins()})
        for (const auto& [id, pin] : *map) {
            if (!pin || (indexed != nullptr ? pin.get() != indexed : pin->GetName() != name)) continue;
            const char* kind = NumberPinKindText(pin->GetDatatype());
            if (kind == nullptr || NumberPinTakes(pin->GetDatatype(), value)) continue;
            throw DescriptionError(path, what + ", pin \"" + Utf8(name) + "\": \"" + Utf8(value) +
                                             "\" is not a value it takes; it takes " + kind);
        }
}

// The edit distance between two texts, ignoring case (for suggesting a type name).
std::size_t TypeNameDistance(const std::u16string& a_text, const std::u16string& b_text) {
    const std::u16string a = platform::to_lower(a_text), b = platform::to_lower(b_text);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The names among `candidates` nearest to a misspelt `name` (at most three, nearest first; none
// when nothing is near): within a third of the name's length (at least 2 edits), or the one
// name inside the other ("Level Adjust" for "Level Adj").
std::vector<std::u16string> NearestNames(const std::vector<std::u16string>& candidates, const std::u16string& name) {
    // No name is near a text this long (and the distance's work stays small).
    if (name.size() > 100) return {};
    const std::size_t most = std::max<std::size_t>(2, name.size() / 3);
    const std::u16string lower = platform::to_lower(name);
    std::vector<std::pair<std::size_t, std::u16string>> near;
    for (const std::u16string& candidate : candidates) {
        if (candidate.empty() || candidate.size() > 100) continue;
        const std::size_t distance = TypeNameDistance(name, candidate);
        const std::u16string other = platform::to_lower(candidate);
        const bool inside = lower.size() >= 3 && other.size() >= 3 &&
                            (other.find(lower) != std::u16string::npos || lower.find(other) != std::u16string::npos);
        if (distance <= most || inside) near.emplace_back(distance, candidate);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < near.size() && i < 3; ++i) names.push_back(near[i].second);
    return names;
}

// "; did you mean "A", "B" or "C"?" for the names `near`; empty for none.
std::string DidYouMean(const std::vector<std::u16string>& near) {
    std::string text;
    for (std::size_t i = 0; i < near.size(); ++i)
        text += std::string(i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + "\"" +
                Utf8(near[i]) + "\"";
    return near.empty() ? text : text + "?";
}

// The placeable module types whose ids are nearest to a misspelt `id` (see NearestNames).
std::vector<std::u16string> NearestTypeIds(const ModuleFactory& registry, const std::u16string& id) {
    std::vector<std::u16string> placeable;
    for (const std::u16string& candidate : registry.RegisteredIds()) {
        const Module_Info* type = registry.FindModule(candidate);
        if (type != nullptr && IsPlaceableType(*type) && candidate != u"Container") placeable.push_back(candidate);
    }
    return NearestNames(placeable, id);
}

// `check_numbers`: whether number pins' values are checked (see ProjectSettings).
void CheckContainer(const ContainerDescription& c, const std::string& path, const ModuleFactory& registry,
                    bool check_numbers) {
    const Module_Info* container_type = registry.FindModule(u"Container");
    if (!container_type) throw DescriptionError(path, "this build has no \"Container\" module type");
    for (const auto& [name, value] : c.pins) {
        if (!TypeHasPin(*container_type, name))
            throw DescriptionError(path + ".pins." + Utf8(name), "a container has no pin of this name");
        if (check_numbers)
            CheckNumberPinValue(*container_type, name, value, "container \"" + Utf8(c.name) + "\"",
                                path + ".pins." + Utf8(name));
    }
    for (std::size_t i = 0; i < c.modules.size(); ++i) {
        const ModuleDescription& m = c.modules[i];
        const std::string mpath = path + ".modules[" + std::to_string(i) + "]";
        if (m.container) {
            CheckContainer(*m.container, mpath + ".container", registry, check_numbers);
            continue;
        }
        if (const std::string refusal = TypeRefusal(registry, m.type); !refusal.empty())
            throw DescriptionError(mpath + ".type", refusal);
        const Module_Info* type = registry.FindModule(m.type);
        for (const auto& [name, value] : m.pins) {
            if (IsEnvelopeShape(*type, name)) continue;
            if (IndexedPin(*type, name, m.id, mpath + ".pins." + Utf8(name)) == nullptr && !TypeHasPin(*type, name))
                throw DescriptionError(mpath + ".pins." + Utf8(name),
                                       "module type \"" + Utf8(m.type) + "\" has no pin of this name");
            if (check_numbers)
                CheckNumberPinValue(*type, name, value, "module \"" + m.id + "\" (" + Utf8(m.type) + ")",
                                    mpath + ".pins." + Utf8(name));
        }
    }
}

// --- One function per record type. Each calls the writer its document class provides. ---

ProjectHeader HeaderOf(const ProjectSettings& s) {
    ProjectHeader h;
    h.file_version = s.file_version;
    h.unique_id = s.unique_id;
    h.accepts_mono = s.accepts_mono;
    h.about_text = s.about;
    h.panel_width = s.panel_width;
    h.panel_height = s.panel_height;
    h.flag_word = s.FlagWord();
    h.program_count = s.program_count;
    h.vendor_text = s.vendor;
    h.product_text = s.product;
    return h;
}

// ---- The document graph of a description ----
//
// Plugs and lines refer to each other (a plug lists its lines, a line names its two plugs, a
// container IO plug names its twin), so the records are written by walking that graph: an
// object is written in full where it is first reached and referred to afterwards. An object
// reached again while its own record is still being written needs its index before the
// writer answers it; the project is therefore written twice, the first pass only to learn the
// indices (they depend only on the order of the records, which is the same in both passes).

constexpr int32_t kDirIn = 0;
constexpr int32_t kDirOut = 1;
constexpr int32_t kAudio = 5;

struct LineNode;
struct PlugNode {
    const InterfaceObject* pin = nullptr;
    std::u16string name;  // an IO plug's name (empty: the pin's)
    std::optional<std::u16string> value;
    bool io = false;
    int32_t direction = kDirIn;
    int32_t datatype = kAudio;
    PlugNode* twin = nullptr;
    std::vector<LineNode*> lines;
};
struct LineNode {
    PlugNode* out = nullptr;
    PlugNode* in = nullptr;
    int32_t handle = 0;
};
struct ContainerNode;
struct ModuleNode {
    const Module_Info* type = nullptr;
    std::u16string name;
    bool skip = false;
    int32_t handle = 0;
    DocRect rect;
    std::optional<DocRect> panel;  // the panel rectangle the description gives
    std::string path;              // the module's JSON path, for errors found while writing
    std::vector<PlugNode*> plugs;
    ContainerNode* container = nullptr;  // set for containers
    std::shared_ptr<VstPluginDescription> vst;  // set for a "VST Plugin" with a record
    std::shared_ptr<SequencerDescription> sequencer;  // a pattern sequencer's own patterns
};
// A patch parameter of a container's manager: its module, its record, and the stored
// value bytes of every program.
struct ParameterNode {
    ModuleNode* module = nullptr;
    ParameterRecord record;
};
struct ContainerNode {
    ModuleNode* self = nullptr;
    std::vector<ModuleNode*> children;  // in the order written
    std::vector<LineNode*> lines;
    bool has_manager = false;
    std::vector<std::pair<int32_t, std::u16string>> program_names;
    std::vector<ParameterNode> parameters;
    bool controls_on_parent = false;
};

// Datatype codes of parameter values.
constexpr int32_t kDtEnum = 0;
constexpr int32_t kDtText = 1;
constexpr int32_t kDtBool = 4;
constexpr int32_t kDtFloat = 6;
constexpr int32_t kDtInt = 8;
constexpr int32_t kProgramsStored = 128;
constexpr uint32_t kIgnoreProgramChangeFlag = 1u << 1;

// A parameter value text as the bytes the parameter stores for its datatype.
std::vector<uint8_t> ValueBytes(int32_t datatype, const std::u16string& text, const std::string& path) {
    std::size_t used = 0;
    auto whole = [&](std::size_t consumed) {
        if (consumed == 0 || consumed != text.size())
            throw DescriptionError(path, "\"" + Utf8(text) + "\" is not a value of this parameter's type");
    };
    switch (datatype) {
        case kDtFloat: {
            if (text.empty()) return parameter_field_bytes::pod_bytes(0.0f);
            const double v = platform::parse_double(text, &used);
            whole(used);
            // A module keeps no value that is not finite.
            if (!std::isfinite(static_cast<float>(v)))
                throw DescriptionError(path, "\"" + Utf8(text) + "\" is not a finite number");
            return parameter_field_bytes::pod_bytes(static_cast<float>(v));
        }
        case kDtInt:
        case kDtEnum: {
            if (text.empty()) return parameter_field_bytes::pod_bytes(int32_t{0});
            const long v = platform::parse_long(text, 10, &used);
            whole(used);
            if (v < INT32_MIN || v > INT32_MAX) throw DescriptionError(path, "the value is out of range");
            return parameter_field_bytes::pod_bytes(static_cast<int32_t>(v));
        }
        case kDtBool:
            if (text == u"1" || text == u"true") return {1};
            if (text.empty() || text == u"0" || text == u"false") return {0};
            throw DescriptionError(path, "\"" + Utf8(text) + "\" is not a bool value (0 or 1)");
        case kDtText:
            return parameter_field_bytes::bytes_of(text);
        default:
            throw DescriptionError(path, "parameters of this datatype cannot be described yet");
    }
}

// The pin value given for a module, or `fallback`.
std::u16string PinValueOr(const ModuleDescription& m, const std::u16string& name,
                          const std::u16string& fallback) {
    for (const auto& [pin, value] : m.pins)
        if (pin == name) return value;
    return fallback;
}

// ---- GUI modules and GUI plugs ----
//
// A GUI module loads as a document class of its own (with the plain module record), found by
// the document factory its type registers. A GUI plug declared in the SDK2 form carries the
// SDK2 decorator in its description chain, which binds the plug's value object when the
// project loads.

const char* GuiModuleClassName(const Module_Info* type) {
    if (type == nullptr) return nullptr;
    static const std::pair<document_factory_fn, const char*> kClasses[] = {
        {&ui_animation_scaler_db::Factory, "ui_animation_scaler_db"},
        {&ui_bool_splitter::Factory, "ui_bool_splitter"},
        {&ui_bools_to_enum::Factory, "ui_bools_to_enum"},
        {&ui_conv_enum_int_text::Factory, "ui_conv_enum_int_text"},
        {&ui_conv_int_text_enum::Factory, "ui_conv_int_text_enum"},
        {&ui_enum_to_bools::Factory, "ui_enum_to_bools"},
        {&ui_float_scaler::Factory, "ui_float_scaler"},
        {&ui_incrementor::Factory, "ui_incrementor"},
        {&ui_incrementor2::Factory, "ui_incrementor2"},
        {&ui_param_enum_in_B::Factory, "ui_param_enum_in_B"},
        {&ui_text_to_float::Factory, "ui_text_to_float"},
        {&ui_system_command::Factory, "ui_system_command"},
    };
    for (const auto& [factory, name] : kClasses)
        if (type->GetDocumentFactory() == factory) return name;
    return nullptr;
}

// The chain link of an SDK2 GUI plug, in front of `next` (its value decorator, or its pin).
ArchiveRef WithSdk2GuiLink(const InterfaceObject* pin, int32_t version, ArchiveRef next) {
    if (!pin->IsSdk2GuiPlug()) return next;
    const int32_t parameter_id = pin->IsParameter() ? std::max(pin->GetParameterId(), 0) : -1;
    return [next, version, parameter_id](CArchive& a) { WriteSdk2DecoratorRecord(a, version, next, parameter_id); };
}

class ProjectGraph {
public:
    ProjectGraph(const ModuleFactory& registry, const ProjectSettings& settings)
        : registry_(registry),
          unchecked_list_values_(settings.unchecked_list_values),
          unchecked_number_values_(settings.unchecked_number_values),
          unchecked_text_lengths_(settings.unchecked_text_lengths),
          unchecked_line_kinds_(settings.unchecked_line_kinds) {}

    ContainerNode* AddContainer(const ContainerDescription& d, const std::string& path) {
        const Module_Info* type = Type(u"Container", path);
        auto* c = Make<ContainerNode>(containers_);
        c->self = Make<ModuleNode>(modules_);
        c->self->type = type;
        c->self->name = d.name;
        c->self->skip = d.skip;
        c->self->handle = next_handle_++;
        c->self->container = c;
        c->controls_on_parent = d.controls_on_parent;
        std::map<std::string, ModuleNode*> ids;

        ModuleNode* io = nullptr;
        const Module_Info* io_type = Type(u"IO Mod", path);
        io = Make<ModuleNode>(modules_);
        io->type = io_type;
        io->name = io_type->GetName();
        io->handle = next_handle_++;
        ids["io"] = io;

        // The container's pins: GUI pins, then its DSP pins with the IO plugs in the place of
        // the spare pin (inputs, outputs, then the spare itself).
        const std::string cid = path.empty() ? "main" : path;
        for (const auto& [id, pin] : type->GuiPins()) AddPinPlug(c->self, pin.get(), d.pins, cid, path);
        for (const auto& [id, pin] : type->DspPins()) {
            if (!(pin->GetFlags() & pin_flags::containerIo)) {
                AddPinPlug(c->self, pin.get(), d.pins, cid, path);
                continue;
            }
            for (int32_t dir : {kDirIn, kDirOut}) {
                for (const IoPlugDescription& plug : dir == kDirIn ? d.inputs : d.outputs) {
                    PlugNode* outer = IoPlug(c->self, pin.get(), plug.name, dir, plug.datatype);
                    const InterfaceObject* io_pin = FirstIoPin(*io_type);
                    if (io_pin == nullptr) throw DescriptionError(path, "the \"IO Mod\" type has no IO pin");
                    PlugNode* inner = IoPlug(io, io_pin, plug.name, 1 - dir, plug.datatype);
                    outer->twin = inner;
                    inner->twin = outer;
                }
            }
            IoPlug(c->self, pin.get(), u"", kDirIn);  // the spare
        }
        if (const InterfaceObject* io_pin = FirstIoPin(*io_type)) IoPlug(io, io_pin, u"", kDirIn);

        for (std::size_t i = 0; i < d.modules.size(); ++i) {
            const ModuleDescription& m = d.modules[i];
            const std::string mpath = path + ".modules[" + std::to_string(i) + "]";
            ModuleNode* node = nullptr;
            if (m.container) {
                node = AddContainer(*m.container, mpath + ".container")->self;
                if (m.panel) node->panel = DocRect{(*m.panel)[0], (*m.panel)[1], (*m.panel)[2], (*m.panel)[3]};
            } else {
                node = Make<ModuleNode>(modules_);
                node->type = Type(m.type, mpath);
                node->name = !m.name.empty()                  ? m.name
                             : !node->type->GetName().empty() ? node->type->GetName()
                                                              : m.type;
                node->skip = m.skip;
                node->handle = next_handle_++;
                node->rect = DocRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]};
                if (m.panel) node->panel = DocRect{(*m.panel)[0], (*m.panel)[1], (*m.panel)[2], (*m.panel)[3]};
                node->path = mpath;
                node->vst = m.vst;
                node->sequencer = m.sequencer;
                for (const auto* map : {&node->type->GuiPins(), &node->type->DspPins()}) {
                    for (const auto& [id, pin] : *map) {
                        // A hosted plug-in's audio pins are templates: one plug per channel.
                        if (node->vst && (pin->GetFlags() & pin_flags::variablePlug)) {
                            const int32_t n = pin->GetDirection() == kDirIn ? node->vst->inputs : node->vst->outputs;
                            for (int32_t k = 0; k < n; ++k) {
                                AddPinPlug(node, pin.get(), m.pins, m.id, mpath);
                                if (k > 0)
                                    node->plugs.back()->name =
                                        pin->GetName() + u" " + platform::utf8_to_utf16(std::to_string(k + 1));
                            }
                            continue;
                        }
                        AddPinPlug(node, pin.get(), m.pins, m.id, mpath);
                    }
                }
            }
            if (!ids.emplace(m.id, node).second)
                throw DescriptionError(mpath + ".id", "module id \"" + m.id + "\" is used twice");
            c->children.push_back(node);
        }
        // Programs are shown to the host only with a patch automator in the container.
        if (!d.programs.empty()) {
            ModuleNode* automator = Make<ModuleNode>(modules_);
            automator->type = Type(u"TL Patch Automator", path);
            automator->name = automator->type->GetName();
            automator->handle = next_handle_++;
            // Its audio side only: the GUI pins of its panel object (joined to the container's
            // host controls) are for a patch automator the description places itself.
            for (const auto& [id, pin] : automator->type->DspPins()) AddPinPlug(automator, pin.get(), {}, "", "");
            c->children.push_back(automator);
        }
        c->children.push_back(io);
        AddPatchManager(c, d, ids, path);

        for (std::size_t i = 0; i < d.lines.size(); ++i) {
            const std::string lpath = path + ".lines[" + std::to_string(i) + "]";
            auto* line = Make<LineNode>(lines_);
            line->out = FindEnd(ids, d.lines[i].from, kDirOut, lpath + ".from");
            line->in = FindEnd(ids, d.lines[i].to, kDirIn, lpath + ".to");
            if (!d.lines[i].name.empty()) NameJoinedPlug(*line, d.lines[i].name, lpath + ".name");
            // The loader refuses a line the join rule does not allow, and with it the project.
            if (!unchecked_line_kinds_ &&
                !PlugsCanBeJoined(line->out->direction, line->out->datatype, line->in->direction, line->in->datatype))
                throw DescriptionError(lpath, "the line from " + LineEndText(d.lines[i].from, *line->out) + " to " +
                                                  LineEndText(d.lines[i].to, *line->in) +
                                                  " joins plugs of different kinds; a line joins an output to an "
                                                  "input of the same kind");
            line->handle = next_handle_++;
            line->out->lines.push_back(line);
            line->in->lines.push_back(line);
            c->lines.push_back(line);
        }
        return c;
    }

    // The root: a container without IO plugs holding `main`.
    ContainerNode* AddRoot(ContainerNode* main) {
        ContainerDescription root;
        root.name = u"Root";
        ContainerNode* c = AddContainer(root, "root");
        c->children.insert(c->children.begin(), main->self);
        return c;
    }

    std::unordered_map<const void*, uint32_t> indices;  // learnt by the first pass

    void WriteContainer(CArchive& ar, int32_t v, ContainerNode* c) {
        ContainerRecordFields f;
        f.module = ModuleFields(v, c->self);
        f.module_panel_rect = c->self->panel.value_or(DocRect{});
        f.controls_on_parent = c->controls_on_parent;
        f.skin = skin_name;
        if (c->has_manager) {
            // The manager comes before the children: each parameter's module is written in
            // full inside its parameter record, and the child list refers to it.
            f.patch_manager = [this, v, c](CArchive& a) {
                PatchManagerRecord m;
                m.names = c->program_names;
                for (const ParameterNode& p : c->parameters) {
                    ParameterRecord r = p.record;
                    ModuleNode* module = p.module;
                    r.module_writer = [this, v, module](CArchive& b) { WriteModule(b, v, module); };
                    m.parameters.push_back(std::move(r));
                }
                WritePatchManagerObject(a, v, m);
            };
        }
        for (ModuleNode* m : c->children)
            f.children.push_back([this, v, m](CArchive& a) { WriteModule(a, v, m); });
        for (LineNode* l : c->lines) f.children.push_back([this, v, l](CArchive& a) { WriteLine(a, v, l); });
        WriteContainerRecord(ar, v, f);
    }

private:
    template <class T>
    T* Make(std::vector<std::unique_ptr<T>>& store) {
        store.push_back(std::make_unique<T>());
        return store.back().get();
    }

    // The described parameters, then one private parameter for the curve of each wave shaper
    // and the shape of each "Multistage Env" whose "shape" the description gives as a plug
    // value and no parameter names: the module keeps its curve in its patch parameter, so that
    // is where the value must be stored.
    static std::vector<ParameterDescription> WithCurveParameters(const ContainerDescription& d,
                                                                 const std::map<std::string, ModuleNode*>& ids) {
        std::vector<ParameterDescription> parameters = d.parameters;
        for (const ModuleDescription& m : d.modules) {
            auto it = ids.find(m.id);
            if (it == ids.end() || it->second->type == nullptr) continue;
            const bool envelope = it->second->type->GetId() == u"Multistage Env";
            if (WaveShaperClass(it->second) == nullptr && !envelope) continue;
            const std::u16string* shape = nullptr;
            for (const auto& [name, value] : m.pins)
                if (name == ug_wave_shaper::kShapePin) shape = &value;
            if (shape == nullptr) continue;
            const bool described = std::any_of(parameters.begin(), parameters.end(), [&](const ParameterDescription& p) {
                return p.module == m.id && (p.plug.empty() || p.plug == ug_wave_shaper::kShapePin);
            });
            if (described) continue;
            ParameterDescription p;
            p.name = platform::utf8_to_utf16(m.id) + u" " + ug_wave_shaper::kShapePin;
            p.module = m.id;
            p.plug = ug_wave_shaper::kShapePin;
            p.value = *shape;
            parameters.push_back(std::move(p));
        }
        return parameters;
    }

    // The container's patch manager: program names and one parameter per description, with
    // the stored value of every program.
    void AddPatchManager(ContainerNode* c, const ContainerDescription& d,
                         const std::map<std::string, ModuleNode*>& ids, const std::string& path) {
        const std::vector<ParameterDescription> parameters = WithCurveParameters(d, ids);
        if (parameters.empty() && d.programs.empty()) return;
        if (d.programs.size() > static_cast<std::size_t>(kProgramsStored))
            throw DescriptionError(path + ".programs", "at most 128 programs");
        c->has_manager = true;
        for (std::size_t i = 0; i < d.programs.size(); ++i)
            if (!d.programs[i].name.empty())
                c->program_names.emplace_back(static_cast<int32_t>(i), d.programs[i].name);

        std::set<std::pair<const ModuleNode*, int32_t>> taken;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const ModuleDescription* described = nullptr;
            const ParameterDescription& pd = parameters[i];
            const std::string ppath = path + ".parameters[" + std::to_string(i) + "]";
            auto it = ids.find(pd.module);
            if (it == ids.end() || it->second->container != nullptr || it->second->type == nullptr ||
                pd.module == "io")
                throw DescriptionError(ppath + ".module",
                                       "\"" + pd.module + "\" is not a module of this container");
            ModuleNode* module = it->second;
            for (const ModuleDescription& m : d.modules)
                if (m.id == pd.module) described = &m;

            // The pin that holds the parameter's value (none for the envelope's shape).
            const bool envelope_shape = IsEnvelopeShape(*module->type, pd.plug);
            const InterfaceObject* pin =
                envelope_shape ? nullptr : IndexedPin(*module->type, pd.plug, pd.module, ppath + ".plug");
            if (pin != nullptr && !pin->IsParameter()) pin = nullptr;
            if (pin == nullptr && !envelope_shape && SplitPinIndex(*module->type, pd.plug).index == 0) {
                for (const auto* map : {&module->type->DspPins(), &module->type->GuiPins()})
                    for (const auto& [id, candidate] : *map)
                        if (pin == nullptr && candidate && candidate->IsParameter() &&
                            (pd.plug.empty() || candidate->GetName() == pd.plug))
                            pin = candidate.get();
            }
            if (pin == nullptr && !envelope_shape) {
                std::vector<std::u16string> names;
                for (const auto* map : {&module->type->DspPins(), &module->type->GuiPins()})
                    for (const auto& [id, candidate] : *map)
                        if (candidate && candidate->IsParameter()) names.push_back(candidate->GetName());
                throw DescriptionError(ppath + ".plug", "module type \"" + Utf8(module->type->GetId()) +
                                                            "\" has no parameter plug \"" + Utf8(pd.plug) +
                                                            "\"" + DidYouMean(NearestNames(names, pd.plug)));
            }
            const int32_t parameter_id = envelope_shape ? Ctl_Env_Edit::kShapeParameterId
                                         : pin->GetParameterId() < 0 ? 0
                                                                     : pin->GetParameterId();
            if (!taken.emplace(module, parameter_id).second)
                throw DescriptionError(ppath, "this module's parameter is described twice");
            const ModuleParameterDescription* md = module->type->FindParameter(parameter_id);
            const int32_t datatype = md != nullptr ? md->datatype : pin->GetDatatype();
            const uint32_t flags = md != nullptr ? md->flags : 0;

            ParameterNode node;
            node.module = module;
            ParameterRecord& r = node.record;
            r.persist_id = datatype;
            r.handle = next_handle_++;
            r.name = pd.name;
            r.is_private = !pd.host;
            r.ignore_program_change = (flags & kIgnoreProgramChangeFlag) != 0;
            r.parameter_id = parameter_id;
            if (datatype == kDtFloat || datatype == kDtInt) {
                const std::u16string lo = described ? PinValueOr(*described, u"Lo Value", u"0") : u"0";
                const std::u16string hi = described ? PinValueOr(*described, u"Hi Value", u"10") : u"10";
                r.minimum = static_cast<float>(platform::parse_double(lo));
                r.maximum = static_cast<float>(platform::parse_double(hi));
            } else if (md != nullptr) {
                r.metadata_text = md->metadata;
            }
            // A list parameter's values may name items, as its pin's value may.
            const std::u16string list = md != nullptr && !md->metadata.empty() ? md->metadata
                                        : pin != nullptr                       ? pin->GetMetadata()
                                                                               : u"";
            const std::string what = "parameter \"" + Utf8(pd.name) + "\" (module \"" + pd.module + "\", list)";
            auto value_bytes = [&](const std::u16string& text, const std::string& at) {
                const bool checked = datatype == kDtEnum && !unchecked_list_values_;
                return ValueBytes(datatype, checked ? ListPinValue(list, text, what, at) : text, at);
            };
            const std::u16string initial = pd.value ? *pd.value : (md != nullptr ? md->default_value : u"");
            const std::vector<uint8_t> initial_bytes =
                pd.value ? value_bytes(initial, ppath + ".value") : ValueBytes(datatype, initial, ppath + ".value");
            const int32_t programs = r.ignore_program_change ? 1 : kProgramsStored;
            std::vector<std::vector<uint8_t>> values(static_cast<std::size_t>(programs), initial_bytes);
            for (std::size_t p = 0; p < d.programs.size() && p < values.size(); ++p)
                for (const auto& [name, text] : d.programs[p].values)
                    if (name == pd.name)
                        values[p] =
                            value_bytes(text, path + ".programs[" + std::to_string(p) + "].values." + Utf8(name));
            r.values.push_back(std::move(values));
            c->parameters.push_back(std::move(node));
        }
    }

    const Module_Info* Type(const std::u16string& id, const std::string& path) {
        const Module_Info* t = registry_.FindModule(id);
        if (t == nullptr) throw DescriptionError(path, "no module type \"" + Utf8(id) + "\" in this build");
        return t;
    }

    static const InterfaceObject* FirstIoPin(const Module_Info& type) {
        for (const auto& [id, pin] : type.DspPins())
            if (pin->GetFlags() & pin_flags::containerIo) return pin.get();
        return nullptr;
    }

    // `id` and `path` name the module (its description id and JSON path) in messages. A list
    // pin's value may name an item; the project stores the item's number.
    void AddPinPlug(ModuleNode* m, const InterfaceObject* pin, const std::vector<PinValue>& values,
                    const std::string& id, const std::string& path) {
        auto* p = Make<PlugNode>(plugs_);
        p->pin = pin;
        p->direction = pin->GetDirection();
        p->datatype = pin->GetDatatype();
        for (const auto& [name, value] : values) {
            if (name != pin->GetName() && IndexedPin(*m->type, name, "", "") != pin) continue;
            p->value = value;
            // As the loader would cut it (DescriptionWarnings tells the user).
            if (!unchecked_text_lengths_) hold_stored_text(*p->value);
            // A bool pin is stored "0" or "1" (its blanks dropped): the plug-in reads it on only
            // when its text is "1".
            if (p->datatype == DT_BOOL && p->direction == DR_IN && !unchecked_number_values_)
                p->value = PinTextWithoutBlanks(value);
            if (p->datatype == DT_ENUM && p->direction == DR_IN && !unchecked_list_values_)
                p->value = ListPinValue(ListOfPin(*m->type, *pin), value,
                                        "module \"" + id + "\" (" + Utf8(m->type->GetId()) + "), list pin \"" +
                                            Utf8(pin->GetName()) + "\"",
                                        path + ".pins." + Utf8(name));
        }
        m->plugs.push_back(p);
    }

    // A container IO plug: the pin's datatype for the spare, the description's for the others.
    PlugNode* IoPlug(ModuleNode* m, const InterfaceObject* pin, const std::u16string& name, int32_t dir,
                     int32_t datatype = -1) {
        auto* p = Make<PlugNode>(plugs_);
        p->pin = pin;
        p->io = true;
        p->name = name;
        p->direction = dir;
        p->datatype = datatype >= 0 ? datatype : pin->GetDatatype();
        m->plugs.push_back(p);
        return p;
    }

    // A line end as the description gives it, with the plug's kind and direction:
    // "keys:MIDI Out" (a MIDI output).
    static std::string LineEndText(const PlugEnd& end, const PlugNode& plug) {
        const std::string kind = PlugKindName(plug.datatype);
        const bool vowel = kind.find_first_of("aeiouAEIOU") == 0;
        return "\"" + end.module + ":" + Utf8(end.plug) + "\" (" + (vowel ? "an " : "a ") + kind +
               (plug.direction == kDirOut ? " output)" : " input)");
    }

    PlugNode* FindEnd(const std::map<std::string, ModuleNode*>& ids, const PlugEnd& end, int32_t dir,
                      const std::string& path) {
        auto it = ids.find(end.module);
        if (it == ids.end()) throw DescriptionError(path, "no module with id \"" + end.module + "\"");
        if (it->second->type != nullptr && it->second->container == nullptr && end.module != "io") {
            if (const InterfaceObject* pin = IndexedPin(*it->second->type, end.plug, end.module, path)) {
                for (PlugNode* p : it->second->plugs)
                    if (!p->io && p->pin == pin && p->direction == dir) return JoinedDuplicate(it->second, p);
                throw NoPlug(it->second, end, dir, path);
            }
        }
        for (PlugNode* p : it->second->plugs) {
            const std::u16string& name = PlugName(*p);
            if (p->direction == dir && !name.empty() && name == end.plug)
                return p->io ? p : JoinedDuplicate(it->second, p);
        }
        throw NoPlug(it->second, end, dir, path);
    }

    static const std::u16string& PlugName(const PlugNode& p) {
        return p.io || !p.name.empty() ? p.name : p.pin->GetName();
    }

    // A line's end names no plug of its direction on the module: the nearest names are offered.
    static DescriptionError NoPlug(const ModuleNode* m, const PlugEnd& end, int32_t dir, const std::string& path) {
        std::vector<std::u16string> names;
        for (const PlugNode* p : m->plugs)
            if (p->direction == dir) names.push_back(PlugName(*p));
        return DescriptionError(path, "module \"" + end.module + "\" has no " + (dir == kDirOut ? "output" : "input") +
                                          " plug \"" + Utf8(end.plug) + "\"" + DidYouMean(NearestNames(names, end.plug)));
    }

    // A line to an auto-duplicating spare joins a plug of its own: a copy of the spare put
    // before it, so the module keeps one unjoined spare as its last plug. Other plugs are
    // joined as they are.
    PlugNode* JoinedDuplicate(ModuleNode* m, PlugNode* spare) {
        if (!spare->pin->IsAutoDuplicate()) return spare;
        auto* joined = Make<PlugNode>(plugs_);
        joined->pin = spare->pin;
        joined->direction = spare->direction;
        joined->datatype = spare->datatype;
        joined->value = spare->value;
        // Before the last plug of the pin (the unjoined spare), so joined plugs keep the order
        // of their lines.
        auto last = std::find_if(m->plugs.rbegin(), m->plugs.rend(),
                                 [&](const PlugNode* p) { return !p->io && p->pin == spare->pin; });
        m->plugs.insert(last.base() - 1, joined);
        return joined;
    }

    // A line's "name": the plug it makes at its auto-duplicating end (its input end when both
    // are) takes it, as a plug renamed in the structure view; a line with no such end is refused.
    static void NameJoinedPlug(LineNode& line, const std::u16string& name, const std::string& path) {
        for (PlugNode* end : {line.in, line.out}) {
            if (end->io || !end->pin->IsAutoDuplicate() || !end->lines.empty()) continue;
            end->name = name;
            return;
        }
        throw DescriptionError(path, "a line's \"name\" names the plug it makes at an auto-duplicating end (such as "
                                     "a \"Spare Input\" of a \"Switch (Many->1)\"); neither end of this line is one");
    }

    CUGRecordFields ModuleFields(int32_t v, ModuleNode* m) {
        CUGRecordFields f;
        f.doc = {m->type, m->handle};
        f.name = m->name;
        f.skip_dsp = m->skip;
        f.structure_rect = m->rect;
        for (PlugNode* p : m->plugs) f.plugs.push_back([this, v, p](CArchive& a) { WritePlug(a, v, p); });
        return f;
    }

    static const char* SelfDrawingClass(const ModuleNode* m) {
        if (m->type == nullptr) return nullptr;
        const std::u16string id = m->type->GetId();
        if (id == u"Multistage Env") return "Ctl_Env_Edit";
        if (id == u"Freq Analyser") return "Ctl_FreqAn";
        if (id == u"Monitor" || id == u"MIDI Monitor") return "Ctl_tty";
        // The SoundFont modules' objects load the bank their "File Name" value names.
        if (id == u"Soundfont Player") return "Ctl_SamplePlay2";
        if (id == u"Soundfont Oscillator") return "Cosc_sf";
        return nullptr;
    }

    static const char* PanelControlClass(const ModuleNode* m) {
        if (m->type == nullptr) return nullptr;
        if (m->type->GetDocumentFactory() == &Ctl_Slider::Factory) return "Ctl_Slider";
        if (m->type->GetDocumentFactory() == &Ctl_LED::Factory) return "Ctl_LED";
        if (m->type->GetDocumentFactory() == &Ctl_PeakMeter::Factory) return "Ctl_PeakMeter";
        if (m->type->GetDocumentFactory() == &Ctl_VoltMeter::Factory) return "Ctl_VoltMeter";
        if (m->type->GetDocumentFactory() == &Ctl_Text::Factory) return "Ctl_Text";
        if (m->type->GetDocumentFactory() == &Ctl_Combo::Factory) return "Ctl_Combo";
        return nullptr;
    }

    static const char* WaveShaperClass(const ModuleNode* m) {
        if (m->type == nullptr) return nullptr;
        if (m->type->GetDocumentFactory() == &Ctl_WaveShape::Factory) return "Ctl_WaveShape";
        if (m->type->GetDocumentFactory() == &Ctl_WaveShape2::Factory) return "Ctl_WaveShape2";
        return nullptr;
    }

    void WriteModule(CArchive& ar, int32_t v, ModuleNode* m) {
        if (m->container != nullptr) {
            WriteContainer(ar, v, m->container);
            return;
        }
        if (Refer(ar, m)) return;
        // Types whose document object is a self-drawing control load as their own class, which
        // hands the module what it needs (the envelope's shape, the analyser's display arrays,
        // the monitor's console, the SoundFont bank); the record adds the panel rectangle from version 111000 on.
        // The wave shapers' objects hand the module its curve; their record adds the panel
        // rectangle from version 95271 on.
        const DocRect panel = m->panel.value_or(DocRect{});
        if (const char* shaper_class = WaveShaperClass(m)) {
            if (v < Ctl_WaveShape::kPanelRectVersion) NoPanelRect(m);
            indices[m] = v >= Ctl_WaveShape::kPanelRectVersion
                             ? WriteControlRecord(ar, v, ModuleFields(v, m), panel, shaper_class)
                             : WriteCUGRecord(ar, v, ModuleFields(v, m), shaper_class);
            return;
        }
        // The keyboard's record always carries the panel rectangle.
        if (m->type != nullptr && m->type->GetId() == u"KeyBoard") {
            indices[m] = WriteControlRecord(ar, v, ModuleFields(v, m), panel, "Ctl_Keyboard2");
            return;
        }
        if (const char* control_class = SelfDrawingClass(m)) {
            if (v < 111000) NoPanelRect(m);
            indices[m] = v >= 111000
                             ? WriteControlRecord(ar, v, ModuleFields(v, m), panel, control_class)
                             : WriteCUGRecord(ar, v, ModuleFields(v, m), control_class);
            return;
        }
        // The pattern sequencers load as their documents, which hand the module its patterns;
        // the record carries the documents' default song and patterns.
        if (m->type != nullptr && (m->type->GetId() == u"Drum Sequencer" || m->type->GetId() == u"Step Sequencer")) {
            if (v < 111000) NoPanelRect(m);
            indices[m] = WritePatternSequencer(ar, v, m, m->type->GetId() == u"Drum Sequencer");
            return;
        }
        if (m->vst) {
            // The record keeps the module's panel place from version 111000 on.
            if (v < 111000) NoPanelRect(m);
            const VstPluginDescription& d = *m->vst;
            // The state as it fits the plug-in this machine has (see PlanHostedState).
            HostedStatePlan plan = PlanHostedState(
                d, description != nullptr ? ProbeHostedPlugin(*description, d.plugin) : std::nullopt);
            VstPluginRecordFields f;
            f.module = ModuleFields(v, m);
            f.plugin_file = d.plugin;
            f.unique_id = d.unique_id;
            f.chunks = plan.chunks;
            f.parameter_count = plan.parameter_count;
            f.current_program = d.current_program;
            f.program_names = std::move(plan.program_names);
            f.chunk = d.chunk;
            f.values = std::move(plan.values);
            f.controller_ids = d.controllers;
            f.panel_rect = panel;
            indices[m] = WriteVstPluginRecord(ar, v, f);
            return;
        }
        // Panel controls that build their own widgets load as their classes, with the control
        // record (the module record, then the panel rectangle).
        if (const char* control_class = PanelControlClass(m)) {
            indices[m] = WriteControlRecord(ar, v, ModuleFields(v, m), panel, control_class);
            return;
        }
        // A module of an SDK2 module file loads as the document object that attaches its GUI side.
        if (m->type != nullptr && m->type->GetDocumentFactory() == &CPlugin2::Factory) {
            indices[m] = WriteCPlugin2Record(ar, v, ModuleFields(v, m), m->type->GetId(), panel);
            return;
        }
        // A module of an SDK3 module file loads as the document object whose panel object
        // comes from its type; its record adds the panel rectangle.
        if (dynamic_cast<const Module_Info3*>(m->type) != nullptr) {
            indices[m] = WriteCUGRecord(ar, v, ModuleFields(v, m), "CUG2");
            ar.WriteRect(panel);
            return;
        }
        // A type whose document object is a class of its own with the plain module record is
        // written under that class, so that loading makes the same object (the feedback
        // delay's object builds its two engine halves).
        const char* class_name =
            m->type != nullptr && m->type->GetDocumentFactory() == &CFeedbackDelay::Factory ? "CFeedbackDelay" : "CUG";
        if (const char* gui_class = GuiModuleClassName(m->type)) class_name = gui_class;
        // Types whose GUI object comes from the type (callback and SDK3 types) load as "CUG2",
        // which keeps the panel rectangle; so does a plain module given one.
        const bool cug2 = m->type != nullptr && m->type->GetDocumentFactory() == &CreateCUG2;
        if (cug2 || (m->panel && std::string_view(class_name) == "CUG")) {
            indices[m] = WriteControlRecord(ar, v, ModuleFields(v, m), panel, "CUG2");
            return;
        }
        NoPanelRect(m);
        indices[m] = WriteCUGRecord(ar, v, ModuleFields(v, m), class_name);
    }

    // A module whose record keeps no panel rectangle cannot take the one described.
    static void NoPanelRect(const ModuleNode* m) {
        if (m->panel)
            throw DescriptionError(m->path + ".panel", "a module of type \"" + Utf8(m->type->GetId()) +
                                                           "\" keeps no panel rectangle");
    }

    // The record of a pattern sequencer: the document's defaults, with the song, tempo and
    // patterns the description gives in their place.
    uint32_t WritePatternSequencer(CArchive& ar, int32_t v, ModuleNode* m, bool drum) {
        const uint32_t index = ar.WriteNewObjectHeader(drum ? "CDrumSeq" : "CStepSeq2", 1);
        WriteCUGFields(ar, v, ModuleFields(v, m));
        const CDrumSeq drum_defaults;
        const CStepSeq2 step_defaults;
        const CPattSeq& defaults = drum ? static_cast<const CPattSeq&>(drum_defaults) : step_defaults;
        const SequencerDescription given = m->sequencer ? *m->sequencer : SequencerDescription{};
        auto described = [&given](int32_t pattern) -> const SequencerPatternDescription* {
            for (const SequencerPatternDescription& p : given.patterns)
                if (p.number == pattern) return &p;
            return nullptr;
        };
        std::array<int32_t, CPattSeq::kSongLength> song = defaults.Song();
        // The sequencer starts a song at entry 1 (entry 0 is the pattern shown when the song
        // restarts), so the song is stored from entry 1 on with its first pattern in entry 0 too.
        if (given.song) {
            song.fill(-1);
            song[0] = given.song->front();
            std::copy(given.song->begin(), given.song->end(), song.begin() + 1);
        }
        patt_seq_record_fields fields;
        fields.song_mode = given.song_mode.value_or(given.song ? true : defaults.GetSongMode());
        fields.current_pattern = given.current_pattern.value_or(
            !given.patterns.empty() ? given.patterns.front().number : defaults.GetCurrentPattern());
        fields.tempo = given.tempo.value_or(defaults.GetTempo());
        fields.song = song;
        fields.panel_rect = m->panel.value_or(DocRect{});
        CPattSeq::WriteRecordFields(ar, v, fields);
        for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
            const SequencerPatternDescription* pattern = described(p);
            if (drum) {
                std::vector<uint32_t> words;
                if (pattern != nullptr) {
                    words = pattern->words;
                } else {
                    for (int32_t s = 0; s < defaults.GetPatternLength(p); ++s)
                        words.push_back(drum_defaults.GetStepWord(p, s));
                }
                CPattSeq::WriteDrumPattern(ar, words);
                continue;
            }
            std::vector<seq_step> steps;
            if (pattern != nullptr) {
                for (const SequencerStepDescription& given_step : pattern->steps) {
                    seq_step step;
                    step.note = given_step.note;
                    step.velocity = given_step.velocity;
                    step.modulation = given_step.modulation;
                    step.reserved = 1;
                    step.tie = given_step.tie;
                    steps.push_back(step);
                }
            } else {
                for (int32_t s = 0; s < defaults.GetPatternLength(p); ++s) steps.push_back(step_defaults.GetStep(p, s));
            }
            CPattSeq::WriteStepPattern(ar, v, steps, true);
        }
        return index;
    }

    // The first reach of an object writes it; later ones refer to it.
    bool Refer(CArchive& ar, const void* object) {
        if (written_.insert(object).second) return false;
        auto it = indices.find(object);
        ar.WriteObjectReference(it != indices.end() ? it->second : 0);
        return true;
    }

    void WritePlug(CArchive& ar, int32_t v, PlugNode* p) {
        if (Refer(ar, p)) return;
        const InterfaceObject* pin = p->pin;
        // Every plug of a pin starts its chain with the pin's description. The first plug writes
        // it and later ones (the same pin on other modules of the type) refer to it, so a load
        // reads one description per pin, not one per plug.
        ArchiveRef chain = [pin](CArchive& a) {
            a.WriteOnceThenRefer(pin, [&] { return WriteInterfaceObjectRecord(a, *pin); });
        };
        if (p->value)
            chain = [chain, value = *p->value](CArchive& a) { WriteDefaultRecord(a, chain, value); };
        if (!p->io) chain = WithSdk2GuiLink(pin, v, chain);
        if (!p->name.empty())
            chain = [chain, name = p->name](CArchive& a) { WriteNamableRecord(a, chain, name); };
        std::vector<ArchiveRef> lines;
        for (LineNode* l : p->lines) lines.push_back([this, v, l](CArchive& a) { WriteLine(a, v, l); });
        uint32_t index = 0;
        if (p->io) {
            PlugNode* twin = p->twin;
            ArchiveRef twin_ref = twin != nullptr
                                      ? ArchiveRef([this, v, twin](CArchive& a) { WritePlug(a, v, twin); })
                                      : NullRef();
            index = WritePlugIO4Record(ar, chain, lines, static_cast<uint16_t>(p->direction),
                                       static_cast<uint16_t>(p->datatype), twin_ref);
        } else {
            index = WritePlug4Record(ar, chain, lines);
        }
        indices[p] = index;
    }

    void WriteLine(CArchive& ar, int32_t v, LineNode* l) {
        if (Refer(ar, l)) return;
        const Module_Info* line_type = registry_.FindModule(u"Line");
        indices[l] = WriteLine2Record(
            ar, v, DocObRecordFields{line_type, l->handle},
            [this, v, l](CArchive& a) { WritePlug(a, v, l->out); },
            [this, v, l](CArchive& a) { WritePlug(a, v, l->in); });
    }

    const ModuleFactory& registry_;
    bool unchecked_list_values_ = false;
    bool unchecked_number_values_ = false;
    bool unchecked_text_lengths_ = false;
    bool unchecked_line_kinds_ = false;
    int32_t next_handle_ = 1;

public:
    std::u16string skin_name = u"default";  // the skin every container's panel uses
    // The description compiled: the hosted plug-ins' records are fitted to the plug-ins it names.
    const ProjectDescription* description = nullptr;

private:
    std::vector<std::unique_ptr<ContainerNode>> containers_;
    std::vector<std::unique_ptr<ModuleNode>> modules_;
    std::vector<std::unique_ptr<PlugNode>> plugs_;
    std::vector<std::unique_ptr<LineNode>> lines_;
    std::unordered_set<const void*> written_;

public:
    void ForgetWritten() { written_.clear(); }

    // The SDK3 module types the project uses, each once, in the order first used.
    std::vector<const Module_Info3*> Sdk3Types() const {
        std::vector<const Module_Info3*> types;
        for (const auto& m : modules_) {
            const auto* type = dynamic_cast<const Module_Info3*>(m->type);
            if (type != nullptr && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        }
        return types;
    }
};

}  // namespace

std::vector<RecordWriterState> ProjectRecordWriters() {
    return {
        {"project header", true},
        {"module type (Module_Info)", true},
        {"pin description (InterfaceObject)", true},
        {"container (CContainer)", true},
        {"module (CUG)", true},
        {"plug (CPlug4, CPlugIO4)", true},
        {"line (CLine2)", true},
        {"patch parameters and programs (CPatchManager)", true},
        {"SDK3 module type (Module_Info3)", true},
        {"SDK2 module (CPlugin2)", true},
        {"SDK3 module (CUG2)", true},
    };
}

void CheckAgainstRegistry(const ProjectDescription& description, const ModuleFactory& registry) {
    CheckContainer(description.main, "main", registry, !description.settings.unchecked_number_values);
}

std::vector<std::uint8_t> CompileProject(const ProjectDescription& description, const ModuleFactory& registry,
                                         bool scrambled) {
    CheckAgainstRegistry(description, registry);
    // The root container holds the main container as its only child.
    ProjectGraph graph(registry, description.settings);
    graph.description = &description;
    // The skins: the description's own (completed from the default) before the default one.
    std::vector<SkinFiles> skins;
    if (description.skin) {
        skins.push_back(*description.skin);
        AddMissingSkinFiles(skins.back(), DefaultSkinFiles());
        graph.skin_name = description.skin->name;
    }
    if (!description.skin || platform::to_lower(description.skin->name) != u"default") skins.push_back(DefaultSkinFiles());
    ContainerNode* root = graph.AddRoot(graph.AddContainer(description.main, "main"));
    std::vector<std::uint8_t> bytes;
    for (int pass = 0; pass < 2; ++pass) {
        graph.ForgetWritten();
        ProjectWriter writer;
        ProjectHeader header = HeaderOf(description.settings);
        // Skin images are stored as PNG files from file version 94961 on, with their kind from
        // 95163: older layouts are written without skins.
        if (description.settings.file_version >= kFirstSkinVersion)
            header.write_skins = [&skins, v = description.settings.file_version](CArchive& ar) { WriteSkinsBlock(ar, v, skins); };
        for (const EmbeddedFileDescription& f : description.embedded_files)
            header.embedded_files.push_back({f.name, f.bytes});
        writer.WriteHeader(header);
        graph.WriteContainer(writer.Archive(), writer.GetFileVersion(), root);
        // The module database: the built-in types need no entry (the loader drops stored
        // types whose id is registered), nor do the types of SDK2 and older module files,
        // which the plug-in makes by scanning the files it writes out. SDK3 types are known
        // only from the database, so each one used is described there in full.
        const std::vector<const Module_Info3*> sdk3_types = graph.Sdk3Types();
        writer.WriteTrailer([&sdk3_types](CArchive& ar) {
            for (const Module_Info3* type : sdk3_types) WriteModuleInfo3Record(ar, *type);
        });
        bytes = scrambled ? writer.TakeScrambledBytes() : writer.TakeBytes();
    }
    return bytes;
}

std::u16string PinTextWithoutBlanks(const std::u16string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
    return text.substr(first, last - first);
}

bool IsPlaceableType(const Module_Info& type) {
    return type.GetId() != u"TL Voice Mute" && (type.GetFlags() & module_flags::ioModule) == 0;
}

std::string TypeRefusal(const ModuleFactory& registry, const std::u16string& id) {
    if (const Module_Info* type = registry.FindModule(id))
        return IsPlaceableType(*type) ? std::string()
                                      : "\"" + Utf8(id) +
                                            "\" is made by the plug-in itself where it needs one; a description "
                                            "cannot place it";
    const std::vector<std::u16string> near = NearestTypeIds(registry, id);
    return "no module type \"" + Utf8(id) + "\" in this build" +
           (near.empty() ? std::string(" ('tessaloom-project types' lists the types)") : DidYouMean(near));
}
