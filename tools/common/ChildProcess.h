#pragma once
// RunInChild: work that runs code the tool cannot trust to come back (a hosted plug-in's, as
// it loads), done in a child process, so that code that crashes, hangs or keeps what it
// allocated leaves the tool as it was. What the work returns comes back through a pipe.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Runs `work` in a child process and returns what it returned; nothing when the child crashed,
// took longer than `seconds` (it is then ended), or answered more than `most` bytes. An
// interrupt of the tool ends the child too (see OutputFile::SetRunningChild).
std::optional<std::string> RunInChild(const std::function<std::string()>& work, int seconds, std::size_t most);
