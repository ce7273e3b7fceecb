#pragma once
// TApplication and TApplications: the applications of the server's system
// class "SYS$APP", whose document files hold an ES module tree.
//
// One class plays two roles. A record read from the server (a list, a query,
// TSession::Get) carries the metadata, the files and the local cache folder;
// it is never runnable. An instance made by the script constructor of
// `__app` (for `new <AppClass>(args)`) is the native twin of the script
// object: it runs, fires the instance events and closes.
//
// The runner drives an instance through IApplication in the order
// NewAppInstance, MakeStrong, Run, MakeWeak, Close.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/data_record.h"
#include "client/v8/call_context.h"
#include "client/v8/js_object.h"
#include "common/interfaced_object.h"
#include "rtl/variant.h"

namespace orv {

class TApplicationArguments;
class TApplications;
class TCommand;
class TUIView;
struct TKeyEventArg;
struct TMouseEventArg;

// Called when an instance has closed, resp. when its "close" handler
// cancelled the close.
using TApplicationCloseCallback = std::function<void()>;
using TApplicationDontCloseCallback = std::function<void()>;

// The built-in instance events, by index into the instance's flags.
enum class TAppEvent : std::uint8_t { KeyDown, Activate, Close, Click, DoubleClick, ContextMenu };
inline constexpr std::size_t kAppEventCount = 6;
// "keyDown", "activate", "close", "click", "doubleClick", "contextMenu".
std::string_view AppEventName(TAppEvent event);

class IApplication : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{9510DFC8-2714-4E71-BD6F-25F828863FA4}";

  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual std::string GetAppClassName() = 0;
  virtual std::string GetLabel() = 0;
  virtual void SetLabel(const std::string& value) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& value) = 0;
  virtual std::string GetUrl() = 0;
  virtual void SetUrl(const std::string& value) = 0;
  virtual std::string GetCategory() = 0;
  virtual void SetCategory(const std::string& value) = 0;
  virtual RefPtr<IIcon> GetIcon() = 0;
  virtual void SetIcon(RefPtr<IIcon> icon) = 0;
  virtual std::string GetIconName() = 0;
  virtual void SetIconName(const std::string& value) = 0;
  virtual std::int32_t GetFlags() = 0;
  virtual void SetFlags(std::int32_t value) = 0;
  virtual std::string GetInfo() = 0;
  virtual void SetInfo(const std::string& value) = 0;
  virtual std::string GetBase() = 0;
  virtual void SetBase(const std::string& value) = 0;
  virtual RefPtr<IApplication> GetBaseApp() = 0;
  virtual void SetBaseApp(RefPtr<IApplication> value) = 0;
  virtual RefPtr<IApplication> GetParentApp() = 0;
  virtual void SetParentApp(RefPtr<IApplication> value) = 0;
  virtual RefPtr<IApplication> NewAppInstance(TApplicationArguments* args) = 0;
  // The launch function's promise, which resolves to the new instance.
  virtual RefPtr<Tv8Promise> NewAppInstanceAsync(TApplicationArguments* args) = 0;
  virtual RefPtr<IApplication> IDE() = 0;
  virtual void Run(TSuccessCallback<Variant> on_success, TErrorCallback on_error) = 0;
  // As Run, for a caller that turns the value into text in script: a text
  // comes as itself, any other value as the script object { value } that
  // holds it as run() gave it (null, the texts of an array, a buffer),
  // untouched by the conversions of a native value.
  virtual void RunForResult(TSuccessCallback<Variant> on_success, TErrorCallback on_error) = 0;
  virtual void Compile() = 0;
  virtual void ForceClose() = 0;
  virtual Variant Call(const std::string& method, std::span<const Variant> params) = 0;
  virtual Variant Get(const std::string& name) = 0;
  virtual std::vector<RefPtr<TCommand>> Commands() = 0;
  virtual std::vector<RefPtr<TCommand>> InstanceCommands() = 0;
  virtual void MakeStrong() = 0;
  virtual void MakeWeak() = 0;
  virtual TApplications* Children() = 0;
  // The instance events: each handler setter answers the previous handler;
  // each firing operation calls the handler, when there is one.
  virtual Variant KeyDown(RefPtr<Tv8Callable> handler) = 0;
  virtual bool KeyDown(const TKeyEventArg& arg, TSuccessCallback<bool> on_success,
                       TErrorCallback on_error) = 0;
  virtual Variant Activate(RefPtr<Tv8Callable> handler) = 0;
  virtual bool Activate(Tv8Object* origin, TSuccessCallback<void> on_success,
                        TErrorCallback on_error) = 0;
  virtual Variant Close(RefPtr<Tv8Callable> handler) = 0;
  virtual bool Close(TApplicationCloseCallback onClose, TApplicationDontCloseCallback onDontClose) = 0;
  virtual Variant Click(RefPtr<Tv8Callable> handler) = 0;
  virtual bool Click(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                     TErrorCallback on_error) = 0;
  virtual Variant DblClick(RefPtr<Tv8Callable> handler) = 0;
  virtual bool DblClick(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                        TErrorCallback on_error) = 0;
  virtual Variant ContextMenu(RefPtr<Tv8Callable> handler) = 0;
  virtual std::vector<RefPtr<TCommand>> ContextMenu(const TMouseEventArg& arg) = 0;

 protected:
  ~IApplication() = default;
};

