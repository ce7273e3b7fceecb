// The runner's main sequence against a scripted stand-in for the client:
// what it writes, which calls it makes and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <map>
#include <memory>
#include <semaphore>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "communication/socket_client_connection.h"
#include "rtl/scratch_dir.h"
#include "parent_channel.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ParentChannel;
using test::ScratchDir;
using TFlag = TSharedData::TFlag;
using TStatus = TSharedData::TStatus;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How an application of the stand-in behaves.
struct TAppScript {
  bool fails = false;  // run() rejects instead of resolving
  Variant value = Variant("abc");
  int passesUntilSettled = 3;
  bool throwsAtOnce = false;  // run() reports its error and raises it at once
  std::string refusal;        // why the user may not run it; empty: he may
};

// How the stand-in behaves.
struct TScript {
  bool loginAccepted = true;
  bool applicationExists = true;
  bool throwOnEngine = false;
  // The login waits until the engine is being prepared, and raises this
  // text when it is not empty.
  bool loginAwaitsEngine = false;
  std::string loginError;
  TAppScript runner;  // the runner application
  std::map<std::string, TAppScript> apps;  // the others, by ID
  std::string raisingApp;      // looking this one up finds no applications class
  std::string unreachableApp;  // looking this one up finds the server gone
  std::string tiredApp;        // looking this one up gets an error reply
  std::string endingApp;       // looking this one up ends the session
  int renewalsRefused = 0;     // the first renewals of the session the server refuses
};

// What the sequence did with the client.
struct TJournal {
  std::vector<std::string> calls;
  std::string system, user, password;
  bool debug = false;
  std::vector<std::string> evaluated;  // the names of evaluated scripts
  // Whether the engine was being prepared while the login ran, and on
  // which threads the two ran.
  bool engineDuringLogin = false;
  std::thread::id loginThread, prepareThread;
};

// The stand-in's HTTPResponse, an object rather than a text: the formatter
// functions know it by this value, and _toString.js gives it this text.
const std::int32_t kHttpValue = 418;
const char* const kHttpText = "<HTTPResponse>";

class FakeFunction : public IRunnerScriptFunction {
 public:
  FakeFunction(std::string name, TJournal& journal) : name_(std::move(name)), journal_(journal) {}
  std::string Call(const Variant& argument) override {
    const bool http = argument.VarType() == varInteger && argument.ToInt32() == kHttpValue;
    if (name_ == "_collectGarbage.js") {
      journal_.calls.push_back("CollectGarbage");
      return "";
    }
    // No callbacks are left pending, none failed unhandled, and every
    // command runs its own.
    if (name_ == "_pendingCallbacks.js" || name_ == "_commandOrigin.js" ||
        name_ == "_unhandledFailure.js")
      return "";
    if (name_ == "_getResultMeta.js") return http ? "{\"Content-Type\":\"text/plain\"}" : "";
    if (name_ == "_getResultContent.js" && http) return "body";
    if (http) return kHttpText;
    return argument.IsString() ? argument.ToString() : "{\"json\":" + VarToStr(argument) + "}";
  }

 private:
  std::string name_;
  TJournal& journal_;
};

struct TPendingRun {
  TAppScript script;
  TRunSuccess onSuccess;
  TRunError onError;
  int passes = 0;
};
using TPendingRuns = std::vector<std::shared_ptr<TPendingRun>>;

class FakeInstance : public IRunnerAppInstance {
 public:
  FakeInstance(TAppScript script, TJournal& journal, TPendingRuns& pending)
      : script_(std::move(script)), journal_(journal), pending_(pending) {}
  void MakeStrong() override { journal_.calls.push_back("MakeStrong"); }
  void MakeWeak() override { journal_.calls.push_back("MakeWeak"); }
  void Run(TRunSuccess onSuccess, TRunError onError) override {
    journal_.calls.push_back("Run");
    if (script_.throwsAtOnce) {
      std::u16string message = u"Thrown at once";
      TErrorData error{};
      error._kind = 2;
      error._error = message.data();
      error._line = -1;
      error._column = -1;
      onError(error);
      throw EClientError("Thrown at once");
    }
    pending_.push_back(std::make_shared<TPendingRun>(
        TPendingRun{script_, std::move(onSuccess), std::move(onError)}));
  }
  void Close() override { journal_.calls.push_back("Close"); }

