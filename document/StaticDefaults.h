#pragma once
// Objects that exist once per process and are shared by every plug-in instance: the
// default variables of unbound value-layer controls, the fallback pin description, the
// locks around calling the entry points of foreign shared objects, and the entity table
// of the XML text reader and writer. Each is made on first use (or all at once, in their
// fixed order, by MakeStaticDefaults) and destroyed at exit in reverse order.

#include <array>
#include <cstdint>
#include <mutex>

class InterfaceObject;

// One character entity of the XML text reader and writer.
struct xml_entity {
    char16_t character;
    char16_t text[10];  // zero-filled
    int32_t length;     // characters of `text`
};

// "&amp;", "&quot;", "&apos;", "&lt;", "&gt;", in that order.
const std::array<xml_entity, 5>& GetXmlEntityTable();

// A pin description for a plug whose index lies beyond its module type's pins: "?",
// an audio input with metadata "-1" (flags 0x1, which the audio-input default adds).
const InterfaceObject& GetFallbackPinDescription();

// Taken around calling the entry point of an older module plug-in (resp. a hosted VST 2
// plug-in) while the process-wide pointer to the object being made is set, so that the
// host callback can find it. Recursive, as a callback may load again on the same thread.
std::recursive_mutex& GetOlderPluginLock();
std::recursive_mutex& GetHostedVstLock();

// Makes every object above, and the value layer's default variables, in their load order.
// Called once while the plug-in loads, before any instance exists; harmless to repeat.
void MakeStaticDefaults();
