// The static script class UI, UISession, the main view and the bars in a
// session's script context against the stand-in: the results without host,
// the members reaching the recording test host, the messages reaching the
// session's error callback, and the toast's image (on the registries seed,
// whose icons the session lists).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/classes/ui_js.h"
#include "client/api/registration/script_api.h"
#include "client/apps/icons.h"
#include "client/seeded_definitions.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/seed_copy.h"
#include "client/ui/ui_script_session.h"
#include "common/file_utils.h"
#include "rtl/unicode.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// A host that also keeps what the dialog calls were given: the browse
// options, and the toast's image file as it was during the call.
class TDialogHost : public TRecordingUIHost {
 public:
  // Keeps the arguments first, then lets the recording host log the call and pick its answer, and
  // throws last. With `raise` set, the test can therefore still read the image bytes and the
  // logged line of the call that failed.
  Variant OnCall(TUIView* view, const std::string& method,
                 const std::vector<Variant>& params) override {
    if (method == "browse" && !params.empty()) {
      // The RefPtr keeps the options alive after the call, so a test can read them once the script
      // has returned. An argument that is no TBrowseOptions leaves `browsed` as it was.
      if (auto* options = TTypeHelper::VariantAsObject<TBrowseOptions>(params[0]))
        browsed = RefPtr<TBrowseOptions>(options);
    }
    if (method == "toastNotify" && params.size() == 4) {
      // The host is handed an address, not a path, so it is turned back into a file path before
      // the file is opened.
      image = SmartUrlToFilePath(V2Str(params[3]));
      // The file has to be read here, inside the call, because a temporary icon file is gone once
      // toastNotify returns. If it cannot be opened the stream is false and the text becomes
      // "(missing)", which keeps that case apart from an empty file.
      std::ifstream file(image, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      imageBytes = file ? bytes.str() : std::string("(missing)");
    }
    const Variant answer = TRecordingUIHost::OnCall(view, method, params);
    if (raise) throw std::runtime_error("the host failed");
    return answer;
  }

  RefPtr<TBrowseOptions> browsed;
  std::string image, imageBytes;
  bool raise = false;
};

class ScriptUI : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kMainRoadSeed); }

  // The message the code throws, or "no error".
  std::string Thrown(std::string_view code) {
    // The code runs as a statement inside a function called on the spot, so that try and catch
    // yield one value for Text. A thrown value without a message, even null or undefined, is
    // reported by its own string form.
    return Text("(() => { try { " + std::string(code) +
                "; return 'no error'; } catch (e) { return String(e?.message ?? e); } })()");
  }
  // Until this is called `ui_` has no host, which is the state the tests of the first section rely
  // on. The reference returned lets a test set answers and read what was recorded.
  RefPtr<TDialogHost> Attach() {
    RefPtr<TDialogHost> host = New<TDialogHost>();
    host->AttachTo(*ui_);
    return host;
  }
};

TEST_F(ScriptUI, NoMemberOfTheseClassesIsLeftToBuild) {
  const TScriptApiRegistry* registry = session_->ScriptApiRegistry();
  ASSERT_NE(registry, nullptr);
  // Placeholders stand for members without an implementation. One that belongs to a listed class
  // fails with its member name, while placeholders of other classes are tolerated.
  for (const TScriptPlaceholder& p : registry->placeholders)
    for (const char* name :
         {"UI", "UISession", "UINavigation", "UINavigationNode", "UINavigationNodes", "UIMainView",
          "UIToolbar", "UIMainMenu", "UIMessages", "UIStatus"})
      EXPECT_NE(p.class_name, name) << p.member;
}

// ---- Without host ---------------------------------------------------------------------------

