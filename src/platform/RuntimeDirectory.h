#pragma once

#include <string>

// The user's private directory for this session's sockets, locks and benches: $XDG_RUNTIME_DIR
// when it names a directory of the user's that they may write and search in, else a directory of
// the user's under /tmp that nobody else can own or redirect. Empty when neither can be had.
std::string RuntimeDirectory();

// What is wrong with the directories RuntimeDirectory() passed over, in words for the user (say,
// when a named mutex is invalid); empty when nothing is.
std::string RuntimeDirectoryProblem();
