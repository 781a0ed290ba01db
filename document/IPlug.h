#pragma once

#include <set>
#include <tuple>
// IPlug: one plug of one module in the document. The plug keeps its lines, position, owner
// and hidden mark; almost every question about it is answered by its description chain.
// Implemented by CPlug4 (and its IO and SDK2 forms) and by CPlug2 of older projects.
//
// Upstream means from an input end of a line to its output end; downstream the other way.
// GUI thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "document/CDocOb.h"
#include "platform/archive/CArchiveException.h"
#include "registry/InterfaceObject.h"
#include "registry/pin_range.h"

class CArchive;
class CLine2;
class CObject;
class IPlugDescriptionDecorator;
class PlugOwner;
class UPlug;
class generic_control;
class generic_variable;

class CPlug4;

class IPlug {
public:
    // Clears every plug_watch on this plug.
    virtual ~IPlug();

    virtual bool IsValueEditable() = 0;
    virtual bool IsRenamable() = 0;
    virtual bool AcceptsAnotherLine() = 0;
    virtual bool CanBeRemoved() = 0;
    virtual bool TakesDocumentValue() = 0;
    virtual bool IgnoresPatchChange() = 0;
    virtual bool IsShownInStructure() = 0;
    virtual bool IsFilename() = 0;
    virtual bool IsSpare() = 0;
    virtual bool IsVariablePlug() = 0;
    virtual bool IsAutoRename() = 0;
    virtual bool IsParameter() = 0;
    virtual bool IsHostConnect() = 0;
    virtual bool IsPolyphonic() = 0;
    virtual bool IsPolyphonicGate() = 0;
    virtual bool HasPinFlag4000000() = 0;
    virtual int32_t GetParameterId() = 0;
    virtual int32_t GetParameterField() = 0;
    virtual std::u16string GetHostConnectText() = 0;
    virtual bool IsGuiPin() = 0;
    virtual bool IsSdk2GuiPlug() = 0;
    virtual bool IsGuiAndDsp() = 0;
    virtual bool IsMinimised() = 0;
    virtual bool IsAutoConfigureParameter() = 0;
    virtual bool IsContainerIo() = 0;
    virtual bool TwinIsUnconnected() = 0;
    virtual bool KeepsValue() = 0;
    virtual bool IsHidden() = 0;
    virtual bool IsAutoDuplicate() = 0;
    virtual bool ChecksListCompatibility() = 0;
    virtual bool IsPrivate() = 0;
    virtual bool HasAutomaticList() = 0;
    virtual bool IsConnectedTo(IPlug* other) = 0;
    virtual PlugOwner* GetOwner() = 0;
    virtual IPlug* GetFirstLineOtherEnd() = 0;
    virtual std::u16string GetDisplayText() = 0;
    virtual std::u16string GetName() = 0;
    virtual int32_t GetDatatype() = 0;
    virtual std::u16string GetNotes() = 0;
    virtual std::u16string GetFileExtension() = 0;
    virtual int32_t GetLineCount() = 0;
    virtual bool HasLineToBuiltModule() = 0;
    virtual std::u16string GetValueText() = 0;
    virtual DocPoint GetPosition() = 0;
    // The enum-list or range text that governs the plug.
    virtual std::u16string GetListText() = 0;
    virtual int32_t GetDirection() = 0;
    virtual UPlug* GetDspPlug() = 0;
    virtual std::u16string GetHint() = 0;
    virtual pin_range GetRange() = 0;
    virtual std::u16string GetUnitText() = 0;
    virtual std::span<CLine2* const> GetLines() = 0;
    virtual CObject* AsObject() = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    virtual void SetHidden(uint8_t hidden) = 0;
    virtual void SetValue(const std::u16string& text) = 0;
    virtual void StoreValue(const std::u16string& text) = 0;
    virtual void Rename(const std::u16string& name) = 0;
    virtual void SetOwner(PlugOwner* owner) = 0;
    virtual void AddLine(CLine2* line) = 0;
    // The module calls it before it deletes the plug.
    virtual void OnRemovedFromModule() = 0;
    virtual void OnSourceLost() = 0;
    // The module calls it on every plug once the module is placed in the document.
    virtual void Attach(bool loading) = 0;
    virtual void RemoveLineFromList(CLine2* line) = 0;
    // After a line of this plug went away; may remove (and delete) the plug from its module.
    virtual void OnLineRemoved() = 0;
    // Deletes every line of the plug.
    virtual void DisconnectAll() = 0;
    virtual void NotifyLines(int32_t code, int32_t data) = 0;
    virtual void PropagateUpstream(IPlug* origin, int32_t code) = 0;
    virtual void PropagateDownstream(IPlug* origin, int32_t code) = 0;
    virtual void OnConnectionsChanged() = 0;
    // Makes the next spare plug (owned by the caller, who hands it to the module); null when
    // the plug cannot make one.
    virtual IPlug* AutoDuplicate() = 0;
    // Takes ownership of `link` and puts it into the chain by priority; answers it (null
    // and the link deleted when the plug has no chain).
    virtual IPlugDescriptionDecorator* PushDecorator(IPlugDescriptionDecorator* link) = 0;
    virtual void UnlinkDecorator(IPlugDescriptionDecorator* link) = 0;
    virtual void Notify(int32_t code, int32_t data) = 0;
    virtual int32_t GetPinId() = 0;
    virtual void SetPinId(int32_t id) = 0;
    // This plug when it has `direction`; else what the other end of its first line answers.
    virtual IPlug* EndByDirection(int32_t direction) = 0;
    virtual generic_variable* GetSdk2Variable() = 0;
    virtual generic_control* GetSdk2Control() = 0;

