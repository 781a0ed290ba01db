/*
 * Edits a plug's description chain and line list, and turns line changes into work for the owner.
 * A new line enters through AddLine, which lists it, may copy a value, rename the plug and add a
 * fresh spare, then tells the chain. A leaving line takes two calls, RemoveLineFromList and then
 * OnLineRemoved, and the second may delete the plug. Events pass from plug to plug through the
 * Propagate methods until one facing the right way hands them to its owner.
 */
#include "document/CPlug4.h"

#include <algorithm>
#include <memory>

#include "document/CLine2.h"
#include "document/PinDescriptionEnd.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugOwner.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CPlug4, PlugDescriptionDecorator, 1, false)
TL_IMPLEMENT_SERIAL(CPlugSdk2Dynamic, CPlug4, 1, false)

namespace {

// A chain must end in a description; a damaged project's chain gets an empty one.
IPlugDescriptionDecorator* WithEnd(IPlugDescriptionDecorator* head) {
    if (!head) return PinDescriptionEnd::MakeEmpty();
    IPlugDescriptionDecorator* last = head;
    while (last->GetNext()) last = last->GetNext();
    // A last link that is still a decorator has nothing behind it to pass questions to; any other
    // type is taken as an end already.
    if (dynamic_cast<PlugDescriptionDecorator*>(last)) last->SetNext(PinDescriptionEnd::MakeEmpty());
    return head;
}

}  // namespace

CPlug4::CPlug4(PlugOwner* owner, IPlugDescriptionDecorator* chain_head)
    : head_(WithEnd(chain_head)), owner_(owner) {}

CPlug4::~CPlug4() {
    // Lines go while the chain is still there: RemoveLineFromList asks IsGuiPin, and with head_
    // already null Head() would make a new end that nobody releases.
    DisconnectAll();
    DrainClients(doc_notify::going_away);
    if (IPlugDescriptionDecorator* head = head_) {
        head_ = nullptr;
        head->ReleaseChain(this);
    }
}

IPlugDescriptionDecorator* CPlug4::Head() {
    // A default-constructed plug has no chain, so the first question makes an empty end and the
    // forwarding methods need no null check.
    if (!head_) head_ = PinDescriptionEnd::MakeEmpty();
    return head_;
}

void CPlug4::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(head_ != nullptr ? head_->AsObject() : nullptr);
        WriteStoredLines(ar, lines_.Get());
        return;
    }
    // The module's type serves this plug's chain only: the plugs read further in (at the other
    // ends of its lines) belong to other modules.
    const Module_Info* type = chain_end_type_scope::Current();
    // The type was fetched first because this scope hides it; the inner scope shows it again for
    // the chain alone.
    chain_end_type_scope further_in(nullptr);
    {
        chain_end_type_scope chain(type);
        head_ = WithEnd(ReadChainLink(ar));
    }
    // The line list: every reference is read before any line is listed (a line read here lists
    // itself with its ends as it is read); the plug's lines then take the record's order.
    // Plugs rarely have more than a few lines, so they are gathered on the stack.
    const std::uint32_t count = ar.ReadCount(2);  // every reference takes its 2-byte tag
    constexpr std::uint32_t kOnStack = 8;
    CObject* on_stack[kOnStack];
    std::vector<CObject*> more;
    CObject** lines = on_stack;
    // Eight lines still fit the array; nine move to the vector.
    if (count > kOnStack) {
        more.resize(count);
        lines = more.data();
    }
    for (std::uint32_t i = 0; i < count; ++i) lines[i] = ar.ReadObject(TL_RUNTIME_CLASS(CLine2));
    lines_.ListInRecordOrder(std::span<CObject* const>(lines, count), this);
}

// Bookkeeping only: unlike AddLine, it tells neither owner nor chain, which suits a line that is
// being loaded.
void CPlug4::ListLine(CLine2* line) {
    lines_.List(line, this);
}

void CPlug4::DropLine(CLine2* line) {
    lines_.Drop(line, this);
}

