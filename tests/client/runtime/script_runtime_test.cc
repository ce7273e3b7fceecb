// The session's script engine and context against the stand-in with the
// main-road seed: the bootstrap sequence and its globals, the clean-up of a
// context made again, the prelude's helpers, the resolver, the debugger,
// the stores, object localization, error routing and the module check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/api/classes/object_localization.h"
#include "client/devtools/v8_debugger.h"
#include "client/devtools/websocket_test_client.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/localizations.h"
#include "client/session/session_script.h"
#include "client/v8/class_template.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/environment.h"
#include "common/log.h"
#include "client/scratch_home.h"
#include "client/script_promise.h"
#include "communication/session_test_support.h"
#include "rtl/unicode.h"

namespace orv::test {
namespace {

inline constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

// A translation for the session's language (the environment's, "en-US"),
// added to a copy of the main-road seed.
constexpr const char* kTextObject = "Tests.Greeting";
constexpr const char* kTranslation = R"(,
  {"CLASS": "SYS$LOCALIZATION", "ID": "000000000000000000000000000A0001",
   "fields": {"LANG": "en-US", "TEXTOBJ": "Tests.Greeting", "VALID": "T",
              "TEXTID": "Hello {0}, you have {1} messages", "TEXT": "{1} messages for {0}"}}
])";

// A second class whose records are grantees.
constexpr const char* kDirectoryGrantees = R"(,
  {"ID": "00000000000000000000000000000007", "NAME": "SYS$DSGRANTEE", "JSNAME": "DsGrantee",
   "LABEL": "Directory grantee", "FLAGS": 0}
])";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Reported {
  int kind = 0;
  std::string message;
  int frames = 0;
  int handler = 0;  // the handler's variant type
};

class ScriptRuntime : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    seed_ = std::make_unique<ScratchDir>();
    std::filesystem::copy(kMainRoadSeed, seed_->path(), std::filesystem::copy_options::recursive);
    std::string records = ReadText(*seed_ / "records.json");
    records.erase(records.find_last_of(']'));
    std::ofstream(*seed_ / "records.json") << records << kTranslation;
    std::string classes = ReadText(*seed_ / "classes.json");
    classes.erase(classes.find_last_of(']'));
    std::ofstream(*seed_ / "classes.json") << classes << kDirectoryGrantees;
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed_->path());
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    session_->SetErrorCallback([this](TErrorData* error) {
      reported_.push_back({error->_kind, BridgeText(error->_error), error->_call_stack_size,
                           Tv8ErrorData::ActionHandlerOf(error).VarType()});
    });
    ASSERT_TRUE(session_->Login(server_->System(), "root", "root", "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
  }

  void TearDown() override { session_.reset(); }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/script_runtime.js", code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }

  // Runs the main loop until the promise the code gives settles: "ok: " and
  // the value's text, or "error: " and the message.
  std::string Await(std::string_view code) {
    return AwaitScript(*session_, "/test/script_runtime.js", code);
  }

  // The messages reported with the kind, in order.
  std::vector<std::string> ReportedOf(int kind) const {
    std::vector<std::string> found;
    for (const Reported& r : reported_)
      if (r.kind == kind) found.push_back(r.message);
    return found;
  }

  static inline std::unique_ptr<ScratchDir> seed_;
  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
  std::vector<Reported> reported_;
};

// ---- Bootstrap ----------------------------------------------------------------------------

TEST_F(ScriptRuntime, AContextRunsTheBootstrapScriptsInOrder) {
  session_->JSContextCreate(false);
  ASSERT_TRUE(session_->JSContextCreated());
  Log().Save();
  const std::string log = ReadText(dynamic_cast<TLog&>(Log()).FileName());
  const std::string& apps = Environment().AppsRootDir();
  const std::string& cache = Environment().CacheRootDir();
  std::size_t at = log.rfind(apps + "orvandel.js");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& name :
       {apps + "$classesBase.mjs", apps + "__classesBase2.js", cache + "Classes/$classesInit.js",
        apps + "__classesBase3.js", apps + "classesBase4.js", cache + "__classesPostInit.js",
        apps + "$generators.js"}) {
    const std::size_t next = log.find(name, at);
    ASSERT_NE(next, std::string::npos) << name << " is not logged after the step before";
    at = next;
  }
  EXPECT_EQ(Text("[typeof App, typeof Apps, typeof Grantee, typeof Container, typeof ov, "
                 "typeof env, typeof localStorage, typeof Converter, typeof io].join()"),
            "function,function,function,function,function,function,object,function,function");
  EXPECT_EQ(Text("typeof App.id.fieldIndex"), "number");
  EXPECT_TRUE(ReportedOf(2).empty()) << ReportedOf(2).front();
}

