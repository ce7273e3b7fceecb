// The log: configuration, record format, levels, buffering, roll-over and
// concurrent writers, on real files in a scratch folder.
#include "common/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/environment.h"
#include "common/file_texts.h"
#include "common/text_utils.h"
#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"
#include "rtl/threading.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::FileText;

// The records of a log file: its text split at CR LF (the last, empty part
// after the final CR LF dropped).
Lines FileLines(const std::string& path) {
  Lines lines = SplitString(FileText(path), "\r\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The message part of a record: everything after "[time] [thread] ".
std::string MessageOf(const std::string& record) {
  const auto second = record.find("] ", record.find("] ") + 2);
  return second == std::string::npos ? record : record.substr(second + 2);
}

Lines Messages(const std::string& path) {
  Lines messages;
  for (const std::string& line : FileLines(path)) messages.push_back(MessageOf(line));
  return messages;
}

// A clock the test moves by hand.
class TManualClock : public TLogClock {
 public:
  TDateTime Now() const override { return TDateTime(now.load()); }
  std::uint32_t TickCount() const override { return ticks.load(); }

  void Advance(std::uint32_t ms) {
    ticks += ms;
    now = now.load() + static_cast<double>(ms) / 86400000.0;
  }

  std::atomic<double> now{EncodeDateTime({2024, 3, 5, 7, 8, 9, 45}).fValue};
  std::atomic<std::uint32_t> ticks{0xFFFFF000u};  // the counter wraps during the tests
};

class LogTest : public testing::Test {
 protected:
  RefPtr<TLog> MakeLog(TLogSettings settings, std::string session = {}) {
    TLogOptions options;
    options.Dir = dir_.path() + "/";
    options.ApplicationName = "orvandel.command";
    options.SessionName = std::move(session);
    options.Settings = settings;
    options.Clock = clock_;
    options.Echo = false;
    return New<TLog>(std::move(options));
  }
  std::string LogFile() const { return dir_ / "orvandel.command.log"; }

  test::ScratchDir dir_;
  std::shared_ptr<TManualClock> clock_ = std::make_shared<TManualClock>();
};

// ---------------------------------------------------------------------------
// Configuration

TEST(LogConfiguration, MissingFileIsCreatedWithTheDefaults) {
  test::ScratchDir dir;
  const std::string path = dir / "orvandel.command.log.cfg";
  const TLogSettings settings = ReadLogSettings(path);
  EXPECT_EQ(settings.Levels, TLogLevels{TLogLevel::llError});
  EXPECT_EQ(settings.HistoryLevel, 10);
  EXPECT_FALSE(settings.Buffered);
  EXPECT_EQ(FileText(path),
            "[Log]\n"
            "LogLevel=[Error]\n"
            ";LogLevel=[Error, Operation, Info]\n"
            "LogHistoryLevel=10\n"
            ";Buffered=enable to increase server performance, but operations might not be "
            "logged after a crash\n"
            "Buffered=0\n");
  // Read back, it gives the same settings.
  const TLogSettings again = ReadLogSettings(path);
  EXPECT_EQ(again.Levels, settings.Levels);
  EXPECT_EQ(again.HistoryLevel, 10);
}

TEST(LogConfiguration, ExistingFileIsRead) {
  test::ScratchDir dir;
  const std::string path = dir / "x.log.cfg";
  std::ofstream(path) << "[Log]\nLogLevel=[Operation, Info]\nLogHistoryLevel=3\nBuffered=1\n";
  const TLogSettings settings = ReadLogSettings(path);
  EXPECT_EQ(settings.Levels, (TLogLevels{TLogLevel::llOperation, TLogLevel::llInfo}));
  EXPECT_EQ(settings.HistoryLevel, 3);
  EXPECT_TRUE(settings.Buffered);

  std::ofstream(path) << "[Log]\nLogLevel=[Warning]\n";
  EXPECT_THROW(ReadLogSettings(path), EConvertError);
}

TEST(LogConfiguration, LevelTexts) {
  using enum TLogLevel;
  const std::map<std::string, TLogLevels> valid = {
      {"[Error]", {llError}},
      {"[Error, Operation, Info]", {llError, llOperation, llInfo}},
      {"[error,INFO]", {llError, llInfo}},
      {"[ Operation ]", {llOperation}},
      {"[Info]", {llInfo}},
      {"Info", {llInfo}},
      {"[]", {}},
      {"", {}},
  };
  for (const auto& [text, levels] : valid) EXPECT_EQ(ParseLogLevels(text), levels) << text;

  // Only the first of each word gets its prefix.
  const std::map<std::string, std::string> invalid = {
      {"[llError]", "llllError"},
      {"[Error, Error]", "Error"},
      {"[Error, Debug]", "Debug"},
      {"[Information]", "llInformation"},
  };
  for (const auto& [text, name] : invalid) {
    try {
      ParseLogLevels(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "Invalid property element: " + name);
    }
  }
}

// ---------------------------------------------------------------------------
// Records and levels

TEST_F(LogTest, RecordFormatAndContinuationLines) {
  RefPtr<TLog> log = MakeLog({});
  log->Log("a\r\nb");
  log->Log("unix\nline");
  const std::string thread = std::to_string(CurrentThreadID());
  EXPECT_EQ(FileText(LogFile()), "[05.03.2024 07:08:09.045] [" + thread +
                                     "] a\r\n\tb\r\n"
                                     "[05.03.2024 07:08:09.045] [" +
                                     thread + "] unix\n\tline\r\n");
  EXPECT_EQ(log->FileName(), LogFile());
  EXPECT_EQ(log->TimeFormat(), "dd/mm/yyyy hh:nn:ss.zzz");
}

TEST_F(LogTest, ErrorWithoutDescriptionEndsWithATabLine) {
  RefPtr<TLog> log = MakeLog({});
  log->LogError("boom", "");
  log->LogError("bad", "why\r\nnot");
  EXPECT_EQ(Messages(LogFile()),
            (Lines{"ERROR: boom", "\t", "ERROR: bad", "\tDESCRIPTION: why", "\tnot", "\t"}));
}

TEST_F(LogTest, LevelTable) {
  using enum TLogLevel;
  struct Case {
    TLogLevels levels;
    Lines expected;
  };
  const Case cases[] = {
      {{llError, llOperation, llInfo}, {"plain", "ERROR: e", "\t", "op 1", "op %", "info 2"}},
      {{llError}, {"plain", "ERROR: e", "\t"}},
      {{llInfo}, {"plain", "info 2"}},
      {{llOperation}, {"plain", "op 1", "op %"}},
      {{}, {"plain"}},
  };
  for (const Case& c : cases) {
    fs::remove(LogFile());
    RefPtr<TLog> log = MakeLog({.Levels = c.levels});
    log->Log("plain");
    log->LogError("e");
    log->LogOperation("op %d", {1});
    log->LogOperation("op %", {});  // no arguments: the text as it is
    log->LogInfo("info %d", {2});
    EXPECT_EQ(Messages(LogFile()), c.expected);
  }
}

TEST_F(LogTest, FormatErrorsReachTheCaller) {
  RefPtr<TLog> log = MakeLog({.Levels = {TLogLevel::llInfo}});
  EXPECT_THROW(log->LogInfo("%d", {"text"}), EConvertError);
  EXPECT_THROW(log->LogInfo("100%", {}), EConvertError);
  // A level that is off formats nothing, so nothing can fail.
  EXPECT_NO_THROW(log->LogOperation("%d", {"text"}));
}

TEST_F(LogTest, EchoGoesToStandardOutput) {
  TLogOptions options;
  options.Dir = dir_.path() + "/";
  options.ApplicationName = "orvandel.command";
  options.Clock = clock_;
  RefPtr<TLog> log = New<TLog>(std::move(options));
  testing::internal::CaptureStdout();
  log->Log("to the console");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, FileLines(LogFile()).at(0) + "\n");
}

TEST_F(LogTest, SessionLogHasItsOwnFile) {
  RefPtr<TLog> log = MakeLog({}, "S1");
  log->Log("x");
  EXPECT_EQ(log->FileName(), dir_ / "orvandel.command@S1.log");
  EXPECT_EQ(Messages(log->FileName()), Lines{"x"});
}

// ---------------------------------------------------------------------------
// Buffering

TEST_F(LogTest, UnbufferedRecordIsInTheFileWhenTheCallReturns) {
  RefPtr<TLog> log = MakeLog({.Levels = {TLogLevel::llOperation}});
  for (int i = 1; i <= 3; ++i) {
    log->LogOperation("r%d", {i});
    EXPECT_EQ(FileLines(LogFile()).size(), static_cast<std::size_t>(i));
  }
}

TEST_F(LogTest, BufferedRecordsGoOutInBatches) {
  RefPtr<TLog> log = MakeLog({.Levels = {TLogLevel::llInfo, TLogLevel::llError}, .Buffered = true});
  for (int i = 1; i <= 50; ++i) {
    log->LogInfo("r%d", {i});
    clock_->Advance(100);  // a burst: no pause of more than five seconds
  }
  EXPECT_FALSE(fs::exists(LogFile()));
  log->LogInfo("r51");  // the 51st record writes the batch
  EXPECT_EQ(FileLines(LogFile()).size(), 51u);

  log->LogInfo("r52");
  clock_->Advance(5000);  // exactly five seconds is not yet a pause
  log->LogInfo("r53");
  EXPECT_EQ(FileLines(LogFile()).size(), 51u);
  clock_->Advance(6000);
  log->LogInfo("r54");  // after six seconds of silence, written with this record
  EXPECT_EQ(FileLines(LogFile()).size(), 54u);

  log->LogInfo("r55");
  log->LogError("e");  // an error is written at once, with what is pending
  EXPECT_EQ(Messages(LogFile()).back(), "\t");
  EXPECT_EQ(FileLines(LogFile()).size(), 57u);

  log->LogInfo("r56");
  log.reset();  // going away writes the rest
  EXPECT_EQ(Messages(LogFile()).back(), "r56");
}

// ---------------------------------------------------------------------------
// Roll-over

// An old rolled file with a last-write time of seconds after the epoch.
void MakeOldFile(const std::string& path, std::int64_t seconds) {
  std::ofstream(path) << "old";
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(LogTest, RollOverKeepsTheFiveNewestOldFiles) {
  for (int i = 1; i <= 7; ++i) {
    MakeOldFile(dir_ / ("orvandel.command(01.01.24-00.0" + std::to_string(i) + ").old.log"),
                1700000000 + i * 60);
  }
  // Files of a session log and other names are not this log's history.
  MakeOldFile(dir_ / "orvandel.command@S(01.01.20-00.00).old.log", 1);
  MakeOldFile(dir_ / "other(01.01.20-00.00).old.log", 1);

  RefPtr<TLog> log = MakeLog({});
  log->SetFileSize(200);
  log->Log(std::string(150, 'a'));
  EXPECT_TRUE(fs::exists(LogFile()));  // 150 bytes and the stamp: not yet past the limit
  log->Log(std::string(150, 'b'));
  // Moved to its dated name; the next record starts a new file.
  EXPECT_FALSE(fs::exists(LogFile()));
  const std::string rolled = dir_ / "orvandel.command(05.03.24-07.08).old.log";
  EXPECT_EQ(Messages(rolled), (Lines{std::string(150, 'a'), std::string(150, 'b')}));
  log->Log("fresh");
  EXPECT_EQ(Messages(LogFile()), Lines{"fresh"});

  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("orvandel.command(")) kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"orvandel.command(01.01.24-00.04).old.log",
                                            "orvandel.command(01.01.24-00.05).old.log",
                                            "orvandel.command(01.01.24-00.06).old.log",
                                            "orvandel.command(01.01.24-00.07).old.log",
                                            "orvandel.command(05.03.24-07.08).old.log"}));
  EXPECT_TRUE(fs::exists(dir_ / "orvandel.command@S(01.01.20-00.00).old.log"));
  EXPECT_TRUE(fs::exists(dir_ / "other(01.01.20-00.00).old.log"));
}