class TApplication : public TDataRecord, public IApplication {
 public:
  // A record; no data class means the session's "SYS$APP". Not runnable.
  TApplication(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  // The script constructor's instance: runnable unless the class name is
  // "App", with its creation time and an event dictionary.
  TApplication(TSessionBase* ASession, IDataClass* ADataClass, const std::string& AAppClassName);
  ~TApplication() override;

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "APP"; }
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  void Assign(TRecord& ASource) override;
  // The application's folder below the apps root (see the .cc).
  std::string CacheDir() override;

  // --- Fields
  std::string GetName() override;
  // Renames the cache folder with the name (see the .cc); system
  // applications refuse.
  void SetName(const std::string& value) override;
  std::string GetAppClassName() override;
  std::string GetLabel() override;
  void SetLabel(const std::string& value) override;
  std::string GetType();
  void SetType(const std::string& value);
  std::string GetDescription() override;
  void SetDescription(const std::string& value) override;
  std::string GetUrl() override;
  void SetUrl(const std::string& value) override;
  std::string GetCategory() override;
  void SetCategory(const std::string& value) override;
  std::string GetIconName() override;
  // Drops the kept icon and writes ICON (unassigned when empty).
  void SetIconName(const std::string& value) override;
  // The icon of the session's icon list named by ICON; else the icon that
  // stands for the type (TYP); else "application". Kept until ICON changes.
  RefPtr<IIcon> GetIcon() override;
  // Keeps the icon and writes its name into ICON (unassigned for none).
  void SetIcon(RefPtr<IIcon> icon) override;
  // Keeps the icon (none allowed) and writes the name into ICON.
  void SetIcon(RefPtr<IIcon> icon, const std::string& name);
  std::int32_t GetFlags() override;
  void SetFlags(std::int32_t value) override;
  std::string GetInfo() override;
  void SetInfo(const std::string& value) override;
  std::string GetBase() override;
  void SetBase(const std::string& value) override;
  RefPtr<IApplication> GetBaseApp() override;
  void SetBaseApp(RefPtr<IApplication> value) override;
  // The application record the lookup field PARENT points to (a class that
  // keeps PARENT as plain text: the record of that ID); none when PARENT is
  // empty or names no application.
  RefPtr<IApplication> GetParentApp() override;
  // Points PARENT at the application, as a lookup or by its ID (none:
  // clears it).
  void SetParentApp(RefPtr<IApplication> value) override;

  // Whether the ID marks a system application: 26 zeros, then "80" or
  // anything but "8".
  static bool IsSystemID(std::string_view id);
  bool IsSystemApplication() const { return IsSystemID(GetID()); }

  // --- Files
  // The top-level "index.mjs", else "index.js", else "package.json"; none
  // without a file list.
  TDocumentFile* Main();
  TDocumentFile* MainHtml();
  TApplications* Children() override;

