#pragma once
// A list pin's value in a description: the name of one of its items ("Saw") or the item's
// number ("1"), read against the pin's enum list. Names match whole, ignoring case and the
// blanks around them; a number must be one of the items' values. Anything else is a
// DescriptionError naming the module, the pin and the items it offers. A pin whose list is
// not known here (filled in when the project runs) takes whole numbers only.

#include <string>

class InterfaceObject;
class Module_Info;

// The enum list of the items a list pin of `type` offers; empty where the list is known only
// when the project runs (the SoundFont players' "Bank" and "Patch", filled from the bank).
std::u16string ListOfPin(const Module_Info& type, const InterfaceObject& pin);

// The item value text for `text` on a list pin with enum list `list`. `what` names the module
// and pin for the message ("module \"osc\" (Oscillator), pin \"Waveform\""); `path` is the JSON
// path of the value.
std::u16string ListPinValue(const std::u16string& list, const std::u16string& text, const std::string& what,
                            const std::string& path);

// The items of an enum list as a user reads them: "Sine (0), Saw (1)", or "the numbers 0 to
// 127" for a range list; at most `limit` items, then ", ...".
std::string ListItemsText(const std::u16string& list, int limit = 64);