TEST_F(ScriptUI, WithoutHostEveryMemberSettlesAtOnce) {
  // Without host the handle is a BigInt with all 64 bits set. The comparison uses BigInt literals
  // because a plain number cannot hold 2^64 - 1 exactly.
  EXPECT_EQ(Text("[typeof UI.hwnd, UI.hwnd === 2n ** 64n - 1n].join()"), "bigint,true");
  // join() writes undefined as an empty string, so typeof is used where the missing result itself
  // is to be seen. confirm gives a real false instead, even for a message that is no string.
  EXPECT_EQ(Text("[UI.confirm('sure?'), UI.confirm(true), typeof UI.prompt('name'),"
                 " typeof UI.prompt('name', 'x'), typeof UI.browse({ save: true }),"
                 " typeof UI.browse(), typeof UI.sessions].join()"),
            "false,false,undefined,undefined,undefined,undefined,undefined");
  // The cursor is not remembered on the script side: after assigning 3 without host, reading it
  // gives 0.
  EXPECT_EQ(Text("UI.cursor = 3; [UI.cursor, typeof UI.alert('hi'), typeof UI.lock(),"
                 " typeof UI.unlock(), typeof UI.toastNotify('t', 'x', 'l', 'https://a/b.png'),"
                 " typeof UI.toastNotify('t', 'x')].join()"),
            "0,undefined,undefined,undefined,undefined,undefined");
  // The script's `ui` is the same class.
  EXPECT_EQ(Text("String(ui === UI)"), "true");
}

TEST_F(ScriptUI, TheFacadesAreMadeOnceAndTheStoragesOnEveryRead) {
  EXPECT_EQ(Text("['navigation', 'menu', 'view', 'toolbar', 'messages', 'status']"
                 ".map(n => UI[n] === UI[n]).join()"),
            "true,true,true,true,true,true");
  EXPECT_EQ(Text("[UI.navigation instanceof UINavigation, UI.menu instanceof UIMainMenu,"
                 " UI.view instanceof UIMainView, UI.toolbar instanceof UIToolbar,"
                 " UI.messages instanceof UIMessages, UI.status instanceof UIStatus].join()"),
            "true,true,true,true,true,true");
  // The two reads of localStorage give different objects, yet the value stored through one is
  // found through another, so the data lives behind the wrapper and not in it.
  EXPECT_EQ(Text("UI.localStorage.setItem('ui.test', 'v');"
                 " [UI.localStorage === UI.localStorage, UI.localStorage.getItem('ui.test')]"
                 ".join()"),
            "false,v");
}

TEST_F(ScriptUI, BarsKeepTheirVisibilityWithoutHost) {
  for (const char* bar : {"toolbar", "menu", "messages", "status"}) {
    const std::string b = std::string("UI.") + bar;
    // Reads the visibility five times: at the start (true), after hide (false), after a second
    // hide (still false), after show (true) and after assigning false (false). The last assignment
    // puts the bar back to visible once the readings are done.
    EXPECT_EQ(Text("(() => { const r = [" + b + ".visible]; " + b + ".hide(); r.push(" + b +
                   ".visible); " + b + ".hide(); r.push(" + b + ".visible); " + b +
                   ".show(); r.push(" + b + ".visible); " + b + ".visible = false; r.push(" + b +
                   ".visible); " + b + ".visible = true; return r.join(); })()"),
              "true,false,false,true,false")
        << bar;
  }
  // Setting a text must not bring a hidden status bar back.
  EXPECT_EQ(Text("(() => { UI.status.hide(); const r = [typeof UI.status.text('busy'),"
                 " UI.status.visible]; UI.status.show(); return r.join(); })()"),
            "undefined,false");
  EXPECT_EQ(Text("[typeof UI.view.lock(), typeof UI.view.unlock()].join()"), "undefined,undefined");
}

