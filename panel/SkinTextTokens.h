#pragma once
// The two small text formats of a skin folder, cut into tokens: the font styles of
// "global.txt" (quoted names allowed) and the image description beside each image file.
// Both read outside data: any text gives some list of tokens, never more than the line holds.

#include <string>
#include <string_view>
#include <vector>

// "global.txt": tokens separated by spaces or commas; a token starting with a double or single
// quote runs to the next such quote; tokens are trimmed and unquoted; ";" starts a comment.
std::vector<std::u16string> TokenizeFontStyleLine(std::u16string_view line);

// Image description: tokens run to the first space or comma; ";" starts a comment; when no
// separator is found, or one stands first, the whole rest is the last token. No trimming.
std::vector<std::u16string> TokenizeImageDescriptionLine(std::u16string_view line);

// A number from the start of a value: an optional sign and decimal digits, or hexadecimal
// digits after "#" (when `allow_hex`); 0 without digits. Saturates instead of overflowing.
long ParseSkinNumber(std::u16string_view value, bool allow_hex);

// Splits text into lines (LF, CR LF or CR), for reading the files. Bytes are Windows-1252, or
// UTF-8 when they start with its byte-order mark.
std::vector<std::u16string> SkinTextLines(std::string_view bytes);
