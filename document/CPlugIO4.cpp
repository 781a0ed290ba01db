#include "document/CPlugIO4.h"

#include "document/CLine2.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugOwner.h"
#include "document/it_plug_destinations.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CPlugIO4, CPlug4, 1, false)

namespace {

bool HasLine(IPlug* plug) {
    return plug && plug->GetLineCount() > 0;
}

}  // namespace

CPlugIO4::~CPlugIO4() {
    Unlink();
}

void CPlugIO4::Unlink() {
    if (twin_) {
        if (twin_->twin_ == this) twin_->twin_ = nullptr;
        twin_ = nullptr;
    }
}

void CPlugIO4::LinkTwins(CPlugIO4* a, CPlugIO4* b) {
    if (a) a->Unlink();
    if (b) b->Unlink();
    if (a && b && a != b) {
        a->twin_ = b;
        b->twin_ = a;
    }
}

void CPlugIO4::Serialize(CArchive& ar) {
    CPlug4::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<uint16_t>(direction_) << static_cast<uint16_t>(datatype_);
        ar.WriteObject(twin_);
        return;
    }
    chain_end_type_scope other_module(nullptr);  // the twin is the other side's plug
    uint16_t direction = 0;
    uint16_t datatype = 0;
    ar >> direction >> datatype;
    direction_ = direction;
    datatype_ = datatype;
    // Twins point at each other; a project that names a plug whose twin is already another
    // one (or itself) leaves this plug without a twin rather than break that pair.
    CPlugIO4* twin = ar.ReadObject<CPlugIO4>();
    if (twin && twin != this && (!twin->twin_ || twin->twin_ == this)) {
        Unlink();
        twin_ = twin;
        twin->twin_ = this;
    }
}

bool CPlugIO4::CanBeRemoved() {
    return GetLineCount() == 0 && !HasLine(twin_);
}

bool CPlugIO4::IsGuiPin() {
    // The first module plug reached answers. The graph build asks this of an IO plug once for
    // every line it connects, so the walk stops there rather than list every plug the IO plug
    // reaches (a container input may feed thousands of modules).
    bool reached_any = false;
    for (IPlug* start : {static_cast<IPlug*>(this), static_cast<IPlug*>(twin_)}) {
        if (start == nullptr || reached_any) break;
        it_plug_destinations it(start);
        for (it.First(); !it.IsDone(); it.Next()) {
            reached_any = true;
            IPlug* p = it.CurrentItem();
            // An IO plug's answer would come back here; only a module's plug can answer.
            if (!p->IsContainerIo()) return p->IsGuiPin();
        }
    }
    return false;
}

bool CPlugIO4::TwinIsUnconnected() {
    return !twin_ || !twin_->HasLineToBuiltModule();
}

std::u16string CPlugIO4::GetFileExtension() {
    plug_walk_guard guard;
    if (!guard) return {};
    IPlug* end = EndByDirection(IsGuiPin() ? DR_OUT : DR_IN);
    return end && end != this ? end->GetFileExtension() : std::u16string();
}

std::u16string CPlugIO4::GetListText() {
    plug_walk_guard guard;
    if (!guard) return {};
    IPlug* end = EndByDirection(IsGuiPin() ? DR_OUT : DR_IN);
    return end && end != this ? end->GetListText() : std::u16string();
}

pin_range CPlugIO4::GetRange() {
    plug_walk_guard guard;
    if (!guard) return pin_range{};
    IPlug* end = EndByDirection(DR_IN);
    if (end && end != this) return pin_range(end->GetListText());
    return pin_range{};
}

void CPlugIO4::Rename(const std::u16string& name) {
    CPlug4::Rename(name);
    if (twin_ && twin_->GetName() != name) twin_->Rename(name);
}

void CPlugIO4::MakeTwin() {
    PlugOwner* owner = GetOwner();
    if (!owner) return;
    PlugOwner* other_side = owner->GetOtherSideOfBoundary();
    if (!other_side) return;
    const std::vector<IPlug*>& plugs = other_side->GetPlugs();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        auto* candidate = dynamic_cast<CPlugIO4*>(*it);
        if (candidate && candidate != this && candidate->IsSpare()) {
            LinkTwins(this, candidate);
            return;
        }
    }
}

void CPlugIO4::AddLine(CLine2* line) {
    // Only a free plug (no twin yet) takes its kind and name from its first line; a plug made
    // with its twin (declared by the project) keeps its own, lines or not.
    const bool was_spare = IsSpare() && twin_ == nullptr;
    if (was_spare) {
        IPlug* other = line->GetOtherEnd(this);
        if (other) {
            MakeTwin();
            datatype_ = other->GetDatatype();
            if (twin_) twin_->datatype_ = datatype_;
            if (other->GetDirection() == DR_OUT) {
                direction_ = DR_IN;
                if (twin_) twin_->direction_ = DR_OUT;
            } else {
                direction_ = DR_OUT;
                if (twin_) {
                    twin_->direction_ = DR_IN;
                    twin_->SetValue(other->GetValueText());
                }
            }
            Rename(other->GetName());
        }
    }
    AddLineSteps(line, was_spare);
    if (was_spare && twin_) {
        if (PlugOwner* twin_owner = twin_->GetOwner()) {
            if (IPlug* spare = twin_->AutoDuplicate()) {
                twin_owner->AddPlugAndNotifyParent(spare);
                spare->Attach(false);
            }
        }
        twin_->Rename(GetName());
    }
}

void CPlugIO4::OnRemovedFromModule() {
    CPlugIO4* twin = twin_;
    if (!twin) return;
    LinkTwins(this, nullptr);
    twin->Unlink();
    if (PlugOwner* twin_owner = twin->GetOwner()) {
        twin_owner->RemovePlug(twin);
        twin_owner->NotifyParentChanged();
    }
}

void CPlugIO4::PropagateUpstream(IPlug* origin, int32_t code) {
    plug_walk_guard guard;
    if (!guard) return;
    if (direction_ != DR_OUT) {
        CPlug4::PropagateUpstream(origin, code);
        return;
    }
    if (twin_) twin_->PropagateUpstream(origin, code);
}

void CPlugIO4::PropagateDownstream(IPlug* origin, int32_t code) {
    plug_walk_guard guard;
    if (!guard) return;
    if (direction_ == DR_OUT) {
        CPlug4::PropagateDownstream(origin, code);
        return;
    }
    if (twin_) twin_->PropagateDownstream(origin, code);
}

IPlug* CPlugIO4::EndByDirection(int32_t direction) {
    plug_walk_guard guard;
    if (!guard) return nullptr;
    if (direction_ == direction) return twin_ ? twin_->EndByDirection(direction) : nullptr;
    IPlug* other = GetFirstLineOtherEnd();
    return other ? other->EndByDirection(direction) : nullptr;
}

generic_variable* CPlugIO4::GetSdk2Variable() {
    if (!IsGuiPin()) return nullptr;
    IPlug* end = EndByDirection(DR_OUT);
    return end && end != this ? end->GetSdk2Variable() : nullptr;
}