  // --- Instance
  bool IsAppInstance() const { return fIsAppInstance; }
  std::uint64_t InstanceCreationTime() const { return fInstanceCreationTime; }
  RefPtr<IApplication> NewAppInstance(TApplicationArguments* args) override;
  RefPtr<Tv8Promise> NewAppInstanceAsync(TApplicationArguments* args) override;
  // The running instance's script property "ide"; a record refuses as Run
  // does.
  RefPtr<IApplication> IDE() override;
  void Run(TSuccessCallback<Variant> on_success, TErrorCallback on_error) override;
  void RunForResult(TSuccessCallback<Variant> on_success, TErrorCallback on_error) override;
  // Raises EAccessDenied unless the user holds the right to run it ("x").
  void CheckRunRight() { RightsSource().CheckRight("x", true); }
  // Retrieves the top-level files and starts the import of the module
  // without waiting, so that it and its imports are loaded and compiled.
  void Compile() override;
  // Calls the script method of the instance's twin synchronously.
  Variant Call(const std::string& method, std::span<const Variant> params) override;
  // Reads a script property of the instance's twin.
  Variant Get(const std::string& name) override;
  // The twin's members by UTF-16 name stay reachable beside the two above.
  using Tv8Object::Call;
  using Tv8Object::Get;
  void MakeStrong() override;
  void MakeWeak() override;
  // The instance's top-most views (views add and remove themselves).
  const std::vector<RefPtr<TUIView>>& TopmostViews() const { return fTopmostViews; }
  void AddTopmostView(TUIView* view);
  // Removes the view's first listing, when it is listed.
  void RemoveTopmostView(TUIView* view);
  // True without top-most views or with a visible one; otherwise reports
  // that they are all invisible through the session and answers false.
  bool CheckVisibleTopMostViews();

