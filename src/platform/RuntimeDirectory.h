#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The user's private directory for this session's sockets, locks and benches: $XDG_RUNTIME_DIR
// when it names a directory of the user's that they may write and search in, else a directory of
// the user's under /tmp that nobody else can own or redirect. Empty when neither can be had.
std::string RuntimeDirectory();

// What is wrong with the directories RuntimeDirectory() passed over, in words for the user (say,
// when a named mutex is invalid); empty when nothing is.
std::string RuntimeDirectoryProblem();

// This program's directory for state kept across sessions (what it must remember of the dongles):
// $XDG_STATE_HOME/quil-hid-manager, else ~/.local/state/quil-hid-manager; none without a home.
// It need not exist yet.
std::optional<std::filesystem::path> StateDirectory();
