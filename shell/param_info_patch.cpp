/*
 * Rounds the queued float back to a program number and hands it to the main container, if there is
 * one.
 */
#include "shell/param_info_patch.h"

#include <cmath>

#include "shell/TlVst.h"
#include "shell/project_model.h"

void param_info_patch::ApplyOnDsp(TlAudioMaster*, float value) {
    TlVst* owner = Owner();
    if (owner == nullptr || owner->MainContainer() == nullptr) return;
    owner->MainContainer()->SetProgramOnAudioThread(static_cast<int32_t>(std::lrint(value)));
}
