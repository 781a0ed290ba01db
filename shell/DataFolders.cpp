/*
 * Turns a question for a file into a dialog request, gets it answered and brings the chosen path
 * into the form callers store. Both entry points build the request with make_request and pass a
 * confirmed path through finish_choice; RunFileDialog returns the outcome directly, while
 * AskForFileOnDesktop hands it to a callback, at once or later. An installed handler takes
 * precedence in both. Where no dialog can be shown, the request goes into a bounded list behind a
 * mutex and counts as cancelled. finish_choice writes a file kind's start folder, and make_request
 * reads it back when there is no proposal.
 */
#include "shell/DataFolders.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "platform/window/FileDialogProvider.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"

namespace {

constexpr std::size_t kRecordedDialogs = 100;

// Each question loads this once into a local, so the null test and the call see the same pointer
// even if another thread stores a new handler in between.
std::atomic<file_dialog_fn> g_dialog_handler{nullptr};

// A function-local static is constructed on first use, under the language's own guard, so it is
// ready whichever thread or static initialiser asks first.
std::mutex& recorded_mutex() {
    static std::mutex m;
    return m;
}
std::deque<file_dialog_request>& recorded() {
    static std::deque<file_dialog_request> requests;
    return requests;
}

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::to_lower(text.substr(0, prefix.size())) == platform::to_lower(prefix);
}

}  // namespace

namespace {

// The request for files of `extension`, starting at the proposal's folder (the data folder for
// a relative proposal, the kind's last folder without one).
file_dialog_request make_request(bool open, std::u16string_view extension, const std::u16string& proposal) {
    file_dialog_request request;
    request.what = open ? file_dialog_request::kind::open : file_dialog_request::kind::save;
    request.extension = std::u16string(extension);
    const bool bitmap = platform::to_lower(extension) == u"bmp";
    file_kind& kind = ModuleFactory::Instance().FindOrAddFileKind(extension);
    // For "wav" the patterns become *.wav, *.*; for "bmp" they become *.bmp, *.png, *.*; an empty
    // extension leaves only *.* and no description.
    if (!extension.empty()) {
        request.description = kind.description;
        request.patterns.push_back(u"*." + request.extension);
        if (bitmap) request.patterns.push_back(u"*.png");
    }
    request.patterns.push_back(u"*.*");

    const std::u16string given = platform::with_slashes(proposal);
    const std::u16string folder = platform::folder_of(given);
    request.file_name = platform::file_name_of(given);
    if (given.empty()) {
        request.start_folder = kind.start_folder;
    } else if (platform::is_absolute(folder)) {
        request.start_folder = folder;
    } else {
        // A proposal "a/b.wav" starts in folder a of the data folder with b.wav as the proposed
        // name; "a/b.bmp" starts in skins/default/a instead.
        request.start_folder =
            platform::join(GetPluginDataFolder(), bitmap ? platform::join(u"skins/default", folder) : folder);
    }
    // A kind that has no start folder yet leaves this empty, so the data folder stands in.
    if (request.start_folder.empty()) request.start_folder = GetPluginDataFolder();
    return request;
}

// A confirmed path as callers store it (see RunFileDialog); the kind remembers its folder.
std::u16string finish_choice(std::u16string_view extension, const std::u16string& chosen) {
    const bool bitmap = platform::to_lower(extension) == u"bmp";
    std::u16string result = platform::with_slashes(chosen);
    // Taken before the data folder is cut off below, so the next dialog starts from the full
    // folder and not from a relative remainder.
    ModuleFactory::Instance().FindOrAddFileKind(extension).start_folder = platform::folder_of(result);
    const std::u16string data_folder = GetPluginDataFolder();
    // With the data folder "/p/", "/P/a/b.wav" is stored as "a/b.wav" and "/p/a/b.bmp" as "b.bmp";
    // a path outside it stays whole. Case is ignored only for the match, and the remainder keeps
    // its own.
    if (!data_folder.empty() && starts_with_ignoring_case(result, data_folder)) {
        result.erase(0, data_folder.size());
        if (bitmap) result = platform::file_name_of(result);
    }
    if (!result.empty() && result.back() == u'/') result.pop_back();
    return result;
}

}  // namespace

bool RunFileDialog(bool open, std::u16string_view extension, std::u16string& path) {
    const file_dialog_request request = make_request(open, extension, path);
    const file_dialog_fn handler = g_dialog_handler.load();
    std::optional<std::u16string> chosen;
    if (handler != nullptr) {
        chosen = handler(request);
    } else {
        RecordDialogRequest(request);
    }
    // An empty string from the handler counts as a cancel, just like no value.
    if (!chosen || chosen->empty()) return false;
    path = finish_choice(extension, *chosen);
    return true;
}

void AskForFileOnDesktop(const file_question& question, file_answer_fn answered) {
    file_dialog_request request = make_request(question.open, question.extension, question.proposal);
    // A test's own dialog answers at once.
    if (const file_dialog_fn handler = g_dialog_handler.load()) {
        const std::optional<std::u16string> chosen = handler(request);
        // finish_choice runs only for a confirmed path, so a cancel leaves the kind's start folder
        // alone; the callback sees a cancel as an empty string.
        if (answered)
            answered(chosen && !chosen->empty() ? finish_choice(question.extension, *chosen) : std::u16string());
        return;
    }
    CTessaLoomAppBase* app = CTessaLoomAppBase::CurrentGuiApp();
    if (app == nullptr) {
        // No instance to answer to (a tool without a plug-in): recorded, and cancelled.
        RecordDialogRequest(request);
        if (answered) answered(std::u16string());
        return;
    }
    platform::window::FileDialogRequest shown;
    shown.save = !question.open;
    shown.title = question.title;
    shown.start_folder = request.start_folder;
    shown.file_name = request.file_name;
    shown.description = request.description;
    // The dialog offers all files by itself.
    for (const std::u16string& pattern : request.patterns)
        if (pattern != u"*.*") shown.patterns.push_back(pattern);
    // The answer can arrive after this call has returned, so the lambda captures nothing by
    // reference and takes the callback by move.
    platform::window::CurrentFileDialogProvider().Show(
        shown, question.answer_on_host_thread ? app->HostThreadFileDialogReplies() : app->FileDialogReplies(),
        [extension = question.extension, answered = std::move(answered)](std::optional<std::u16string> chosen) {
            if (answered)
                answered(chosen && !chosen->empty() ? finish_choice(extension, *chosen) : std::u16string());
        });
}

void SetFileDialogHandler(file_dialog_fn handler) {
    g_dialog_handler.store(handler);
}

void RecordDialogRequest(const file_dialog_request& request) {
    std::lock_guard<std::mutex> lock(recorded_mutex());
    // Adding and trimming share one lock, so no reader sees more than kRecordedDialogs entries;
    // the 101st request drops the oldest.
    recorded().push_back(request);
    while (recorded().size() > kRecordedDialogs) recorded().pop_front();
}

std::vector<file_dialog_request> RecordedFileDialogs() {
    std::lock_guard<std::mutex> lock(recorded_mutex());
    // The copy is made before the lock is released, so callers can walk it while other threads
    // record.
    return {recorded().begin(), recorded().end()};
}

void ClearRecordedFileDialogs() {
    std::lock_guard<std::mutex> lock(recorded_mutex());
    recorded().clear();
}