// The session's reports as "<kind> <text> <frames> <handler>".
class ScriptUIMessages : public ScriptUI {
 protected:
  void SetUp() override {
    ScriptUI::SetUp();
    // The callback captures `this` and appends one line a report, so the tests can compare kind,
    // text, call stack and handler in a single string.
    session_->SetErrorCallback([this](TErrorData* error) {
      bool handler = false;
      // The handler arrives as a fixed block of bytes, so a handler counts as present as soon as
      // one byte differs from zero.
      for (std::uint8_t byte : error->_action_handler) handler = handler || byte != 0;
      records_.push_back(std::to_string(error->_kind) + " " + BridgeText(error->_error) + " " +
                         (error->_call_stack_size > 0 ? "frames" : "-") + " " +
                         (handler ? "handler" : "-"));
    });
  }
  std::vector<std::string> records_;
};

TEST_F(ScriptUIMessages, MessagesReachTheSessionsErrorCallback) {
  EXPECT_EQ(Text("[typeof UI.messages.addWarning(42), typeof UI.messages.addInfo(undefined),"
                 " typeof UI.messages.addError('failed', () => 1),"
                 " typeof UI.messages.addInfo(null, () => 2)].join()"),
            "undefined,undefined,undefined,undefined");
  // The kinds are 1 for a warning, 0 for an information and 2 for an error. undefined and null
  // become an empty text, hence the two spaces in "0  - -". The information messages carry no call
  // stack, and "handler" appears just for the two calls given a function.
  EXPECT_EQ(records_, (std::vector<std::string>{"1 42 frames -", "0  - -",
                                                "2 failed frames handler", "0  - handler"}));
  // Also with the pane hidden.
  records_.clear();
  Eval<void>("UI.messages.hide(); UI.messages.addError(false);");
  // The Boolean reaches the callback as "False" with a capital letter, not in the script's
  // spelling "false".
  EXPECT_EQ(records_, std::vector<std::string>{"2 False frames -"});
}

// ---- With the recording host ----------------------------------------------------------------

TEST_F(ScriptUI, DialogCallsReachTheHostWithTheirValuesInOrder) {
  RefPtr<TDialogHost> host = Attach();
  Eval<void>("UI.alert('hello'); UI.alert(5);");
  // The host's answer is read as a Boolean: true and the text "true" confirm, while a text that is
  // no Boolean, such as "perhaps", counts as a refusal and raises no error.
  host->callAnswers["confirm"] = Variant(true);
  EXPECT_EQ(Text("String(UI.confirm('sure?'))"), "true");
  host->callAnswers["confirm"] = Variant("perhaps");
  EXPECT_EQ(Text("String(UI.confirm('sure?'))"), "false");
  host->callAnswers["confirm"] = Variant("true");
  EXPECT_EQ(Text("String(UI.confirm('sure?'))"), "true");
  host->callAnswers["prompt"] = Variant("typed");
  EXPECT_EQ(Text("UI.prompt('Name?', 'me') + ',' + UI.prompt('Age?')"), "typed,typed");
  // The first "-" stands for the view, as these calls belong to none. The one at the end of the
  // last line is the default of prompt, which is handed on empty when the script leaves it out.
  EXPECT_EQ(host->Lines("OnCall"),
            (std::vector<std::string>{"OnCall - alert hello", "OnCall - alert 5",
                                      "OnCall - confirm sure?", "OnCall - confirm sure?",
                                      "OnCall - confirm sure?", "OnCall - prompt Name? me",
                                      "OnCall - prompt Age? -"}));
}

