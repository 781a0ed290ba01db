#pragma once
// An object that receives messages the audio side addressed to its handle. The idle pump
// delivers them on the GUI thread.

#include <cstdint>
#include <span>

#include "engine/UniqueSnowflake.h"

class ui_msg_target : public UniqueSnowflake {
public:
    // `id` is the four-character message id, `payload` its bytes.
    virtual void OnMessage(int32_t id, std::span<const uint8_t> payload) {
        (void)id;
        (void)payload;
    }
};
