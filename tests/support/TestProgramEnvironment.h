#pragma once
// What every test program sets in its own environment before any test runs
// (TestProgramEnvironment.cpp, compiled into each test program), so that a test sees the same
// whether CTest runs it in a process of its own or a developer runs the whole program, and
// whatever desktop programs the machine has:
// - TL_SOURCE_DIR and TL_BINARY_DIR, where tests find the sources' data and the built test
//   plug-ins, name the tree the program was built from when they are not set (CTest sets the
//   same; a developer may point them elsewhere).
// - The folder of a stand-in file chooser (tests/support/chooser/zenity) goes first on PATH.
//   The plug-in's file dialogs run the first `zenity` (else `kdialog`) on PATH, so the plug-in
//   code in the test process and every tool a test starts (`tessaloom-host editor`) run the
//   stand-in, whether the machine has zenity, kdialog or neither. It answers at once, as a
//   cancelled chooser does; a test steers it through the environment (its own, which the
//   tools it starts inherit) with the variables below.

namespace tl_test {

// The path the stand-in chooser answers with (unset or empty: it cancels).
inline constexpr const char kChooserAnswerVariable[] = "TL_TEST_CHOOSER_ANSWER";
// A file the stand-in chooser appends its arguments to, one a line, and an empty line after them.
inline constexpr const char kChooserLogVariable[] = "TL_TEST_CHOOSER_LOG";

// The folder of the stand-in chooser, first on this process's PATH.
const char* StandInChooserFolder();

}  // namespace tl_test
