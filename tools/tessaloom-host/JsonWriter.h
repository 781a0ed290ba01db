#pragma once
// A minimal JSON writer for the host tool's `info` output: objects, arrays, strings
// (escaped; UTF-8 in, UTF-8 out), numbers and booleans, indented by two spaces.

#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    void BeginObject(std::string_view key = {});
    void EndObject();
    void BeginArray(std::string_view key);
    void EndArray();
    void String(std::string_view key, std::string_view value);
    void Number(std::string_view key, double value);
    void Integer(std::string_view key, long long value);
    void Bool(std::string_view key, bool value);

    const std::string& text() const { return out_; }
    static std::string Escape(std::string_view text);

private:
    void Key(std::string_view key);
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written yet
};
