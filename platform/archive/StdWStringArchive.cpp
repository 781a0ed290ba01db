/*
 * Forwards both directions to the archive's own string calls and adds no bytes itself.
 */
#include "platform/archive/StdWStringArchive.h"

#include "platform/archive/CArchive.h"

void WriteStdWStringToArchive(CArchive& ar, const std::u16string& text) {
    ar.WriteString(text);
}

void ReadStdWStringFromArchive(CArchive& ar, std::u16string& text) {
    ar.ReadString(text);
}
