/*
 * Moves one position through the plug-in's indexes, then the host handles; -1 means finished.
 */
#include "document/VstParameterIterator.h"

#include "document/Ctl_VST_Plugin.h"
#include "document/VstHostParameter.h"

void VstParameterIterator::First() {
    position_ = -1;
    Next();
}

void VstParameterIterator::Next() {
    ++position_;
    // With no plug-in parameters, First lands here at 0 and goes straight to 10000.
    if (position_ == owner_->ParameterCount()) position_ = VstHostParameter::kFirst;
    if (position_ > VstHostParameter::kLast) position_ = -1;
}

IGuiHostParameter* VstParameterIterator::Current() {
    IGuiHostParameter* parameter = nullptr;
    if (position_ >= 0) owner_->GetParameter(position_, &parameter);
    return parameter;
}
