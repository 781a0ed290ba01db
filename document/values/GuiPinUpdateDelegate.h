#pragma once
// Delegates through which a GUI pin tells its owner (or whoever bound it) that its value
// changed or that it lost its connection. A pin owns its delegates and Releases them when
// it goes.

#include <cstdint>

class HasGuiPins;

class IGuiPinUpdateDelegate {
public:
    // Deletes the delegate.
    virtual void Release() { delete this; }
    virtual void OnUpdate(int32_t voice) = 0;
    virtual bool OnDisconnect() { return false; }
    virtual ~IGuiPinUpdateDelegate() = default;
};

// Calls object->fn().
template <typename O>
class GuiPinUpdateDelegate_A : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_A(O* object, void (O::*fn)()) : object_(object), fn_(fn) {}
    void OnUpdate(int32_t) override { (object_->*fn_)(); }

private:
    O* object_;
    void (O::*fn_)();
};

// Calls object->fn(a, b); the voice is not passed (the patch automator binds a parameter
// handle and a field code).
template <typename O>
class GuiPinUpdateDelegate_B : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_B(O* object, void (O::*fn)(int32_t, int32_t), int32_t a, int32_t b)
        : object_(object), fn_(fn), a_(a), b_(b) {}
    void OnUpdate(int32_t) override { (object_->*fn_)(a_, b_); }

private:
    O* object_;
    void (O::*fn_)(int32_t, int32_t);
    int32_t a_;
    int32_t b_;
};

// Calls owner->OnGuiPinUpdate(pin index, voice).
class GuiPinUpdateDelegate_C : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_C(HasGuiPins* owner, int32_t pin_index) : owner_(owner), pin_index_(pin_index) {}
    void OnUpdate(int32_t voice) override;

private:
    HasGuiPins* owner_;
    int32_t pin_index_;
};

// Calls object->fn(a, b, voice).
template <typename O>
class GuiPinUpdateDelegate_D : public IGuiPinUpdateDelegate {
public:
    GuiPinUpdateDelegate_D(O* object, void (O::*fn)(int32_t, int32_t, int32_t), int32_t a, int32_t b)
        : object_(object), fn_(fn), a_(a), b_(b) {}
    void OnUpdate(int32_t voice) override { (object_->*fn_)(a_, b_, voice); }

private:
    O* object_;
    void (O::*fn_)(int32_t, int32_t, int32_t);
    int32_t a_;
    int32_t b_;
};

// Ignores updates; on a disconnect calls object->fn() and answers its result.
template <typename O>
class GuiPinDisconnectDelegate : public IGuiPinUpdateDelegate {
public:
    GuiPinDisconnectDelegate(O* object, bool (O::*fn)()) : object_(object), fn_(fn) {}
    void OnUpdate(int32_t) override {}
    bool OnDisconnect() override { return (object_->*fn_)(); }

private:
    O* object_;
    bool (O::*fn_)();
};
