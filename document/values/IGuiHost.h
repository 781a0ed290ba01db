#pragma once
// The GUI-side face of a container's patch parameters, as the GUI patch automator uses
// it. The patch manager implements IGuiHost, every patch parameter IGuiHostParameter;
// clients (IPluginGui) hear every change of a parameter field. GUI thread only.
//
// Raw blocks: int and float 4 bytes, double 8, bool 1, text UTF-16 units without
// terminator, blob its bytes. Blocks handed out are malloc'd; the receiver frees them.

#include <cstdint>

class IPluginGui {
public:
    virtual ~IPluginGui() = default;
    // A field of a parameter changed (for a voice). Answers 0.
    virtual int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                                       int32_t size) = 0;
};

class IGuiHostParameter {
public:
    // The end of one use of the parameter.
    virtual int32_t Release() = 0;
    virtual int32_t IsPolyphonic(bool* polyphonic) = 0;
    // Fills the datatype code of a field and answers 0, or answers -1 for a field the
    // parameter lacks.
    virtual int32_t GetFieldType(int32_t field, int32_t* datatype) = 0;
    // Sets the field for the voice in the current program; the host then tells every client.
    virtual int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) = 0;
    virtual int32_t GetSize(int32_t field, int32_t voice, int32_t* size) = 0;
    // A newly malloc'd copy of the field's value for the voice.
    virtual int32_t GetValueRaw(int32_t field, int32_t voice, void** block) = 0;

protected:
    ~IGuiHostParameter() = default;
};

class IGuiHost {
public:
    virtual int32_t AddGuiClient(IPluginGui* client) = 0;
    virtual int32_t RemoveGuiClient(IPluginGui* client) = 0;
    // The parameter with that handle, or null when the handle is not a patch parameter.
    virtual int32_t GetParameter(int32_t handle, IGuiHostParameter** parameter) = 0;

protected:
    ~IGuiHost() = default;
};
