/*
 * Default module behaviour towards its plugs: passing changes to the parent and building name
 * lists.
 */
#include "document/PlugOwner.h"

#include "document/IPlug.h"

void PlugOwner::PlugChanged(IPlug*) {
    NotifyParentChanged();
}

std::u16string PlugOwner::GetPlugNameList(IPlug* plug, const std::u16string& metadata) {
    if (!plug->HasAutomaticList()) return metadata;
    std::u16string names;
    for (IPlug* p : GetPlugs()) {
        // Plugs are skipped before the comma is added, so connected plugs A and B give "A,B".
        if (!p->IsAutoDuplicate() || p->GetLineCount() == 0) continue;
        if (!names.empty()) names += u',';
        names += p->GetName();
    }
    return names.empty() ? std::u16string(u"<none>") : names;
}

void PlugOwner::NotifyParentChanged() {
    CDocOb& self = GetOwnerObject();
    if (CDocOb* parent = self.GetParent()) parent->Notify(doc_notify::child_changed, self.GetHandle());
}
