#pragma once
// A server's error text comes from the server and goes on to the error
// file, the output and the log: only a few KB of it are kept, with a note
// saying how long the whole text was, and bytes that are not UTF-8 become
// U+FFFD.
#include <string>
#include <vector>

namespace orv {

// The lines of a server error in its text form, cut: the lines before the
// description name classes and codes and are kept short; the rest share
// what is left.
std::vector<std::string> CutServerError(std::vector<std::string> lines);

// A plain text the server sent (a refusal's reason), cut the same way.
std::string CutServerText(std::string text);

}  // namespace orv