 private:
  TAppScript script_;
  TJournal& journal_;
  TPendingRuns& pending_;
};

class FakeApplication : public IRunnerApplication {
 public:
  FakeApplication(TAppScript script, TJournal& journal, TPendingRuns& pending)
      : script_(std::move(script)), journal_(journal), pending_(pending) {}
  std::unique_ptr<IRunnerAppInstance> NewAppInstance(
      const std::optional<std::string>& argsJson) override {
    journal_.calls.push_back(argsJson ? "NewAppInstance(" + *argsJson + ")" : "NewAppInstance");
    return std::make_unique<FakeInstance>(script_, journal_, pending_);
  }
  std::string RunRefusal() override { return script_.refusal; }

 private:
  TAppScript script_;
  TJournal& journal_;
  TPendingRuns& pending_;
};

class FakeClient : public IRunnerClient {
 public:
  FakeClient(const TScript& script, TJournal& journal) : script_(script), journal_(journal) {}
  ~FakeClient() override { journal_.calls.push_back("~Client"); }

  bool Login(const std::string& system, const std::string& user,
             const std::string& password) override {
    journal_.calls.push_back("Login");
    journal_.loginThread = std::this_thread::get_id();
    if (script_.loginAwaitsEngine)
      journal_.engineDuringLogin = preparing_.try_acquire_for(std::chrono::seconds(30));
    if (!script_.loginError.empty()) throw EClientError(script_.loginError);
    journal_.system = system;
    journal_.user = user;
    journal_.password = password;
    logged_in_ = script_.loginAccepted;
    return logged_in_;
  }
  // Leaves no entry in the calls: it runs while the login does.
  void PrepareScriptEngine() noexcept override {
    journal_.prepareThread = std::this_thread::get_id();
    preparing_.release();
  }
  void SetIsCommandMode(bool value) override {
    journal_.calls.push_back(value ? "SetIsCommandMode(true)" : "SetIsCommandMode(false)");
  }
  void JSEngineCreate() override {
    journal_.calls.push_back("JSEngineCreate");
    if (script_.throwOnEngine) throw EClientError("The engine cannot start");
  }
  void JSContextCreate(bool debug) override {
    journal_.calls.push_back("JSContextCreate");
    journal_.debug = debug;
  }
  void JSEval(const std::string& name, const std::string& text) override {
    journal_.evaluated.push_back(std::filesystem::path(name).filename().string());
    EXPECT_EQ(text, UiStubScript());
  }
  std::unique_ptr<IRunnerScriptFunction> JSEvalFunction(const std::string& name,
                                                        const std::string&) override {
    const std::string file = std::filesystem::path(name).filename().string();
    journal_.evaluated.push_back(file);
    return std::make_unique<FakeFunction>(file, journal_);
  }
  std::unique_ptr<IRunnerApplication> GetApplication(const std::string& id) override {
    journal_.calls.push_back("GetApplication(" + id + ")");
    // Every request connects again when it finds the connection closed.
    connected_ = true;
    if (id == script_.raisingApp) throw ENoApplicationLookup("No right to SYS$APP");
    if (id == script_.tiredApp) throw EServerError("The server is tired");
    if (ended_ || id == script_.endingApp) {
      ended_ = true;
      throw ESessionEnded("The server has ended this session");
    }
    if (id == script_.unreachableApp) {
      connected_ = false;
      throw EClientError("Server 'localhost' is not available!");
    }
    if (id == kRunnerApplicationId) {
      if (!script_.applicationExists) return nullptr;
      return std::make_unique<FakeApplication>(script_.runner, journal_, pending_);
    }
    const auto app = script_.apps.find(id);
    if (app == script_.apps.end()) return nullptr;
    return std::make_unique<FakeApplication>(app->second, journal_, pending_);
  }
  std::unique_ptr<IRunnerApplication> FindApplication(const std::string& name) override {
    journal_.calls.push_back("FindApplication(" + name + ")");
    const auto app = script_.apps.find(name);
    if (app == script_.apps.end()) return nullptr;
    return std::make_unique<FakeApplication>(app->second, journal_, pending_);
  }
  void JSContextProcessMessages() override {
    const TPendingRuns pending = pending_;
    for (const std::shared_ptr<TPendingRun>& run : pending) {
      if (++run->passes < run->script.passesUntilSettled) continue;
      std::erase(pending_, run);
      if (run->script.fails) {
        std::u16string message = u"Script failed\nbadly";
        std::u16string url = u"Apps/Tests/Throw/index.mjs";
        TErrorData error{};
        error._kind = 2;
        error._error = message.data();
        error._source_url = url.data();
        error._line = 3;
        error._column = 11;
        run->onError(error);
      } else {
        run->onSuccess(run->script.value);
      }
    }
  }
  bool GetIsLoggedUser() override { return logged_in_; }
  bool ServerConnected() override { return connected_; }
  bool RenewServerSession() override {
    journal_.calls.push_back("RenewServerSession");
    if (renewals_++ < script_.renewalsRefused) return false;
    ended_ = false;
    return true;
  }
  void Logout() override {
    journal_.calls.push_back("Logout");
    logged_in_ = false;
  }