    // The plug as a document object's notifier part (CPlug4 and CPlug2 are notifiers).
    virtual Notifier* GetNotifier() = 0;

    // Bookkeeping between plugs and lines, so that whichever goes first, the other keeps no
    // pointer to it (a project may list a line on a plug that is not one of its ends, or the
    // other way round). ListLine appends the line when it is not listed yet; DropLine takes
    // it out of the list without any other reaction.
    virtual void ListLine(CLine2* line) = 0;
    virtual void DropLine(CLine2* line) = 0;
};

// Holds a plug pointer that turns null when the plug is deleted meanwhile: a call that may
// remove plugs (a line's end going when its last line goes takes its twin along) can be
// followed by a call on another plug only if that plug still exists. Watches nest and belong
// to the thread that makes them (document objects live on the GUI thread).
class plug_watch {
public:
    explicit plug_watch(IPlug* plug);
    ~plug_watch();
    plug_watch(const plug_watch&) = delete;
    plug_watch& operator=(const plug_watch&) = delete;
    IPlug* get() const { return plug_; }
    // Called by a plug being deleted.
    static void Forget(const IPlug* dying);

private:
    IPlug* plug_;
    plug_watch* next_;
    static thread_local plug_watch* head_;
};

// The error a load raises for a document that cannot be used (an object in a place where
// only another kind fits). It is an archive error, so the project loader's handler catches it.
class DocumentFormatError : public CArchiveException {
public:
    // `message` is a literal (kept, not copied).
    explicit DocumentFormatError(const char* message) : CArchiveException(badClass), message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

// Walks from plug to plug along lines (events, list texts, ends by direction) follow
// whatever a project holds, which may be a loop (two inputs joined, twins joined to each
// other). Each step holds a guard; past kMaxDepth nested steps the walk stops there.
class plug_walk_guard {
public:
    static constexpr int kMaxDepth = 256;
    plug_walk_guard() { ++depth_; }
    ~plug_walk_guard() { --depth_; }
    plug_walk_guard(const plug_walk_guard&) = delete;
    plug_walk_guard& operator=(const plug_walk_guard&) = delete;
    explicit operator bool() const { return depth_ <= kMaxDepth; }

private:
    static thread_local int depth_;
};

// Remembers which plugs one event walk (one origin, code and direction) has passed, so that
// a walk through a damaged project whose lines and twins branch and loop visits each plug
// once instead of an exponential number of times. The outermost walk owns the set.
class plug_walk_visits {
public:
    plug_walk_visits(const IPlug* plug, const IPlug* origin, int32_t code, int32_t direction);
    ~plug_walk_visits();
    plug_walk_visits(const plug_walk_visits&) = delete;
    plug_walk_visits& operator=(const plug_walk_visits&) = delete;
    // False when this walk has been here before.
    bool first() const { return first_; }

private:
    using key = std::tuple<const IPlug*, const IPlug*, int32_t, int32_t>;
    std::set<key> own_;
    bool owner_ = false;
    bool first_ = false;
    static thread_local std::set<key>* visited_;
};

// Reads a module's plug list (an object list of owning references). Every entry must be a
// document plug: a null or any other object refuses the load with DocumentFormatError
// rather than leave a null plug that the graph build would connect. On failure the plugs
// read so far are deleted and `out` is left as it was.
void ReadPlugList(CArchive& ar, std::vector<IPlug*>& out);

// The plug held by an archive object, or null when the object is not a document plug.
IPlug* AsPlug(CObject* object);

// The plug as a CPlug4 (or a class made from it), or null. Nearly every plug of a loaded
// project is exactly a CPlug4: that case is told by its type alone, without the search a
// cross-cast through the class tree makes, which loops over every plug of a project would
// otherwise pay for each plug.
CPlug4* AsPlug4(IPlug* plug);

// The plugs that it_plug_destinations reaches from `plug`, each once, in the order first
// reached (container boundaries are looked through, so a connection through a container
// reads as one).
std::vector<IPlug*> PlugDestinations(IPlug* plug);
