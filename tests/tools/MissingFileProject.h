// A project whose "Wave Player" and "MIDI Player" name files that are not there: its own values
// and three of its four programs name missing files, program 2 the files it carries. For the
// audio-thread tests' rows of program changes to a missing file. Header only, beside the tools
// tests.
#pragma once

#include <filesystem>
#include <fstream>

namespace tl_test {

constexpr int kMissingFilePrograms = 4;

// Writes the description and the files it carries (from the examples) into `dir`; returns the
// description's path.
inline std::filesystem::path WriteMissingFileProject(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    for (const char* name : {"wave-loop.wav", "tune.mid"})
        fs::copy_file(fs::path(TL_EXAMPLES_DIR) / name, dir / name, fs::copy_options::overwrite_existing);
    const fs::path json = dir / "missing-files.json";
    std::ofstream(json) << R"({
  "settings": { "unique_id": "TLmf", "synth": true, "program_count": 4 },
  "embedded_files": [ { "name": "wave-loop.wav", "path": "wave-loop.wav" }, { "name": "tune.mid", "path": "tune.mid" } ],
  "main": { "name": "Missing Files", "outputs": ["Left", "Right"],
    "modules": [
      { "id": "wave_name", "type": "Text Entry", "name": "Wave", "pins": { "Ignore Program Change": "0" } },
      { "id": "song_name", "type": "Text Entry", "name": "Song", "pins": { "Ignore Program Change": "0" } },
      { "id": "wave", "type": "Wave Player", "pins": { "File Name": "missing.wav" } },
      { "id": "song", "type": "MIDI Player", "pins": { "File Name": "missing.mid", "Loop Mode": "1" } } ],
    "lines": [
      { "from": "wave_name:Text Out", "to": "wave:File Name" },
      { "from": "song_name:Text Out", "to": "song:File Name" },
      { "from": "wave:Left Out", "to": "io:Left" },
      { "from": "wave:Right Out", "to": "io:Right" } ],
    "parameters": [
      { "name": "Wave", "module": "wave_name", "plug": "patchValue", "value": "missing.wav" },
      { "name": "Song", "module": "song_name", "plug": "patchValue", "value": "missing.mid" } ],
    "programs": [
      { "name": "Missing", "values": { "Wave": "missing.wav", "Song": "missing.mid" } },
      { "name": "Other missing", "values": { "Wave": "gone.wav", "Song": "gone.mid" } },
      { "name": "Found", "values": { "Wave": "wave-loop.wav", "Song": "tune.mid" } },
      { "name": "Missing again", "values": { "Wave": "missing.wav", "Song": "gone" } } ] } })";
    return json;
}

}  // namespace tl_test
