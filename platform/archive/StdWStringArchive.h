#pragma once
// The archive form of a std::wstring (UTF-16 here): exactly what a UTF-16 CString writes.

#include <string>

class CArchive;

// Marker byte 0xFF and word 0xFFFE, the length prefix, then the code units.
void WriteStdWStringToArchive(CArchive& ar, const std::u16string& text);
// Reads a text in either stored form into `text`.
void ReadStdWStringFromArchive(CArchive& ar, std::u16string& text);
