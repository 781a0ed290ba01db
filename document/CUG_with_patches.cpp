/*
 * Moves a module's programs between the module and fxp/fxb files and turns panel and menu commands
 * into those moves. A command arrives without a file name, so the request goes out through
 * AskForPatchFile, returns at once, and comes back through the same load or save method with the
 * chosen name. ProgramsAreChunks then picks the route: the chunk methods here, or the
 * parameter-file methods that subclasses override. Both chunk methods use ResolvePatchFileName for
 * the disk path and VstPresetFile for the file layout; failures are told to the user in message
 * boxes, not returned to the caller.
 */
#include "document/CUG_with_patches.h"

#include <vector>

#include "document/AskForFile.h"
#include "document/IDocument.h"
#include "document/VstPresetFile.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1, false)

CUG_with_patches::services& CUG_with_patches::Services() {
    // One table shared by all modules, built on the first call, so start-up code can fill it
    // without depending on the order in which static objects are initialised.
    static services s;
    return s;
}

CUG_with_patches::~CUG_with_patches() = default;

void CUG_with_patches::OpenPanelWindow() {
    if (IDocument* doc = GetDocument())
        doc->OpenView(view_kind::panel, this, GetTitle(), GetPanelWindowArgument());
}

void CUG_with_patches::NotifyProgramChanged() {
    Notify(doc_notify::program_changed, 0);
}

// SavePatchFile and LoadPatchFile pass on only non-empty names, so the dialog branch serves
// callers that reach the chunk methods directly with an empty one. Every empty answer means
// "stop", and the callers then return without a message.
std::string CUG_with_patches::ResolvePatchFileName(const std::u16string& file_name, const char16_t* extension,
                                                   bool load) {
    std::u16string name = file_name;
    if (name.empty()) {
        if (Services().run_file_dialog == nullptr || !Services().run_file_dialog(load, extension, name))
            return {};
        // A confirmed dialog that left the name empty counts as cancelled; otherwise the extension
        // step below would make a name out of nothing but ".fxp".
        if (name.empty()) return {};
    }
    // The service takes over both the folder and the extension. Without it only a missing
    // extension is added: "lead" becomes "lead.fxp", while "lead.fxp" stays as it is.
    if (Services().resolve_data_file_path != nullptr) {
        name = Services().resolve_data_file_path(name, extension);
    } else if (LowerCaseFileExtension(platform::file_name_of(name)).empty()) {
        name += u".";
        name += extension;
    }
    return platform::to_native_path(name);
}

namespace {

// Shows the reason when there is one and falls back to the path, never both.
void ShowOpenFailure(const std::string& path, const std::string& reason) {
    platform::message_box(
        platform::uformat("Couldn't open file: %s", (reason.empty() ? path : reason).c_str()),
        platform::MB_ICONWARNING);
}

}  // namespace

void CUG_with_patches::SaveChunkFile(bool is_preset, const std::u16string& file_name) {
    // The chunk comes first: nothing is created or truncated when there is nothing to write.
    const uint8_t* chunk = nullptr;
    const int32_t size = GetChunk(&chunk, is_preset);
    if (size <= 0 || chunk == nullptr) {
        platform::message_box(u"Save Disabled by plugin", platform::MB_OK);
        return;
    }
    // Copied: the file dialog may run code that asks the module for its chunk again.
    const std::vector<uint8_t> bytes(chunk, chunk + size);
    const std::string path = ResolvePatchFileName(file_name, is_preset ? u"fxp" : u"fxb", false);
    if (path.empty()) return;
    // A preset is written as one program with its name; a bank carries the module's program count
    // and an empty name.
    const std::vector<uint8_t> file =
        VstPresetFile::Build(is_preset, GetFxId(), GetFxVersion(), is_preset ? 1 : GetProgramCount(),
                             is_preset ? GetCurrentProgramName() : std::u16string(), bytes);
    std::string error;
    if (!platform::write_user_file(path, file, &error)) ShowOpenFailure(path, error);
}