bool CPlug4::IsConnectedTo(IPlug* other) {
    return std::any_of(lines_.Get().begin(), lines_.Get().end(), [&](CLine2* line) {
        return line->GetOutputEnd() == other || line->GetInputEnd() == other;
    });
}

IPlug* CPlug4::GetFirstLineOtherEnd() {
    return lines_.FirstOtherEnd(this);
}

bool CPlug4::HasLineToBuiltModule() {
    for (CLine2* line : lines_.Get()) {
        IPlug* other = line->GetOtherEnd(this);
        if (!other) continue;
        PlugOwner* owner = other->GetOwner();
        if (owner && !owner->SkipDsp()) return true;
    }
    return false;
}

bool CPlug4::OnOwnSide() {
    const bool sdk2 = IsSdk2GuiPlug();
    // A plain input and an SDK2 GUI output hold their own list; a plain output and an SDK2 GUI
    // input ask the plug at the far end.
    return GetDirection() == DR_IN ? !sdk2 : sdk2;
}

std::u16string CPlug4::GetListText() {
    // The question can pass from plug to plug, so the guard can cut the walk short, and the answer
    // is then empty.
    plug_walk_guard guard;
    if (!guard) return {};
    if (OnOwnSide()) {
        std::u16string metadata = Head()->GetMetadata(this);
        if (GetDatatype() != DT_ENUM || !owner_) return metadata;
        return owner_->GetPlugNameList(this, metadata);
    }
    IPlug* other = GetFirstLineOtherEnd();
    return other ? other->GetListText() : std::u16string();
}

void CPlug4::SetPosition(int32_t x, int32_t y) {
    position_ = DocPoint{x, y};
    NotifyLines(doc_notify::rect_changed, 0);
}

void CPlug4::SetValue(const std::u16string& text) {
    if (GetDirection() == DR_IN || IsGuiPin() || KeepsValue()) Head()->SetValue(this, text);
}

void CPlug4::StoreValue(const std::u16string& text) {
    if (GetDirection() == DR_IN || IsGuiPin() || KeepsValue()) Head()->StoreValue(this, text);
}

void CPlug4::PlainAddLine(CLine2* line) {
    lines_.Append(line, this);
    if (owner_) owner_->OnLineAdded(line);
}

void CPlug4::AddLine(CLine2* line) {
    // Asked before the line is listed, because the steps that follow change the plug's lines and
    // name.
    const bool was_spare = IsSpare();
    AddLineSteps(line, was_spare);
}

void CPlug4::AddLineSteps(CLine2* line, bool was_spare) {
    PlainAddLine(line);
    // Only the first line brings in a value, so a second one does not overwrite it. CLine2 sets
    // both ends before calling AddLine, so the input end is known even if it has not listed the
    // line yet.
    if (KeepsValue() && lines_.size() == 1) {
        if (IPlug* in = line->GetInputEnd()) SetValue(in->GetValueText());
    }
    if (was_spare) {
        if (IsAutoRename()) {
            if (IPlug* other = line->GetOtherEnd(this)) Rename(other->GetName());
        }
        if (owner_) {
            // AutoDuplicate numbers from the owner's present plugs, so it runs before the spare
            // joins them.
            if (IPlug* spare = AutoDuplicate()) {
                owner_->AddPlugAndNotifyParent(spare);
                spare->Attach(false);
            }
        }
    }
    // An enum's choices may come from across a line (see GetListText), so the new connection is
    // announced. The two tests are independent.
    if (GetDatatype() == DT_ENUM) {
        if (!IsGuiPin()) PropagateUpstream(this, doc_notify::plug_value);
        if (IsSdk2GuiPlug()) PropagateDownstream(this, doc_notify::plug_value);
    }
    Head()->NotifyLineAdded(this, line);
}

void CPlug4::Attach(bool loading) {
    Head()->OnAttached(this, loading);
    if (owner_ && IsHostConnect()) {
        std::u16string name = GetHostConnectText();
        if (name.empty()) name = GetName();
        owner_->FindHostControl(name);
    }
}

