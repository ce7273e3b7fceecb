/*
 * Answers questions about the user, the machine and the standard folders from environment
 * variables, the passwd database and system calls. The folder methods build on each other: the
 * home folder feeds the config, data and cache folders, and the cache folder feeds the temporary
 * one. An answer that cannot be found is mostly an empty string, which Join passes on, while
 * TemporaryDir throws instead. Callers reach the current object through Platform(), which an
 * override can redirect for a while.
 */
#include "rtl/platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtl/exception.h"
#include "rtl/string_list.h"
#include "rtl/text.h"

namespace orv {

namespace {

constexpr std::size_t kMaxComputerName = 15;
constexpr std::size_t kMaxUserName = 256;

// The size test keeps the root: "/home/a//" becomes "/home/a", but "/" stays "/". An empty path
// stays empty.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A name below a folder; nothing below an unknown (empty) folder.
std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return {};
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// The passwd entry of the effective user, read with a buffer of the size the
// system asks for.
bool ReadPasswd(std::string* name, std::string* home) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fixed starting size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles until it has reached 1 MiB, six
    // doublings from 16384; after that the error ends the loop as a failure.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A missing entry is reported as rc 0 with a null result, so both have to be tested.
    if (rc != 0 || found == nullptr) return false;
    // The entry's strings point into the local buffer and must be copied out before it goes away.
    if (name) *name = entry.pw_name ? entry.pw_name : "";
    if (home) *home = entry.pw_dir ? entry.pw_dir : "";
    return true;
  }
}

// "de_DE.UTF-8@euro" -> "de-DE"; "C", "POSIX" and empty texts give nothing.
std::string LocaleToLanguage(std::string_view locale) {
  // The suffix goes first, so "C.UTF-8" is also recognized as "C".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string language(locale);
  for (char& c : language) {
    if (c == '_') c = '-';
  }
  return language;
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a shell
// assignment of "$HOME/..." or of an absolute path.
std::string ReadUserDir(const std::string& file_name, std::string_view variable,
                        const std::string& home) {
  if (::access(file_name.c_str(), R_OK) != 0) return {};
  TStringList lines;
  try {
    lines.LoadFromFile(file_name);
  } catch (const EStreamError&) {
    return {};  // unreadable: the caller falls back to the default folder
  }
  std::string result;
  for (const std::string& raw : lines) {
    std::string_view line = Trim(raw);
    // The "=" must follow the name directly, so a longer variable name with the same beginning
    // does not match.
    if (!line.starts_with(variable) || line.substr(variable.size(), 1) != "=") continue;
    line.remove_prefix(variable.size() + 1);
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      line = line.substr(1, line.size() - 2);
    }
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash is dropped and the character after it is taken literally, which turns \" into
      // a plain quote.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // With home "/home/a", "$HOME/Docs" loses its first 5 characters and becomes "/home/a/Docs".
    // Requiring the slash keeps a name such as "$HOMEX" from matching.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    }
    if (value.starts_with("/")) result = WithoutTrailingSlash(value);  // the last one wins
  }
  return result;
}

}  // namespace

TPlatform::~TPlatform() = default;

