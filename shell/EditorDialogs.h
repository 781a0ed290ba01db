#pragma once
// EditorDialogs: the dialogs shown over an open editor (about box, Assign Controller, Patch
// Copy). Each document's editor registers its view window while it is open; a dialog asked for
// a document is shown over that window, modal to that editor alone, and is cancelled (as its
// Cancel button would) when the editor closes. A document without an open editor shows none.
// Editors of several plug-in instances live on different threads: the table is locked; each
// dialog lives on its editor's thread.

#include <cstdint>

class CUG_with_patches;
class DialogWindow;
class IDocument;
class IGuiHost;

namespace platform::window {
class Window;
}

namespace editor_dialogs {

void RegisterEditor(IDocument* document, platform::window::Window* view);
// Cancels the dialogs open over the editor, then forgets it.
void UnregisterEditor(IDocument* document);
// Shows `dialog` over the document's editor; it is deleted when it closes. False (and the
// dialog deleted) without an open editor.
bool Show(IDocument* document, DialogWindow* dialog);
// The dialogs open over the document's editor.
int OpenCount(IDocument* document);

bool ShowAssignController(IDocument* document, IGuiHost& host, int32_t handle);
bool ShowPatchCopy(CUG_with_patches* module);
// Installs the hosted VST parameters' "Edit..." hook (once per process).
void InstallHooks();

}  // namespace editor_dialogs
