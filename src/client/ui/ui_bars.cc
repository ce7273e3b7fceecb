// The main view and the bars.
#include "client/ui/ui_bars.h"

#include "client/ui/ui_manager.h"

namespace orv {

// Looked up on each call rather than stored, so an element follows whichever interface the manager
// holds at that moment.
IUISessionEvents* TUIShellElement::Host() const { return _UI ? _UI->SessionEvents() : nullptr; }

void TUIMainView::LockUI() {
  if (IUISessionEvents* host = Host()) host->OnMainViewLock();
}

void TUIMainView::UnlockUI() {
  if (IUISessionEvents* host = Host()) host->OnMainViewUnlock();
}

void TUIBar::Visible(bool value) {
  if (value == _Visible) return;
  // Stored before the host is told, so a host that reads Visible during the call gets the new
  // value.
  _Visible = value;
  if (IUISessionEvents* host = Host()) Show(*host, value);
}

void TUIToolbar::Show(IUISessionEvents& host, bool visible) { host.OnToolbarShow(visible); }
void TUIMainMenu::Show(IUISessionEvents& host, bool visible) { host.OnMainMenuShow(visible); }
void TUIMessages::Show(IUISessionEvents& host, bool visible) { host.OnMessagesShow(visible); }
void TUIStatusBar::Show(IUISessionEvents& host, bool visible) { host.OnStatusShow(visible, ""); }

void TUIStatusBar::Status(const std::string& value) {
  // Unlike Visible, nothing is compared here: repeating a text calls the host again, and a hidden
  // bar sends its text with false.
  if (IUISessionEvents* host = Host()) host->OnStatusShow(_Visible, value);
}

}  // namespace orv
