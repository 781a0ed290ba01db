/*
 * Builds JSON text in one growing string. Every value and container start goes through Key, which
 * places the comma, line break, indent and name, while a stack with one flag per open container
 * remembers whether anything was written in it. Each Begin call needs its matching End call, since
 * the End methods read and pop the top of that stack.
 */
#include "tools/tessaloom-host/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/Text.h"

std::string JsonWriter::Escape(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below; unsigned, they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20)
                    out += platform::format("\\u%04x", c);
                else
                    out += ch;
        }
    }
    return out + "\"";
}

void JsonWriter::Key(std::string_view key) {
    // With no container open, a value gets no comma or line break.
    if (!first_.empty()) {
        if (!first_.back()) out_ += ",";
        first_.back() = false;
        out_ += "\n" + std::string(2 * first_.size(), ' ');
    }
    // An empty key writes no name, as array elements need.
    if (!key.empty()) out_ += Escape(key) + ": ";
}

void JsonWriter::BeginObject(std::string_view key) {
    Key(key);
    out_ += "{";
    first_.push_back(true);
}

void JsonWriter::EndObject() {
    // Popped before indenting, so that the bracket lines up with the line that opened the
    // container; an empty one closes at once as {}.
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) out_ += "\n" + std::string(2 * first_.size(), ' ');
    out_ += "}";
    if (first_.empty()) out_ += "\n";
}

void JsonWriter::BeginArray(std::string_view key) {
    Key(key);
    out_ += "[";
    first_.push_back(true);
}

void JsonWriter::EndArray() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) out_ += "\n" + std::string(2 * first_.size(), ' ');
    out_ += "]";
}

void JsonWriter::String(std::string_view key, std::string_view value) {
    Key(key);
    out_ += Escape(value);
}

void JsonWriter::Number(std::string_view key, double value) {
    Key(key);
    // JSON has no NaN or infinity.
    out_ += std::isfinite(value) ? platform::format("%.9g", value) : std::string("null");
}

void JsonWriter::Integer(std::string_view key, long long value) {
    Key(key);
    out_ += platform::format("%lld", value);
}

void JsonWriter::Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
}
