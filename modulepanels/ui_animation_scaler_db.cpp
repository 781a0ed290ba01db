/*
 * Recomputes the position output whenever the dB input changes; no other state is kept.
 */
#include "modulepanels/ui_animation_scaler_db.h"

#include <cmath>

TL_IMPLEMENT_SERIAL(ui_animation_scaler_db, CUG, 1, false)

float ui_animation_scaler_db::DbToPosition(float db) {
    // The constants are the float values nearest to the decimals; the pieces are computed in
    // double precision from them.
    const double x = db;
    // One example for each piece: -1 dB gives 2 * 0.1 + 0.4 = 0.6, -5 dB gives 2 * 0.05 + 0.2 =
    // 0.3, and -10 dB gives 10 * 0.01 = 0.1. NaN fails both comparisons, takes the last piece and
    // is caught below.
    double y = 0.0;
    if (x >= -3.0)
        y = (x + 3.0) * static_cast<double>(0.1f) + static_cast<double>(0.4f);
    else if (x >= -8.75)
        y = (x + 7.0) * static_cast<double>(0.05f) + static_cast<double>(0.2f);
    else
        y = (x + 20.0) * static_cast<double>(0.01f);
    float position = static_cast<float>(y);
    if (std::isnan(position) || position < 0.0f) position = 0.0f;
    // Reached above +3 dB, where the top piece passes 1.
    if (position > 1.0f) position = 1.0f;
    return position;
}

void ui_animation_scaler_db::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == PN_POSITION) binding->SetVariable(&position_);
    if (pin_id == PN_DB) binding->SetControl(&db_);
}

void ui_animation_scaler_db::OnControlValueChanged(generic_control* control) {
    if (control == &db_) position_.SetValueFromOwner(DbToPosition(db_.GetValue()));
}
