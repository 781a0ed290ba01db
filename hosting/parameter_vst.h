#pragma once
// parameter_vst: one parameter of a hosted VST plug-in as a module of the project sees it:
// the plug-in's parameter index, the MIDI controller assigned to it (an automation source
// id: kind in the top byte, 2 controller, 3 RPN, 4 NRPN; -1 none) and the 14-bit value that
// incoming controllers build up.
//
// Threads: made and deleted on the GUI thread while audio is stopped. The audio side writes
// the 14-bit value and sets `changed`; the GUI side reads the value and clears the flag.

#include <atomic>
#include <cstdint>

class parameter_vst {
public:
    static constexpr int32_t kKindController = 0x02;
    static constexpr int32_t kKindRpn = 0x03;
    static constexpr int32_t kKindNrpn = 0x04;

    explicit parameter_vst(int32_t index) : index_(index) {}
    virtual ~parameter_vst() = default;
    parameter_vst(const parameter_vst&) = delete;
    parameter_vst& operator=(const parameter_vst&) = delete;

    int32_t GetIndex() const { return index_; }
    // Whether a value typed for the parameter is given to the plug-in as text, read in the
    // units the plug-in shows (its effString2Parameter); otherwise it is the 0-1 value. GUI
    // thread.
    virtual bool TakesTypedText() { return false; }

    int32_t GetControllerId() const { return controller_id_.load(std::memory_order_relaxed); }
    void SetControllerId(int32_t id) { controller_id_.store(id, std::memory_order_relaxed); }
    // The kind of the controller id (its top byte), or -1 for none.
    int32_t ControllerKind() const {
        const int32_t id = GetControllerId();
        return id < 0 ? -1 : (id >> 24) & 0xFF;
    }

    // Audio side: the 14-bit value (MSB in bits 7..13).
    int16_t value14 = 0;
    std::atomic<bool> changed{false};
    // The plug-in reported a change of this parameter from inside its processing; the GUI side
    // takes it later (the document side sets and clears it).
    std::atomic<bool> automated{false};

private:
    int32_t index_;
    std::atomic<int32_t> controller_id_{-1};
};