 private:
  const TScript& script_;
  TJournal& journal_;
  TPendingRuns pending_;
  bool logged_in_ = false;
  std::binary_semaphore preparing_{0};
  bool connected_ = true;
  bool ended_ = false;  // the server ended the session
  int renewals_ = 0;
};

class RunnerSequenceTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> params, std::optional<std::string> envPassword = {}) {
    TRunner runner(
        [this](TSessionErrorCallback) -> std::unique_ptr<IRunnerClient> {
          factoryCalled_ = true;
          if (factoryFails_) throw EClientError("No client here");
          return std::make_unique<FakeClient>(script_, journal_);
        },
        out_, in_);
    return runner.Run(params, envPassword);
  }
  std::string Result() const { return dir_ / "r.json"; }
  std::string Error() const { return dir_ / "r.error"; }

  ScratchDir dir_;
  TScript script_;
  TJournal journal_;
  bool factoryCalled_ = false;
  bool factoryFails_ = false;
  std::ostringstream out_;
  std::istringstream in_{"\n"};
};

TEST_F(RunnerSequenceTest, SuccessfulRunWritesTheResult) {
  std::ofstream(Error()) << "stale";
  ASSERT_EQ(Run({"-host", "localhost:9000", "-user", "demo", "-password", "-pw", "-debug", "-out",
                 Result()}),
            kExitSuccess);
  EXPECT_EQ(ReadFile(Result()), "\xEF\xBB\xBF" "abc");
  EXPECT_FALSE(std::filesystem::exists(Error()));
  EXPECT_EQ(journal_.system, "localhost:9000");
  EXPECT_EQ(journal_.user, "demo");
  EXPECT_EQ(journal_.password, "-pw");
  EXPECT_TRUE(journal_.debug);
  EXPECT_EQ(journal_.evaluated, (std::vector<std::string>{"dummyuibase.js", "_pendingCallbacks.js",
                                      "_unhandledFailure.js",
                                                          "_toString.js"}));
  EXPECT_EQ(journal_.calls,
            (std::vector<std::string>{"Login", "SetIsCommandMode(true)", "JSEngineCreate",
                                      "JSContextCreate",
                                      "GetApplication(00000000000000000000000000100000)",
                                      "NewAppInstance", "MakeStrong", "Run", "MakeWeak", "Close",
                                      "Logout", "~Client"}));
}

TEST_F(RunnerSequenceTest, ObjectValuesAndRunsWithoutOut) {
  script_.runner.value = Variant(42);
  ASSERT_EQ(Run({"-user", "demo", "-out:" + Result()}), kExitSuccess);
  EXPECT_EQ(ReadFile(Result()), "\xEF\xBB\xBF{\"json\":42}");
  EXPECT_EQ(journal_.system, ":8090");
  // Without -out nothing is evaluated for the result and nothing written;
  // what is left pending at the end is looked at all the same.
  journal_ = {};
  std::filesystem::remove(Result());
  ASSERT_EQ(Run({"-user", "demo"}), kExitSuccess);
  EXPECT_EQ(journal_.evaluated,
            (std::vector<std::string>{"dummyuibase.js", "_pendingCallbacks.js",
                                      "_unhandledFailure.js"}));
  EXPECT_FALSE(std::filesystem::exists(Result()));
}

