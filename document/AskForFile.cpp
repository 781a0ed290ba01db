/*
 * Keeps the installed dialog function in one atomic pointer, loaded once per question so the null
 * test and call agree.
 */
#include "document/AskForFile.h"

#include <atomic>

namespace {

std::atomic<ask_for_file_fn> g_ask{nullptr};

}  // namespace

void SetAskForFile(ask_for_file_fn ask) {
    g_ask.store(ask);
}

bool AskForFile(const file_question& question, file_answer_fn answered) {
    const ask_for_file_fn ask = g_ask.load();
    if (ask == nullptr) return false;
    ask(question, std::move(answered));
    return true;
}