std::optional<std::string> TPlatform::GetEnv(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string TPlatform::PasswdUserName() const {
  std::string name;
  return ReadPasswd(&name, nullptr) ? name : std::string();
}

std::string TPlatform::PasswdHomeDir() const {
  std::string home;
  return ReadPasswd(nullptr, &home) ? home : std::string();
}

std::string TPlatform::HostName() const {
  // The array starts zeroed and its last byte is withheld from the call, so the text is terminated
  // even if a long name is truncated.
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string TPlatform::ExecutablePath() const {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink neither terminates the text nor reports truncation. Only a count below the buffer
    // size proves the path is whole; a full buffer is retried at double size.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string TPlatform::OSDescription() const {
  struct utsname name {};
  if (::uname(&name) != 0) return {};
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string TPlatform::GetEnvironmentVariable(std::string_view name) const {
  return GetEnv(name).value_or(std::string());
}

std::string TPlatform::UserName() const { return PasswdUserName().substr(0, kMaxUserName); }

// The cut is in bytes: "build-server-frankfurt" gives "build-server-fr".
std::string TPlatform::ComputerName() const { return HostName().substr(0, kMaxComputerName); }

std::string TPlatform::UILanguage() const {
  if (const auto list = GetEnv("LANGUAGE")) {
    // A colon-separated list in order of preference.
    std::string_view rest = *list;
    // Entries that name no language are skipped: "C:de_DE:en" gives "de-DE". If none is usable,
    // the locale variables below decide.
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      std::string language = LocaleToLanguage(rest.substr(0, colon));
      if (!language.empty()) return language;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = GetEnv(variable);
    if (!value || value->empty()) continue;
    // The first variable that is set decides, as it does for the C library;
    // a "C" locale there means no preference.
    std::string language = LocaleToLanguage(*value);
    return language.empty() ? "en-US" : language;
  }
  return "en-US";
}

std::string TPlatform::HomeDir() const {
  const std::string home = GetEnvironmentVariable("HOME");
  // An unset and an empty HOME both lead to the passwd entry. If that fails too, the result is
  // empty and the folders built on it by default are empty as well.
  return WithoutTrailingSlash(home.empty() ? PasswdHomeDir() : home);
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are ignored, as XDG asks), else the default below home.
std::string XdgFolder(const TPlatform& platform, std::string_view variable,
                      std::string_view default_below_home) {
  const std::string value = platform.GetEnvironmentVariable(variable);
  if (value.starts_with("/")) return WithoutTrailingSlash(value);
  return Join(platform.HomeDir(), default_below_home);
}

}  // namespace

std::string TPlatform::ConfigDir() const { return XdgFolder(*this, "XDG_CONFIG_HOME", ".config"); }

std::string TPlatform::DataDir() const { return XdgFolder(*this, "XDG_DATA_HOME", ".local/share"); }

std::string TPlatform::CacheDir() const { return XdgFolder(*this, "XDG_CACHE_HOME", ".cache"); }

std::string TPlatform::UserDir(std::string_view kind, std::string_view fallback) const {
  const std::string home = HomeDir();
  const std::string config = ConfigDir();
  // Kind "DOCUMENTS" looks up XDG_DOCUMENTS_DIR in the user-dirs.dirs file, not in the
  // environment.
  const std::string variable = "XDG_" + std::string(kind) + "_DIR";
  std::string folder =
      config.empty() ? std::string()
                     : ReadUserDir(Join(config, "user-dirs.dirs"), variable, home);
  return folder.empty() ? Join(home, fallback) : folder;
}

namespace {

[[noreturn]] void RaiseUnsafeTemporary(const std::string& folder, const std::string& why) {
  throw Exception("Cannot use \"" + folder + "\" for temporary files: " + why);
}

}  // namespace

std::string TPlatform::TemporaryDir() const {
  const std::string cache = CacheDir();
  if (cache.empty()) RaiseUnsafeTemporary("tmp", "the user has no home folder");
  const std::string folder = Join(cache, "tmp");
  // The cache folder itself may be missing on a fresh account; whatever is
  // created on the way is private.
  for (std::size_t at = 1; at <= cache.size(); ++at) {
    if (at < cache.size() && cache[at] != '/') continue;
    const std::string partial = cache.substr(0, at);
    // EEXIST is accepted because another process may create the folder between the two calls.
    if (::access(partial.c_str(), F_OK) != 0 && ::mkdir(partial.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      RaiseUnsafeTemporary(folder, std::strerror(errno));
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    RaiseUnsafeTemporary(folder, std::strerror(errno));
  }
  // Check what is there now without following a link planted in its place.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) RaiseUnsafeTemporary(folder, std::strerror(errno));
  struct stat st {};
  // Owner and mode are checked through the descriptor, so both concern the folder that was opened
  // even if the path is replaced meanwhile.
  const bool owned = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  // The mask includes the set-id and sticky bits, so a folder carrying one of them is also reset
  // to 0700.
  const bool private_mode = owned && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  // Raised only after the close, so that the exception does not leak the descriptor.
  if (!owned) RaiseUnsafeTemporary(folder, "it belongs to another user");
  if (!private_mode) RaiseUnsafeTemporary(folder, "its mode cannot be set to 0700");
  return folder;
}

std::string TPlatform::ExecutableDir() const {
  const std::string path = ExecutablePath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/app/run" gives "/opt/app"; for "/run" the slash is at 0 and the root itself is returned.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---------------------------------------------------------------------------

namespace {

// Not owned: an installed platform must outlive the override that installed it. Null selects the
// real one.
std::atomic<TPlatform*> gInstalled{nullptr};

TPlatform& RealPlatform() {
  // Never deleted, so code that runs during static destruction can still use it.
  static auto* real = new TPlatform;  // kept for the life of the process
  return *real;
}

}  // namespace

TPlatform& Platform() {
  TPlatform* installed = gInstalled.load(std::memory_order_acquire);
  return installed ? *installed : RealPlatform();
}

// Remembers what was installed before, so overrides can nest. They must end in reverse order of
// creation, since each destructor puts back its own predecessor.
TPlatformOverride::TPlatformOverride(TPlatform& platform)
    : previous_(gInstalled.exchange(&platform, std::memory_order_acq_rel)) {}

TPlatformOverride::~TPlatformOverride() { gInstalled.store(previous_, std::memory_order_release); }

// A name missing from Variables counts as unset; the process environment is not consulted.
std::optional<std::string> TFakePlatform::GetEnv(std::string_view name) const {
  const auto it = Variables.find(name);
  if (it == Variables.end()) return std::nullopt;
  return it->second;
}

}  // namespace orv
