#include "modules/signal/soundfont_bank_holder.h"

soundfont_bank_holder::~soundfont_bank_holder() {
    delete newest_.load(std::memory_order_acquire);
}

void soundfont_bank_holder::Publish(std::unique_ptr<CSoundFont> bank) {
    // seq_cst: the exchange is ordered before the takers check in CollectReleased, so a voice
    // that starts taking after it can only load the new bank.
    CSoundFont* old = newest_.exchange(bank.release(), std::memory_order_seq_cst);
    if (old != nullptr) retired_.emplace_back(old);
    CollectReleased();
}

std::size_t soundfont_bank_holder::CollectReleased() {
    if (retired_.empty()) return 0;
    // A voice between loading the pointer and adding its reference may hold any retired bank.
    if (takers_.load(std::memory_order_seq_cst) != 0) return retired_.size();
    std::erase_if(retired_, [](const std::unique_ptr<CSoundFont>& b) { return b->InUse() == 0; });
    return retired_.size();
}

CSoundFont* soundfont_bank_holder::Acquire() {
    takers_.fetch_add(1, std::memory_order_seq_cst);
    CSoundFont* bank = newest_.load(std::memory_order_seq_cst);
    if (bank != nullptr) bank->AddRef();
    takers_.fetch_sub(1, std::memory_order_release);
    return bank;
}

void soundfont_bank_holder::Release(CSoundFont* bank) {
    if (bank != nullptr) bank->DropReference();
}
