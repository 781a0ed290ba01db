/*
 * Keeps one process-wide table from each document to its editor's window and the dialogs open over
 * it. RegisterEditor has to come before Show can succeed; Show lists the dialog and gives it a
 * close callback that takes it off the list again, and UnregisterEditor drops the entry and
 * cancels what was still open. The lock covers only the table: calls into a dialog are made with
 * it released.
 */
#include "shell/EditorDialogs.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "document/CUG_with_patches.h"
#include "document/Ctl_VST_Plugin.h"
#include "panel/AssignControllerWindow.h"
#include "panel/DialogWindow.h"
#include "panel/PatchCopyWindow.h"

namespace editor_dialogs {
namespace {

struct editor {
    platform::window::Window* view = nullptr;
    std::vector<DialogWindow*> dialogs;
};

struct table {
    std::mutex mutex;
    std::map<IDocument*, editor> editors;
};

table& editors() {
    static table t;
    return t;
}

}  // namespace

void RegisterEditor(IDocument* document, platform::window::Window* view) {
    if (document == nullptr) return;
    table& t = editors();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Registering a document again replaces only the view; dialogs already listed stay listed.
    t.editors[document].view = view;
}

void UnregisterEditor(IDocument* document) {
    std::vector<DialogWindow*> open;
    {
        table& t = editors();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.editors.find(document);
        if (it == t.editors.end()) return;
        // The list is copied out so that the cancelling can happen after the lock is released: the
        // mutex is not recursive, and a close callback that Show installed takes it too.
        open = it->second.dialogs;
        t.editors.erase(it);
    }
    // The close callbacks find no entry any more; each dialog goes with its window.
    for (DialogWindow* d : open) {
        d->SetCloseCallback(nullptr);
        d->CancelDialog();
    }
}

bool Show(IDocument* document, DialogWindow* dialog) {
    if (dialog == nullptr) return false;
    platform::window::Window* view = nullptr;
    {
        table& t = editors();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.editors.find(document);
        if (it != t.editors.end()) view = it->second.view;
    }
    if (view == nullptr || !dialog->ShowOver(*view)) {
        delete dialog;
        return false;
    }
    // The callback captures the document and looks the entry up again, because the entry may be
    // gone by the time the dialog closes.
    dialog->SetCloseCallback([document](DialogWindow& closing) {
        table& t = editors();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.editors.find(document);
        if (it == t.editors.end()) return;
        auto& list = it->second.dialogs;
        list.erase(std::remove(list.begin(), list.end(), &closing), list.end());
    });
    table& t = editors();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.editors[document].dialogs.push_back(dialog);
    return true;
}

int OpenCount(IDocument* document) {
    table& t = editors();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Uses find, not operator[], so that asking about an unknown document adds no entry.
    auto it = t.editors.find(document);
    return it == t.editors.end() ? 0 : static_cast<int>(it->second.dialogs.size());
}

bool ShowAssignController(IDocument* document, IGuiHost& host, int32_t handle) {
    return Show(document, new AssignControllerWindow(&host, handle));
}

bool ShowPatchCopy(CUG_with_patches* module) {
    if (module == nullptr) return false;
    return Show(module->GetDocument(), new PatchCopyWindow(module));
}

void InstallHooks() {
    // The initialiser of a local static runs once even when several threads arrive together; later
    // calls do nothing.
    static const bool installed = [] {
        Ctl_VST_Plugin::SetAssignControllerHook([](IGuiHost& host, int32_t handle) {
            auto* module = dynamic_cast<Ctl_VST_Plugin*>(&host);
            if (module != nullptr) ShowAssignController(module->GetDocument(), host, handle);
        });
        return true;
    }();
    (void)installed;
}

}  // namespace editor_dialogs
