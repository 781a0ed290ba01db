#pragma once
// The longest text a project stores for a pin: what a text field takes. A project written
// elsewhere may hold longer ones; the loader cuts them (a text of a megabyte would make every
// panel that shows it crawl) and the load tells the user once.

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxStoredTextLength = 32767;

// Cuts `text` to the limit (never between the halves of a surrogate pair); counts each text cut
// on this thread.
void hold_stored_text(std::u16string& text);
// The texts cut on this thread since the last call.
int take_cut_stored_texts();