TEST_F(LogTest, RollOverInTheSameMinuteNeverOverwritesAnOldFile) {
  RefPtr<TLog> log = MakeLog({});
  log->SetFileSize(100);
  log->Log(std::string(120, 'a'));  // rolled to (05.03.24-07.08)
  log->Log(std::string(120, 'b'));  // same minute: the name is taken, the file stays
  const std::string rolled = dir_ / "orvandel.command(05.03.24-07.08).old.log";
  EXPECT_EQ(Messages(rolled), Lines{std::string(120, 'a')});
  EXPECT_EQ(Messages(LogFile()), Lines{std::string(120, 'b')});
  clock_->Advance(60000);
  log->Log("c");  // a minute later the file moves on
  EXPECT_EQ(Messages(dir_ / "orvandel.command(05.03.24-07.09).old.log"),
            (Lines{std::string(120, 'b'), "c"}));
  EXPECT_EQ(Messages(rolled), Lines{std::string(120, 'a')});
}

// ---------------------------------------------------------------------------
// Concurrency and failures

TEST_F(LogTest, EightThreadsLoseNoRecord) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 1000;
  for (bool buffered : {false, true}) {
    fs::remove(LogFile());
    RefPtr<TLog> log = MakeLog({.Levels = {TLogLevel::llInfo}, .Buffered = buffered});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kRecords; ++i) log->LogInfo("t%d r%d", {t, i});
      });
    }
    for (auto& thread : threads) thread.join();
    log->Save();

    // Every record once, whole, and each thread's records in their order.
    std::vector<int> next(kThreads, 0);
    const Lines messages = Messages(LogFile());
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kRecords)) << buffered;
    for (const std::string& message : messages) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(message.c_str(), "t%d r%d", &t, &i), 2) << message;
      ASSERT_TRUE(t >= 0 && t < kThreads) << message;
      ASSERT_EQ(i, next[t]) << message;
      ++next[t];
    }
  }
}

