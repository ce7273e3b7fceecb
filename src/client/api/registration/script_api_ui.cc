// The registration chains of the UI object and sessions, navigation, views, the main view and bars,
// margins and fonts.
#include "client/api/classes/pending_classes.h"
#include "client/api/classes/storages_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_view.h"

namespace orv {

void AddUIChains(TScriptChains& chains) {
  AddChain<pending::TUIManager>(chains, "UI", [](TScriptChain<pending::TUIManager>& chain) {
    chain.StaticProperty<RefPtr<TLocalStorageJS>>("localStorage", NewLocalStorage)
        .StaticProperty<RefPtr<TSessionStorageJS>>("sessionStorage", NewSessionStorage)
        .StaticProperty<RefPtr<TServerStorageJS>>("serverStorage", NewServerStorage);
  });
  AddChain<pending::TUISession>(chains, "UISession");
  AddChain<TUINavigation>(chains, "UINavigation");
  AddChain<TUINavigationNode>(chains, "UINavigationNode");
  AddChain<TUINavigationNodes>(chains, "UINavigationNodes");
  AddChain<pending::TUIMainView>(chains, "UIMainView");
  AddChain<pending::TUIToolbar>(chains, "UIToolbar");
  AddChain<pending::TUIMainMenu>(chains, "UIMainMenu");
  AddChain<pending::TUIMessages>(chains, "UIMessages");
  AddChain<pending::TUIStatusBar>(chains, "UIStatus");
  AddChain<TUIView>(chains, "View");
  AddChain<TUITopmostView, TUIView>(chains, "TopmostView");
  AddChain<TUIMargins>(chains, "Margins");
  AddChain<TUIFont>(chains, "Font");
  AddChain<TUIFontStyle>(chains, "FontStyle");
}

}  // namespace orv
