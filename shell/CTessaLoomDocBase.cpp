#include "shell/CTessaLoomDocBase.h"

#include <algorithm>
#include <limits>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "document/CContainer.h"
#include "document/Scramble.h"
#include "document/StoredTextLimit.h"
#include "document/imbedded_file.h"
#include "params/dsp_patch_manager.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/ObjectArena.h"
#include "platform/Path.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/EditorDialogs.h"
#include "shell/dlg_vst_about.h"
#include "shell/project_model.h"

namespace {

// The resource that carries the project.
constexpr const char* kProjectResourceType = "TL1";
constexpr uint32_t kProjectResourceId = 165;

// Set by the entry point of every instance, possibly on several host threads at once.
std::atomic<project_reader_fn> g_project_reader{nullptr};
std::atomic<skin_reader_fn> g_skin_reader{nullptr};
std::atomic<new_project_fn> g_new_project_maker{nullptr};

std::u16string read_text(CArchive& ar) {
    std::u16string text;
    ar.ReadString(text);
    return text;
}

int32_t read_int(CArchive& ar) {
    int32_t v = 0;
    ar >> v;
    return v;
}

// Runs `work`; answers why it failed (empty when it did not).
template <class Work>
std::string FailureOf(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// "/x/y/Name.so" -> "/x/y/Name.dat".
std::u16string with_dat_extension(const std::u16string& path) {
    const std::u16string name = platform::file_name_of(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return path + u".dat";
    return path.substr(0, path.size() - (name.size() - dot)) + u".dat";
}

std::u16string stem_of(const std::u16string& path) {
    return platform::utf8_to_utf16(
        platform::file_stem(platform::utf16_to_utf8(platform::file_name_of(path))));
}

}  // namespace

void SetProjectReader(project_reader_fn reader) {
    g_project_reader.store(reader, std::memory_order_release);
}
project_reader_fn GetProjectReader() {
    return g_project_reader.load(std::memory_order_acquire);
}
void SetNewProjectMaker(new_project_fn maker) {
    g_new_project_maker.store(maker, std::memory_order_release);
}
new_project_fn GetNewProjectMaker() {
    return g_new_project_maker.load(std::memory_order_acquire);
}
void SetSkinReader(skin_reader_fn reader) {
    g_skin_reader.store(reader, std::memory_order_release);
}
skin_reader_fn GetSkinReader() {
    return g_skin_reader.load(std::memory_order_acquire);
}

CTessaLoomDocBase::CTessaLoomDocBase(CTessaLoomAppVST* app) : app_(app) {}

// The root goes first: its objects leave the handle registry while it still exists.
CTessaLoomDocBase::~CTessaLoomDocBase() {
    root_.reset();
}

bool CTessaLoomDocBase::LoadHeaderAndRoot(CArchive& ar) {
    // The document's objects are made together and mostly live as long as it does.
    std::optional<ObjectArena> arena(std::in_place, ObjectArena::Use::document);
    take_cut_stored_texts();  // what an earlier load on this thread left
    const int32_t v = read_int(ar);
    if (v > kRuntimeFileVersion) {
        platform::message_box(
            platform::uformat("Load Cancelled.  File created by a newer version of TessaLoom "
                              "(V%.2f). See TessaLoom web site for latest version.",
                              v * 0.01),
            platform::MB_ICONINFORMATION);
        file_version_ = kRuntimeFileVersion;
        return false;
    }
    file_version_ = v;
    ar.SetFileVersion(v);

    if (v > 82) {
        CClassRegistry::Global().Register(TL_RUNTIME_CLASS(imbedded_file));
        std::vector<CObject*> objects;
        ar.ReadObjectList(objects, TL_RUNTIME_CLASS(imbedded_file), true);
        std::vector<imbedded_file*> files;
        for (CObject* o : objects) files.push_back(static_cast<imbedded_file*>(o));
        if (app_ != nullptr)
            app_->TakeEmbeddedFiles(files);
        else if (embedded_files_taker_)
            embedded_files_taker_(files);
        for (imbedded_file* f : files) delete f;
    }
    if (v > 15 && v < 49) read_text(ar);
    if (v > 20 && v < 48) ar.Skip(3 * 60);
    read_text(ar);
    if (v > 8) read_int(ar);
    if (v >= 111000) read_int(ar);
    if (v > 19 && v < 94960) read_int(ar);
    if (v > 44) ar.Skip(4);
    if (v > 55) {
        unique_id_ = read_text(ar);
        if (v > 61) read_text(ar);
        if (v > 57) {
            option_ = read_int(ar) != 0;
            about_text_ = read_text(ar);
        }
        if (v > 63) accepts_mono_ = read_int(ar) != 0;
        if (v > 56) {
            int32_t size[2];
            ar.ReadExact(size, sizeof size);
            panel_width_ = size[0];
            panel_height_ = size[1];
        }
        if (v > 68) {
            flag_word_ = read_int(ar);
            // The programs the patch storage keeps, at most: a damaged count would have a
            // host ask for billions of program names.
            program_count_ = std::clamp(read_int(ar), 1, dsp_patch_manager::kPrograms);
            if (v > 70) {
                vendor_text_ = read_text(ar);
                if (v > 85) read_text(ar);
            }
            if (v < 94400) read_text(ar);
            read_text(ar);  // the product text: the runtime leaves its own empty
        } else {
            program_count_ = 16;
        }
        if (read_int(ar) != 0) {
            // Skins follow; without a reader their length is unknown and nothing after
            // them could be read.
            const skin_reader_fn read_skins = g_skin_reader.load();
            if (read_skins == nullptr) throw CArchiveException(CArchiveException::badClass);
            read_skins(ar);
        }
    } else {
        program_count_ = 16;
    }
    if (v > 95272) ar.Skip(1);

    const project_reader_fn read_project = g_project_reader.load();
    if (read_project == nullptr) throw CArchiveException(CArchiveException::badClass);
    root_ = read_project(ar, *this);
    if (!root_) throw CArchiveException(CArchiveException::badClass);

    if (v > 10 && v < 16) read_text(ar);
    // The module database's types outlive this document (the registry keeps them for every
    // later load), so they come from the heap rather than hold an arena chunk for good.
    arena.reset();
    if (v > 110000) ModuleFactory::Instance().ReadModuleDatabase(ar);

    root_->FinishLoad(v > 110000);
    ModuleFactory::Instance().DeleteDatabaseDuplicates();
    file_version_ = kRuntimeFileVersion;
    ar.SetFileVersion(kRuntimeFileVersion);
    loaded_ = true;
    SetModifiedFlag(false);
    if (const int cut = take_cut_stored_texts(); cut > 0)
        platform::message_box(platform::uformat("%d text%s of this project held more than %d characters, the most a text "
                                                "field takes; %s cut to that length.",
                                                cut, cut == 1 ? "" : "s", static_cast<int>(kMaxStoredTextLength),
                                                cut == 1 ? "it was" : "they were"),
                              platform::MB_ICONWARNING);
    return true;
}

int32_t CTessaLoomDocBase::NewDocument() {
    const new_project_fn make = GetNewProjectMaker();
    if (make == nullptr) return 0;
    DeleteContents();
    root_.reset();
    root_ = make(*this);
    if (!root_) return 0;
    loaded_ = true;
    SetModifiedFlag(false);
    return 1;
}

namespace {

void ShowStoreFailure(const std::string& reason) {
    platform::message_box(
        platform::utf8_to_utf16(platform::format("The project could not be stored (%s).", reason.c_str())),
        platform::MB_ICONERROR);
}

}  // namespace

std::string CTessaLoomDocBase::MakeStoredProject(std::vector<uint8_t>& bytes) {
    return FailureOf([&] {
        CArchive archive;
        root_->StoreRoot(archive);
        bytes = archive.TakeStoredBytes();
    });
}

bool CTessaLoomDocBase::StoreToFile(platform::File& file) {
    if (!root_) return false;
    std::vector<uint8_t> bytes;
    std::string reason = MakeStoredProject(bytes);
    // The whole project is made before the file is touched: a failure above leaves it as
    // it was. The file then ends where the project ends, and every byte must have reached it.
    if (reason.empty() && !(file.seek(0) && file.write(bytes.data(), bytes.size()) && file.flush()))
        reason = "the file takes no more bytes";
    const auto size = static_cast<int64_t>(bytes.size());
    if (reason.empty() && file.length() > size && !(file.truncate(size) && file.flush()))
        reason = "the file could not be cut to the project's length";
    if (!reason.empty()) {
        ShowStoreFailure(reason);
        return false;
    }
    return true;
}

bool CTessaLoomDocBase::StoreToFile(const std::string& path) {
    if (!root_) return false;
    std::vector<uint8_t> bytes;
    std::string reason = MakeStoredProject(bytes);
    // Written beside the file and renamed over it once every byte is on the disk.
    if (reason.empty() && !platform::write_file(path, bytes, &reason) && reason.empty())
        reason = "cannot write \"" + path + "\"";
    if (!reason.empty()) {
        ShowStoreFailure(reason);
        return false;
    }
    return true;
}

bool CTessaLoomDocBase::ReloadFromFile(platform::File& file) {
    if (!root_) return false;
    const auto refuse = [](const char* why) {
        platform::message_box(
            platform::utf8_to_utf16(platform::format(
                "The stored project could not be read (%s). The project was left as it was.", why)),
            platform::MB_ICONERROR);
        return false;
    };
    const project_reader_fn read_project = GetProjectReader();
    if (read_project == nullptr) return refuse("this build reads no projects");
    const int64_t length = file.length();
    if (length == 0) return refuse("the file is empty");
    if (length < 0 || !file.seek(0)) return refuse("the file could not be read");
    if (static_cast<uint64_t>(length) > std::numeric_limits<std::size_t>::max() / 2)
        return refuse("the file is too large");
    std::vector<uint8_t> bytes;
    if (!FailureOf([&] { bytes.resize(static_cast<std::size_t>(length)); }).empty())
        return refuse("out of memory");
    if (!file.read_exact(bytes.data(), bytes.size())) return refuse("the file could not be read");

    // The new tree's handles go into a registry of its own while it is read and attached, so
    // that they never collide with the current tree's.
    HandleRegistry fresh_registry;
    std::unique_ptr<project_model> fresh;
    std::string reason;
    {
        std::optional<ObjectArena> arena(std::in_place, ObjectArena::Use::document);
        take_cut_stored_texts();
        CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
        handles_.Swap(fresh_registry);
        loaded_ = false;
        reason = FailureOf([&] {
            fresh = read_project(archive, *this);
            if (!fresh) throw CArchiveException(CArchiveException::badClass);
            fresh->FinishLoad(true);
        });
        if (!reason.empty()) {
            // The partly read tree leaves the fresh registry, which then goes.
            fresh.reset();
            archive.ReleaseUnclaimedObjects();
        }
        loaded_ = true;
        // Like a project opened afresh, the new root's structure view counts as open; the
        // views its containers had open are asked for again.
        if (auto* model = dynamic_cast<ContainerProjectModel*>(fresh.get()); model != nullptr && model->Root()) {
            model->Root()->MarkViewOpen(view_kind::structure);
            model->Root()->ReopenSavedViews();
        }
        handles_.Swap(fresh_registry);  // the current tree's registry is back
    }
    if (!reason.empty()) return refuse(reason.c_str());
    // The old tree goes while its own registry is the document's, so that its objects leave
    // it; then the new tree's registry becomes the document's for good.
    root_ = std::move(fresh);
    handles_.Swap(fresh_registry);
    SetModifiedFlag(false);
    return true;
}

project_main_container* CTessaLoomDocBase::FindMainContainer() {
    return root_ ? root_->FindMainContainer() : nullptr;
}

void CTessaLoomDocBase::NoteStateEdited() {
    if (app_ != nullptr) app_->NoteStateEdited();
}

void CTessaLoomDocBase::ShowAboutBoxAsync(void* owner_window) {
    (void)owner_window;
    if (about_text_.empty()) return;
    // Over the open editor, modal to it; the host's thread never waits for it.
    auto* dialog = new dlg_vst_about();
    dialog->SetText(about_text_);
    if (editor_dialogs::Show(this, dialog)) return;
    dlg_vst_about fallback;
    fallback.SetText(about_text_);
    fallback.DoModal();
}

CTessaLoomDocVST::~CTessaLoomDocVST() = default;

bool CTessaLoomDocVST::DeleteContents() {
    root_.reset();
    return false;
}

void CTessaLoomDocVST::Unscramble(uint8_t* buffer, std::size_t length) {
    UnscrambleProjectData(buffer, length);
}

int32_t CTessaLoomDocVST::LoadFromResource(const std::u16string& dll_path) {
    DeleteContents();
    std::optional<platform::LargeBlock> stored =
        platform::find_resource_block(kProjectResourceType, kProjectResourceId);
    if (!stored) {
        platform::message_box(platform::utf8_to_utf16(platform::format(
                                  "%s: Can't find plugin resource data. (%s)",
                                  platform::utf16_to_utf8(stem_of(dll_path)).c_str(),
                                  platform::utf16_to_utf8(with_dat_extension(dll_path)).c_str())),
                              platform::MB_ICONWARNING);
        return 0;
    }
    return LoadFromStoredBuffer(std::span<uint8_t>(stored->data(), stored->size()), dll_path);
}

int32_t CTessaLoomDocVST::LoadFromStoredBytes(std::span<const uint8_t> stored,
                                              const std::u16string& dll_path) {
    std::vector<uint8_t> buffer(stored.begin(), stored.end());
    return LoadFromStoredBuffer(buffer, dll_path);
}

int32_t CTessaLoomDocVST::LoadFromStoredBuffer(std::span<uint8_t> buffer, const std::u16string& dll_path) {
    DeleteContents();
    Unscramble(buffer.data(), buffer.size());
    CArchive archive(std::span<const uint8_t>(buffer.data(), buffer.size()));
    const std::string reason = FailureOf([&] { LoadHeaderAndRoot(archive); });
    if (!reason.empty()) {
        root_.reset();
        archive.ReleaseUnclaimedObjects();
        const char* what =
            GetProjectReader() == nullptr ? "this build cannot read project documents" : reason.c_str();
        platform::message_box(
            platform::utf8_to_utf16(platform::format(
                "%s: The project data are damaged or unreadable (%s). No plug-in was created.",
                platform::utf16_to_utf8(stem_of(dll_path)).c_str(), what)),
            platform::MB_ICONERROR);
        return 0;
    }
    return root_ ? 1 : 0;
}
