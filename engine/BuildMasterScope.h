#pragma once
// The audio master of the graph build running on this thread. The document builds its DSP
// objects without knowing the application; the application names its master for the length of
// one build, and every module made from the document joins it. Thread-local, so instances
// building on different GUI threads never see each other's master.
//
// The scope also holds the build's module arena: the modules and sample blocks made during the
// build are carved from it (see ObjectArena).

#include "platform/ObjectArena.h"

class TlAudioMaster;

class BuildMasterScope {
public:
    explicit BuildMasterScope(TlAudioMaster* master);
    ~BuildMasterScope();
    BuildMasterScope(const BuildMasterScope&) = delete;
    BuildMasterScope& operator=(const BuildMasterScope&) = delete;

    // Null outside a build.
    static TlAudioMaster* Current();

private:
    TlAudioMaster* previous_;
    ObjectArena arena_;
};
