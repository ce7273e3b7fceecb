#pragma once
// The log: a text file of time-stamped records that any thread can append
// to, echoed to standard output.
//
//   Log().LogInfo("Loaded %d classes", {count});
//   Log().LogError("Cannot open the session", e.what());
//
// The program's log is LogDir + ApplicationName + ".log" (common/environment.h).
// Each record is one line
//   [05.03.2024 07:08:09.045] [12345] message
// (the time in the program's fixed date format, the kernel's thread id);
// continuation lines of a multi-line message begin with a tab. When the file
// grows past FileSize it is renamed to "<app>(dd.mm.yy-hh.mm).old.log" and
// only the five newest of those are kept.
//
// LogDir + ApplicationName + ".log.cfg" sets the verbosity and buffering:
//   [Log]
//   LogLevel=[Error]                      ; any of Error, Operation, Info
//   LogHistoryLevel=10
//   Buffered=0                            ; 1: write in batches
// Passwords, tokens and keys are never handed to the log.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaced_object.h"
#include "rtl/date_time.h"
#include "rtl/format.h"

namespace orv {

enum class TLogLevel : std::uint8_t { llError, llOperation, llInfo };

class TLogLevels {
 public:
  constexpr TLogLevels() = default;
  constexpr TLogLevels(std::initializer_list<TLogLevel> levels) {
    for (TLogLevel level : levels) Include(level);
  }
  constexpr bool Contains(TLogLevel level) const { return (bits_ & Bit(level)) != 0; }
  constexpr void Include(TLogLevel level) { bits_ |= Bit(level); }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  friend constexpr bool operator==(TLogLevels, TLogLevels) = default;

 private:
  static constexpr std::uint8_t Bit(TLogLevel level) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(level));
  }
  std::uint8_t bits_ = 0;
};

// What the configuration file sets; read once while the program starts.
struct TLogSettings {
  TLogLevels Levels{TLogLevel::llError};
  int HistoryLevel = 10;  // read and kept; nothing uses it yet
  bool Buffered = false;
};

// The levels of a "LogLevel" text such as "[Error, Operation, Info]": the
// first "Error", "Operation" and "Info" (letter case ignored) become the
// level names, which are separated by ",", blanks or "]". Any other name
// raises EConvertError ("Invalid property element: llllError" for
// "[llError]", whose "Error" got the prefix a second time).
TLogLevels ParseLogLevels(std::string_view text);

// The settings in the configuration file; a missing file is created with the
// default entries (documented in comment lines). Raises EConvertError for a
// bad "LogLevel".
TLogSettings ReadLogSettings(const std::string& fileName);

// Reads the program's configuration file (creating it when missing) into the
// process-wide settings. Runs once while the program starts, before Log() is
// first called; Log() runs it itself if nobody did. Raises for a bad
// "LogLevel", which stops the start.
void InitLog();
const TLogSettings& LogSettings();

class ILog : public virtual IInterface {
 public:
  // Always written, whatever the levels.
  virtual void Log(std::string_view msg) = 0;
  // "ERROR: " + error, and "DESCRIPTION: " + desc when desc is not empty,
  // each ended by CR LF; written at once. Needs llError.
  virtual void LogError(std::string_view error, std::string_view desc) = 0;
  // Need llOperation. With arguments, msg is a Format pattern; with an empty
  // argument list it is taken as it is (it may hold a "%").
  virtual void LogOperation(std::string_view msg) = 0;
  virtual void LogOperation(std::string_view msg, std::span<const FormatArg> args) = 0;
  // Need llInfo. The form with arguments always formats (a bad pattern raises
  // EConvertError to the caller).
  virtual void LogInfo(std::string_view msg) = 0;
  virtual void LogInfo(std::string_view msg, std::span<const FormatArg> args) = 0;
  // Writes the pending records to the file.
  virtual void Save() = 0;

  void LogError(std::string_view error) { LogError(error, {}); }
  void LogOperation(std::string_view msg, std::initializer_list<FormatArg> args) {
    LogOperation(msg, std::span<const FormatArg>(args.begin(), args.size()));
  }
  void LogInfo(std::string_view msg, std::initializer_list<FormatArg> args) {
    LogInfo(msg, std::span<const FormatArg>(args.begin(), args.size()));
  }

