#pragma once
// Feeds the unconnected audio inputs of a module in a TestGraph with their pin defaults, as
// the graph build does through hidden value sources: a static source per input, holding the
// default text's volts as a sample value (volts / 10). Call after making the connections a
// test wants; inputs already connected are left alone.

class TestGraph;
class ug_base;

void FeedPinDefaults(TestGraph& graph, ug_base* module);