TEST_F(LogTest, UnwritableFileIsReportedOnceAndItsRecordsAreKept) {
  TLogOptions options;
  options.Dir = dir_ / "later/";  // not there yet
  options.ApplicationName = "orvandel.command";
  options.Clock = clock_;
  options.Echo = false;
  RefPtr<TLog> log = New<TLog>(std::move(options));

  testing::internal::CaptureStderr();
  log->Log("first");
  log->Log("second");
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("Log: cannot write \"" + dir_ / "later/orvandel.command.log\""),
            std::string::npos)
      << reported;
  EXPECT_EQ(reported.find("Log:", 1), std::string::npos) << "reported more than once";

  fs::create_directories(dir_ / "later");
  log->Log("third");
  EXPECT_EQ(Messages(dir_ / "later/orvandel.command.log"), (Lines{"first", "second", "third"}));
}

// ---------------------------------------------------------------------------
// The program's log

TEST(ProgramLog, WritesTheEnvironmentNotesAndTakesTheDebugOutput) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child sees the scratch folder
  test::ScratchDir scratch;
  std::ofstream(scratch / "file") << "not a folder";
  const std::string logDir = scratch / "home/.local/share/Orvandel/orvandel.command/";
  fs::create_directories(logDir);
  std::ofstream(logDir + "orvandel.command.log.cfg") << "[Log]\nLogLevel=[Info]\n";
  // In a child process, whose environment and log are made against a fake
  // system: the program's folder cannot be made, so the logs go to the data
  // folder and the log says so first.
  EXPECT_EXIT(
      {
        TFakePlatform fake;
        fake.Variables["HOME"] = scratch / "home";
        fake.ExecutablePathValue = scratch / "file/app/orvandel.command";
        TPlatformOverride override(fake);
        Log().LogInfo("info %s", {"record"});
        Trace("it's traced");
        std::exit(0);  // the log's last save runs at exit
      },
      testing::ExitedWithCode(0), "");
  const Lines messages = Messages(logDir + "orvandel.command.log");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].starts_with("Environment: cannot write logs to")) << messages[0];
  EXPECT_EQ(messages[1], "info record");
  EXPECT_EQ(messages[2], "'it''s traced'");
}

}  // namespace
}  // namespace orv
