#pragma once
// HostedVstPanelGroup: the column that holds a hosted VST plug-in's panel (the module's strip
// with the program selector above, the plug-in's editor or parameter table in its scrolling
// window below; the column keeps within the module's place on the panel, where the project
// gives one: the strip takes the place's width and the editor or table scrolls). It
// also carries the module's own context-menu entries: "Panel Edit...", "Load Bank", "Save
// Bank", "Load Inst", "Save Inst" and "Automation..." (only while the plug-in is loaded).
//
// The four file entries ask the process's file-dialog provider and return at once; the
// answer arrives later on the GUI thread of the window the panel lives in, and loads or saves
// the bank (fxb) or program (fxp). An answer that arrives after the panel is gone (the editor
// closed) is dropped. "Panel Edit..." and "Automation..." go to the module, and the group then
// shows the editor or the table they ask for (rebuilt on the next turn of the window layer, as
// the command arrives through the window that goes). GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "panel/CGroup.h"
#include "panel/hasOwnerDrawn.h"

class Ctl_VST_Plugin;
class ScrollDecorator;

class HostedVstPanelGroup : public CGroupStack {
public:
    // `module` must outlive the group (the group lives in the module's panel).
    explicit HostedVstPanelGroup(Ctl_VST_Plugin* module);
    ~HostedVstPanelGroup() override;

    // Fills the group: a scrolling window that follows its content, holding the plug-in's
    // editor (CControlClient_vst2) or, when it has none or the module asks for the table
    // ("Automation..."), the reduced table of its parameters.
    void Populate();
    // A visual without a look of its own kept first in the group, before the scrolling
    // window, when the content is built again (the program selector). Owned by the group,
    // outside its rows.
    void SetHeader(CVisualOb* header);
    CVisualOb* Header() const { return header_; }
    // The module's own strip (its name and program selector, always ours), drawn first in
    // the column above the editor or table; made again with the content.
    void SetStrip(std::unique_ptr<hasOwnerDrawn> strip) { strip_ = std::move(strip); }
    // Whether the group shows the parameter table.
    bool ShowsTable() const { return shows_table_; }

    // The least place that shows the strip (its name and program, which share a narrow strip)
    // and a view of the editor or table with its scroll bars that holds the table's headings
    // and first row; a smaller place cuts them at its edge.
    static constexpr int kLeastPlaceWidth = 200;
    static constexpr int kLeastPlaceHeight = 87;

    // The column's size, within the module's place on the panel where the project gives one.
    SIZE CalcLayout(int max_width, int max_height) override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;

    // A file dialog asked for and not answered yet.
    bool IsBusy() const { return busy_; }

private:
    void AskForFile(int command);
    void FileChosen(int command, const std::optional<std::u16string>& chosen);
    // Builds the content again when the module now asks for the other one.
    void Repopulate();

    Ctl_VST_Plugin* module_;
    CVisualOb* header_ = nullptr;
    ScrollDecorator* scroller_ = nullptr;
    std::unique_ptr<hasOwnerDrawn> strip_;
    bool busy_ = false;
    bool shows_table_ = false;
    std::shared_ptr<HostedVstPanelGroup*> self_;
};
