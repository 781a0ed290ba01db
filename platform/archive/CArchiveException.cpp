/*
 * Turns the cause stored in an archive error into a fixed text. Each text is a string literal, so
 * what() allocates nothing and its pointer outlives the exception. A value outside the enumeration
 * matches no case and gets the general text at the end.
 */
#include "platform/archive/CArchiveException.h"

const char* CArchiveException::what() const noexcept {
    switch (m_cause) {
        case none:
            return "archive: no error";
        case genericException:
            return "archive: malformed data";
        case readOnly:
            return "archive: write to an archive opened for loading";
        case endOfFile:
            return "archive: unexpected end of data";
        case writeOnly:
            return "archive: read from an archive opened for storing";
        case badIndex:
            return "archive: bad object or class reference";
        case badClass:
            return "archive: unknown or unexpected class";
        case badSchema:
            return "archive: class stored with another schema";
    }
    return "archive: error";
}
