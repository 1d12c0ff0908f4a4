// The entry of libvesk_ide.so, the part of vesk_ide that the launcher loads for every mode but the
// agent tools' light ones: it is the whole program entry (run), run modes and desktop alike.
#pragma once

namespace vesk::desktop::app {

// The name the launcher looks the entry up by.
inline constexpr const char* kProgramEntrySymbol = "vesk_ide_run";

using ProgramEntry = int (*)(int argc, char** argv);

}  // namespace vesk::desktop::app

// Runs the program with the process's arguments; returns the exit code.
extern "C" int vesk_ide_run(int argc, char** argv);
