#pragma once
// The checks a loaded project's plugs and lines must pass before anything builds from them.
// A damaged file can store a plug with the wrong direction or datatype (one flipped bit turns
// an input into an output); the engine then makes its plugs from the module type and the
// lines from the document, and the two disagree: inputs left without a block, connections
// that lead back into the plug they leave. Refusing such a project at load keeps that away
// from the audio thread.
//
// Threads: GUI thread, while a project loads.

class CContainer;

// Throws DocumentFormatError when, anywhere below `root`:
// - a fixed plug of a registered module type names a pin the type does not have, differs in
//   direction or datatype from the type's pin of its pin id, or repeats a pin of the module;
// - a container IO plug and its twin are not one input and one output of the same datatype;
// - a line joins two plugs of the same direction or of different datatypes (PlugJoinRule); the
//   message names both ends: module, plug, kind and direction.
void CheckLoadedPlugs(CContainer& root);
