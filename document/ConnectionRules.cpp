/*
 * Decides whether a line may join two plugs by running the rules in a fixed order and stopping at
 * the first that fails, whose text becomes the message. Direction, datatype and GUI/DSP side come
 * first, then room for another line, enum lists and an existing connection.
 */
#include "document/ConnectionRules.h"

#include "document/CPlugIO4.h"
#include "document/IPlug.h"
#include "engine/it_enum_list.h"

namespace {

// A container IO plug that nothing fixes yet: no line on it or on its twin. It takes
// direction and datatype from its first line, so the type checks do not apply to it.
bool IsFreeContainerPlug(IPlug* plug) {
    if (!plug->IsContainerIo() || plug->GetLineCount() > 0) return false;
    // A plug that is not a CPlugIO4, or has no twin, is judged by its own line count alone.
    auto* io = dynamic_cast<CPlugIO4*>(plug);
    CPlugIO4* twin = io ? io->GetTwin() : nullptr;
    return !twin || twin->GetLineCount() == 0;
}

}  // namespace

bool CanConnect(IPlug* a, IPlug* b, std::u16string& message) {
    message.clear();
    if (a == b) return false;
    // One free plug is enough to skip all three checks; the rules further down still apply to it.
    if (!IsFreeContainerPlug(a) && !IsFreeContainerPlug(b)) {
        if (a->GetDirection() == b->GetDirection()) {
            message =
                u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs";
            return false;
        }
        if (a->GetDatatype() != b->GetDatatype()) {
            message = u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)";
            return false;
        }
        if (a->IsGuiPin() != b->IsGuiPin()) {
            message = u"Can't connect different plug types (GUI->DSP)";
            return false;
        }
    }
    if (!a->AcceptsAnotherLine()) {
        message = u"This type of plug accepts only one output";
        return false;
    }
    if (!b->AcceptsAnotherLine()) {
        message = u"This type of plug accepts only one input";
        return false;
    }
    // Where the type checks ran, both datatypes are equal, so asking b is enough.
    if (b->GetDatatype() == DT_ENUM) {
        IPlug* output = a->GetDirection() == DR_OUT ? a : b;
        IPlug* input = output == a ? b : a;
        // For GUI pins the roles are exchanged: the line count is read from the input and the list
        // rule from the output.
        if (a->IsGuiPin()) std::swap(output, input);
        // Lists are compared only once the first of the pair already has a line; its first line
        // may bring any list.
        if (output->GetLineCount() > 0 && input->ChecksListCompatibility() &&
            !EnumListsHaveSameValues(a->GetListText(), b->GetListText())) {
            message = u"These plug's lists are not compatible";
            return false;
        }
    }
    if (a->IsConnectedTo(b)) {
        message = u"These two plugs are already connected";
        return false;
    }
    return true;
}
