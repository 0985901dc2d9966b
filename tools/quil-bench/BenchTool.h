#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs one quil-bench command line (the arguments after the program name) against a bench
// directory; returns the exit status: 0 done, 1 a refused password, 2 bad input or a bench that
// could not do it (with one line on `err`).
int RunBenchTool(std::vector<std::string> args, std::ostream& out, std::ostream& err);
