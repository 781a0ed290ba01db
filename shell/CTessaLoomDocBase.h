#pragma once
// The runtime document: finds the project resource in the plug-in binary, unscrambles it,
// reads the header record (settings, embedded files, skins), the root container (through the
// document model's reader) and the module database. It then keeps the project settings the
// effect object and the editor ask for, and the handle registry of all document objects.
//
// GUI thread only. A failed load reports a message box and leaves no root behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/IDocument.h"
#include "engine/HandleRegistry.h"

class CArchive;
class CTessaLoomAppVST;
class imbedded_file;
namespace platform {
class File;
}
class project_model;
class project_main_container;

class CTessaLoomDocBase : public IDocument {
public:
    // The oldest and newest file versions of the runtime.
    static constexpr int32_t kRuntimeFileVersion = 115800;

    explicit CTessaLoomDocBase(CTessaLoomAppVST* app);
    ~CTessaLoomDocBase() override;
    CTessaLoomDocBase(const CTessaLoomDocBase&) = delete;
    CTessaLoomDocBase& operator=(const CTessaLoomDocBase&) = delete;

    virtual bool DeleteContents() { return false; }

    // A new, empty project: a root container named "Main" (no main container in it yet).
    // Answers 1, or 0 when this build makes no project documents.
    int32_t NewDocument();
    // Writes the root container, with everything under it as it is now, to `file` from its
    // start, through a storing archive at the current file version; the file then ends where
    // the project does. The whole project is made before the file is touched, so a failure
    // to make it leaves the file as it was. True only once every byte reached the file
    // (flushed). False when there is no root, or (with a message naming the reason) when the
    // project could not be made, the file takes no more bytes or cannot be cut.
    // A file already open is written in place: for memory files and streams. A project on
    // disk is stored by its path (below), which never leaves a part-written file.
    bool StoreToFile(platform::File& file);
    // Stores the project as the file `path` (UTF-8): written beside it and renamed over it only
    // once every byte is on the disk, so a failure leaves the earlier file as it was, with no
    // temporary file left; the new file keeps the old one's permissions. False (with a message
    // naming the reason) when the project could not be made or written.
    bool StoreToFile(const std::string& path);
    // Reads a root container that StoreToFile wrote from `file`'s start and makes it the
    // project in place of the current one, with its own handles; its structure view counts
    // as open and the saved views of its containers are asked for again. Nothing happens
    // without a root. Empty, unreadable or damaged data leave the current project as it was
    // and answer false, with a message naming the reason. Like a load, the new root is not
    // yet joined to the host; the caller lets go of what it holds of the old one (main
    // container, graph) first.
    bool ReloadFromFile(platform::File& file);

    // Reads the header and the root. False (with the message shown) for a newer project;
    // archive errors propagate to the caller that started the load.
    bool LoadHeaderAndRoot(CArchive& archive);
    // Who takes the project's embedded files, read before its modules, when the document has
    // no application (a tool that loads a project); it may take the objects it keeps out of
    // the list, and the rest is freed. Without one they are freed.
    using embedded_files_taker = std::function<void(std::vector<imbedded_file*>& files)>;
    void SetEmbeddedFilesTaker(embedded_files_taker taker) { embedded_files_taker_ = std::move(taker); }
    project_main_container* FindMainContainer();
    // The about box over the open editor (a message without one); nothing for an empty text.
    void ShowAboutBoxAsync(void* owner_window);

    // IDocument
    void SetModifiedFlag(bool) override {}
    void NoteStateEdited() override;
    HandleRegistry& GetHandleRegistry() override { return handles_; }
    bool IsLoaded() const override { return loaded_; }
    void OpenView(int32_t, CDocOb*, const std::u16string&, int32_t) override {}
    void UpdateAllViews(const void*, int32_t, const void*) override {}

    project_model* Root() const { return root_.get(); }
    const std::u16string& UniqueIdText() const { return unique_id_; }
    bool OptionFlag() const { return option_; }
    bool AcceptsMono() const { return accepts_mono_; }
    const std::u16string& AboutText() const { return about_text_; }
    const std::u16string& ProductText() const { return product_text_; }
    const std::u16string& VendorText() const { return vendor_text_; }
    int32_t FlagWord() const { return flag_word_; }
    int32_t ProgramCount() const { return program_count_; }
    int32_t PanelWidth() const { return panel_width_; }
    int32_t PanelHeight() const { return panel_height_; }
    int32_t FileVersion() const { return file_version_; }
    CTessaLoomAppVST* App() const { return app_; }

    // Flag word bits.
    static constexpr int32_t kFlagSynth = 0x1;
    static constexpr int32_t kFlagStereoPairs = 0x2;
    static constexpr int32_t kFlagSendTimeInfo = 0x8;

protected:
    std::unique_ptr<project_model> root_;

private:
    // The stored project's bytes; empty, or the reason it could not be made.
    std::string MakeStoredProject(std::vector<uint8_t>& bytes);

    std::u16string unique_id_;
    bool option_ = false;
    bool accepts_mono_ = true;
    std::u16string about_text_;
    std::u16string product_text_;
    std::u16string vendor_text_;
    int32_t flag_word_ = 0;
    int32_t program_count_ = 64;
    int32_t panel_width_ = 0;
    int32_t panel_height_ = 0;
    HandleRegistry handles_;
    int32_t file_version_ = kRuntimeFileVersion;
    CTessaLoomAppVST* app_ = nullptr;
    embedded_files_taker embedded_files_taker_;
    bool loaded_ = false;
};

class CTessaLoomDocVST : public CTessaLoomDocBase {
public:
    using CTessaLoomDocBase::CTessaLoomDocBase;
    ~CTessaLoomDocVST() override;

    bool DeleteContents() override;
    // Loads the project resource of the plug-in binary at `dll_path`: 1 when a root was read.
    int32_t LoadFromResource(const std::u16string& dll_path);
    // Loads stored (scrambled) project bytes; the same result and messages.
    int32_t LoadFromStoredBytes(std::span<const uint8_t> stored, const std::u16string& dll_path);

    static void Unscramble(uint8_t* buffer, std::size_t length);

private:
    // The same, unscrambling `buffer` in place.
    int32_t LoadFromStoredBuffer(std::span<uint8_t> buffer, const std::u16string& dll_path);
};