TEST_F(ScriptRuntime, ASecondContextCleansUpTheFirstAndRebuilds) {
  session_->JSContextCreate(false);
  Eval<void>("globalThis.__first = true;");
  session_->JSContextCreate(false);
  Log().Save();
  const std::string log = ReadText(dynamic_cast<TLog&>(Log()).FileName());
  const std::size_t cleanup = log.rfind(Environment().CacheRootDir() + "__classesBase.cleanup.js");
  ASSERT_NE(cleanup, std::string::npos);
  EXPECT_NE(log.find(Environment().AppsRootDir() + "orvandel.js", cleanup), std::string::npos)
      << "the clean-up runs before the new context is made";
  EXPECT_NE(session_->GetJSContext(), nullptr);
  EXPECT_EQ(Text("typeof globalThis.__first"), "undefined");
  EXPECT_EQ(Text("[typeof App, typeof Grantees, typeof Container].join()"),
            "function,function,function");
  session_->JSContextDestroy();
  EXPECT_FALSE(session_->JSContextCreated());
  EXPECT_EQ(session_->GetJSContext(), nullptr);
}

TEST_F(ScriptRuntime, LogoutCleansUpEachClassAndDestroysTheEngineAndAReLoginStartsAfresh) {
  session_->JSContextCreate(false);
  Eval<void>("globalThis.__first = true;");
  RefPtr<TDataClass> directory(session_->GetDataClasses()->GetByName("SYS$DSGRANTEE"));
  ASSERT_TRUE(directory);
  {
    RefPtr<TGrantee> grantee = New<TGrantee>(session_.get(), directory.get(), nullptr);
    ASSERT_NE(session_->ResolveObjectsJsClassTemplate(*session_->GetJSContext(), *grantee),
              nullptr);
  }
  ASSERT_NE(directory->_js_record_class_template, nullptr);

  session_->ReLogin();
  EXPECT_EQ(session_->GetJSEngine(), nullptr);
  EXPECT_FALSE(session_->JSContextCreated());
  EXPECT_EQ(session_->GetJSContext(), nullptr);
  EXPECT_EQ(directory->_js_record_class_template, nullptr)
      << "the context's teardown still found the class";
  ASSERT_NE(session_->GetLoggedUser(), nullptr);

  session_->JSEngineCreate();
  session_->JSExportClasses();
  session_->JSContextCreate(false);
  EXPECT_EQ(Text("typeof globalThis.__first"), "undefined");
  EXPECT_EQ(Text("typeof App"), "function");
}

// ---- Prelude --------------------------------------------------------------------------------

TEST_F(ScriptRuntime, PreludeHelpers) {
  session_->JSContextCreate(false);
  EXPECT_EQ(Text("new HTTPResponse({'Content-Type': 'text/plain'}, 1).header('content-type')"),
            "text/plain");
  EXPECT_EQ(Text("new HTTPResponse({'Content-Type': 'text/plain'}, 1).header('accept')"), "");
  EXPECT_EQ(session_->Language(), "en-US");
  const std::string displayName =
      "Object.getOwnPropertyDescriptor(__Grantee.prototype, 'displayName').get";
  EXPECT_EQ(Text(displayName + ".call({name: 'jdoe', label: 'John'})"), "jdoe (John) ");
  EXPECT_EQ(Text(displayName + ".call({name: 'jdoe', label: ''})"), "jdoe");
  EXPECT_EQ(Text("String([5, 6].first()) + String([].first())"), "5undefined");
  EXPECT_EQ(Text("Object.keys([1]).join()"), "0") << "first is not enumerable";
  EXPECT_EQ(Text("(() => { const a = new __record_array(2); const seen = [];"
                 " for (const x of a) seen.push(x == null); return seen.join(); })()"),
            "true,true")
      << "record arrays iterate";
}