void CUG_with_patches::LoadChunkFile(bool is_preset, const std::u16string& file_name) {
    const std::string path = ResolvePatchFileName(file_name, is_preset ? u"fxp" : u"fxb", true);
    if (path.empty()) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::read_file(path, bytes, &error)) {
        ShowOpenFailure(path, error);
        return;
    }
    VstPresetFile::Contents contents;
    std::u16string parse_error;
    if (!VstPresetFile::Parse(bytes, is_preset, contents, &parse_error)) {
        platform::message_box(parse_error, platform::MB_ICONWARNING);
        return;
    }
    // Checked before the module is touched: up to here each return leaves its programs as they
    // were.
    if (!VstPresetFile::IsCompatible(contents.fx_id, GetFxId())) {
        platform::message_box(VstPresetFile::IncompatibleMessage(contents.fx_id), platform::MB_OK);
        return;
    }
    // The program takes the file's name first (a chunk that carries names of its own
    // overrides it); a chunk the module refuses puts the old name back, so that a refused
    // file changes nothing.
    const std::u16string old_name = is_preset ? GetCurrentProgramName() : std::u16string();
    if (is_preset) SetCurrentProgramName(contents.program_name);
    // Only a negative answer is a refusal. Zero, which the base class returns, counts as accepted.
    if (SetChunk(contents.chunk.data(), static_cast<int32_t>(contents.chunk.size()), is_preset) < 0) {
        if (is_preset) SetCurrentProgramName(old_name);
        platform::message_box(u"This file's data is damaged and could not be loaded",
                              platform::MB_ICONWARNING);
    }
}

void CUG_with_patches::AskForPatchFile(bool load, bool is_preset) {
    file_question question;
    question.open = load;
    question.extension = is_preset ? u"fxp" : u"fxb";
    question.title = load ? (is_preset ? u"Load Inst" : u"Load Bank") : (is_preset ? u"Save Inst" : u"Save Bank");
    // A container's programs hold its hosted plug-ins' states; a hosted module's are the
    // plug-in's own.
    question.answer_on_host_thread = true;
    // Only a save proposes a name. Title "Synth" with program "Lead" gives "Synth - Lead.fxp" for
    // a program and "Synth.fxb" for a bank.
    if (!load) {
        question.proposal = GetTitle();
        if (is_preset) question.proposal += u" - " + GetCurrentProgramName();
        question.proposal += is_preset ? u".fxp" : u".fxb";
    }
    // The module is a document object: it lives as long as the instance that answers.
    AskForFile(question, [this, load, is_preset](const std::u16string& chosen) {
        // An empty choice must end here: passed on, it would make LoadPatchFile or SavePatchFile
        // ask again.
        if (chosen.empty()) return;
        if (load)
            LoadPatchFile(is_preset, chosen);
        else
            SavePatchFile(is_preset, chosen);
    });
}

void CUG_with_patches::SavePatchFile(bool is_preset, const std::u16string& file_name) {
    if (file_name.empty()) {
        AskForPatchFile(false, is_preset);
        return;
    }
    if (ProgramsAreChunks())
        SaveChunkFile(is_preset, file_name);
    else
        SaveParameterFile(is_preset, file_name);
}

void CUG_with_patches::LoadPatchFile(bool is_preset, const std::u16string& file_name) {
    if (file_name.empty()) {
        AskForPatchFile(true, is_preset);
        return;
    }
    if (ProgramsAreChunks())
        LoadChunkFile(is_preset, file_name);
    else
        LoadParameterFile(is_preset, file_name);
    // Reached once a name is known, after the loader returns and whatever its outcome, since the
    // loaders report nothing back. The asking branch above returns earlier, so a cancelled
    // question does not trigger it.
    OnProgramChanged();
}

void CUG_with_patches::OnProgramCommand(int32_t command) {
    switch (command) {
        case 1:
            if (Services().open_copy_dialog != nullptr) Services().open_copy_dialog(this);
            break;
        case 2:
            LoadPatchFile(true, {});
            break;
        case 3:
        // Both saves share a branch: 3 makes is_preset true (program), 5 makes it false (bank).
        case 5:
            SavePatchFile(command == 3, {});
            break;
        case 4:
            LoadPatchFile(false, {});
            break;
        default:
            break;
    }
}

void CUG_with_patches::OnMenuCommand(int32_t x, int32_t command_id) {
    switch (command_id) {
        case kMenuLoadBank:
            LoadPatchFile(false, {});
            return;
        case kMenuSaveBank:
        case kMenuSaveProgram:
            SavePatchFile(command_id == kMenuSaveProgram, {});
            return;
        case kMenuLoadProgram:
            LoadPatchFile(true, {});
            return;
        default:
            break;
    }
    // The id's offset from the first program id is the program number: 34930 selects program 2,
    // and 35055 is the last one, 127.
    if (command_id >= kMenuFirstProgram && command_id < kMenuFirstProgram + kProgramCount) {
        SetCurrentProgram(command_id - kMenuFirstProgram);
        return;
    }
    // Ids not handled above go to the base class, with x passed through unchanged.
    CUG::OnMenuCommand(x, command_id);
}

// The last name has its comma too: three programs A, B and C give "A,B,C,", and a count of zero
// gives an empty text.
std::u16string CUG_with_patches::GetProgramNamesList() {
    std::u16string list;
    const int32_t count = GetProgramCount();
    for (int32_t i = 0; i < count; ++i) list += GetProgramName(i) + u",";
    return list;
}
