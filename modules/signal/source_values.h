#pragma once
// The values a module's inputs will receive at sample 0 already sit in their sources when the
// graph opens (a project's pin values in hidden sources, an upstream module's output value).
// Modules whose Open needs its settings (which file, which mode) take them from there.
//
// GUI thread, while the graph opens (audio stopped).

class ug_base;

// Copies the value of every connected non-audio input's source (text, list, double, bool)
// into the input's bound member. Inputs without a source keep their member as it is.
void TakeValuesFromSources(ug_base& module);

// Whether the value of input `index` can arrive or change while the graph runs: another module
// or a patch parameter drives it, not only the hidden source of the project's stored value.
bool FedAtRunTime(const ug_base& module, int index);
