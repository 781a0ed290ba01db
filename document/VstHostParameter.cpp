/*
 * Presents values of a hosted plug-in as parameters whose fields are read and written as raw
 * bytes. The handle picks which value an object stands for. Reads go through FieldBytes, which
 * asks the owner afresh each time; writes go through SetValueRaw, which turns the block into a
 * call on the owner.
 */
#include "document/VstHostParameter.h"

#include <cstdlib>
#include <cstring>

#include "document/Ctl_VST_Plugin.h"
#include "document/HostedParameterFields.h"
#include "registry/InterfaceObject.h"

namespace {

// Indexed by handle minus kFirst, so the order must follow the handles, with an entry for each up
// to kLast.
const char16_t* const kNames[] = {u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn",
                                  u"PatchCommands"};

bool is_text_value(int32_t handle) {
    return handle == VstHostParameter::kProgramName || handle == VstHostParameter::kProgramNamesList;
}

}  // namespace

std::u16string VstHostParameter::GetName() const {
    if (handle_ < kFirst || handle_ > kLast) return {};
    return kNames[handle_ - kFirst];
}

int32_t VstHostParameter::HandleOfName(const std::u16string& name) {
    for (int32_t i = 0; i <= kLast - kFirst; ++i)
        if (name == kNames[i]) return kFirst + i;
    return -1;
}

int32_t VstHostParameter::IsPolyphonic(bool* polyphonic) {
    if (polyphonic != nullptr) *polyphonic = false;
    return 0;
}

int32_t VstHostParameter::GetFieldType(int32_t field, int32_t* datatype) {
    // Only the value field's type depends on the handle. A negative type means an unknown field:
    // the caller then gets datatype 0 and the result -1.
    int32_t type = field == FT_VALUE ? (is_text_value(handle_) ? DT_TEXT : DT_INT) : hosted_fields::Datatype(field);
    if (datatype != nullptr) *datatype = type < 0 ? 0 : type;
    return type < 0 ? -1 : 0;
}

std::vector<uint8_t> VstHostParameter::FieldBytes(int32_t field, bool* known) {
    // Tells a known field that is empty, such as the file extension, from an unknown one; both
    // return no bytes.
    if (known != nullptr) *known = true;
    switch (field) {
        case FT_VALUE:
            switch (handle_) {
                case kProgram:
                    return hosted_fields::BytesOf<int32_t>(owner_->GetCurrentProgram());
                case kProgramName:
                    return hosted_fields::BytesOf(owner_->GetCurrentProgramName());
                case kProgramNamesList:
                    return hosted_fields::BytesOf(owner_->GetProgramNamesList());
                default:
                    return hosted_fields::BytesOf<int32_t>(0);
            }
        case FT_SHORT_NAME:
        case hosted_fields::kLongName:
            return hosted_fields::BytesOf(GetName());
        case FT_ENUM_LIST:
            return hosted_fields::BytesOf(std::u16string(kCommandList));
        case FT_FILE_EXTENSION:
            return {};
        case FT_NORMALIZED:
            return hosted_fields::BytesOf(0.0f);
        case hosted_fields::kIsHostParameter:
            return hosted_fields::BytesOf<uint8_t>(1);
        default:
            if (known != nullptr) *known = false;
            return {};
    }
}

int32_t VstHostParameter::GetSize(int32_t field, int32_t, int32_t* size) {
    // Builds the whole value just to measure it, so the size is in bytes and matches what
    // GetValueRaw copies at that moment. An unknown field gives 0.
    if (size != nullptr) *size = static_cast<int32_t>(FieldBytes(field).size());
    return 0;
}

int32_t VstHostParameter::GetValueRaw(int32_t field, int32_t, void** block) {
    if (block == nullptr) return 0;
    bool known = false;
    const std::vector<uint8_t> bytes = FieldBytes(field, &known);
    hosted_fields::CopyOut(bytes, known, block);
    return 0;
}

int32_t VstHostParameter::SetValueRaw(int32_t, int32_t, const void* block, int32_t size) {
    // A negative size must stop here, as the cast to size_t below would make it huge.
    if (size < 0 || (block == nullptr && size > 0)) return 0;
    int32_t number = 0;
    // A shorter block leaves the number at 0, and the size tests below keep that 0 from being
    // used.
    if (size >= 4) std::memcpy(&number, block, 4);
    switch (handle_) {
        case kProgram:
            if (size >= 4) owner_->SetCurrentProgram(number);
            break;
        case kProgramName:
            // The size counts bytes, so 10 bytes make 5 characters; an odd last byte is dropped.
            owner_->SetCurrentProgramName(
                std::u16string(static_cast<const char16_t*>(block), static_cast<std::size_t>(size) / 2));
            break;
        case kPatchCommands:
            // This value reads back as 0, so writing back what was read runs no command.
            if (size >= 4 && number > 0) owner_->OnProgramCommand(number);
            break;
        default:
            break;
    }
    return 0;
}
