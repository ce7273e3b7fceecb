#include "common/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/atomic_file.h"
#include "common/environment.h"
#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/ini_file.h"
#include "rtl/text.h"
#include "rtl/threading.h"

namespace orv {

namespace {

constexpr std::string_view kSection = "Log";
// Records kept in memory while the file cannot be written; beyond that the
// oldest are given up, so a lasting failure cannot eat all memory.
constexpr std::size_t kMaxPendingRecords = 100000;

// Replaces the first occurrence of what (letter case ignored).
void ReplaceFirstText(std::string& text, std::string_view what, std::string_view with) {
  if (what.size() > text.size()) return;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
    if (SameText(std::string_view(text).substr(i, what.size()), what)) {
      text.replace(i, what.size(), with);
      return;
    }
  }
}

bool IsLevelSeparator(char c) { return c == ',' || c == ' ' || c == ']'; }

struct TProcessSettings {
  std::mutex lock;
  bool initialized = false;
  TLogSettings settings;
};

TProcessSettings& ProcessSettings() {
  static TProcessSettings settings;
  return settings;
}

// Moves a file to a name that must not exist yet: a rolled file of the same
// minute is never overwritten.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

TLogLevels ParseLogLevels(std::string_view text) {
  std::string names(text);
  ReplaceFirstText(names, "Error", "llError");
  ReplaceFirstText(names, "Operation", "llOperation");
  ReplaceFirstText(names, "Info", "llInfo");

  TLogLevels levels;
  std::size_t at = 0;
  while (at < names.size() && (names[at] == '[' || names[at] == ' ')) ++at;
  while (at < names.size()) {
    const std::size_t start = at;
    while (at < names.size() && !IsLevelSeparator(names[at])) ++at;
    const std::string_view name = std::string_view(names).substr(start, at - start);
    if (name.empty()) break;  // "[]": the set ends
    if (SameText(name, "llError")) {
      levels.Include(TLogLevel::llError);
    } else if (SameText(name, "llOperation")) {
      levels.Include(TLogLevel::llOperation);
    } else if (SameText(name, "llInfo")) {
      levels.Include(TLogLevel::llInfo);
    } else {
      throw EConvertError("Invalid property element: " + std::string(name));
    }
    while (at < names.size() && IsLevelSeparator(names[at])) ++at;
  }
  return levels;
}

TLogSettings ReadLogSettings(const std::string& fileName) {
  TLogSettings settings;
  if (::access(fileName.c_str(), F_OK) == 0) {
    const TMemIniFile ini(fileName);
    settings.Levels = ParseLogLevels(ini.ReadString(kSection, "LogLevel", "[Error]"));
    settings.HistoryLevel = static_cast<int>(ini.ReadInteger(kSection, "LogHistoryLevel", 10));
    settings.Buffered = ini.ReadInteger(kSection, "Buffered", 0) != 0;
    return settings;
  }
  // The keys that begin with ";" are comment lines documenting the choices.
  TMemIniFile ini(fileName);
  ini.WriteString(kSection, "LogLevel", "[Error]");
  ini.WriteString(kSection, ";LogLevel", "[Error, Operation, Info]");
  ini.WriteInteger(kSection, "LogHistoryLevel", 10);
  ini.WriteString(kSection, ";Buffered",
                  "enable to increase server performance, but operations might not be logged "
                  "after a crash");
  ini.WriteInteger(kSection, "Buffered", 0);
  // Another run starting now may read it meanwhile: never half of it.
  WriteFileAtomically(fileName, ini.Text());
  return settings;
}

void InitLog() {
  TProcessSettings& process = ProcessSettings();
  std::lock_guard guard(process.lock);
  TLogSettings settings;
  const TZREnvironment& environment = Environment();
  const std::string fileName = environment.LogDir() + environment.ApplicationName() + ".log.cfg";
  try {
    settings = ReadLogSettings(fileName);
  } catch (const EStreamError& e) {
    // An unwritable folder: run with the defaults, and say so where the user
    // sees it (the log itself is not there yet).
    std::fprintf(stderr, "Log: %s; using the default log settings\n", e.what());
  }
  process.settings = settings;
  process.initialized = true;
}

const TLogSettings& LogSettings() {
  TProcessSettings& process = ProcessSettings();
  {
    std::lock_guard guard(process.lock);
    if (process.initialized) return process.settings;
  }
  InitLog();
  return process.settings;
}

// ---------------------------------------------------------------------------
// Clock

TLogClock::~TLogClock() = default;

TDateTime TLogClock::Now() const { return orv::Now(); }

std::uint32_t TLogClock::TickCount() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// ---------------------------------------------------------------------------
// TLog

namespace {

TLogOptions ProgramOptions(const std::string& sessionName) {
  const TZREnvironment& environment = Environment();
  TLogOptions options;
  options.Dir = environment.LogDir();
  options.ApplicationName = environment.ApplicationName();
  options.SessionName = sessionName;
  options.Settings = LogSettings();
  return options;
}

}  // namespace

TLog::TLog(const std::string& sessionName) : TLog(ProgramOptions(sessionName)) {}

TLog::TLog(TLogOptions options)
    : fSessionName(std::move(options.SessionName)),
      dir_(std::move(options.Dir)),
      application_name_(std::move(options.ApplicationName)),
      settings_(options.Settings),
      clock_(options.Clock ? std::move(options.Clock) : std::make_shared<const TLogClock>()),
      echo_(options.Echo) {
  fList.reserve(kBatchRecords);
  fFileName = dir_ + BaseName() + ".log";
  // The first record of a burst is not a record after a pause.
  fLastLogAt.store(clock_->TickCount(), std::memory_order_relaxed);
}

TLog::~TLog() { Save(); }

std::string TLog::BaseName() const {
  return fSessionName.empty() ? application_name_ : application_name_ + "@" + fSessionName;
}

std::string TLog::BuildRecord(std::string_view msg) const {
  std::string record;
  record.reserve(msg.size() + 48);
  record += '[';
  record += FormatDateTime(fTimeFormat, clock_->Now());
  record += "] [";
  record += std::to_string(CurrentThreadID());
  record += "] ";
  // Continuation lines begin with a tab, so a reader tells them from records.
  for (std::size_t i = 0; i < msg.size(); ++i) {
    if (msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n') {
      record += "\r\n\t";
      ++i;
    } else if (msg[i] == '\n') {
      record += "\n\t";
    } else {
      record += msg[i];
    }
  }
  return record;
}

void TLog::Append(std::string_view msg, bool counted) {
  std::string echo;
  {
    std::lock_guard guard(fSync);
    // Built under the lock, so the file's time stamps never go backwards.
    fList.push_back(BuildRecord(msg));
    if (counted) fLogCounter.fetch_add(1, std::memory_order_relaxed);
    if (echo_) echo = fList.back();
  }
  if (echo_) {
    echo += '\n';
    std::fwrite(echo.data(), 1, echo.size(), stdout);
    std::fflush(stdout);
  }
}

void TLog::AutoSave() {
  const std::uint32_t now = clock_->TickCount();
  if (!settings_.Buffered || fLogCounter.load(std::memory_order_relaxed) > kBatchRecords) {
    Save();
  } else if (static_cast<std::uint32_t>(now - fLastLogAt.load(std::memory_order_relaxed)) >
             kBatchPauseMs) {
    Save();
  }
  fLastLogAt.store(now, std::memory_order_relaxed);
}

void TLog::Log(std::string_view msg) {
  Append(msg, true);
  AutoSave();
}

void TLog::LogError(std::string_view error, std::string_view desc) {
  if (!settings_.Levels.Contains(TLogLevel::llError)) return;
  std::string msg = "ERROR: ";
  msg += error;
  msg += "\r\n";
  if (!desc.empty()) {
    msg += "DESCRIPTION: ";
    msg += desc;
    msg += "\r\n";
  }
  Append(msg, false);
  Save();
}

void TLog::LogOperation(std::string_view msg) {
  if (!settings_.Levels.Contains(TLogLevel::llOperation)) return;
  Append(msg, true);
  AutoSave();
}

void TLog::LogOperation(std::string_view msg, std::span<const FormatArg> args) {
  if (!settings_.Levels.Contains(TLogLevel::llOperation)) return;
  if (args.empty()) {
    LogOperation(msg);
  } else {
    LogOperation(FormatArgs(msg, args));
  }
}

void TLog::LogInfo(std::string_view msg) {
  if (!settings_.Levels.Contains(TLogLevel::llInfo)) return;
  Append(msg, true);
  AutoSave();
}

void TLog::LogInfo(std::string_view msg, std::span<const FormatArg> args) {
  if (!settings_.Levels.Contains(TLogLevel::llInfo)) return;
  LogInfo(FormatArgs(msg, args));
}

void TLog::Save() {
  // The writer's lock comes first: a batch taken out is written before any
  // batch taken after it, so the file keeps the order of the records.
  std::lock_guard saving(fSaveSync);
  std::vector<std::string> batch;
  {
    std::lock_guard guard(fSync);
    if (fList.empty()) return;
    // Others go on logging into a fresh list while the file is written.
    batch.swap(fList);
    fList.reserve(kBatchRecords);
  }
  if (!WriteBatch(batch)) Requeue(batch);
}

bool TLog::WriteBatch(const std::vector<std::string>& batch) {
  std::string text;
  std::size_t size = 0;
  for (const std::string& record : batch) size += record.size() + 2;
  text.reserve(size);
  for (const std::string& record : batch) {
    text += record;
    text += "\r\n";
  }

  // Appending: each write lands at the end even when another process writes
  // the same file.
  const int fd = ::open(fFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  struct stat st {};
  const bool sized = error == 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (error != 0) {
    if (!write_error_reported_.exchange(true)) {
      std::fprintf(stderr, "Log: cannot write \"%s\": %s; the records are kept for a later try\n",
                   fFileName.c_str(), std::strerror(error));
    }
    return false;
  }
  fLogCounter.store(0, std::memory_order_relaxed);
  if (sized && st.st_size > FileSize()) RollOver();
  return true;
}

void TLog::Requeue(std::vector<std::string>& batch) {
  std::lock_guard guard(fSync);
  batch.insert(batch.end(), std::make_move_iterator(fList.begin()),
               std::make_move_iterator(fList.end()));
  fList = std::move(batch);
  if (fList.size() > kMaxPendingRecords) {
    const std::size_t excess = fList.size() - kMaxPendingRecords;
    fList.erase(fList.begin(), fList.begin() + static_cast<std::ptrdiff_t>(excess));
    if (dropped_records_ == 0) {
      std::fprintf(stderr, "Log: \"%s\" stays unwritable; the oldest records are given up\n",
                   fFileName.c_str());
    }
    dropped_records_ += excess;
  }
}

void TLog::RollOver() {
  const std::string rolled =
      dir_ + BaseName() + "(" + FormatDateTime("dd.mm.yy-hh.mm", clock_->Now()) + ").old.log";
  // When the name is taken (a roll-over in the same minute) the file stays
  // and a later write moves it.
  MoveNoReplace(fFileName, rolled);
  PruneHistory();
}

void TLog::PruneHistory() {
  const std::string prefix = BaseName() + "(";
  constexpr std::string_view suffix = ").old.log";
  struct TOldFile {
    std::string name;
    struct timespec time;
  };
  std::vector<TOldFile> files;
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
      continue;
    }
    struct stat st {};
    const std::string path = dir_ + std::string(name);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({std::string(name), st.st_mtim});
  }
  ::closedir(dir);
  if (files.size() <= static_cast<std::size_t>(kKeptOldFiles)) return;
  std::sort(files.begin(), files.end(), [](const TOldFile& a, const TOldFile& b) {
    if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
    if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
    return a.name < b.name;
  });
  for (std::size_t i = 0; i + kKeptOldFiles < files.size(); ++i) {
    ::unlink((dir_ + files[i].name).c_str());  // a file that stays is tried next time
  }
}

// ---------------------------------------------------------------------------

namespace {

// Holds the program's log for the life of the process and routes the debug
// output into it; both end when the process shuts down, after a final save.
class TProgramLog {
 public:
  TProgramLog() : log_(New<TLog>(std::string())) {
    for (const std::string& note : Environment().StartupNotes()) log_->Log(note);
    RefPtr<TLog> log = log_;
    previous_ = SetDebugOutputHandler([log](std::string_view text) { log->LogInfo(text); });
  }
  ~TProgramLog() {
    SetDebugOutputHandler(std::move(previous_));
    log_.reset();
  }
  ILog& log() { return *log_; }

 private:
  RefPtr<TLog> log_;
  TDebugOutputHandler previous_;
};

}  // namespace

ILog& Log() {
  static TProgramLog program;
  return program.log();
}

}  // namespace orv