void CPlug4::RemoveLineFromList(CLine2* line) {
    // Sent before the drop, so whoever handles the event still finds the line listed.
    if (line->GetInputEnd() == this && IsGuiPin())
        PropagateDownstream(this, doc_notify::gui_input_disconnected);
    DropLine(line);
}

void CPlug4::OnLineRemoved() {
    // Kept in a local because RemovePlug deletes this plug, and owner_ with it, before the last
    // call.
    PlugOwner* owner = owner_;
    if (!owner) return;
    owner->OnPlugLineRemoved(this);
    if (CanBeRemoved()) {
        owner->RemovePlug(this);  // deletes this plug
        owner->NotifyParentChanged();
    }
}

void CPlug4::DisconnectAll() {
    lines_.DisconnectAll(this);
}

void CPlug4::NotifyLines(int32_t code, int32_t data) {
    // A client may react by changing the line list: walk a copy.
    const std::vector<CLine2*> lines = lines_.Snapshot();
    for (CLine2* line : lines) line->Notify(code, data);
}

// Inputs pass the event to the output ends of their lines, and an output gives it to its owner.
// For input A fed by output B, A calls B, and B's owner hears OnPlugEvent(B, A, code).
void CPlug4::PropagateUpstream(IPlug* origin, int32_t code) {
    plug_walk_guard guard;
    if (!guard) return;
    // A plug met again for the same origin, code and direction does nothing, which ends loops and
    // repeated paths.
    plug_walk_visits visit(this, origin, code, DR_IN);
    if (!visit.first()) return;
    if (GetDirection() == DR_OUT) {
        if (owner_) owner_->OnPlugEvent(this, origin, code);
        return;
    }
    const std::vector<CLine2*> lines = lines_.Snapshot();
    for (CLine2* line : lines) {
        if (line->GetInputEnd() != this) continue;
        if (IPlug* out = line->GetOutputEnd()) out->PropagateUpstream(origin, code);
    }
}

void CPlug4::PropagateDownstream(IPlug* origin, int32_t code) {
    plug_walk_guard guard;
    if (!guard) return;
    plug_walk_visits visit(this, origin, code, DR_OUT);
    if (!visit.first()) return;
    // Mirror of the upstream walk: here a plug that is not an output ends it.
    if (GetDirection() != DR_OUT) {
        if (owner_) owner_->OnPlugEvent(this, origin, code);
        return;
    }
    const std::vector<CLine2*> lines = lines_.Snapshot();
    for (CLine2* line : lines) {
        if (line->GetOutputEnd() != this) continue;
        if (IPlug* in = line->GetInputEnd()) in->PropagateDownstream(origin, code);
    }
}

// Unlike Head(), this makes no end, so the result is null while there is no chain.
IPlugDescriptionDecorator* CPlug4::GetChainEnd() const {
    IPlugDescriptionDecorator* link = head_;
    while (link && link->GetNext()) link = link->GetNext();
    return link;
}

IPlug* CPlug4::AutoDuplicate() {
    if (!owner_) return nullptr;
    IPlugDescriptionDecorator* end = GetChainEnd();
    if (!end) return nullptr;
    // Built from the chain's end, not its head, so this plug's decorators are not passed on.
    IPlug* spare = owner_->CreatePlug(*end);
    if (!spare || !end->IsAutoDuplicate(this)) return spare;
    Module_Info* type = owner_->GetOwnerObject().GetModuleType();
    if (type && type->GetSdkGeneration() == 2) {
        const std::vector<IPlug*>& plugs = owner_->GetPlugs();
        // Follows the last plug in the list: if that has id 4, the spare gets 5.
        if (!plugs.empty()) spare->SetPinId(plugs.back()->GetPinId() + 1);
        return spare;
    }
    if (end->IsParameter(this) && end->GetDirection(this) == DR_OUT && end->IsSdk2GuiPlug(this) && type) {
        if (const ModuleParameterDescription* parameter = type->FindParameter(end->GetParameterId(this))) {
            ModuleParameterDescription copy = *parameter;
            // Starting at -1 gives the first parameter id 0; plugs with ids 0, 3 and -1 give 4.
            int32_t highest = -1;
            for (IPlug* p : owner_->GetPlugs()) highest = std::max(highest, p->GetParameterId());
            copy.parameter_id = highest + 1;
            // The new id goes to this plug, not to the spare, and only its first SDK2 decorator is
            // changed.
            for (IPlugDescriptionDecorator* link = head_; link; link = link->GetNext()) {
                if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link)) {
                    sdk2->SetParameterId(copy.parameter_id);
                    break;
                }
            }
            owner_->RegisterParameter(copy);
            owner_->MapSdk2PatchMemory(this);
        }
    }
    return spare;
}