TEST_F(ScriptUI, BrowseReadsItsOptionsFromTheDictionary) {
  RefPtr<TDialogHost> host = Attach();
  host->callAnswers["browse"] = Variant("/home/a.txt");
  EXPECT_EQ(Text("String(UI.browse({ save: true, filter: ['Text|*.txt'] }))"), "/home/a.txt");
  ASSERT_TRUE(host->browsed);
  const TBrowseOptions& saved = *host->browsed;
  // The script gave just `save` and `filter`, so the other true values here are the defaults:
  // open, multiple selection, overwrite prompt and adding to the recent files.
  EXPECT_TRUE(saved.IsOpen && saved.IsSave && saved.IsMultiselect && saved.PromptOverwrite &&
              saved.AddToRecent);
  EXPECT_FALSE(saved.PickFolders || saved.NoChangeDir || saved.PathMustExist ||
               saved.FileMustExist || saved.ShowHidden || saved.HideReadOnly);
  EXPECT_EQ(saved.Filter, std::vector<std::string>{"Text|*.txt"});
  EXPECT_EQ(saved.Title + saved.Directory + saved.FileName + saved.SelectFilter, "");

  // Turns the options away from their defaults. The text 'false' is understood as a Boolean, so
  // multiSelect goes off, whereas the 0 for promptOverwrite is not.
  Eval<void>(
      "UI.browse({ open: false, multiSelect: 'false', promptOverwrite: 0, pickFolders: true,"
      " disableDirectoryChange: true, pathMustExist: true, fileMustExist: true,"
      " showHidden: true, hideReadOnly: true, addToRecent: false, title: 'T',"
      " directory: '/d', file: 'f.txt', filter: ['A', 'B'], selectFilter: 'B' })");
  // The second browse call has replaced `browsed`, so the options are taken from the host again;
  // `saved` refers to the earlier object and must not be read from here on.
  const TBrowseOptions& all = *host->browsed;
  // A number is no Boolean: the default stays.
  EXPECT_FALSE(all.IsOpen || all.IsMultiselect || all.AddToRecent);
  EXPECT_TRUE(all.PromptOverwrite && all.PickFolders && all.NoChangeDir && all.PathMustExist &&
              all.FileMustExist && all.ShowHidden && all.HideReadOnly);
  EXPECT_EQ(all.Title + "|" + all.Directory + "|" + all.FileName + "|" + all.SelectFilter,
            "T|/d|f.txt|B");
  EXPECT_EQ(all.Filter, (std::vector<std::string>{"A", "B"}));

  for (const char* call : {"UI.browse()", "UI.browse('a string')"}) {
    // Emptied before the call, so that the assertion below proves this call passed an options
    // object, even without a usable argument.
    host->browsed.reset();
    Eval<void>(call);
    ASSERT_TRUE(host->browsed) << call;
    EXPECT_TRUE(host->browsed->IsOpen && !host->browsed->IsSave && host->browsed->Filter.empty())
        << call;
  }
}

TEST_F(ScriptUI, SessionLocksCursorAndHandleReachTheHost) {
  RefPtr<TDialogHost> host = Attach();
  host->mainWindow = 4660;
  host->sessions = {5, 9};
  EXPECT_EQ(Text("String(UI.hwnd === 4660n)"), "true");
  // The message goes through the second element and is logged with id 9, which shows that the
  // order of the host's sessions is kept. Reading UI.sessions again makes new UISession objects.
  EXPECT_EQ(Text("(() => { const s = UI.sessions; s[1].sendMessage('hi');"
                 " return [s.length, s[0] instanceof UISession, s[0] !== UI.sessions[0]]"
                 ".join(); })()"),
            "2,true,true");
  EXPECT_EQ(host->Lines("OnSendMessage"), std::vector<std::string>{"OnSendMessage 9 hi"});
  host->Clear();
  // With a host the cursor is asked of it on reading: the result is the host's 7, not the 3
  // assigned just before.
  EXPECT_EQ(Text("UI.lock(); UI.unlock(); UI.cursor = 3; String(UI.cursor)"), "7");
  EXPECT_EQ(host->lines, (std::vector<std::string>{"OnUILock", "OnUIUnlock", "OnSetCursor - 3",
                                                   "OnGetCursor -"}));
  host->Clear();
  Eval<void>(
      "UI.view.lock(); UI.view.unlock(); UI.toolbar.hide(); UI.toolbar.hide(); UI.menu.hide();"
      " UI.messages.visible = false; UI.status.text('busy'); UI.status.hide();"
      " UI.status.text('idle'); UI.toolbar.visible = true;");
  // Hiding the toolbar twice gives one line, since an unchanged visibility is not sent again. A
  // status text is sent together with the current visibility, so 'idle' after hide arrives as
  // "false idle" and the bar stays hidden.
  EXPECT_EQ(host->lines,
            (std::vector<std::string>{"OnMainViewLock", "OnMainViewUnlock", "OnToolbarShow false",
                                      "OnMainMenuShow false", "OnMessagesShow false",
                                      "OnStatusShow true busy", "OnStatusShow false ",
                                      "OnStatusShow false idle", "OnToolbarShow true"}));
}

