/*
 * Composes a desktop entry for a target and writes it out as an executable file. CreateShellLink
 * settles the file name, then the text, and only then opens the file. The command is escaped in
 * two layers, first word by word for the Exec syntax, then as a whole for the file's string type.
 * Failures come back as false with an error number set for the thread.
 */
#include "common/shell_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "common/safe_path.h"
#include "rtl/platform.h"
#include "rtl/system_error.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

// A value of the format's string type: backslash and control characters
// escaped, a leading blank kept as "\s".
std::string EntryValue(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (const char c = text[i]) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      // Only a leading blank needs the escape, as readers skip blanks after the "=".
      case ' ': value += i == 0 ? "\\s" : " "; break;
      default: value += c; break;
    }
  }
  return value;
}

// One argument of an Exec line: "%" doubled (field codes begin with it);
// quoted when it holds a reserved character, with ", `, $ and \ escaped
// inside the quotes.
std::string ExecArgument(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as well, or it would vanish from the line. As an example, 50% "x"
  // becomes "50%% \"x\"", and EntryValue later doubles those backslashes.
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string word;
  if (quote) word += '"';
  for (char c : arg) {
    if (c == '%') {
      word += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
    word += c;
  }
  if (quote) word += '"';
  return word;
}

bool IsDocument(std::string_view target) {
  struct stat st {};
  const std::string path(target);
  // A target that cannot be examined counts as a program, so it is started directly with its
  // arguments.
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that "" still yields a word.
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // Quotes may open inside a word: a"b c"d gives ab cd. An unclosed quote runs to the end of
      // the text.
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is cleared before reuse.
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string ShellLinkFileName(std::string_view location, std::string_view name) {
  std::string folder(location);
  if (folder.empty()) folder = Platform().UserDir("DESKTOP", "Desktop");
  if (folder.empty()) return {};  // no home folder, so no desktop either
  if (folder.back() != '/') folder += '/';
  const std::string segment = SafePathSegment(name);
  // Only the last extension is replaced: "a.b.c" becomes "a.b.desktop".
  return folder + fs::path(segment).replace_extension(".desktop").string();
}

std::string ShellLinkText(std::string_view name, std::string_view target, std::string_view args) {
  std::vector<std::string> words;
  if (IsDocument(target)) {
    words = {"xdg-open", std::string(target)};
  } else {
    words = SplitCommandLine(args);
    // The target goes in as one word after the split, so blanks in its path do not break it up.
    words.insert(words.begin(), std::string(target));
  }
  std::string exec;
  for (const std::string& word : words) {
    if (!exec.empty()) exec += ' ';
    exec += ExecArgument(word);
  }
  const std::string folder = fs::path(target).parent_path().string();
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EntryValue(fs::path(std::string(name)).stem().string()) + "\n";
  text += "Exec=" + EntryValue(exec) + "\n";
  // A bare file name has no folder and gets no Path line.
  if (!folder.empty()) text += "Path=" + EntryValue(folder + "/") + "\n";
  text += "Terminal=false\n";
  return text;
}

bool CreateShellLink(std::string_view location, std::string_view name, std::string_view target,
                     std::string_view args) {
  std::string file;
  try {
    file = ShellLinkFileName(location, name);
    if (file.empty()) {
      SetLastSystemError(ENOENT);
      return false;
    }
    // Built before the file is opened, because O_TRUNC empties an existing shortcut at once.
    const std::string text = ShellLinkText(name, target, args);
    // Desktops start only launchers that may be executed.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    // A symbolic link under that name also ends here, since O_NOFOLLOW refuses it.
    if (fd < 0) {
      SetLastSystemError(errno);
      return false;
    }
    std::size_t written = 0;
    // A write may take only part of the text, so the loop goes on from the count reached.
    while (written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved before close, which may change errno.
        SetLastSystemError(errno);
        ::close(fd);
        return false;
      }
      written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing.
    if (::close(fd) != 0) {
      SetLastSystemError(errno);
      return false;
    }
  } catch (const std::exception&) {
    SetLastSystemError(ENOMEM);
    return false;
  }
  return ::access(file.c_str(), F_OK) == 0;
}

}  // namespace orv
