#pragma once
// What document objects need of the document that holds them (the runtime document
// implements it). GUI thread only.

#include <cstdint>
#include <string>

class CDocOb;
class HandleRegistry;

// The record that a value decorator hands to the views when a GUI pin's value changes
// (hint 57). Pointers stay valid for the duration of the call only.
struct PlugValueViewUpdate {
    int32_t module_handle = -1;
    int32_t pin_id = -1;
    const std::u16string* value_text = nullptr;
};

class IDocument {
public:
    static constexpr int32_t kHintPlugValue = 57;

    virtual ~IDocument() = default;
    virtual void SetModifiedFlag(bool modified) = 0;
    // An edit changed what the plug-in's state holds outside the patch parameters (a hosted
    // plug-in's parameters or program): the plug-in tells its host.
    virtual void NoteStateEdited() {}
    virtual HandleRegistry& GetHandleRegistry() = 0;
    // True once loading has finished (the document's loaded flag).
    virtual bool IsLoaded() const = 0;
    // Opens a view of `kind` (128 panel, 256 structure, 512 properties) on `object`.
    virtual void OpenView(int32_t kind, CDocOb* object, const std::u16string& title, int32_t last) = 0;
    virtual void UpdateAllViews(const void* sender, int32_t hint, const void* record) = 0;
};
