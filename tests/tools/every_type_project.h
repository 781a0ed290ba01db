#pragma once
// A project description with one module of every built-in type: its audio inputs fed by the
// plug-in's input and its audio outputs summed into "Out", beside a tone on "Probe" that shows
// the graph plays. Shared by the tools tests that run every type.

#include <set>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "registry/BuiltinModules.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "tools/tessaloom-project/ProjectCompiler.h"

namespace tl_test {

// Types not placed as modules of their own.
inline const std::set<std::u16string> kNotPlaced = {
    u"Container",    // described as a container
    u"VoiceMonitor", // the voice allocator inserts it into a voice; outside one its lines loop
};

inline std::string QuotedJson(const std::u16string& text) {
    std::string out = "\"";
    for (char c : platform::utf16_to_utf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A tone on "Probe" shows that the graph plays; `more_modules` and `more_lines` are JSON list
// items placed beside it, their audio going to "Out".
// `outputs` lists the main container's audio outputs before "Probe" (JSON list items).
inline std::string ProjectWith(const std::string& more_modules, const std::string& more_lines,
                               const std::string& outputs = "\"Out\"") {
    return R"({"settings": {"unique_id": "TLgo"}, "main": {"name": "Open", "inputs": ["In"],
        "outputs": [)" + outputs + R"(, "Probe"], "modules": [)" +
           more_modules + (more_modules.empty() ? "" : ", ") + R"({ "id": "probe", "type": "1 KHz Tone" }],
        "lines": [)" + more_lines +
           (more_lines.empty() ? "" : ", ") + R"({ "from": "probe:Signal Out", "to": "io:Probe" }]}})";
}

// One module of every built-in type but those of `leave_out`, its audio inputs fed by the
// plug-in's input and its audio outputs summed into "Out". With `own_outputs`, each module's
// audio outputs go to a main output of their own instead, named after the module's type (the
// names are added to `own_outputs` in the order of the outputs), so that a render tells the
// modules apart.
inline std::string EveryTypeProject(const std::set<std::u16string>& leave_out = {},
                                    std::vector<std::string>* own_outputs = nullptr) {
    ModuleFactory builtin;
    RegisterBuiltinModules(builtin);
    std::string modules, lines, outputs;
    int n = 0;
    for (const std::u16string& type : builtin.RegisteredIds()) {
        if (kNotPlaced.count(type) != 0 || leave_out.count(type) != 0) continue;
        const Module_Info* info = ModuleFactory::Instance().FindModule(type);
        // Types the plug-in makes itself (the container's plugs, the voice mute) are in every
        // graph already and cannot be placed by a description.
        if (info == nullptr || !IsPlaceableType(*info)) continue;
        const std::string id = "m" + std::to_string(n++);
        // An envelope whose table, queued while the graph was built, reached it before its Open.
        // The wave writers take a name of their own: with the default, which is also the wave
        // players', a render would leave a take for the players of the next render to play.
        std::string pins;
        if (type == u"Multistage Env") pins = ", \"pins\": {\"shape\": \"(0.1,1.0)(0.4,0.8)\"}";
        if (type == u"Audio Out" || type == u"Wave Recorder") pins = ", \"pins\": {\"File Name\": \"every-type-take\"}";
        modules += (modules.empty() ? "" : ",\n") +
                   ("{\"id\": \"" + id + "\", \"type\": " + QuotedJson(type) + pins + "}");
        const std::string output = own_outputs != nullptr ? platform::utf16_to_utf8(type) : "Out";
        bool has_output = false;
        for (const auto& [pin_id, pin] : info->DspPins()) {
            if (!pin || (pin->GetFlags() & (pin_flags::private_ | pin_flags::guiPin)) != 0) continue;
            if (pin->GetDatatype() != DT_AUDIO) continue;
            const std::string end = QuotedJson(platform::utf8_to_utf16(id + ":") + pin->GetName());
            has_output = has_output || pin->GetDirection() == DR_OUT;
            const std::string line = pin->GetDirection() == DR_OUT
                                         ? "{\"from\": " + end + ", \"to\": " + QuotedJson(u"io:" + platform::utf8_to_utf16(output)) + "}"
                                         : "{\"from\": \"io:In\", \"to\": " + end + "}";
            lines += (lines.empty() ? "" : ",\n") + line;
        }
        if (own_outputs != nullptr && has_output) {
            outputs += (outputs.empty() ? "" : ", ") + QuotedJson(type);
            own_outputs->push_back(output);
        }
    }
    if (own_outputs == nullptr) return ProjectWith(modules, lines);
    own_outputs->push_back("Probe");
    return ProjectWith(modules, lines, outputs);
}

}  // namespace tl_test
