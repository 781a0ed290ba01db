#pragma once
// A plain observer pair for document objects, plugs and parameters: a Notifier sends
// numbered notification codes with one data word to its Notifiable clients. Every
// attachment is recorded on both sides, and the two lists always mirror each other.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

class Notifiable;

namespace notify_code {
inline constexpr int32_t going_away = 8;  // the notifier is going away: detach
inline constexpr int32_t value_changed = 31;
inline constexpr int32_t enum_list_changed = 37;
inline constexpr int32_t editable_changed = 38;
}  // namespace notify_code

class Notifier {
public:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    // Sends code 8 to the last client until none is left.
    virtual ~Notifier();

    // Appends the client (no duplicate check) and records this notifier in the client.
    void AddClient(Notifiable* client);
    // Removes the client's first occurrence; only when found, removes this notifier's first
    // occurrence from the client.
    void RemoveClient(Notifiable* client);
    // Calls OnNotify on each client that was attached when the broadcast started and is
    // still attached at its turn, in order. A client may detach itself or another client
    // from inside its call without making the broadcast skip anybody.
    void Notify(int32_t code, int32_t data);
    void NotifyAttached(int32_t code, int32_t data) { Notify(code, data); }
    // While clients remain, sends `code` (data 0) to the last one, which is expected to
    // detach. One that does not is detached here, so that the drain always ends.
    void DrainClients(int32_t code);

    const std::vector<Notifiable*>& GetClients() const;

private:
    // Most notifiers (a project's plugs and lines) never get a client: the list is made with
    // the first one, so that a notifier without clients costs one word.
    std::vector<Notifiable*>& Clients();

    std::unique_ptr<std::vector<Notifiable*>> clients_;  // its clients are not owned
};

class Notifiable {
public:
    Notifiable() = default;
    Notifiable(const Notifiable&) = delete;
    Notifiable& operator=(const Notifiable&) = delete;
    // Detaches from every notifier, the last first.
    virtual ~Notifiable();

    virtual void OnNotify(Notifier* notifier, int32_t code, int32_t data) = 0;

    const std::vector<Notifier*>& GetNotifiers() const { return notifiers_; }

private:
    friend class Notifier;
    std::vector<Notifier*> notifiers_;  // not owned
};
