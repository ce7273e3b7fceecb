// The runner's main sequence against a scripted stand-in for the client:
// what it writes, which calls it makes and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ScratchDir;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How the stand-in's runner application behaves.
struct TScript {
  bool loginAccepted = true;
  bool applicationExists = true;
  bool throwOnEngine = false;
  bool fails = false;  // run() rejects instead of resolving
  Variant value = Variant("abc");
  int passesUntilSettled = 3;
};

// What the sequence did with the client.
struct TJournal {
  std::vector<std::string> calls;
  std::string system, user, password;
  bool debug = false;
  std::vector<std::string> evaluated;  // the names of evaluated scripts
};

class FakeFunction : public IRunnerScriptFunction {
 public:
  std::string Call(const Variant& argument) override {
    return argument.IsString() ? argument.ToString() : "{\"json\":" + VarToStr(argument) + "}";
  }
};

class FakeInstance : public IRunnerAppInstance {
 public:
  FakeInstance(const TScript& script, TJournal& journal, TRunSuccess*& success,
               TRunError*& error)
      : script_(script), journal_(journal), success_slot_(success), error_slot_(error) {}
  void MakeStrong() override { journal_.calls.push_back("MakeStrong"); }
  void MakeWeak() override { journal_.calls.push_back("MakeWeak"); }
  void Run(TRunSuccess onSuccess, TRunError onError) override {
    journal_.calls.push_back("Run");
    success_ = std::move(onSuccess);
    error_ = std::move(onError);
    success_slot_ = &success_;
    error_slot_ = &error_;
  }
  void Close() override {
    journal_.calls.push_back("Close");
    success_slot_ = nullptr;
    error_slot_ = nullptr;
  }

 private:
  const TScript& script_;
  TJournal& journal_;
  TRunSuccess*& success_slot_;
  TRunError*& error_slot_;
  TRunSuccess success_;
  TRunError error_;
};

class FakeApplication : public IRunnerApplication {
 public:
  FakeApplication(const TScript& script, TJournal& journal, TRunSuccess*& success,
                  TRunError*& error)
      : script_(script), journal_(journal), success_(success), error_(error) {}
  std::unique_ptr<IRunnerAppInstance> NewAppInstance(
      const std::optional<std::string>& argsJson) override {
    journal_.calls.push_back(argsJson ? "NewAppInstance(" + *argsJson + ")" : "NewAppInstance");
    return std::make_unique<FakeInstance>(script_, journal_, success_, error_);
  }

 private:
  const TScript& script_;
  TJournal& journal_;
  TRunSuccess*& success_;
  TRunError*& error_;
};

class FakeClient : public IRunnerClient {
 public:
  FakeClient(const TScript& script, TJournal& journal) : script_(script), journal_(journal) {}
  ~FakeClient() override { journal_.calls.push_back("~Client"); }

  bool Login(const std::string& system, const std::string& user,
             const std::string& password) override {
    journal_.calls.push_back("Login");
    journal_.system = system;
    journal_.user = user;
    journal_.password = password;
    logged_in_ = script_.loginAccepted;
    return logged_in_;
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
    journal_.evaluated.push_back(std::filesystem::path(name).filename().string());
    return std::make_unique<FakeFunction>();
  }
  std::unique_ptr<IRunnerApplication> GetApplication(const std::string& id) override {
    journal_.calls.push_back("GetApplication(" + id + ")");
    if (!script_.applicationExists) return nullptr;
    return std::make_unique<FakeApplication>(script_, journal_, success_, error_);
  }
  void JSContextProcessMessages() override {
    if (success_ == nullptr || ++passes_ < script_.passesUntilSettled) return;
    if (script_.fails) {
      std::u16string message = u"Script failed\nbadly";
      std::u16string url = u"Apps/Tests/Throw/index.mjs";
      TErrorData error{};
      error._kind = 2;
      error._error = message.data();
      error._source_url = url.data();
      error._line = 3;
      error._column = 11;
      TRunError* callback = error_;
      success_ = nullptr;
      (*callback)(error);
    } else {
      TRunSuccess* callback = success_;
      success_ = nullptr;
      (*callback)(script_.value);
    }
  }
  bool GetIsLoggedUser() override { return logged_in_; }
  void Logout() override {
    journal_.calls.push_back("Logout");
    logged_in_ = false;
  }

 private:
  const TScript& script_;
  TJournal& journal_;
  TRunSuccess* success_ = nullptr;
  TRunError* error_ = nullptr;
  int passes_ = 0;
  bool logged_in_ = false;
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
  EXPECT_EQ(journal_.evaluated, (std::vector<std::string>{"dummyuibase.js", "_toString.js"}));
  EXPECT_EQ(journal_.calls,
            (std::vector<std::string>{"Login", "SetIsCommandMode(true)", "JSEngineCreate",
                                      "JSContextCreate",
                                      "GetApplication(00000000000000000000000000100000)",
                                      "NewAppInstance", "MakeStrong", "Run", "MakeWeak", "Close",
                                      "Logout", "~Client"}));
}

TEST_F(RunnerSequenceTest, ObjectValuesAndRunsWithoutOut) {
  script_.value = Variant(42);
  ASSERT_EQ(Run({"-user", "demo", "-out:" + Result()}), kExitSuccess);
  EXPECT_EQ(ReadFile(Result()), "\xEF\xBB\xBF{\"json\":42}");
  EXPECT_EQ(journal_.system, ":8090");
  // Without -out nothing is evaluated for the result and nothing written.
  journal_ = {};
  std::filesystem::remove(Result());
  ASSERT_EQ(Run({"-user", "demo"}), kExitSuccess);
  EXPECT_EQ(journal_.evaluated, std::vector<std::string>{"dummyuibase.js"});
  EXPECT_FALSE(std::filesystem::exists(Result()));
}

TEST_F(RunnerSequenceTest, ScriptErrorWritesTheErrorFile) {
  script_.fails = true;
  std::ofstream(Result()) << "stale";
  ASSERT_EQ(Run({"-user", "demo", "-out", Result()}), kExitFailure);
  EXPECT_EQ(ReadFile(Error()),
            "\xEF\xBB\xBFScript failed badly\r\n\t>Apps/Tests/Throw/index.mjs(3:11)");
  EXPECT_FALSE(std::filesystem::exists(Result()));
  EXPECT_EQ(journal_.calls.back(), "~Client");
  EXPECT_EQ(journal_.calls[journal_.calls.size() - 2], "Logout");
}

TEST_F(RunnerSequenceTest, RefusedLoginWritesTheFailedLoginText) {
  script_.loginAccepted = false;
  ASSERT_EQ(Run({"-host", "myserver:abc", "-user", "demo", "-out", Result()}, "envpw"),
            kExitFailure);
  EXPECT_EQ(ReadFile(Error()), "\xEF\xBB\xBF" "Failed login to myserver:8090 with demo/****");
  EXPECT_EQ(journal_.password, "envpw");
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"Login", "~Client"}));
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

}  // namespace
}  // namespace orv::runner
