#pragma once
// What a desktop shell does when a program asks it to open or to print a
// file, done the Linux way: a program is started with its arguments as its
// argument vector (no shell reads them), a document or a URL goes to the
// desktop's opener, a file to print goes to the print spooler.
//
// Neither call waits for what it started, and neither raises: the answer is
// a result code in the shell's form, above 32 for success, else the number of
// what went wrong. The errno value of a failure is kept as the calling
// thread's last system error (rtl/system_error.h). A started process is
// reaped in the background when it ends; its standard input and output are
// /dev/null (no program here asks for a console or window of its own, and the
// runner's output may be a parent's channel), it inherits no open file but
// standard error, and runs in a process group of its own with default signal
// handling.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The result codes.
inline constexpr std::int32_t kShellSuccess = 42;
inline constexpr std::int32_t kShellOutOfResources = 0;
inline constexpr std::int32_t kShellFileNotFound = 2;
inline constexpr std::int32_t kShellPathNotFound = 3;
inline constexpr std::int32_t kShellAccessDenied = 5;
inline constexpr std::int32_t kShellOutOfMemory = 8;
inline constexpr std::int32_t kShellBadFormat = 11;
inline constexpr std::int32_t kShellNoAssociation = 31;

// The helpers found on PATH: the desktop's opener and the print spooler.
inline constexpr std::string_view kShellOpener = "xdg-open";
inline constexpr std::string_view kShellSpooler = "lp";

// "open": an executable file (a path with a "/", or a bare name found on
// PATH) is started with `args`, each one argument of its own. Anything else
// that exists (a document, a folder; a bare name then counts in the current
// folder) and a URL ("scheme:...") go to the opener, which takes no further
// arguments. kShellNoAssociation when the opener is not installed.
std::int32_t ShellOpen(std::string_view file, const std::vector<std::string>& args);

// "print": an existing file goes to the spooler by its full path, after
// `args` (the spooler's options, "-d printer" and the like).
// kShellNoAssociation for a folder, or when no spooler is installed.
std::int32_t ShellPrint(std::string_view file, const std::vector<std::string>& args);

}  // namespace orv