  // --- Instance events
  // The handler of the event, or none.
  RefPtr<Tv8Callable> Event(const std::string& name) const;
  // Sets (or with none removes) the handler; answers the previous one as a
  // variant, unassigned when there was none.
  Variant Event(const std::string& name, RefPtr<Tv8Callable> handler);
  bool EventExists(const std::string& name) const;
  // Calls the handler with the instance as this; without a handler the
  // result is unassigned and no callback fires.
  Variant FireEvent(const std::string& name, const std::vector<Variant>& params,
                    TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  // The handler setters of the built-in events.
  Variant KeyDown(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::KeyDown, std::move(handler));
  }
  Variant Activate(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::Activate, std::move(handler));
  }
  Variant Close(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::Close, std::move(handler));
  }
  Variant Click(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::Click, std::move(handler));
  }
  Variant DblClick(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::DoubleClick, std::move(handler));
  }
  Variant ContextMenu(RefPtr<Tv8Callable> handler) override {
    return SetBuiltin(TAppEvent::ContextMenu, std::move(handler));
  }
  bool BuiltinEventExists(TAppEvent event) const {
    return fBuiltinEventExists[static_cast<std::size_t>(event)];
  }
  // Firing: see the .cc.
  bool KeyDown(const TKeyEventArg& arg, TSuccessCallback<bool> on_success,
               TErrorCallback on_error) override;
  bool Click(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
             TErrorCallback on_error) override;
  bool DblClick(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                TErrorCallback on_error) override;
  bool Activate(Tv8Object* origin, TSuccessCallback<void> on_success,
                TErrorCallback on_error) override;
  // The static "commands" of the application's class, imported from its
  // module; none without main file and for types other than "A" and "C".
  std::vector<RefPtr<TCommand>> Commands() override;
  // The running instance's script property "commands"; an assertion
  // failure for a record, which is no instance.
  std::vector<RefPtr<TCommand>> InstanceCommands() override;
  // The "contextMenu" handler's commands (none without handler); the
  // handler runs synchronously with the instance as `this` and the mouse
  // event, and may not answer a promise.
  std::vector<RefPtr<TCommand>> ContextMenu(const TMouseEventArg& arg) override;
  // Asks the "close" handler, then the top-most views; the outcome goes to
  // one of the callbacks, at most once.
  bool Close(TApplicationCloseCallback onClose, TApplicationDontCloseCallback onDontClose) override;
  // Releases the UI of every top-most view and lets go of the instance's
  // event handlers, asking nobody.
  void ForceClose() override { CloseInternal(true, nullptr, nullptr); }

  // --- Reports through the session's error callback
  void Info_(const std::string& text, std::int32_t callStackSize = 0);
  void Warning(const std::string& text, std::int32_t callStackSize = 0);
  void Error(const std::string& text, std::int32_t callStackSize = 0) { Error(text, 2, callStackSize); }
  void Error(const std::string& text, std::int32_t kind, std::int32_t callStackSize);

 private:
  // A record object refuses what only a running instance does.
  void RequireRunnable();
  Variant SetBuiltin(TAppEvent event, RefPtr<Tv8Callable> handler);
  bool FireMouse(TAppEvent event, const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                 TErrorCallback on_error);
  void CloseInternal(bool force, TApplicationCloseCallback callback,
                     TApplicationDontCloseCallback onDontClose);
  void MoveCacheFolder(const std::string& value);
  void ClearEvents();
  std::string StringField(std::string_view name) const;
  void SetStringField(std::string_view name, const std::string& value);
  // Registers this record under its name in the session's cache.
  void RegisterInCache();
  // The launcher (or, loadedOnly, the launcher that never waits) as a
  // function value, made once per session and application.
  RefPtr<Tv8Callable> Launcher(bool loadedOnly);
  // The record whose access list decides what the user may do with this
  // application: the stored application for a running instance, else this.
  TDataRecord& RightsSource();

  // Instance state, in this order: children, top-most views, runnable,
  // creation time, base application, events and their flags.
  RefPtr<TApplications> fChildren;
  std::vector<RefPtr<TUIView>> fTopmostViews;
  bool fIsAppInstance = false;
  // A 64-bit steady clock in milliseconds: 32-bit ticks wrap after 49.7 days.
  std::uint64_t fInstanceCreationTime = 0;
  RefPtr<IApplication> fBaseApp;
  RefPtr<IIcon> fIcon;
  // Handlers by event name, each held strongly; only instances have one.
  std::unique_ptr<std::map<std::string, RefPtr<Tv8Callable>>> fEvents;
  bool fBuiltinEventExists[kAppEventCount] = {};
  // The stored application an instance's rights were read from.
  RefPtr<TApplication> fStoredApplication;
};

class TApplications : public TDataRecords {
 public:
  // No class means the session's "SYS$APP"; every update sends all fields.
  TApplications(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive = false);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "APP"; }
  void Assign(TRecords& Source) override;
  // The apps root.
  std::string CacheDir() override;
  void Load(IData* AData) override;

  TApplication* Get(std::int32_t index) const { return TRecords::Get<TApplication>(index); }
  TApplication* First() const { return Count() > 0 ? Get(0) : nullptr; }
  // Exact (case-sensitive) matches; none when missing.
  TApplication* GetByID(const std::string& id) const;
  TApplication* GetByName(const std::string& name) const;

  TApplication* fParent = nullptr;  // the application whose children these are
};

// What the script constructor of `__app` makes for `new <AppClass>(...)`:
// an instance named after the script class being constructed (new.target);
// a plain `new App()` is a new, empty application record with its defaults.
RefPtr<TApplication> TApplicationScriptNew(TSessionBase* ASession, const std::string& AClassName);

// Closes an instance that no UI host shows (the runner's): as Close asks
// it, and when it or one of its top-most views refuses, the views' UI is
// released all the same, since nothing could show them again. That also
// lets go of the instance's pin in the application cache. A close whose
// handlers have not finished when Close returns (they settle a promise
// later) is not waited for: it is done by force at once.
void CloseWithoutHost(IApplication& instance);

// The session's "SYS$APP" class, for constructors given none.
IDataClass* AppDataClassOf(TSessionBase* ASession, IDataClass* ADataClass);

}  // namespace orv
