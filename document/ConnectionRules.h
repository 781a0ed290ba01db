#pragma once
// CanConnect: whether a line may join two plugs, with the message that explains a refusal.
// The runtime's own lines (from the project and the start-up wiring) are made without it;
// code that lets a user draw a line asks it first. Changes nothing.

#include <string>

class IPlug;

// `message` is emptied first and holds the refusal's text when the answer is false (a plug
// joined to itself is refused without one).
bool CanConnect(IPlug* a, IPlug* b, std::u16string& message);
