#pragma once
// TUIManager: the root of the UI object model that scripts drive (script
// class `UI`), one per session. It owns the navigation tree, answers the
// dialog-like calls and holds the three host interfaces. Without a host
// (always, in this program) every host call is skipped and the call answers
// its fixed default; the model itself works in memory.
//
// TUISession: one session the host enumerates, known by its identifier.
#include <cstdint>
#include <string>

#include "client/ui/ui_host.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class TRecord;
class TSession;
class TUIMainMenu;
class TUIMainView;
class TUIManager;
class TUIMessages;
class TUIStatusBar;
class TUIToolbar;

class TUISession : public Tv8Object {
 public:
  TUISession(TUIManager* AUI, std::uint64_t ASession) : _UI(AUI), _session(ASession) {}

  std::uint64_t Id() const { return _session; }
  // The host's OnSendMessage, when there is a host.
  void SendMessage(const std::string& data);

 private:
  TUIManager* _UI;  // not counted
  std::uint64_t _session;
};

class TUIManager : public Tv8Object {
 public:
  explicit TUIManager(TSession* ASession);
  // Tells the navigation to forget the manager and lets it go, then the
  // main view and the bars.
  ~TUIManager() override;

  TSession* Session() const { return _Session; }

  // Stores the host interface, replacing the previous one (null detaches).
  void Sync(IUISessionEvents* events) { _SessionEvents = RefPtr<IUISessionEvents>(events); }
  void Sync(IUIViewEvents* events) { _ViewEvents = RefPtr<IUIViewEvents>(events); }
  void Sync(IUINavigationEvents* events) {
    _NavigationEvents = RefPtr<IUINavigationEvents>(events);
  }
  IUISessionEvents* SessionEvents() const { return _SessionEvents.get(); }
  IUIViewEvents* ViewEvents() const { return _ViewEvents.get(); }
  IUINavigationEvents* NavigationEvents() const { return _NavigationEvents.get(); }
  bool NavigationEventsEnabled() const { return _NavigationEventsEnabled; }
  void SetNavigationEventsEnabled(bool value) { _NavigationEventsEnabled = value; }

  // The navigation tree, made on first call.
  TUINavigation* Navigation();
  // The navigation when it exists; never makes one.
  TUINavigation* NavigationCreated() const { return _Navigation.get(); }
  // The main view and the bars, each made on first call.
  TUIMainView* MainView();
  TUIToolbar* Toolbar();
  TUIMainMenu* MainMenu();
  TUIMessages* Messages();
  TUIStatusBar* StatusBar();
  // Clears the navigation when one exists.
  void Clear();

  std::int64_t HWND();
  std::int32_t Cursor();
  void Cursor(std::int32_t value);
  void LockUI();
  void UnlockUI();
  // A variant array of TUISession objects, one per host session; unassigned
  // without host.
  Variant Sessions();
  // The host's "alert" with the value (a text, or any script value) as it is.
  void Alert(const Variant& value);
  bool Confirm(const std::string& text);
  Variant Prompt(const std::string& text, const std::string& defaultInput);
  Variant Browse(const Variant& options);
  Variant ToastNotify(const Variant& caption, const Variant& text, const Variant& launch,
                      const Variant& imageUrl);
  Variant Printers();
  std::string SelectPrinter();
  std::string GetDefaultPrinter();
  void SetDefaultPrinter(const std::string& name);
  // Launches the properties application of the record (or document file).
  void ShowObjectProperties(TRecord* obj);
  // The launcher ShowObjectProperties evaluates.
  static std::string PropertiesLauncherText(bool documentFile);

 private:
  // The host's OnCall with no view; unassigned without host.
  Variant Call(const std::string& method, const std::vector<Variant>& params);

  TSession* _Session;  // not counted
  RefPtr<TUINavigation> _Navigation;
  RefPtr<IUINavigationEvents> _NavigationEvents;
  bool _NavigationEventsEnabled = true;
  RefPtr<IUIViewEvents> _ViewEvents;
  RefPtr<IUISessionEvents> _SessionEvents;
  RefPtr<TUIToolbar> _Toolbar;
  RefPtr<TUIMainView> _MainView;
  RefPtr<TUIMainMenu> _MainMenu;
  RefPtr<TUIMessages> _Messages;
  RefPtr<TUIStatusBar> _StatusBar;
};

}  // namespace orv
