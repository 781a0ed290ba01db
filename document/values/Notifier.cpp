#include "document/values/Notifier.h"

#include <algorithm>

Notifier::~Notifier() {
    DrainClients(notify_code::going_away);
}

const std::vector<Notifiable*>& Notifier::GetClients() const {
    static const std::vector<Notifiable*> none;
    return clients_ != nullptr ? *clients_ : none;
}

std::vector<Notifiable*>& Notifier::Clients() {
    if (clients_ == nullptr) clients_ = std::make_unique<std::vector<Notifiable*>>();
    return *clients_;
}

void Notifier::AddClient(Notifiable* client) {
    if (client == nullptr) return;
    Clients().push_back(client);
    client->notifiers_.push_back(this);
}

void Notifier::RemoveClient(Notifiable* client) {
    if (clients_ == nullptr) return;
    auto it = std::find(clients_->begin(), clients_->end(), client);
    if (it == clients_->end()) return;
    clients_->erase(it);
    auto& back = client->notifiers_;
    if (auto mine = std::find(back.begin(), back.end(), this); mine != back.end()) back.erase(mine);
}

void Notifier::Notify(int32_t code, int32_t data) {
    if (clients_ == nullptr || clients_->empty()) return;
    // A copy: clients may detach (themselves or others) while it runs. Whether a client is
    // still attached is checked by pointer against the live list, never through the
    // client, which may be gone.
    const std::vector<Notifiable*> snapshot = *clients_;
    for (Notifiable* client : snapshot) {
        if (std::find(clients_->begin(), clients_->end(), client) == clients_->end()) continue;
        client->OnNotify(this, code, data);
    }
}

void Notifier::DrainClients(int32_t code) {
    if (clients_ == nullptr) return;
    while (!clients_->empty()) {
        Notifiable* last = clients_->back();
        const size_t count = clients_->size();
        last->OnNotify(this, code, 0);
        if (clients_->size() == count && clients_->back() == last) RemoveClient(last);
    }
}

Notifiable::~Notifiable() {
    while (!notifiers_.empty()) {
        Notifier* last = notifiers_.back();
        const size_t count = notifiers_.size();
        last->RemoveClient(this);
        // The lists mirror each other, so RemoveClient always shrinks this one; the guard
        // only makes sure the loop ends.
        if (notifiers_.size() == count) notifiers_.pop_back();
    }
}
