#pragma once
// Joining a panel object's GUI pins to the project's GUI lines when a panel view is built.
//
// Each GUI plug of the module whose panel object this is binds the panel object's pin of the
// same index (its pin id):
//   - an input pin (a control) watches the value at the far end of the plug's first line
//     that has one: a GUI module's value object, or an output pin of another panel object
//     already in the view; through a converter when the two types differ only in their
//     metadata. An input pin without such a line takes the plug's stored value text;
//   - an output pin (a variable) is watched by the input value objects at the far ends of
//     the plug's lines: GUI modules' controls and input pins of panel objects in the view.
// Pairs of panel objects are joined when the second of the two is bound, so each pair once.
// GUI thread only.

class CUG;
class CVisualOb;
class HasGuiPins;

// `root` is the view the panel object is (or will be) shown in; other panel objects are
// looked for below it.
void BindPanelObjectPins(CUG& module, HasGuiPins& pins, CVisualOb& root);

// Binds the input pins whose plugs carry the name of a host control (the program, its name,
// the MIDI channel, the program commands) to that host control of the module's container,
// through the automator of the frame the panel object lies in (FindGuiPatchAutomator), on
// the plug's parameter field. Call it once the object is in the view.
void BindHostControlPins(CUG& module, HasGuiPins& pins, CVisualOb& visual);