TEST_F(RunnerSequenceTest, ScriptErrorWritesTheErrorFile) {
  script_.runner.fails = true;
  std::ofstream(Result()) << "stale";
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()),
            "\xEF\xBB\xBFScript failed badly\r\n\t>Apps/Tests/Throw/index.mjs(3:11)");
  EXPECT_FALSE(std::filesystem::exists(Result()));
  EXPECT_EQ(journal_.calls.back(), "~Client");
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

// The runner application imports the application -app names, which checks
// no right: the runner checks "x" first, as it does for a command.
TEST_F(RunnerSequenceTest, AnApplicationTheUserMayNotRunIsRefusedBeforeTheRunnerStarts) {
  script_.apps["Tests.NoRight"].refusal = "You do not have 'Execute' right granted on App";
  ASSERT_EQ(Run({"-user", "demo", "-app", "Tests.NoRight", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBFYou do not have 'Execute' right granted on App");
  EXPECT_EQ(journal_.calls,
            (std::vector<std::string>{"Login", "SetIsCommandMode(true)", "JSEngineCreate",
                                      "JSContextCreate", "FindApplication(Tests.NoRight)",
                                      "Logout", "~Client"}));

  // With the right, or where the user cannot read it (the runner
  // application then reports that), the runner application starts.
  for (const char* app : {"Tests.NoRight", "Tests.Unknown"}) {
    journal_ = {};
    script_.apps["Tests.NoRight"].refusal.clear();
    std::filesystem::remove(Error());
    EXPECT_EQ(Run({"-user", "demo", "-app", app, "-out", Result()}), kExitSuccess) << app;
    EXPECT_EQ(ReadFile(Result()), "\xEF\xBB\xBF" "abc") << app;
    EXPECT_EQ(journal_.calls[4], std::string("FindApplication(") + app + ")");
    EXPECT_EQ(journal_.calls[5], "GetApplication(00000000000000000000000000100000)");
  }
}

TEST_F(RunnerSequenceTest, RefusedLoginWritesTheFailedLoginText) {
  script_.loginAccepted = false;
  ASSERT_EQ(Run({"-host", "myserver:abc", "-user", "demo", "-out", Result()}, "envpw"),
            kExitFailure);
  EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBF" "Failed login to myserver:8090 with demo/****");
  EXPECT_EQ(journal_.password, "envpw");
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"Login", "~Client"}));
}

// The login runs on a thread of its own while the main thread prepares the
// engine; the sequence goes on as before, and what the login raises or how
// the server refused it ends the run as before.
TEST_F(RunnerSequenceTest, TheEngineIsPreparedWhileTheLoginRuns) {
  script_.loginAwaitsEngine = true;
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitSuccess);
  EXPECT_TRUE(journal_.engineDuringLogin);
  EXPECT_NE(journal_.loginThread, journal_.prepareThread);
  EXPECT_EQ(journal_.prepareThread, std::this_thread::get_id());
  EXPECT_EQ(journal_.calls,
            (std::vector<std::string>{"Login", "SetIsCommandMode(true)", "JSEngineCreate",
                                      "JSContextCreate",
                                      "GetApplication(00000000000000000000000000100000)",
                                      "NewAppInstance", "MakeStrong", "Run", "MakeWeak", "Close",
                                      "Logout", "~Client"}));

  struct Case {
    bool accepted;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {false, "", "Failed login to :8090 with demo/****"},
      {true, "Server 'localhost' is not accessable!", "Server 'localhost' is not accessable!"},
  };
  for (const Case& c : cases) {
    journal_ = TJournal();
    script_.loginAccepted = c.accepted;
    script_.loginError = c.error;
    ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure) << c.text;
    EXPECT_TRUE(journal_.engineDuringLogin) << c.text;
    EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBF" + c.text);
    EXPECT_EQ(journal_.calls, (std::vector<std::string>{"Login", "~Client"})) << c.text;
  }
}

TEST_F(RunnerSequenceTest, PasswordSwitchWinsOverTheEnvironment) {
  ASSERT_EQ(Run({"-user", "demo", "-password", "switch"}, "envpw"), kExitSuccess);
  EXPECT_EQ(journal_.password, "switch");
}

TEST_F(RunnerSequenceTest, MissingRunnerApplicationWritesNothing) {
  script_.applicationExists = false;
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(Result()));
  EXPECT_FALSE(std::filesystem::exists(Error()));
  EXPECT_EQ(journal_.calls.back(), "~Client");
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

TEST_F(RunnerSequenceTest, ExceptionsGoToTheErrorFileWithoutLogout) {
  script_.throwOnEngine = true;
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBFThe engine cannot start");
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"Login", "SetIsCommandMode(true)",
                                                      "JSEngineCreate", "~Client"}));
  factoryFails_ = true;
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBFNo client here");
}

TEST_F(RunnerSequenceTest, UsageAndRefusedCommandLines) {
  EXPECT_EQ(Run({"-h", "-user", "demo"}), kExitSuccess);
  EXPECT_EQ(out_.str(), UsageText());
  out_.str("");
  EXPECT_EQ(Run({"-debug"}), kExitRefused);
  EXPECT_EQ(out_.str(), UsageText());
  EXPECT_EQ(Run({"-user", "demo", "-out", "r.json"}), kExitRefused);
  EXPECT_EQ(Run({"-user", "demo", "-in", "a.json", "-out", Result()}), kExitRefused);
  EXPECT_EQ(Run({"-user", "demo", "-in", dir_ / "missing.json"}), kExitRefused);
  EXPECT_FALSE(factoryCalled_);
}

// What the parent saw of one command.
struct TAnswer {
  TStatus status = TStatus::None;
  std::string result, meta;
};

class ApprunnerSequenceTest : public RunnerSequenceTest {
 protected:
  void SetUp() override {
    script_.runner.passesUntilSettled = 1000000;  // it idles while commands run
    script_.apps["Tests.Text"] = {};
    script_.apps["Tests.Http"] = {false, Variant(kHttpValue)};
    script_.apps["Tests.Throw"] = {true};
  }

  // Runs the runner with the channel while the parent thread sends the
  // commands (then "quit" unless told otherwise); the exit code.
  int Serve(const std::vector<std::pair<std::string, std::uint8_t>>& commands,
            bool sendQuit = true, std::vector<std::string> extra = {}) {
    std::thread parentThread([&] {
      for (const auto& [command, flags] : commands) {
        parent_.Send(command, flags, command == "Tests.Text" ? "{\"x\":1}" : "");
        ASSERT_TRUE(parent_.WaitAnswer());
        answers_.push_back({parent_.Status(), parent_.Result(), parent_.Meta()});
      }
      if (sendQuit) {
        parent_.Send("quit", 0);
        ASSERT_TRUE(parent_.WaitAnswer());
      }
      // Whatever ended the loop, the channel's last word is Terminate.
      ASSERT_TRUE(parent_.WaitAnswer());
      last_ = {parent_.Status(), parent_.Result(), parent_.Meta()};
    });
    parent_.data().pid = 4242;
    std::vector<std::string> params{"-user", "demo", "-apprunner", parent_.id()};
    params.insert(params.end(), extra.begin(), extra.end());
    const int code = Run(params);
    parentThread.join();
    return code;
  }

  static std::uint8_t Flags(std::initializer_list<TFlag> flags) {
    return ParentChannel::Flags(flags);
  }

  ParentChannel parent_;
  std::vector<TAnswer> answers_;
  TAnswer last_;
};

TEST_F(ApprunnerSequenceTest, CommandsRunApplicationsUntilQuit) {
  ASSERT_EQ(Serve({{"Tests.Text", Flags({TFlag::NeedResult, TFlag::ArgsInMemory})},
                   {"Tests.Http", Flags({TFlag::NeedResult, TFlag::NeedMeta})},
                   {"Tests.Http", Flags({TFlag::NeedResult})},
                   {"Tests.Throw", Flags({TFlag::NeedError, TFlag::NeedResult})},
                   {"Tests.Throw", Flags({TFlag::NeedResult})},
                   {"Tests.Missing", Flags({TFlag::NeedResult, TFlag::NeedError})}}),
            kExitSuccess);
  ASSERT_EQ(answers_.size(), 6u);
  EXPECT_EQ(answers_[0].status, TStatus::ResultInMemory);
  EXPECT_EQ(answers_[0].result, "abc");
  EXPECT_EQ(answers_[1].result, "body");
  EXPECT_EQ(answers_[1].meta, "{\"Content-Type\":\"text/plain\"}");
  EXPECT_EQ(answers_[2].result, kHttpText);
  EXPECT_EQ(answers_[2].meta, "");
  EXPECT_EQ(answers_[3].status, TStatus::ErrorInMemory);
  EXPECT_EQ(answers_[3].result, "Script failed badly\r\n\t>Apps/Tests/Throw/index.mjs(3:11)");
  // A failure without NeedError answers an empty result; an application that
  // is not there is an error for a parent that asked for errors.
  EXPECT_EQ(answers_[4].status, TStatus::ResultInMemory);
  EXPECT_EQ(answers_[4].result, "");
  EXPECT_EQ(answers_[5].status, TStatus::ErrorInMemory);
  EXPECT_EQ(answers_[5].result, "Application Tests.Missing was not found");
  EXPECT_EQ(last_.status, TStatus::Terminate);
  EXPECT_EQ(parent_.data().pid, 0);
  // Results the parent asked for also go to standard output, one per line.
  EXPECT_EQ(out_.str(), "abc\nbody\n<HTTPResponse>\n");
  EXPECT_EQ(journal_.evaluated,
            (std::vector<std::string>{"dummyuibase.js", "_pendingCallbacks.js",
                                      "_unhandledFailure.js", "_toString.js",
                                      "_getResultMeta.js", "_getResultContent.js",
                                      "_collectGarbage.js", "_commandOrigin.js"}));
  EXPECT_NE(std::find(journal_.calls.begin(), journal_.calls.end(),
                      "NewAppInstance({\"x\":1})"),
            journal_.calls.end());
  EXPECT_EQ(journal_.calls.back(), "~Client");
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

// Between commands the engine gets to collect its garbage now and then, so
// that a runner serving many commands stays flat.
TEST_F(ApprunnerSequenceTest, TheEngineCollectsEveryHundredCommands) {
  std::vector<std::pair<std::string, std::uint8_t>> commands(
      250, {"Tests.Text", Flags({TFlag::NeedResult})});
  ASSERT_EQ(Serve(commands), kExitSuccess);
  ASSERT_EQ(answers_.size(), 250u);
  EXPECT_EQ(answers_.back().result, "abc");
  EXPECT_EQ(std::count(journal_.calls.begin(), journal_.calls.end(), "CollectGarbage"), 2);
}

// A user who sees no applications class could run no command: the lookup
// ends the runner.
TEST_F(ApprunnerSequenceTest, ALookupWithoutTheApplicationsClassEndsTheRunner) {
  script_.raisingApp = "Tests.Secret";
  ASSERT_EQ(Serve({{"Tests.Secret", Flags({TFlag::NeedResult})}}, false), kExitFailure);
  // The error answer is followed at once by the channel's close, so the
  // parent may already read Terminate; the text stays.
  EXPECT_NE(answers_.at(0).status, TStatus::ResultInMemory);
  EXPECT_EQ(answers_.at(0).result, "No right to SYS$APP");
  EXPECT_EQ(last_.status, TStatus::Terminate);
  EXPECT_EQ(last_.result, "No right to SYS$APP");
  EXPECT_EQ(std::count(journal_.calls.begin(), journal_.calls.end(), "Logout"), 0);
}

// An instance whose run() throws at once is let go like any other: weak
// again and closed, so that the engine can collect it.
TEST_F(ApprunnerSequenceTest, AnInstanceThatThrowsAtOnceIsReleased) {
  script_.apps["Tests.Throw"].throwsAtOnce = true;
  ASSERT_EQ(Serve({{"Tests.Throw", Flags({TFlag::NeedResult, TFlag::NeedError})}}), kExitSuccess);
  EXPECT_EQ(answers_.at(0).status, TStatus::ErrorInMemory);
  EXPECT_EQ(answers_.at(0).result, "Thrown at once");
  const auto run = std::find(journal_.calls.begin(), journal_.calls.end(),
                             "NewAppInstance()");
  ASSERT_NE(run, journal_.calls.end());
  EXPECT_EQ(std::vector<std::string>(run, run + 5),
            (std::vector<std::string>{"NewAppInstance()", "MakeStrong", "Run", "MakeWeak",
                                      "Close"}));
}

// A lookup that fails because the server cannot be reached fails that
// command only: the runner serves the next one.
TEST_F(ApprunnerSequenceTest, AnUnreachableServerFailsTheCommandOnly) {
  script_.unreachableApp = "Tests.Away";
  ASSERT_EQ(Serve({{"Tests.Away", Flags({TFlag::NeedResult, TFlag::NeedError})},
                   {"Tests.Away", Flags({TFlag::NeedResult})},
                   {"Tests.Text", Flags({TFlag::NeedResult})}}),
            kExitSuccess);
  ASSERT_EQ(answers_.size(), 3u);
  EXPECT_EQ(answers_[0].status, TStatus::ErrorInMemory);
  EXPECT_EQ(answers_[0].result, "Server 'localhost' is not available!");
  EXPECT_EQ(answers_[1].status, TStatus::ResultInMemory);
  EXPECT_EQ(answers_[1].result, "");
  EXPECT_EQ(answers_[2].result, "abc");
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

// A lookup that gets an error reply fails its command only. A session the
// server ended is logged in again once per command: a refused login fails
// the command with the failed-login text, a session that ends again fails
// it with that end, and the next command logs in again.
TEST_F(ApprunnerSequenceTest, LookupsThatFailOnTheServerFailTheirCommandOnly) {
  script_.tiredApp = "Tests.Tired";
  script_.endingApp = "Tests.Ending";
  script_.renewalsRefused = 1;
  const std::uint8_t flags = Flags({TFlag::NeedResult, TFlag::NeedError});
  ASSERT_EQ(Serve({{"Tests.Tired", flags},
                   {"Tests.Text", flags},
                   {"Tests.Ending", flags},
                   {"Tests.Ending", flags},
                   {"Tests.Text", flags}},
                  true, {"-host", "h:1"}),
            kExitSuccess);
  ASSERT_EQ(answers_.size(), 5u);
  const TAnswer expected[] = {
      {TStatus::ErrorInMemory, "The server is tired", ""},
      {TStatus::ResultInMemory, "abc", ""},
      {TStatus::ErrorInMemory, "Failed login to h:1 with demo/****", ""},
      {TStatus::ErrorInMemory, "The server has ended this session", ""},
      {TStatus::ResultInMemory, "abc", ""},
  };
  for (std::size_t i = 0; i < answers_.size(); ++i) {
    EXPECT_EQ(answers_[i].status, expected[i].status) << i;
    EXPECT_EQ(answers_[i].result, expected[i].result) << i;
  }
  EXPECT_EQ(std::count(journal_.calls.begin(), journal_.calls.end(), "RenewServerSession"), 3);
  EXPECT_EQ(last_.status, TStatus::Terminate);
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

TEST_F(ApprunnerSequenceTest, ARefusedLoginSendsTheFailedLoginText) {
  script_.loginAccepted = false;
  std::thread parentThread([&] {
    ASSERT_TRUE(parent_.WaitAnswer());
    answers_.push_back({parent_.Status(), parent_.Result(), parent_.Meta()});
    ASSERT_TRUE(parent_.WaitAnswer());
    last_ = {parent_.Status(), parent_.Result(), parent_.Meta()};
  });
  const int code = Run({"-host", "h:1", "-user", "demo", "-apprunner", parent_.id()});
  parentThread.join();
  EXPECT_EQ(code, kExitFailure);
  EXPECT_NE(answers_.at(0).status, TStatus::ResultInMemory);
  EXPECT_EQ(answers_.at(0).result, "Failed login to h:1 with demo/****");
  EXPECT_EQ(last_.status, TStatus::Terminate);
  EXPECT_EQ(last_.result, "Failed login to h:1 with demo/****");
}

TEST_F(RunnerSequenceTest, AChannelThatCannotOpenGoesToTheErrorFile) {
  ASSERT_EQ(Run({"-user", "demo", "-apprunner", "orvtest-none", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()),
            "\xEF\xBB\xBF" "Failed to create shared memory at \"orvtest-none\". Error: 2");
  EXPECT_FALSE(factoryCalled_);
}

}  // namespace
}  // namespace orv::runner
