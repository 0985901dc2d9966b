#pragma once

#include <string>

// The user's private directory for this session's sockets, locks and benches: $XDG_RUNTIME_DIR,
// or a directory of the user's under /tmp that nobody else can own or redirect. Empty when
// neither can be had.
std::string RuntimeDirectory();
