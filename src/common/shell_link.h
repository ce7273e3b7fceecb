#pragma once
// Shortcuts in the form Linux desktops read: a desktop entry file
// ("<name>.desktop", freedesktop.org's Desktop Entry format).
//
//   CreateShellLink("", "Report.App", "/opt/report/report", "--month \"May 2026\"")
//     -> ~/Desktop/Report.desktop, which starts /opt/report/report in
//        /opt/report with the two arguments --month and May 2026
//
// A target that exists and is no executable file (a document, a folder) is
// opened through the desktop's opener instead; `args` are then not used.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Writes the shortcut `name` in the folder `location` (empty: the user's
// desktop folder) for `target` with the arguments `args`, replacing a file
// of that name. The file name is `name` as one safe path segment with its
// extension replaced by ".desktop" (appended when it has none). The folder
// must exist. True when the file exists afterwards. Never raises: a failure
// gives false and keeps its errno value as the thread's last system error.
bool CreateShellLink(std::string_view location, std::string_view name, std::string_view target,
                     std::string_view args);

// The parts, for callers and tests that need them. The file name is empty
// when the desktop folder is asked for and the user has no home folder.
std::string ShellLinkFileName(std::string_view location, std::string_view name);
std::string ShellLinkText(std::string_view name, std::string_view target, std::string_view args);

// A command-line text as words: blanks and tabs separate them, double
// quotes group blanks into a word and are dropped ("" is an empty word).
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace orv