TEST_F(ScriptRuntime, ExecutePriorityBlockLowersThePriorityHoweverTheBlockEnds) {
  session_->JSContextCreate(false);
  Tv8Context& context = *session_->GetJSContext();
  EXPECT_EQ(Text("String(executePriorityBlock(() => orvandel.jsHighPriority))"), "true");
  EXPECT_EQ(context.HighPriority(), 0);
  EXPECT_EQ(Text("try { executePriorityBlock(() => { throw new Error('x'); }) } "
                 "catch (e) { e.message }"),
            "x");
  EXPECT_EQ(context.HighPriority(), 0);
  EXPECT_EQ(Await("executePriorityBlock(async () => 42)"), "ok: 42");
  EXPECT_EQ(context.HighPriority(), 0);
  EXPECT_EQ(Await("executePriorityBlock(async () => { throw new Error('rejected'); })"),
            "error: rejected");
  EXPECT_EQ(context.HighPriority(), 0) << "a rejected block lowers the priority too";
  EXPECT_EQ(Text("String(orvandel.jsHighPriority)"), "false");
}

// ---- Object localization ------------------------------------------------------------------

TEST_F(ScriptRuntime, ObjectLocalizationTexts) {
  session_->JSContextCreate(false);
  EXPECT_EQ(Text("new ObjectLocalization('Nothing.Here').__('unknown id')"), "unknown id");
  TLocalizations* localizations = session_->GetLocalizations();
  ASSERT_NE(localizations, nullptr);
  EXPECT_EQ(Text(std::string("new ObjectLocalization('") + kTextObject +
                 "').localize`Hello ${'{1}'}, you have ${3} messages`"),
            "3 messages for {1}")
      << "a value holding a placeholder is not replaced again";

  const Variant one = Eval<Variant>(std::string("new ObjectLocalization('") + kTextObject + "')");
  const Variant two = Eval<Variant>(std::string("new ObjectLocalization('") + kTextObject + "')");
  auto* first = TTypeHelper::VariantAsObject<TObjectLocalizationJS>(one);
  auto* second = TTypeHelper::VariantAsObject<TObjectLocalizationJS>(two);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Localization(), second->Localization());
  EXPECT_EQ(first->Localization(), localizations->ForObject(kTextObject));
}

// ---- Resolver -------------------------------------------------------------------------------

TEST_F(ScriptRuntime, RecordsTakeTheScriptClassOfTheirDataClass) {
  session_->JSContextCreate(false);
  TDataClass* directory = session_->GetDataClasses()->GetByName("SYS$DSGRANTEE");
  ASSERT_NE(directory, nullptr);
  RefPtr<TGrantee> grantee = New<TGrantee>(session_.get(), directory, nullptr);
  TClassTemplate* resolved =
      session_->ResolveObjectsJsClassTemplate(*session_->GetJSContext(), *grantee);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->name(), "DsGrantee");
  EXPECT_EQ(directory->_js_record_class_template, resolved) << "kept in the data class";

  TDataClass* apps = session_->GetDataClasses()->GetByName("SYS$APP");
  ASSERT_NE(apps, nullptr);
  RefPtr<TDataRecord> app = session_->New<TDataRecord>(apps);
  auto describe = session_->JSEval<RefPtr<Tv8Function>>(
      "/test/resolver.js",
      "(o) => [o instanceof DsGrantee, o instanceof App, o instanceof __Grantee].join()");
  EXPECT_EQ(describe->CallAsFunction<std::string>(nullptr, {}, {}, RefPtr<Tv8Object>(grantee)),
            "true,false,true");
  EXPECT_EQ(describe->CallAsFunction<std::string>(nullptr, {}, {}, RefPtr<Tv8Object>(app)),
            "false,true,false");
}

// ---- Class modules of saved classes --------------------------------------------------------

