/*
 * Answers questions about a plug by looking up its pin afresh each time: a flag, name or range
 * query goes through Description(), which asks the owner's current module type for the pin at the
 * stored index. Loading fills index, value and lines, but the owner is set separately, and until
 * then the answers are those of the fallback pin. Line bookkeeping goes to lines_, which is passed
 * the plug it works for.
 */
#include "document/CPlug2.h"

#include <algorithm>

#include "document/CLine2.h"
#include "document/IPlugDescriptionDecorator.h"
#include "document/PlugOwner.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CPlug2, CObject, 2, true)

CPlug2::~CPlug2() {
    DisconnectAll();
    DrainClients(doc_notify::going_away);
}

void CPlug2::Serialize(CArchive& ar) {
    // Both branches must keep the same field order and the same version test, or a stored record
    // is read back shifted.
    if (ar.IsStoring()) {
        ar << index_;
        ar.WriteString(value_);
        if (ar.GetFileVersion() >= 36) WriteStoredLines(ar, lines_.Get());
        return;
    }
    ar >> index_;
    ar.ReadString(value_);
    if (ar.GetFileVersion() >= 36) {
        // A line being read can list itself with this plug (see CLine2::Serialize), so the
        // record's order is applied only after the whole list is in.
        std::vector<CObject*> lines;
        ar.ReadObjectList(lines, TL_RUNTIME_CLASS(CLine2), false);
        lines_.ListInRecordOrder(lines, this);
    }
}

const InterfaceObject& CPlug2::FallbackDescription() {
    static const InterfaceObject fallback(nullptr, 0, u"?", DR_IN, DT_AUDIO, u"", u"-1", 0, u"", nullptr);
    return fallback;
}

const InterfaceObject& CPlug2::Description() {
    if (owner_ && index_ >= 0) {
        if (Module_Info* type = owner_->GetOwnerObject().GetModuleType()) {
            if (const InterfaceObject* pin = type->GetPinByIndex(index_)) return *pin;
        }
    }
    return FallbackDescription();
}

bool CPlug2::Flag(uint32_t bits) {
    return Description().HasFlag(bits);
}

bool CPlug2::IgnoresPatchChange() {
    return Flag(pin_flags::ignorePatchChange);
}
bool CPlug2::IsVariablePlug() {
    return Flag(pin_flags::variablePlug);
}
bool CPlug2::IsAutoRename() {
    return Flag(pin_flags::autoRename);
}
bool CPlug2::IsParameter() {
    return Flag(pin_flags::parameterMask);
}
bool CPlug2::IsGuiPin() {
    return Flag(pin_flags::guiPin);
}
bool CPlug2::IsSdk2GuiPlug() {
    return Description().IsSdk2GuiPlug();
}
bool CPlug2::IsGuiAndDsp() {
    return Description().IsGuiAndDsp();
}
bool CPlug2::IsMinimised() {
    return Flag(pin_flags::isMinimised);
}
bool CPlug2::KeepsValue() {
    return Flag(pin_flags::keepsValue);
}
bool CPlug2::IsAutoDuplicate() {
    return Flag(pin_flags::autoDuplicate);
}
bool CPlug2::ChecksListCompatibility() {
    return !Flag(pin_flags::acceptsAnyList);
}
bool CPlug2::IsPrivate() {
    return Flag(pin_flags::private_);
}

std::u16string CPlug2::GetName() {
    return Description().GetName();
}
int32_t CPlug2::GetDatatype() {
    return Description().GetDatatype();
}
std::u16string CPlug2::GetNotes() {
    return Description().GetNotes();
}
int32_t CPlug2::GetDirection() {
    return Description().GetDirection();
}
pin_range CPlug2::GetRange() {
    return Description().GetRange();
}

IPlug* CPlug2::GetFirstLineOtherEnd() {
    return lines_.FirstOtherEnd(this);
}

IPlug* CPlug2::EndByDirection(int32_t direction) {
    return lines_.EndByDirection(this, direction);
}

IPlugDescriptionDecorator* CPlug2::PushDecorator(IPlugDescriptionDecorator* link) {
    // No chain: the link is not taken.
    if (link) link->ReleaseChain(this);
    // Null tells the caller that its link was released, so it must not use the pointer again.
    return nullptr;
}

void CPlug2::DisconnectAll() {
    lines_.DisconnectAll(this);
}

void CPlug2::ListLine(CLine2* line) {
    lines_.List(line, this);
}

// CLine2's destructor repeats this call until the line's own record of its plugs is empty, so a
// drop must also reach NoteUnlisted.
void CPlug2::DropLine(CLine2* line) {
    lines_.Drop(line, this);
}
