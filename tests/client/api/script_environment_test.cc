// Environment and OS as scripts see them, in the context of a session
// logged in to the stand-in with the main-road seed (root and demo).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "client/records/grantees.h"
#include "client/script_promise.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "common/environment.h"
#include "common/lock_infos.h"
#include "common/login_token.h"
#include "common/settings.h"
#include "client/main_road_standin.h"
#include "common/text_utils.h"
#include "rtl/main_thread_queue.h"
#include "rtl/platform.h"

namespace orv::test {
namespace {

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kHello = "00000000000000000000000000810106";  // an application record
// The name each piece of code runs under. FoldersAndTemporaryNames expects env.scriptPath and
// env.scriptDir to be taken from it.
constexpr const char* kScript = "/test/env/probe.js";

// Writes its arguments, one "[argument]" a line, to the file named by
// ORV_TEST_RECORD once it has all of them.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$ORV_TEST_RECORD.tmp\" && "
    "mv \"$ORV_TEST_RECORD.tmp\" \"$ORV_TEST_RECORD\"\n";

class ScriptEnvironmentTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestCertificates();
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() {
    server_.reset();
  }

  ScriptEnvironmentTest() {
    // The stream is a temporary, closed at the end of this statement. The program is therefore
    // complete and no longer open for writing when a test starts it.
    std::ofstream(program_) << kRecorder;
    ::chmod(program_.c_str(), 0755);
    ::setenv("ORV_TEST_RECORD", record_.c_str(), 1);
  }
  ~ScriptEnvironmentTest() override {
    // The session goes first, while its cache folder and the certificate variables are still in
    // place.
    session_.reset();
    ::unsetenv("ORV_TEST_RECORD");
  }

  // Logs in as the runner does (command mode first) and makes the context.
  void Start(const char* user, const char* password) {
    // Points the cache at this test's own folder, before the session is made. The slash at the end
    // counts: a later test compares env.workspace + '/' with this root.
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    // Set before the login; scripts see it as env.isCommandMode.
    session_->SetIsCommandMode(true);
    ASSERT_TRUE(session_->Login(server_->System(), user, password, "orvandel.cmd", false));
    // The engine comes first, then its classes, then the context in which Eval() runs code.
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
  }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>(kScript, code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }
  bool True(std::string_view code) { return Eval<bool>(code); }
  // The message of the error the code raises; empty when it raises none.
  std::string Raised(std::string_view code) {
    // The code is placed inside a function, so "new os()" runs as: try { new os(); return ''; }
    // catch (e) { return e.message; }. It must therefore be something a semicolon can follow, and
    // a value it yields is dropped.
    return Text(std::string("(() => { try { ") + std::string(code) +
                "; return ''; } catch (e) { return e.message; } })()");
  }
  std::string Await(std::string_view code) { return AwaitScript(*session_, kScript, code); }

  // What the fake program recorded, once it has; "<nothing>" when it has not
  // within the deadline.
  std::string Recorded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // That the file exists is enough to know it is whole, because the program writes under another
    // name and renames it at the end.
    while (!std::filesystem::exists(record_)) {
      if (std::chrono::steady_clock::now() > deadline) return "<nothing>";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ostringstream text;
    text << std::ifstream(record_).rdbuf();
    // Removed so that the next call waits for the next run; otherwise a second call in the same
    // test would return the first program's arguments again.
    std::filesystem::remove(record_);
    return text.str();
  }

  // A session of demo's, outside the script's, holding a lock on the record.
  // Logging out leaves the lock, so a test ends it unless the script does.
  RefPtr<TClientSession> DemoLocks(const char* id) {
    RefPtr<TClientSession> demo = New<TClientSession>();
    // This login takes the password already passed through CryptPassword, while Start() hands over
    // the plain one. The checks here are EXPECT and not ASSERT because the function returns a
    // value, which a failing ASSERT cannot do.
    EXPECT_FALSE(demo->GranteeLogin(server_->System(), "demo", CryptPassword("demo"), kComputer,
                                    kComputerUID, "orvandel.cmd")
                     .empty());
    RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
    // A lock is named by class and record ID together, and the request carries a list, here with
    // one entry.
    IRecordLockInfo* lock = locks->Add();
    lock->SetCls("SYS$APP");
    lock->SetID(id);
    EXPECT_TRUE(demo->RecordsLock(locks.get()));
    return demo;
  }

