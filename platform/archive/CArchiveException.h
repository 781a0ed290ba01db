#pragma once
// The archive's error. Every failure of reading or writing an archive (short data, a bad
// reference, an unknown class, a schema that does not match, a read from an archive opened
// for storing) throws one of these; the code that starts a load catches it and fails the load.

#include <exception>

class CArchiveException : public std::exception {
public:
    // The causes keep the numbers of the platform's class library, which callers compare with.
    enum Cause {
        none = 0,
        genericException = 1,
        readOnly = 2,   // a write to an archive opened for loading
        endOfFile = 3,  // the data ended inside a value, or a count or length is larger than the bytes left
        writeOnly = 4,  // a read from an archive opened for storing
        badIndex = 5,   // an object or class reference that names nothing read before
        badClass = 6,   // an unknown class name, or an object of the wrong class
        badSchema = 7,  // a non-versionable class stored with another schema
    };

    explicit CArchiveException(Cause cause) : m_cause(cause) {}

    const char* what() const noexcept override;

    Cause m_cause;
};