TEST_F(ScriptUI, ToastImagesAreUrlsFileUrisOrTheNameBelowTheScript) {
  RefPtr<TDialogHost> host = Attach();
  const std::string folder = fs::path(kScript).parent_path().string();
  struct Case {
    const char* image;
    std::string address;
  };
  // Addresses with a scheme pass unchanged, even in capitals. An absolute path becomes a file URI
  // with its space encoded, and a relative one is first joined to the script's folder, where each
  // ".." turns into "__". Values that are no string give no image.
  const Case cases[] = {
      {"'HTTPS://example.com/a.png'", "HTTPS://example.com/a.png"},
      {"'ftp://h/x'", "ftp://h/x"},
      {"'file:///tmp/x.png'", "file:///tmp/x.png"},
      {"'/pictures/my toast.png'", "file:///pictures/my%20toast.png"},
      {"'pics/t.png'", FileNameToUriWideStr(folder + "/pics/t.png")},
      // A relative name never climbs out of the script's folder.
      {"'../../etc/x.png'", FileNameToUriWideStr(folder + "/__/__/etc/x.png")},
      {"42", ""},
      {"undefined", ""},
  };
  for (const Case& c : cases) {
    host->Clear();
    EXPECT_EQ(Text("typeof UI.toastNotify('Title', 'Text', 'app:x', " + std::string(c.image) + ")"),
              "undefined");
    EXPECT_EQ(host->Lines("OnCall"),
              std::vector<std::string>{"OnCall - toastNotify Title Text app:x " +
                                       (c.address.empty() ? std::string("-") : c.address)})
        << c.image;
  }
}

// The navigation seed (it has what a script context needs) with the icons
// of the registries seed: the class "SYS$ICON" and its records.
class ScriptUIIcons : public ScriptUI {
 protected:
  static void SetUpTestSuite() {
    const fs::path registries = ORV_FIXTURES_DIR "/registries/seed";
    seed_ = new SeedCopy(ORV_FIXTURES_DIR "/ui_navigation/seed");
    fs::copy_file(registries / "classes/SYS$ICON.def",
                  fs::path(seed_->Path()) / "classes/SYS$ICON.def");
    std::ifstream records(registries / "records.json", std::ios::binary);
    std::string icons;
    // Works on the text line by line, which relies on a record taking up one line. The comma at
    // the end is cut off and put back between the records, so that the block can be appended to
    // another array.
    for (std::string line; std::getline(records, line);) {
      if (line.find(R"("CLASS": "SYS$ICON")") == std::string::npos) continue;
      if (line.ends_with(",")) line.pop_back();
      icons += (icons.empty() ? "" : ",\n") + line;
    }
    seed_->Append("records.json", icons);
    // The same ID has to appear in the class entry, in the access entry and in the definitions
    // posted below, because it ties the three together.
    seed_->Append("classes.json",
                  R"({"ID": "00000000000000000000000000000009", "NAME": "SYS$ICON", )"
                  R"("JSNAME": "Icon", "LABEL": "Icon", "CAT": "System", "FLAGS": 0})");
    seed_->Append("acls.json",
                  R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000009", )"
                  R"("ACL": "demo:r"})");
    StartServer(seed_->Path());
    // The tests' own certificate authority, as each test has it.
    ScopedEnv certFile{"SSL_CERT_FILE", TestCertificates().ca};
    // Needs the running server, so it comes after StartServer. The certificate setting above is
    // scoped and lasts until this function returns, which covers this call.
    PostSeedDefinitions(*server_, seed_->Path(), {{"SYS$ICON", "00000000000000000000000000000009"}},
                        "root");
  }
  static void TearDownTestSuite() {
    // The base goes first because the server was started on the copied seed; the copy is deleted
    // afterwards.
    ScriptUI::TearDownTestSuite();
    delete seed_;
    seed_ = nullptr;
  }
  // Gives the icon image bytes in memory, as the server would hold them.
  void SetIconBytes(const char* name, const std::string& bytes) {
    TIcon* icon = session_->GetIcons()->GetByName(name);
    // A failed assertion leaves just this helper; the calling test goes on.
    ASSERT_NE(icon, nullptr) << name;
    Variant data = Variant::Vector(varByte, static_cast<std::int32_t>(bytes.size()));
    // The cast to an unsigned byte keeps values above 127 from turning negative.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      data.PutElement(static_cast<std::int32_t>(i), Variant(static_cast<std::uint8_t>(bytes[i])));
    icon->InternalSetValueByIndex(icon->IndexOfField("DATA"), data, false);
  }