  static inline std::unique_ptr<SessionStandIn> server_;
  // Members are made in this order and destroyed in reverse. The certificate variables and folders
  // thus exist before session_ and outlive it, and files_ has to stand above the two paths built
  // from it.
  ScopedEnv certFile_{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  ScratchDir cache_;
  ScratchDir files_;
  std::string program_ = files_ / "record";
  std::string record_ = files_ / "recorded";
  std::unique_ptr<TSession> session_;
};

// ---- Environment ------------------------------------------------------------------------

TEST_F(ScriptEnvironmentTest, TheSessionsValuesAndModes) {
  Start("demo", "demo");
  EXPECT_EQ(Text("env.host"), server_->System());
  EXPECT_TRUE(True("env.user instanceof __grantee"));
  // The same object, not an equal one: the script gets the very record the session holds.
  EXPECT_EQ(Eval<RefPtr<TGrantee>>("env.user").get(), session_->LoggedUserRecord());
  EXPECT_EQ(Text("env.password"), "demo");
  std::string user, password;
  const std::string token = Text("env.logintoken");
  // The token is decoded back into name and password, since its text cannot be compared with a
  // fixed value: the next read already gives a different one.
  EXPECT_TRUE(DecodeLoginToken(token, user, password, 5));
  EXPECT_EQ(user, "demo");
  EXPECT_EQ(password, "demo");
  EXPECT_NE(Text("env.logintoken"), token) << "every read makes a new token";
  EXPECT_EQ(Text("env.systemId"), session_->SystemId());
  EXPECT_EQ(Text("env.systemName"), session_->SystemName());
  EXPECT_EQ(Text("env.systemVersion"), session_->SystemVersion());
  EXPECT_EQ(Eval<bool>("env.serverHasCommand"), session_->ServerHasCommand());
  EXPECT_EQ(Text("env.language"), session_->Language());
  EXPECT_EQ(Text("env.exeName"), Environment().ApplicationFileName());
  EXPECT_EQ(Text("[env.isIDE, env.isCommandMode, env.isDeveloperMode, env.isDebuggerMode].join()"),
            "false,true,false,false");
  EXPECT_EQ(Text("typeof env.VSCode"), "string");
  EXPECT_TRUE(True("env.args instanceof AppArguments"));
  EXPECT_EQ(Text("JSON.stringify(env.certificates)"), "[]");
  // Each read builds a new object, so two reads are never identical.
  EXPECT_TRUE(True("env.localStorage !== env.localStorage"));
}

// A named argument refuses a value or a name that would arrive as another
// (a symbol as the empty text, a lone surrogate as U+FFFD, a BigInt beyond
// 64 bits as its low bits), naming the argument; nothing is kept.
TEST_F(ScriptEnvironmentTest, ArgumentsRefuseWhatWouldArriveAsAnother) {
  Start("demo", "demo");
  // A surrogate pair is one whole character and must be kept; only a half without its partner is
  // refused below. The doubled backslashes leave the escapes to the script.
  EXPECT_TRUE(True("globalThis.a = env.args; a.kept = 'x\\ud83d\\ude00'; "
                   "a.kept === 'x\\ud83d\\ude00'"));
  // `refusal` is the start of the expected message, and some cases give only its first part. For
  // BigInt the limits are those of a signed 64-bit number: 2n ** 63n is one above the largest and
  // -(2n ** 63n) - 1n one below the smallest, so both are the first values refused on their side.
  struct Case {
    const char* assignment;
    const char* refusal;
  } const cases[] = {
      {"a.x = Symbol('s')",
       "AppArguments cannot keep the symbol value of the argument \"x\": a symbol has no value an "
       "argument can keep"},
      {"a.x = Object(Symbol())", "AppArguments cannot keep the symbol value of the argument"},
      {"a.x = 'a\\ud800'",
       "AppArguments cannot keep the string value of the argument \"x\": it holds the lone "
       "surrogate U+D800 at 1, which no stored text can carry"},
      {"a.x = 2n ** 64n",
       "AppArguments cannot keep the bigint value of the argument \"x\": it does not fit 64 bits"},
      {"a.x = 2n ** 63n",
       "AppArguments cannot keep the bigint value of the argument \"x\": it does not fit 64 bits"},
      {"a.x = 2n ** 63n + 1n", "AppArguments cannot keep the bigint value of the argument"},
      {"a.x = -(2n ** 63n) - 1n",
       "AppArguments cannot keep the bigint value of the argument \"x\": it does not fit 64 bits"},
      {"a.x = new Date('1899-12-30T00:00:00.000Z')",
       "AppArguments cannot keep the Date value of the argument \"x\": that instant reads back "
       "as null"},
      {"a.x = [1, [new Date('1899-12-30T00:00:00.000Z')]]",
       "AppArguments cannot keep the array value of the argument \"x\": a Date in it reads back "
       "as null"},
      {"a['\\udc00x'] = 1",
       "AppArguments cannot take the argument name \"\xEF\xBF\xBDx\": it holds the lone surrogate "
       "U+DC00 at 0, which no stored text can carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    // An assignment that goes through returns 'taken', which matches no refusal and shows in the
    // failure text what happened.
    const std::string thrown =
        Text(std::string("(() => { try { ") + c.assignment + "; return 'taken'; } " +
             "catch (e) { return e.message; } })()");
    EXPECT_EQ(thrown.rfind(c.refusal, 0), 0u) << thrown;
  }
  // Looks under both names: the refused values must not be found as x, nor the refused name in its
  // changed form, with U+FFFD in place of the lone surrogate.
  EXPECT_TRUE(True("a.x === undefined && a['\\ufffdx'] === undefined"));
  // Either end of 64 bits and the whole numbers next to it are kept exactly.
  EXPECT_TRUE(True("[-(2n ** 63n), -(2n ** 63n) + 1n, 2n ** 63n - 2n, 2n ** 63n - 1n]"
                   ".every((v) => { a.y = v; return a.y === v; })"));
}

TEST_F(ScriptEnvironmentTest, FoldersAndTemporaryNames) {
  Start("demo", "demo");
  TZREnvironment& environment = Environment();
  EXPECT_EQ(Text("env.rootDir"), environment.CacheRootDir());
  EXPECT_EQ(Text("env.workspace + '/'"), environment.CacheRootDir());
  EXPECT_EQ(Text("env.rootAppDir"), environment.AppsRootDir());
  EXPECT_EQ(Text("env.rootClassDir"), environment.ClassRootDir());
  // Two pairs of names for the same values, both taken from the name the code runs under.
  EXPECT_EQ(Text("[env.scriptPath, env.path, env.scriptDir, env.dir].join()"),
            "/test/env/probe.js,/test/env/probe.js,/test/env,/test/env");
  EXPECT_EQ(Text("env.tmpdir"), environment.TemporaryDir());
  EXPECT_EQ(Text("env.tempDirectory"), environment.TemporaryDir());
  // The 32 hexadecimal digits follow the temporary folder directly, so its path must end with a
  // slash. The pattern is open at the end; the endings are checked separately below.
  const std::string pattern = "^" + environment.TemporaryDir() + "[0-9A-Fa-f]{32}";
  EXPECT_TRUE(True("const p = new RegExp(" + QuotedJsString(pattern) +
                   "); [env.tmpfile(), env.getTmpFile('txt'), env.getTempFile('.txt')]"
                   ".every(n => p.test(n))"));
  // Cuts each name from its last dot. 'txt' and '.txt' give the same ending, without a doubled
  // dot, and a missing or null extension gives ".~tmp".
  EXPECT_EQ(Text("[env.tmpfile(), env.getTmpFile('txt'), env.getTempFile('.txt'), "
                 "env.getTmpFile(null)].map(n => n.slice(n.lastIndexOf('.'))).join()"),
            ".~tmp,.txt,.txt,.~tmp");
  // The user's folders as the user-dirs file names them, else their
  // default names in the home folder (the process's fake one).
  const std::string home = Platform().HomeDir();
  const std::string userDirs = Platform().ConfigDir() + "/user-dirs.dirs";
  std::filesystem::create_directories(Platform().ConfigDir());
  // One entry starts with $HOME, which has to be replaced by the home folder, and one is an
  // absolute path to be taken as it stands. Music, videos and documents are left out, so they fall
  // back to their default names.
  std::ofstream(userDirs) << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOWNLOAD_DIR=\"/srv/in\"\n";
  EXPECT_EQ(Text("[env.picturesDirectory, env.musicDirectory, env.videosDirectory, "
                 "env.documentsDirectory, env.downloadsDirectory].join()"),
            home + "/Bilder," + home + "/Music," + home + "/Videos," + home + "/Documents," +
                "/srv/in");
  // Other tests in the same process use the same configuration folder and must not find these
  // entries.
  std::filesystem::remove(userDirs);
}

TEST_F(ScriptEnvironmentTest, TheThemeComesFromTheLocalStyle) {
  Start("demo", "demo");
  ISettingsStorage* local = session_->GetLocalSettings();
  // Reads the three flags anew on each call, so a change of the setting must show without a new
  // session or context.
  const auto themes = [this] {
    return Text("[env.isLightTheme, env.isDarkTheme, env.isSystemTheme].join()");
  };
  // Starts from no value at all, which counts as light.
  local->DeleteValue("Style");
  EXPECT_EQ(themes(), "true,false,false");
  local->SetValue("Style", Variant("Dark"));
  EXPECT_EQ(themes(), "false,true,false");
  // The flags do not exclude each other: "Auto" sets the system flag and, here, the light one as
  // well.
  local->SetValue("Style", Variant("Auto"));
  EXPECT_EQ(themes(), "true,false,true");
  local->DeleteValue("Style");
}

TEST_F(ScriptEnvironmentTest, TheLanguagesOfTheSystem) {
  Start("demo", "demo");
  // Object.keys gives the properties in their order, so this also fixes that code comes before
  // name and that there is no third property.
  EXPECT_TRUE(True("Array.isArray(env.languages) && env.languages.length > 100 && "
                   "env.languages.every(l => typeof l.code === 'string' && "
                   "typeof l.name === 'string' && Object.keys(l).join() === 'code,name')"));
  EXPECT_EQ(Text("env.languages.find(l => l.code === 'en-US').name"), "English (United States)");
  EXPECT_TRUE(True("env.languages !== env.languages"));
}

TEST_F(ScriptEnvironmentTest, TheAdministratorListsAreEmptyForOthers) {
  Start("demo", "demo");
  // Demo has a lock from another session, so there is something that could be listed. The empty
  // list shows that it is withheld, not that no lock exists.
  RefPtr<TClientSession> demo = DemoLocks(kHello);
  EXPECT_EQ(Text("JSON.stringify([env.loggedUsers, env.lockedRecords])"), "[[],[]]");
  // Reading the lists quietly gives nothing, while the forced unlocking raises an error.
  EXPECT_EQ(Raised("env.unlockRecord('" + std::string(kHello) + "')"),
            "Forced unlocking of records is reserved for administrators only!");
  RefPtr<TRecordLockInfos> mine = New<TRecordLockInfos>();
  IRecordLockInfo* lock = mine->Add();
  lock->SetCls("SYS$APP");
  lock->SetID(kHello);
  EXPECT_TRUE(demo->RecordsUnlock(false, mine.get()));
  demo->GranteeLogOut();
}

TEST_F(ScriptEnvironmentTest, AnAdministratorSeesLocksAndEndsThem) {
  Start("root", "root");
  RefPtr<TClientSession> demo = DemoLocks(kHello);
  // The array is kept on globalThis because the next two evaluations use it. The count of 1 relies
  // on no earlier test having left a lock.
  EXPECT_EQ(Text("globalThis.locks = env.lockedRecords; locks.length + ':' + "
                 "Object.keys(locks[0]).join()"),
            "1:dataclass,id,lockUser,lockComputer,lockIP,lockTime,unlock");
  EXPECT_EQ(Text("[locks[0].dataclass, locks[0].id, locks[0].lockUser, locks[0].lockComputer, "
                 "typeof locks[0].lockTime, typeof locks[0].unlock].join()"),
            std::string("SYS$APP,") + kHello + ",demo (Demo User)," + kComputer +
                ",string,function");
  // The lock is ended through the entry's own function. The count comes from a new read of
  // env.lockedRecords, since `locks` is the array fetched before.
  EXPECT_EQ(Text("locks[0].unlock(); String(env.lockedRecords.length)"), "0");

  // Locks the record again to try the second way, env.unlockRecord, which needs only the ID and no
  // entry from the list.
  demo = DemoLocks(kHello);
  EXPECT_EQ(Text("env.unlockRecord('" + std::string(kHello) + "'); String(env.lockedRecords.length)"),
            "0");
  EXPECT_EQ(RequestsTo(*server_, "/record/unlock").back().outcome, "ok");

  EXPECT_EQ(Text("globalThis.users = env.loggedUsers; Object.keys(users[0]).join()"),
            "sid,id,name,label,computer,ipAddress,lastLoginAt,lastRequestAt,bytesSent,"
            "bytesReceived");
  // Asks only that both users are present, not how many entries there are, as other sessions may
  // still be logged in.
  EXPECT_TRUE(True("['root', 'demo'].every(n => users.some(u => u.name === n)) && "
                   "users.every(u => u.lastLoginAt instanceof Date && "
                   "typeof u.bytesSent === 'number')"));
  demo->GranteeLogOut();
}

// ---- OS --------------------------------------------------------------------------------

TEST_F(ScriptEnvironmentTest, ProgramsStartWithTheirArguments) {
  Start("demo", "demo");
  const std::string program = QuotedJsString(program_);
  // Results above 32 mean the program was started; smaller ones are error codes, such as the 2
  // further down.
  EXPECT_GT(Eval<std::int32_t>("os.exec(" + program + ", 'a b', '$HOME', '')"), 32);
  // No shell comes between: 'a b' stays one argument, $HOME is not expanded, and the empty
  // argument still arrives.
  EXPECT_EQ(Recorded(), "[a b]\n[$HOME]\n[]\n");
  // The text is how the promise ended, followed by its value. A program that cannot be started
  // does not reject it either: that case below gives "ok: 2", so a script has to look at the
  // number.
  EXPECT_EQ(Await("os.execAsync(" + program + ", 'x')"), "ok: 42");
  EXPECT_EQ(Recorded(), "[x]\n");

  EXPECT_EQ(Eval<std::int32_t>("os.exec('/nonexistent-orv/program')"), 2);
  // The failed start is also kept in os.lastError, where 2 is the system's code for a missing
  // file.
  EXPECT_EQ(Text("os.lastError + ': ' + os.lastErrorMessage"), "2: No such file or directory");
  EXPECT_EQ(Await("os.execAsync('/nonexistent-orv/program')"), "ok: 2");
  EXPECT_EQ(Text("os.errorMessage(13)"), "Permission denied");
  // A number the system does not know gives an empty text and raises nothing.
  EXPECT_EQ(Text("os.errorMessage(987654)"), "");
  EXPECT_FALSE(True("os.print('/nonexistent-orv/file.pdf')"));
}

TEST_F(ScriptEnvironmentTest, ShortcutsAreDesktopEntries) {
  Start("demo", "demo");
  const std::string folder = QuotedJsString(files_.path());
  const std::string program = QuotedJsString(program_);
  // The ending of the given name is replaced, not added to: 'My.App' becomes "My.desktop".
  EXPECT_TRUE(True("os.createShortcut(" + folder + ", 'My.App', " + program + ", '-v')"));
  EXPECT_TRUE(std::filesystem::exists(files_ / "My.desktop"));
  // A missing folder is not created. The call gives false and leaves the reason in os.lastError.
  EXPECT_FALSE(True("os.createShortcut(" + QuotedJsString(files_ / "missing") + ", 'My', " +
                    program + ", '')"));
  EXPECT_EQ(Eval<std::int32_t>("os.lastError"), ENOENT);
}

TEST_F(ScriptEnvironmentTest, PrintersWithoutUIHost) {
  Start("demo", "demo");
  // Without a UI host the printer list is undefined, while the two other calls give empty texts,
  // which JSON.stringify makes visible as a pair of quotes.
  EXPECT_EQ(Text("[typeof os.printers, JSON.stringify(os.selectPrinter()), "
                 "JSON.stringify(os.defaultPrinter)].join()"),
            "undefined,\"\",\"\"");
  // The assignment raises nothing, but the value is not kept: the next read is empty again.
  EXPECT_EQ(Text("os.defaultPrinter = 'Office'; JSON.stringify(os.defaultPrinter)"), "\"\"");
  EXPECT_EQ(Raised("new os()"), "Cannot create \"os\" object on its own. os has only static members.");
  EXPECT_EQ(Raised("new env()"),
            "Cannot create \"env\" object on its own. os has only static members.");
}

TEST_F(ScriptEnvironmentTest, HaltLogsOutAfterTheRunningCode) {
  Start("demo", "demo");
  const std::size_t before = RequestsTo(*server_, "/logout").size();
  // os.halt() returns to the script, and the code after it still runs to its end.
  EXPECT_EQ(Text("os.halt(); 'still running'"), "still running");
  EXPECT_EQ(RequestsTo(*server_, "/logout").size(), before) << "nothing before the code returned";
  // The logout waits in the main thread's queue. CheckSynchronize() returns true as long as it ran
  // something, so the loop goes on until the queue is empty.
  while (CheckSynchronize()) {
  }
  // Exactly one more request: halting must not log out twice.
  EXPECT_EQ(RequestsTo(*server_, "/logout").size(), before + 1);
  EXPECT_EQ(RequestsTo(*server_, "/logout").back().outcome, "ok");
}

}  // namespace
}  // namespace orv::test
