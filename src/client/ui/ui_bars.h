#pragma once
// The shell elements the UI manager hands out: the main view, the toolbar,
// the main menu, the message list and the status bar (script classes
// `UIMainView`, `UIToolbar`, `UIMainMenu`, `UIMessages`, `UIStatus`). Each
// keeps its visibility flag and tells the host's session interface about
// changes; without a host only the flags are kept.
#include <string>

#include "common/v8_object.h"

namespace orv {

class IUISessionEvents;
class TUIManager;

// What the bars share: the manager and the host interface it holds.
class TUIShellElement : public Tv8Object {
 public:
  explicit TUIShellElement(TUIManager* AUI) : _UI(AUI) {}

 protected:
  IUISessionEvents* Host() const;

  TUIManager* _UI;  // not counted: the manager holds its bars
};

class TUIMainView : public TUIShellElement {
 public:
  using TUIShellElement::TUIShellElement;
  void LockUI();
  void UnlockUI();
};

// A bar with a visibility flag, true at first; setting the current value
// tells nobody.
class TUIBar : public TUIShellElement {
 public:
  using TUIShellElement::TUIShellElement;
  bool Visible() const { return _Visible; }
  void Visible(bool value);

 protected:
  // Tells the host the new visibility.
  virtual void Show(IUISessionEvents& host, bool visible) = 0;

  bool _Visible = true;
};

class TUIToolbar : public TUIBar {
 public:
  using TUIBar::TUIBar;

 protected:
  void Show(IUISessionEvents& host, bool visible) override;
};

class TUIMainMenu : public TUIBar {
 public:
  using TUIBar::TUIBar;

 protected:
  void Show(IUISessionEvents& host, bool visible) override;
};

class TUIMessages : public TUIBar {
 public:
  using TUIBar::TUIBar;

 protected:
  void Show(IUISessionEvents& host, bool visible) override;
};

class TUIStatusBar : public TUIBar {
 public:
  using TUIBar::TUIBar;
  // Shows the text with the current visibility; the text is not kept.
  void Status(const std::string& value);

 protected:
  void Show(IUISessionEvents& host, bool visible) override;
};

}  // namespace orv
