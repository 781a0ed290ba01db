#pragma once
// CUG_with_patches: a module that owns programs (128 numbered programs with names, one of
// them current) whose state can be taken out and put back as an opaque chunk. Containers with
// a patch manager and hosted VST plug-ins are such modules. It also loads and saves that
// chunk as VST preset (fxp) and bank (fxb) files, and answers the program commands and menu
// ids of its panel and context menu. GUI thread only.

#include <cstdint>
#include <string>

#include "document/CUG.h"

class CUG_with_patches : public CUG {
    TL_DECLARE_SERIAL(CUG_with_patches)

public:
    // Menu ids of the program commands.
    static constexpr int32_t kMenuLoadBank = 34909;
    static constexpr int32_t kMenuSaveBank = 34910;
    static constexpr int32_t kMenuLoadProgram = 34911;
    static constexpr int32_t kMenuSaveProgram = 34912;
    static constexpr int32_t kMenuFirstProgram = 34928;  // programs 0..127: 34928..35055
    static constexpr int32_t kProgramCount = 128;

    CUG_with_patches() = default;
    explicit CUG_with_patches(Module_Info* type) : CUG(type) {}
    ~CUG_with_patches() override;

    void OnMenuCommand(int32_t x, int32_t command_id) override;

    // ---- Program interface (defaults: no programs of its own) ----
    virtual void OnProgramChanged() {}
    virtual bool ProgramsAreChunks() { return true; }
    virtual void OpenPanelWindow();
    virtual void CopyPrograms(int32_t first, int32_t last) {
        (void)first;
        (void)last;
    }
    virtual void SaveParameterFile(bool is_preset, const std::u16string& file_name) {
        (void)is_preset;
        (void)file_name;
    }
    virtual void LoadParameterFile(bool is_preset, const std::u16string& file_name) {
        (void)is_preset;
        (void)file_name;
    }
    virtual int32_t GetFxId() { return 0; }
    virtual int32_t GetFxVersion() { return 0; }
    virtual int32_t GetCurrentProgram() { return 0; }
    virtual void SetCurrentProgram(int32_t program) { (void)program; }
    virtual void SetCurrentProgramName(const std::u16string& name) { (void)name; }
    virtual std::u16string GetCurrentProgramName() { return {}; }
    virtual std::u16string GetProgramName(int32_t index) {
        (void)index;
        return {};
    }
    virtual int32_t GetProgramCount() { return kProgramCount; }
    // The module's state as a chunk: `*out` points at bytes owned by the module (valid until
    // the next GetChunk or the module's end); the answer is their count, 0 for none.
    virtual int32_t GetChunk(const uint8_t** out, bool is_preset) {
        (void)out;
        (void)is_preset;
        return 0;
    }
    // Puts a chunk back (the bytes stay the caller's).
    virtual int32_t SetChunk(const uint8_t* data, int32_t size, bool is_preset) {
        (void)data;
        (void)size;
        (void)is_preset;
        return 0;
    }
    virtual int32_t GetPanelWindowArgument() { return 128; }

    // ---- Files and commands ----
    void NotifyProgramChanged();
    // Writes the chunk as an fxp/fxb file. The chunk is taken first; an empty one shows
    // "Save Disabled by plugin" and no file is touched. The file is written through a
    // temporary file beside it, so a failure never leaves the user's file half written.
    void SaveChunkFile(bool is_preset, const std::u16string& file_name);
    // Reads an fxp/fxb file into the module. A damaged file or one of another module shows
    // its message and leaves the module unchanged.
    void LoadChunkFile(bool is_preset, const std::u16string& file_name);
    // An empty name asks the user first (AskForPatchFile) and acts when the answer comes.
    void SavePatchFile(bool is_preset, const std::u16string& file_name);
    void LoadPatchFile(bool is_preset, const std::u16string& file_name);
    // Asks for a program (fxp) or bank (fxb) file in the file dialog with that filter (a save
    // proposes the module's title, with the program's name for a program) and loads or saves
    // it when the user confirms. Returns at once.
    void AskForPatchFile(bool load, bool is_preset);
    // 1 copy dialog, 2 load program, 3 save program, 4 load bank, 5 save bank.
    void OnProgramCommand(int32_t command);
    // Every program's name followed by ",".
    std::u16string GetProgramNamesList();

    // Resolves a file name for loading or saving: an empty name asks the user through the
    // application's file dialog. Answers the disk path, or empty when cancelled.
    std::string ResolvePatchFileName(const std::u16string& file_name, const char16_t* extension, bool load);

    // Links to the application (file dialogs, data folder) and to the copy dialog; set at
    // start-up. Without them names are used as given, with the extension added when missing.
    struct services {
        // Shows the open (load true) or save dialog for files of `extension`; `path` holds
        // the proposal and receives the choice. True when the user confirmed.
        bool (*run_file_dialog)(bool load, const std::u16string& extension, std::u16string& path) = nullptr;
        // The extension added when missing, the per-plug-in data folder put in front of a
        // relative name.
        std::u16string (*resolve_data_file_path)(const std::u16string& name,
                                                 const std::u16string& extension) = nullptr;
        void (*open_copy_dialog)(CUG_with_patches* module) = nullptr;
    };
    static services& Services();

protected:
    // The block handed out by the last GetChunk (subclasses keep it here).
    std::vector<uint8_t> chunk_buffer_;

private:
    DocRect edit_rect_;
};