TEST_F(ScriptRuntime, AnEditedClassIsImportedAfresh) {
  session_->JSContextCreate(false);
  RefPtr<TDataClass> tips(session_->GetDataClasses()->Add());
  tips->SetName("TIPS");
  tips->SetJSName("Tip");
  tips->SetLabel("Tips");
  tips->Save();
  const std::string cached =
      "(() => { try { return typeof importFromCache('class:Tip').Tip; } "
      "catch (e) { return e.message; } })()";
  const std::string notImported =
      "Cannot import class:Tip from cache because it is not imported yet!";
  EXPECT_EQ(Await("import('class:Tip').then((m) => typeof m.Tip)"), "ok: function");
  EXPECT_EQ(Text(cached), "function");

  tips->SetLabel("Tips, edited");
  tips->Save();
  EXPECT_EQ(Text(cached), notImported) << "the edit dropped the module";
  EXPECT_EQ(Await("import('class:Tip').then((m) => typeof m.Tip)"), "ok: function");
  EXPECT_EQ(Text(cached), "function");

  tips->Delete();
  EXPECT_EQ(Text(cached), notImported) << "the delete dropped the module";
  EXPECT_TRUE(ReportedOf(2).empty()) << ReportedOf(2).front();
}

TEST_F(ScriptRuntime, AScriptNameThatIsNoIdentifierIsNotUnloaded) {
  session_->JSContextCreate(false);
  RefPtr<TDataClass> odd(session_->GetDataClasses()->Add());
  odd->SetName("ODD");
  odd->SetJSName("x\"); globalThis.__spliced = true; (\"");
  odd->UnloadClass(false);
  EXPECT_EQ(Text("typeof globalThis.__spliced"), "undefined");
  EXPECT_TRUE(ReportedOf(2).empty()) << ReportedOf(2).front();
}

// ---- Debugger -------------------------------------------------------------------------------

// A listening socket on a free loopback port, which a debugger cannot take.
struct TakenPort {
  TakenPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 1);
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~TakenPort() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST_F(ScriptRuntime, DebuggingReportsAndAFailedStartWarns) {
  {
    TakenPort taken;
    Tv8Debugger::SetDefaultPort(taken.port);
    session_->JSContextCreate(true);
    EXPECT_EQ(ReportedOf(0).front(), "Debugging...");
    // The message names the port and why it could not be had.
    const std::string port = std::to_string(taken.port);
    EXPECT_EQ(ReportedOf(1),
              std::vector<std::string>{
                  "Only one debugging session is allowed at time. The debugger could not start "
                  "on port " + port + ": listen on 127.0.0.1:" + port + " failed: " +
                  std::strerror(EADDRINUSE)});
    EXPECT_EQ(session_->JSDebugger(), nullptr);
    EXPECT_EQ(Text("typeof App"), "function") << "the context stays usable";
  }
  reported_.clear();
  Tv8Debugger::SetDefaultPort(0);
  session_->JSContextCreate(true);
  EXPECT_EQ(ReportedOf(0).front(), "Debugging...");
  EXPECT_TRUE(ReportedOf(1).empty());
  ASSERT_NE(session_->JSDebugger(), nullptr);
  EXPECT_FALSE(session_->JSDebuggerWaitingForDebuggerClient());
  session_->JSContextDestroy();
  EXPECT_EQ(session_->JSDebugger(), nullptr);
  EXPECT_EQ(Tv8Debugger::Current(), nullptr);
}

