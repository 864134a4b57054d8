// Replacing the running program's file with a new build and starting that
// build: the system's part of the signed self-update (core/update).
//
// Linux (swap_linux.cpp): a running executable's file may be renamed and
// removed at any time; the process keeps running from its open image, so
// every step here succeeds at once and the remover's first try removes the
// old file.
//
// Windows (no implementation in this tree yet; swap_windows.cpp beside this
// file): the file of a running executable can be renamed but neither
// deleted nor overwritten until every process running it has ended. The
// three calls keep their meaning there: renameRunning moves a file to a
// name that must be free (MoveFileExW without the replace flag, so the
// running file is renamed, never copied); startProgram creates the process
// with the arguments quoted for the C runtime's parser and closes its
// handles without waiting; removeWhenFree retries because the old file
// stays locked until the process that ran it has exited, which is why it
// tries again and again rather than once.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace qm::platform {

// Renames the file from to to, on the same file system; from may be the
// running program's own file. Fails with "cannot rename <from> to <to>:
// <reason>", without a prefix, so that it can follow the caller's sentence.
std::expected<void, std::string> renameRunning(const std::string& from, const std::string& to);

// Starts the program at path (taken as it is, never looked up in PATH) with
// args after its name, without a shell and without waiting for it. Fails
// with a "platform: ..." text when it cannot start, a file that cannot be
// run included.
std::expected<void, std::string> startProgram(const std::string& path, const std::vector<std::string>& args);

// Removes path in one background task that tries up to tries times, gap
// apart, and ends at the first try that removes the file or finds it gone:
// a file still in use goes as soon as it is free. A later call replaces the
// task (the earlier one is stopped); the task is stopped when the program ends.
void removeWhenFree(const std::string& path, int tries, std::chrono::milliseconds gap);

}  // namespace qm::platform