  static inline SeedCopy* seed_ = nullptr;
};

TEST_F(ScriptUIIcons, TheIconsAreTheSessionsListByName) {
  EXPECT_EQ(Text("(() => { const icons = UI.icons; const names = [];"
                 " for (let i = 0; i < icons.length; i++) names.push(icons[i].name);"
                 " return names.join(); })()"),
            "application,class,file,file.pdf,folder,save");
  EXPECT_EQ(Text("String(UI.icons === UI.icons)"), "true");
}

TEST_F(ScriptUIIcons, AnIconNameIsWrittenToATemporaryFileForTheCall) {
  RefPtr<TDialogHost> host = Attach();
  SetIconBytes("save", "<svg/>");
  // The icon is called "save" and is asked for as 'SAVE', so the lookup ignores case.
  EXPECT_EQ(Text("typeof UI.toastNotify('T', 'X', '', 'SAVE')"), "undefined");
  ASSERT_EQ(host->Lines("OnCall").size(), 1u);
  EXPECT_EQ(host->imageBytes, "<svg/>") << "the icon's bytes during the call";
  EXPECT_EQ(fs::path(host->image).extension(), ".svg");
  EXPECT_EQ(host->Lines("OnCall")[0],
            "OnCall - toastNotify T X - " + FileNameToUriWideStr(host->image));
  EXPECT_FALSE(fs::exists(host->image)) << "deleted after the call";

  host->raise = true;
  // Cleared so that a path found after the failing call must come from that call and not from the
  // one before.
  host->image.clear();
  EXPECT_EQ(Thrown("UI.toastNotify('T', 'X', '', 'save')"), "the host failed");
  ASSERT_FALSE(host->image.empty());
  EXPECT_EQ(host->imageBytes, "<svg/>");
  EXPECT_FALSE(fs::exists(host->image)) << "deleted when the host raised";
}

TEST_F(ScriptUIIcons, AnIconsFormatOnlyEverBecomesAnExtension) {
  RefPtr<TDialogHost> host = Attach();
  SetIconBytes("folder", "png");
  TIcon* icon = session_->GetIcons()->GetByName("folder");
  icon->Format("/../../x");
  Eval<void>("UI.toastNotify('T', 'X', '', 'folder')");
  const fs::path image(host->image);
  EXPECT_EQ(image.parent_path().string() + "/", Environment().TemporaryDir());
  // The format "/../../x" has its slashes replaced by underscores, giving "_.._.._x", and follows
  // the dot of the extension. The name thus ends in "._.._.._x" and the file stays directly in the
  // temporary folder.
  EXPECT_TRUE(image.filename().string().ends_with("._.._.._x")) << image;
  EXPECT_EQ(host->imageBytes, "png");
  EXPECT_FALSE(fs::exists(image));
}

}  // namespace
}  // namespace orv::test
