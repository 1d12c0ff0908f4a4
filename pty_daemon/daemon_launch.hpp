// Launching the daemon from a checked copy of the desktop program.
//
// The daemon runs from `<folder>/bin/vesk-ide-0.9.16`, never from the program's name itself, so
// that an update can replace the program while kept sessions run on. The copy costs no space where
// it can: a clone of the program's blocks where the file system has them, else the program's own
// file linked into `bin` (an update or install renames a new file over the program's name, which
// leaves the linked file as it was), else a copy of the bytes. Before each launch the copy is
// compared with the running program (size and SHA-256) and replaced when it differs: a copy that
// is not checked would run whatever was planted there. A linked copy always equals the program, so
// it is compared with the digest it had at the last check instead: a program written in place
// (which writes the link too) gets a copy of its own. `bin` is private (0700, this user's).
// Hashing the program and its library costs a read of every byte, so `<copy>.checked` records
// the identities (device, inode, size, modification and change times) of both files at the last
// check; while both are still those files, the check reads neither.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::pty_daemon {

inline constexpr const char* kDaemonCopyName = "vesk-ide-0.9.16";

// The shared library that the program loads from its own folder for every mode but the agent
// tools' light ones. When it sits beside the program, it is copied and checked beside the daemon's
// copy too, so the copy runs its own frozen pair.
inline constexpr const char* kProgramLibraryName = "libvesk_ide.so";

// <folder>/bin/vesk-ide-0.9.16
std::filesystem::path daemon_copy_path(const std::filesystem::path& folder);

// How a check found one file of the copy: the same file as at the last check (not read), read and
// found identical, or written anew.
enum class CopyCheck { Unchanged, Identical, Replaced };

struct DaemonCopy {
  std::filesystem::path path;
  CopyCheck program = CopyCheck::Unchanged;
  std::optional<CopyCheck> library;  // none when the program has no library beside it
};

// Makes the copy an exact copy of `program` (through a unique ".partial" file and a rename: a clone
// or a copy of mode 0700, or the program's file linked when it is this user's, executable and
// written by no one else) unless it already is one, and likewise `<bin>/libvesk_ide.so` of the program's library when
// the program has one beside it; returns the copy's path. Throws `DaemonError` with the failing
// step.
std::filesystem::path ensure_daemon_copy(const std::filesystem::path& program,
                                         const std::filesystem::path& folder);
// The same, telling how each file was found.
DaemonCopy check_daemon_copy(const std::filesystem::path& program,
                             const std::filesystem::path& folder);

// Starts the checked copy as `--pty-daemon <folder>` in a session of its own, standard streams on
// /dev/null, no other descriptor of this process, the shared child environment applied. A
// background thread reaps it. Throws `DaemonError` when the copy or the start fails.
void launch_daemon_program(const std::filesystem::path& program,
                           const std::filesystem::path& folder);

}  // namespace vesk::pty_daemon
