#pragma once
// VstParameterIterator: walks the parameters of a hosted plug-in module: every parameter index
// from 0 to the plug-in's count - 1, then the five host handles 10000 to 10004. Current answers
// the parameter of the position (null for an index the plug-in names no parameter for).
// Owned by the caller until Release.

#include <cstdint>

class Ctl_VST_Plugin;
class IGuiHostParameter;

class VstParameterIterator {
public:
    explicit VstParameterIterator(Ctl_VST_Plugin* owner) : owner_(owner) {}

    void First();
    void Next();
    bool IsDone() const { return position_ == -1; }
    int32_t Position() const { return position_; }
    IGuiHostParameter* Current();
    void Release() { delete this; }

private:
    ~VstParameterIterator() = default;
    Ctl_VST_Plugin* owner_;
    int32_t position_ = -1;
};
