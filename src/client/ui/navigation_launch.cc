// Navigation launch: the node's click, double-click and context-menu
// handlers, the launch of its application by a generated script, the
// launcher texts and the recent-applications list.
#include "client/ui/navigation_launch.h"

#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "client/apps/application.h"
#include "client/apps/application_cache.h"
#include "client/apps/application_texts.h"
#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/session/session_script.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/view_events.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "common/settings.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/text.h"

namespace orv {

namespace {

// ---- Templates (CR LF line ends unless a line says otherwise) --------------------------------

// The page class and the descriptor shared by the two web launches; they
// differ only in the constructor's indentation and the first line.
std::string WebRunnerClass(std::string_view constructorIndent) {
  // The page address reaches the FileView through run and not the constructor, so a runner that
  // already exists can be pointed at a new page. The braces of the script itself pass through Fill
  // unchanged, because only whole placeholder names are replaced.
  return std::string("  class {APPCLASS}Runner extends App {\r\n") +
         std::string(constructorIndent) +
         "constructor(args) {\r\n"
         "        super();\r\n"
         "        class Page extends PageView {\r\n"
         "            constructor(app) {\r\n"
         "               super(app);\r\n"
         "               this.appView = new FileView(this);\r\n"
         "               this.appView.align = Align.Client;\r\n"
         "               this.appView.kind = \".html\";\r\n"
         "            }\r\n"
         "        }\r\n"
         "        this.pageView = new Page(this);\r\n"
         "    }\r\n"
         "    run(url) {\r\n"
         "        this.pageView.appView.source = url;\r\n"
         "    }\r\n"
         "  }\r\n"
         "  App.__descs.push({ __dir: \"\", __path: \"\", __class: \"{APPCLASS}Runner\", "
         "__id: \"{ID}\", __name: \"{APPCLASS}Runner\", __label: \"{APP_LABEL}\", "
         "__desc: \"{APP_DESC}\", __time: new Date() });\n";
}

// Looks for a running instance by the application's id and shows its first view, making a new
// runner only when there is none. Either way run is called afterwards, so the page is set again on
// each launch.
constexpr std::string_view kHtmlEnd =
    "  let app = App.instances.find(a => a.id === \"{ID}\");  \r\n"
    "  if (app && app.views)\r\n"
    "      app.views[0].show();\r\n"
    "  else\r\n"
    "     app = new {APPCLASS}Runner();\r\n"
    "  if (app.run)\r\n"
    "      app.run(\"{URL}\");\r\n"
    "})()";

// Opens with the line break that ends the descriptor line's block and declares url, path and fs,
// which the body uses. It is kept apart from the body so that the reload lines can go between
// them.
constexpr std::string_view kScriptWebHeaderEnd =
    "\r\n"
    "  let url = \"\";\r\n"
    "  const path = require(\"path\");\r\n"
    "  const fs = require(\"fs/promises\");\r\n";

// In "{{APPCLASS}}" the outer braces survive filling: for class Shop the line reads "const {Shop}
// = await import(...)". What run returns decides the page: an HTTPResponse is written to a
// temporary file, an absolute path is used directly, and other text is written to a temporary
// .html file.
constexpr std::string_view kScriptWebBody =
    "  const {{APPCLASS}} = await import(\"orvandel:{APP}\");\r\n"
    "  if( !{APPCLASS} ) {\r\n"
    "      ui.messages.addWarning(\"Cannot start app {APP}. {APPCLASS} class does not exist in "
    "app:{APP}\");\r\n"
    "      return false;\r\n"
    "  }\r\n"
    "  let app = new {APPCLASS}();\r\n"
    "  if (!app.run) \r\n"
    "      ui.messages.addWarning(\"Javascript WEB app {APP} must have run() method that returns "
    "either html content or an absolute file path containing desired content (with appropriate "
    "file extension).\");\r\n"
    "  var res = await app.run();\r\n"
    "  if (res instanceof HTTPResponse) {\r\n"
    "    url = env.getTempFile(res.header(\"Content-Type\").startsWith(\"text/html\") ? \".html\" "
    ": \".txt\");\r\n"
    "    await fs.writeFile(url, res.data, \"utf8\");\r\n"
    "  }\r\n"
    "  else if (typeof res === \"string\" || res instanceof String) {\r\n"
    "    if (path.isAbsolute(res)) {\r\n"
    "       url = res;\r\n"
    "    }\r\n"
    "    else {\r\n"
    "      url = env.getTempFile(\".html\");\r\n"
    "      await fs.writeFile(url, res, \"utf8\");\r\n"
    "    }\r\n"
    "  }\r\n"
    "\r\n"
    "  let runner = App.instances.find( a => a.id === \"{ID}\" );\r\n"
    "  if (runner && runner.views)\r\n"
    "      runner.views[0].show();\r\n"
    "  else\r\n"
    "     runner = new {APPCLASS}Runner();\r\n"
    "  if (runner.run)\r\n"
    "      runner.run(url);\r\n"
    "})()";

// The reload lines; the default launch's second line ends with a blank.
std::string ReloadLines(bool trailingBlank) {
  // Must come before the import: unrequire drops the module when its newest descriptor is older
  // than the file's last write, so the import that follows loads it afresh.
  return std::string(
             "  let desc = App.__descs.findLast(d => d.__name == \"{APP}\");\r\n"
             "  if(desc && desc.__time < new Date(\"{LASTWRITE}\"))") +
         (trailingBlank ? " " : "") +
         "\r\n"
         "     unrequire(\"orvandel:{APP}\");\r\n";
}

constexpr std::string_view kDefaultImport =
    "  const {{APPCLASS}} = await import(\"orvandel:{APP}\");\r\n"
    "  if( !{APPCLASS} ) {\r\n"
    "    ui.messages.addWarning(\"Cannot start app {APP}. {APPCLASS} class does not exist in "
    "app:{APP}\");\r\n"
    "    return;\r\n"
    "  }\r\n";

// Placed after the import because it needs the class, and before the start because its return
// prevents a second instance.
constexpr std::string_view kReshow =
    "  let view = {APPCLASS}.instances[0]?.views[0];\r\n"
    "  if (view) {\r\n"
    "    view.show();\r\n"
    "    return;\r\n"
    "  }\r\n";

// The view is locked only while the constructor runs, and the finally unlocks it even if that
// throws. The var keeps app visible after the try block, where run is awaited without the lock.
constexpr std::string_view kDefaultStart =
    "  ui.view.lock();\r\n"
    "  try {\r\n"
    "    var app = new {APPCLASS}();\r\n"
    "  }\r\n"
    "  finally {\r\n"
    "    ui.view.unlock();\r\n"
    "  }\r\n"
    "  if (app.run)\r\n"
    "    await app.run();\r\n"
    "})()";

// The text between the quotes of a double-quoted script literal.
std::string InLiteral(const std::string& value) {
  const std::string quoted = QuotedJsDoubleString(value);
  // Drops the surrounding quotes, since the templates already have their own.
  return quoted.substr(1, quoted.size() - 2);
}

// Replaces every placeholder in one pass over the template.
std::string Fill(std::string_view text,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [name, value] : values) {
        // Each name includes its closing brace, so "{APP}" can't match the start of "{APPCLASS}"
        // and the order of the list doesn't matter.
        if (text.substr(i).starts_with(name)) {
          // The value goes straight to the output and the scan resumes after the placeholder, so a
          // label containing "{ID}" stays as written.
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    // A brace that begins no placeholder is ordinary script text and is copied one character at a
    // time.
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

std::string NavigationLaunchText(TNavigationLaunch kind, const TNavigationLaunchValues& values) {
  // The only value that is not put through InLiteral, since it stands as bare code; it has to be a
  // valid identifier before any text is built.
  const std::string appClass = AppScriptClassName(values.appClass);
  std::string text;
  switch (kind) {
    case TNavigationLaunch::Html:
      text = "//WEB app Node.DblClick handler implementation\r\n(async ()=>{\r\n" +
             WebRunnerClass("     ") + std::string(kHtmlEnd);
      break;
    case TNavigationLaunch::ScriptWeb:
      text = "//js WEB app Node.DblClick handler implementation\r\n(async ()=>{\r\n" +
             WebRunnerClass("    ") + std::string(kScriptWebHeaderEnd);
      // The header's declarations come first and the import in the body comes after, which is the
      // order the reload lines need.
      if (values.reload) text += ReloadLines(false);
      text += kScriptWebBody;
      break;
    case TNavigationLaunch::Default:
      text = "//default Node.DblClick handler implementation\r\n(async ()=>{\r\n";
      if (values.reload) text += ReloadLines(true);
      text += kDefaultImport;
      if (values.reshow) text += kReshow;
      text += kDefaultStart;
      break;
  }
  return Fill(text, {{"{APPCLASS}", appClass},
                     {"{APP_LABEL}", InLiteral(values.label)},
                     {"{APP_DESC}", InLiteral(values.description)},
                     {"{APP}", InLiteral(values.app)},
                     {"{ID}", InLiteral(values.id)},
                     {"{URL}", InLiteral(values.url)},
                     {"{LASTWRITE}", InLiteral(values.lastWrite)}});
}

std::string NavigationWebUrl(const std::string& name) {
  std::string_view rest = name;
  // The longer prefix is tried first, so that the dot goes too: "WEB.Shop" gives "/web/Shop",
  // "WEB" gives "/web/", and a name without the prefix is appended whole.
  if (rest.starts_with("WEB.")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("WEB")) {
    rest.remove_prefix(3);
  }
  return "/web/" + std::string(rest);
}

std::string NavigationLaunchScriptName(const std::string& folder, const std::string& name) {
  // Only the file name is made into a path segment; the folder is joined as it was given.
  return TPathHelper::SmartCombine(folder, SafePathSegment("__run." + name + ".js"));
}

std::string RecentAppsWith(const std::string& recent, const std::string& name) {
  constexpr std::string_view kSeparator = "#_#";
  constexpr std::size_t kMost = 6;
  // Starting with the new name puts it first and counts it toward the limit. With "A#_#B#_#C" and
  // the name "C" the result is "C#_#A#_#B".
  std::vector<std::string> names{name};
  std::string_view rest = recent;
  while (!rest.empty()) {
    const std::size_t at = rest.find(kSeparator);
    const std::string_view entry = rest.substr(0, at);
    // Skips the old entry of the same name, which is what moves it to the front. Once six names
    // are held, the remaining older entries fall away.
    if (entry != name && names.size() < kMost) names.emplace_back(entry);
    // The last entry has no separator after it, so the loop must end here and not advance past the
    // end.
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kSeparator.size());
  }
  std::string joined;
  for (const std::string& entry : names) {
    if (!joined.empty()) joined += kSeparator;
    joined += entry;
  }
  return joined;
}

// ---- The node's handlers ------------------------------------------------------------------

namespace {

// Replaces the handler; answers the previous one (unassigned when none).
Variant SwapHandler(RefPtr<Tv8Callable>& slot, const Variant& handler) {
  Variant previous;
  if (slot) {
    // The returned value takes its own reference before the slot lets go, so the previous handler
    // can still be handed back to the caller.
    previous = Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(slot.get())));
    slot->MakeWeak();
    slot.reset();
  }
  auto* function = dynamic_cast<Tv8Callable*>(TTypeHelper::VariantAsObject<Tv8Object>(handler));
  // A value that is not a callable leaves the slot empty, which is how a handler is removed.
  // MakeStrong here is paired with the MakeWeak done when the handler is replaced.
  if (function) {
    slot = RefPtr<Tv8Callable>(function);
    slot->MakeStrong();
  }
  return previous;
}

}  // namespace

Variant TUINavigationNode::Click(const Variant& handler) {
  return SwapHandler(_ClickHandler, handler);
}
Variant TUINavigationNode::DblClick(const Variant& handler) {
  return SwapHandler(_DblClickHandler, handler);
}
Variant TUINavigationNode::ContextMenu(const Variant& handler) {
  return SwapHandler(_ContextMenuHandler, handler);
}

Variant TUINavigationNode::CallHandler(Tv8Callable& handler) {
  // The handler may install another one on this node while it runs, which empties the slot; this
  // reference keeps the running function alive until the call returns.
  RefPtr<Tv8Callable> held(&handler);
  // A node made natively has no context yet to make its script twin in.
  Tv8ObjectHelper::AdoptContext(*this, *handler.RequireContext());
  RefPtr<Tv8Eval<Variant>> eval = New<Tv8Eval<Variant>>(*handler.RequireContext());
  return eval->FunctionCallArray(this, handler, std::span<const Variant>());
}

Variant TUINavigationNode::Click() {
  return _ClickHandler ? CallHandler(*_ClickHandler) : Variant();
}

std::vector<RefPtr<TCommand>> TUINavigationNode::ContextMenu() {
  // Without a handler the menu consists of the application's own commands, or is empty for a node
  // without an application.
  if (!_ContextMenuHandler) return _App ? _App->Commands() : std::vector<RefPtr<TCommand>>{};
  RefPtr<Tv8Callable> handler = _ContextMenuHandler;
  const Variant value = CallKeepingPromise(*handler, this, {});
  // The commands are needed as this method's return value, so a result that arrives later can't be
  // used.
  if (value.VarType() == varJsPromise)
    throw EClientError("Context menu handler cannot return a promise.");
  return TCommand::FromArray(_App ? _App->Session() : nullptr, this, value);
}

// ---- Double-click: the launch -------------------------------------------------------------

Variant TUINavigationNode::DblClick() {
  // An installed handler replaces the launch entirely, and its result becomes the result of the
  // double-click. The launch paths below all return an unassigned value.
  if (_DblClickHandler) return CallHandler(*_DblClickHandler);
  if (!_App) return {};
  // Keeps the node alive to the end of the method, even if the work below releases the last other
  // reference to it.
  RefPtr<TUINavigationNode> self(this);
  RefPtr<TApplication> app = _App;
  const std::string type = app->GetType();
  if (type != "A" && type != "C" && type != "W") return {};
  const std::string name = app->GetName();
  TDocumentFile* mainFile = app->Main();
  TDocumentFile* mainHtml = app->MainHtml();
  // The prefix must be in capitals, while the bare name "WEB" matches in any case.
  const bool web = name.starts_with("WEB.") || SameText(name, "WEB");
  if (!mainFile && !mainHtml) {
    // Only type "A" reports the missing file; the other two accepted types simply do nothing.
    if (type == "A") throw EClientError("Application is missing index file and cannot be run!");
    return {};
  }
  TSession* session = app->ClientSession();
  Assert(session != nullptr, "A navigation launch needs the client session");
  session->ApplicationCache(name).Application = RefPtr<IApplication>(app.get());

  TNavigationLaunchValues values;
  values.app = name;
  values.appClass = app->GetAppClassName();
  values.label = app->GetLabel();
  values.description = app->GetDescription();
  values.id = app->GetID();
  // An HTML page takes precedence: when both files exist, the main script file is not used for the
  // launch.
  if (mainHtml) {
    if (_RunningApp) return {};
    values.url = NavigationWebUrl(name);
    const std::string text = NavigationLaunchText(TNavigationLaunch::Html, values);
    Launch(text, TDocumentFile::PathFolder(mainHtml->Path()), false);
    return {};
  }
  // Ignores further double-clicks until the pending launch has ended, so one impatient user
  // doesn't start the application twice.
  if (_RunningApp) return {};
  const bool local = mainFile->PathExists();
  values.lastWrite = local ? DateToISO8601(mainFile->PathLastWriteTime()) : std::string();
  // Needs an existing file as well as developer mode, so the reload lines are never generated with
  // an empty last-write date.
  values.reload = session->IsDeveloperMode() && local;
  const std::string folder = TDocumentFile::PathFolder(mainFile->Path());
  if (web) {
    Launch(NavigationLaunchText(TNavigationLaunch::ScriptWeb, values), folder, false);
    return {};
  }
  // Tests a single bit, so other flags don't matter: 0x30 asks for the reshow, 0x0F does not.
  values.reshow = (app->GetFlags() & 0x10) != 0;
  // Only ordinary launches can enter the recent list; the HTML and script web launches above pass
  // false.
  const bool recent = type == "A" && !name.starts_with("System.Internals");
  Launch(NavigationLaunchText(TNavigationLaunch::Default, values), folder, recent);
  return {};
}

void TUINavigationNode::Launch(const std::string& text, const std::string& folder, bool recent) {
  // The callbacks hold this reference, so they work with the application that was launched even if
  // the node's own changes meanwhile.
  RefPtr<TApplication> app = _App;
  TSession* session = app->ClientSession();
  const std::string script = NavigationLaunchScriptName(folder, app->GetName());
  // The node's running flag, held by the evaluation's callbacks: it ends
  // with the outcome, or when the callbacks go uncalled because the script
  // context was torn down before the launch finished.
  class TRunning {
   public:
    explicit TRunning(TUINavigationNode& node) : node_(&node) { node_->_RunningApp = true; }
    // A copy would clear the flag when it was destroyed, while the launch was still under way, so
    // copying is ruled out.
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
    ~TRunning() { End(); }
    void End() {
      if (node_) node_->_RunningApp = false;
      // Dropping the node makes a second End do nothing. Without it, the destructor running after
      // a callback could clear the flag of a newer launch on the same node.
      node_.reset();
    }

   private:
    RefPtr<TUINavigationNode> node_;
  };
  // Shared because both callbacks hold it; the flag is cleared by whichever runs, or when the last
  // holder is gone.
  auto running = std::make_shared<TRunning>(*this);
  // A failed evaluation only ends the flag here: its error goes on to the
  // context's error callback, which reports it through the session.
  try {
    session->JSEval<Variant>(
        script, text,
        [running, app, session, recent](const Variant&) {
          running->End();
          if (session->IsDeveloperMode()) app->CheckVisibleTopMostViews();
          if (!recent) return;
          ISettingsStorage* settings = session->GetLocalSettings();
          // The list is read only now, after the launch succeeded, so failed launches are not
          // listed and names stored while the script ran are kept.
          const std::string list =
              V2Str(settings->ValueDefault(kRecentAppsSetting, Variant(std::string())));
          settings->SetValue(kRecentAppsSetting, Variant(RecentAppsWith(list, app->GetName())));
        },
        [running](TErrorData*) { running->End(); });
  } catch (...) {
    // An exception thrown by the call itself may leave both callbacks uncalled, so the flag is
    // cleared at once and the node can be launched again.
    running->End();
    throw;
  }
}

}  // namespace orv