// Keeps the chain in rising priority. Pushing 20 into 10, 20, 30 gives 10, new 20, old 20, 30, but
// a head of equal priority stays in front. The end stays last as long as its priority is above
// that of the links pushed.
IPlugDescriptionDecorator* CPlug4::PushDecorator(IPlugDescriptionDecorator* link) {
    IPlugDescriptionDecorator* first = Head();
    const int32_t priority = link->GetPriority();
    if (first->GetPriority() > priority) {
        link->SetNext(first);
        head_ = link;
        return link;
    }
    IPlugDescriptionDecorator* before = first;
    while (before->GetNext() && before->GetNext()->GetPriority() < priority) before = before->GetNext();
    link->SetNext(before->GetNext());
    before->SetNext(link);
    return link;
}

void CPlug4::UnlinkDecorator(IPlugDescriptionDecorator* link) {
    IPlugDescriptionDecorator* before = nullptr;
    // The loop stops before the last link, so the chain's end cannot be unlinked.
    for (IPlugDescriptionDecorator* current = head_; current && current->GetNext();
         current = current->GetNext()) {
        if (current == link) {
            IPlugDescriptionDecorator* next = current->GetNext();
            if (before)
                before->SetNext(next);
            else
                head_ = next;
            // Cut off first, or the release would run on into the links that stay in use.
            current->SetNext(nullptr);
            current->ReleaseChain(this);  // deletes just this link now
            return;
        }
        before = current;
    }
}

IPlug* CPlug4::EndByDirection(int32_t direction) {
    return lines_.EndByDirection(this, direction);
}

void CPlug4::ResolveChainEnd() {
    if (!owner_ || !head_) return;
    Module_Info* type = owner_->GetOwnerObject().GetModuleType();
    IPlugDescriptionDecorator* last = GetChainEnd();
    PinDescriptionEnd* end = last != nullptr ? last->AsPinDescriptionEnd() : nullptr;
    if (!type || !end) return;
    const InterfaceObject* found = nullptr;
    bool gui_not_found = false;
    if (IsGuiPin() && !IsSdk2GuiPlug() && end->IsGuiPin(this)) {
        found = type->FindGuiPin(end->GetPinId(this));
        gui_not_found = found == nullptr;
    }
    // After a failed GUI lookup the plug's own id is used, which decorators may answer, instead of
    // the end's. If this finds nothing either, the old description stays.
    if (!found) found = type->FindDspPin(gui_not_found ? GetPinId() : end->GetPinId(this));
    if (found) end->SetDescription(found);
}

void CPlug4::ShareRegisteredPin(const Module_Info* type) {
    IPlugDescriptionDecorator* last = GetChainEnd();
    PinDescriptionEnd* end = last != nullptr ? last->AsPinDescriptionEnd() : nullptr;
    if (end == nullptr || !end->HasOwnCopy()) return;
    // Null means no registered pin answers the same, and the plug then keeps its copy.
    if (const InterfaceObject* shared = SharedRegisteredPin(type, *end->GetPinDescription()))
        end->SetDescription(shared);
}