// The console of a context the session made for debugging reaches a DevTools
// client: a message logged before the client came is handed to it when it
// enables the Runtime domain, as under node --inspect.
TEST_F(ScriptRuntime, ADebuggedContextsConsoleReachesTheClient) {
  Tv8Debugger::SetDefaultPort(0);
  session_->JSContextCreate(true);
  Tv8Debugger* debugger = session_->JSDebugger();
  ASSERT_NE(debugger, nullptr);
  Eval<void>("console.log('from the application', 6 * 7)");

  constexpr int kLimitMs = 30000;
  const std::string url = Tv8Debugger::WebSocketDebuggerUrl();
  const std::string path = url.substr(url.find('/', std::string_view("ws://").size()));
  std::atomic<bool> done{false};
  std::string message, failure;
  std::thread front_end([&, port = Tv8Debugger::Port()] {
    try {
      TSocket socket = TSocket::Connect("127.0.0.1", port, kLimitMs);
      socket.WriteAll(test::UpgradeRequest(path));
      test::ReadHeaderBlock(socket, kLimitMs);
      socket.WriteAll(test::TextFrame(R"({"id":1,"method":"Runtime.enable"})"));
      do {
        message = test::ReadServerFrame(socket, kLimitMs).Payload;
      } while (message.find(R"("method":"Runtime.consoleAPICalled")") == std::string::npos);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  // The engine's thread serves the client until it has its message.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    debugger->ProcessMessages();
    std::this_thread::yield();
  }
  front_end.join();
  EXPECT_EQ(failure, "");
  EXPECT_NE(message.find(R"("args":[{"type":"string","value":"from the application"})"),
            std::string::npos)
      << message;
  session_->JSContextDestroy();
}

// ---- Stores and errors ----------------------------------------------------------------------

TEST_F(ScriptRuntime, ServerStorageReachesTheServerSettings) {
  session_->JSContextCreate(false);
  const std::size_t before = server_->Requests().size();
  Eval<void>("serverStorage.setItem('runtime.key', 'value')");
  EXPECT_EQ(Text("serverStorage.getItem('runtime.key')"), "value");
  Eval<void>("serverStorage.removeItem('runtime.key')");
  std::vector<std::string> paths;
  const std::vector<LoggedRequest> requests = server_->Requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].path.starts_with("/settings/")) paths.push_back(requests[i].path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/settings/update", "/settings/read",
                                             "/settings/delete"}));
}

TEST_F(ScriptRuntime, SessionStorageLivesWithTheSession) {
  session_->JSContextCreate(false);
  Eval<void>("sessionStorage.setItem('k', 'v')");
  EXPECT_EQ(session_->GetSessionSettings()->GetValue("k").ToString(), "v");
  EXPECT_EQ(session_->GetSessionSettings(), session_->GetSessionSettings());
}

TEST_F(ScriptRuntime, LogWarningCarriesTheScriptStack) {
  session_->JSContextCreate(false);
  reported_.clear();
  Eval<void>("function a() { b(); } function b() { Orvandel.logWarning('careful', () => 1); } a();");
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].kind, 1);
  EXPECT_EQ(reported_[0].message, "careful");
  EXPECT_GE(reported_[0].frames, 3);
  EXPECT_LE(reported_[0].frames, 5);
  EXPECT_NE(reported_[0].handler, 0) << "the click handler goes along";
}

TEST_F(ScriptRuntime, ErrorsWithoutContextOrCallback) {
  session_->Error(1, "no context", Variant(), 5);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].frames, 0);
  EXPECT_EQ(session_->JSGetStackFrames(5).size(), 0u);
  EXPECT_EQ(session_->JSObjectCount(), 0);
  EXPECT_FALSE(session_->JSDebuggerWaitForDebuggerClient());
  EXPECT_THROW(session_->NewV8Object<TObjectLocalizationJS>(), EAssertionFailed);
}

TEST_F(ScriptRuntime, CheckWithoutTheScannerModule) {
  session_->JSContextCreate(false);
  reported_.clear();
  session_->JSCheck();
  EXPECT_EQ(ReportedOf(2).back(), "node-twain module is missing");

  const std::string folder = Environment().AppsRootDir() + "node_modules/node-twain/src/";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "TwainSDK.h") << "void openDataSource();\n";
  session_->JSCheck();
  EXPECT_EQ(ReportedOf(2).back(),
            "node-twain module is not patched. Please, publish 'closeDataSource()' method to "
            "node_modules/node-twain/src/TwainSDK.h");
  reported_.clear();
  std::ofstream(folder + "TwainSDK.h") << "void closeDataSource();\n";
  session_->JSCheck();
  EXPECT_TRUE(ReportedOf(2).empty() ||
              ReportedOf(2).back().find("node-twain module") == std::string::npos);
}

}  // namespace
}  // namespace orv::test

// The process runs against a fake system in a scratch folder whose log
// keeps information records, so that the bootstrap steps can be read back;
// V8 starts on the main thread.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const orv::test::ScratchHome home;
  const orv::TZREnvironment& environment = orv::Environment();
  std::ofstream(environment.LogDir() + environment.ApplicationName() + ".log.cfg")
      << "[Log]\nLogLevel=[Error, Info]\n";
  orv::Tv8Engine::InitializeBridge();
  const int result = RUN_ALL_TESTS();
  orv::Tv8Engine::Cleanup();
  return result;
}
