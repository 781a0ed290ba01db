#pragma once
// The visuals of modules on the control panel. RegisterModulePanelVisuals makes them the panel
// views' visual factory: for a module of the view's container whose type shows on the panel,
// a grab frame at the module's panel rectangle (unless the type has none) and, inside it (or
// in the view itself), the widgets of the module's panel class.
//
// Panel classes add their widgets through a widget builder: it answers false for modules
// that are not its own, or adds the widgets as owned children of the parent and answers true.

#include <functional>

class CMyView_base;
class CUG;
class CVisualOb;

using ModulePanelWidgetBuilder = std::function<bool(CUG& module, CVisualOb& parent)>;

void RegisterModulePanelVisuals();
void AddModulePanelWidgetBuilder(ModulePanelWidgetBuilder builder);
// The panel of a hosted VST plug-in module: its own editor (CControlClient_vst2), or, when it
// has none, the reduced table of its parameters; while its editor is open elsewhere, a
// message and nothing; "LOAD ERROR" when the plug-in did not load. False for other modules.
bool BuildHostedVstPanel(CUG& module, CVisualOb& parent);
// Builds the visuals of one module (by handle) in a panel view.
void BuildModulePanelVisuals(CMyView_base& view, int object_handle);
// The module's title group in its frame: on the control panel (view kind 128) only when the
// module has a "Show Title On Panel" plug (the title shows when it reads "1", else three
// blanks hold its place) or, without that plug, when the module shows its title by default;
// in the structure view always, with the title. Answers the group (the parent of the module's
// widgets), or null when none was made.
CVisualOb* AddModuleTitleGroup(CUG& module, CVisualOb& frame, int view_kind);