 protected:
  ~ILog() = default;
};

// Where the log takes the time: local time for the records and the names of
// rolled files, a millisecond tick count for the pause that ends a batch.
class TLogClock {
 public:
  virtual ~TLogClock();
  virtual TDateTime Now() const;
  // Milliseconds of a monotonic clock; wraps around after 49.7 days, which
  // the differences taken of it do not mind.
  virtual std::uint32_t TickCount() const;
};

struct TLogOptions {
  std::string Dir;              // the folder of the files, ending in "/"
  std::string ApplicationName;  // the files' base name
  std::string SessionName;      // empty for the program's log
  TLogSettings Settings;
  std::shared_ptr<const TLogClock> Clock;  // null: the system clock
  bool Echo = true;                        // every record also goes to standard output
};

class TLog : public TInterfacedObject, public ILog {
 public:
  static constexpr std::int32_t kDefaultFileSize = 0x500000;  // 5 MiB
  static constexpr int kKeptOldFiles = 5;
  // Buffered mode writes when more than this many records are pending...
  static constexpr std::int32_t kBatchRecords = 50;
  // ... or at the first record after a pause longer than this.
  static constexpr std::uint32_t kBatchPauseMs = 5000;

  // The program's log (empty session) or a session's log
  // ("<app>@<session>.log"), in LogDir with the process-wide settings.
  explicit TLog(const std::string& sessionName);
  explicit TLog(TLogOptions options);
  // Writes what is still pending.
  ~TLog() override;

  using ILog::LogError;
  using ILog::LogInfo;
  using ILog::LogOperation;
  void Log(std::string_view msg) override;
  void LogError(std::string_view error, std::string_view desc) override;
  void LogOperation(std::string_view msg) override;
  void LogOperation(std::string_view msg, std::span<const FormatArg> args) override;
  void LogInfo(std::string_view msg) override;
  void LogInfo(std::string_view msg, std::span<const FormatArg> args) override;
  void Save() override;

  std::int32_t FileSize() const { return fFileSize.load(std::memory_order_relaxed); }
  void SetFileSize(std::int32_t size) { fFileSize.store(size, std::memory_order_relaxed); }
  const std::string& SessionName() const { return fSessionName; }
  const std::string& FileName() const { return fFileName; }
  // The pattern of the records' time stamps (FormatDateTime); set it before
  // other threads log.
  const std::string& TimeFormat() const { return fTimeFormat; }
  void SetTimeFormat(std::string format) { fTimeFormat = std::move(format); }

 private:
  // Builds the record and queues it; counted records move the batch on.
  void Append(std::string_view msg, bool counted);
  void AutoSave();
  std::string BuildRecord(std::string_view msg) const;
  // Appends the records to the file; false when the file cannot be written.
  bool WriteBatch(const std::vector<std::string>& batch);
  // Puts records that could not be written back in front of the pending ones.
  void Requeue(std::vector<std::string>& batch);
  void RollOver();
  void PruneHistory();
  // The files' base name: ApplicationName, with "@" + SessionName.
  std::string BaseName() const;

  std::vector<std::string> fList;  // records not yet written, oldest first
  std::mutex fSync;                // guards fList and the raising of fLogCounter
  std::mutex fSaveSync;            // serialises writes to the file
  std::atomic<std::int32_t> fFileSize{kDefaultFileSize};
  std::atomic<std::int32_t> fLogCounter{0};  // counted records since the last write
  std::string fSessionName;
  std::string fFileName;
  std::string fTimeFormat = "dd/mm/yyyy hh:nn:ss.zzz";
  std::atomic<std::uint32_t> fLastLogAt{0};

  std::string dir_;
  std::string application_name_;
  TLogSettings settings_;
  std::shared_ptr<const TLogClock> clock_;
  bool echo_;
  std::atomic<bool> write_error_reported_{false};
  std::size_t dropped_records_ = 0;  // under fSync
};

// The program's log, made on the first call (running InitLog first when
// nobody did). It writes the environment's start-up notes first, and takes
// the program's debug output (Trace) as records of level llInfo.
ILog& Log();

}  // namespace orv
