// TSession: the application cache, the application lookup of module
// resolution and the UI manager.
#include "client/apps/application_cache.h"
#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_navigation.h"
#include "client/v8/call_context.h"
#include "client/v8/context.h"
#include "common/log.h"

namespace orv {

// The cache is created on first use, so a session that looks up no application has none. The
// reference stays valid while the session keeps fApplicationCache.
TApplicationCache& TSession::ApplicationCache() {
  if (!fApplicationCache) fApplicationCache = std::make_unique<TApplicationCache>();
  return *fApplicationCache;
}

TApplicationCacheEntry& TSession::ApplicationCache(const std::string& name) {
  return ApplicationCache().Get(name);
}

// Reads the member directly instead of calling ApplicationCache(), so that merely listing the
// instances does not create a cache.
std::vector<RefPtr<IApplication>> TSession::ApplicationInstances() {
  return fApplicationCache ? fApplicationCache->ApplicationInstances()
                           : std::vector<RefPtr<IApplication>>{};
}

const std::vector<RefPtr<IApplication>>& TSession::ApplicationInstances(
    const std::string& name) {
  return ApplicationCache(name).Instances();
}

// Tries three sources, cheapest first: the cache entry, the navigation tree if one already exists,
// then a query by name. A miss leaves the entry empty, so the next lookup searches again.
RefPtr<IApplication> TSession::ApplicationCacheLookup(const std::string& name) {
  TApplicationCacheEntry& entry = ApplicationCache(name);
  if (!entry.Application && fUIManager)
    if (TUINavigation* navigation = fUIManager->NavigationCreated())
      if (TUINavigationNode* node = navigation->FindApp(name))
        entry.Application = RefPtr<IApplication>(node->App());
  if (!entry.Application) {
    RefPtr<TApplications> apps = ::orv::New<TApplications>(this, nullptr);
    apps->SetDisableSecurity(true);
    apps->GetCondition()->Where("NAME", coEqual, Variant(name));
    apps->Open();
    // The entry takes its own reference, because the list that produced the application is
    // released at the end of this block.
    if (TApplication* first = apps->First()) entry.Application = RefPtr<IApplication>(first);
  }
  return entry.Application;
}

TUIManager* TSession::GetUIManager() {
  if (!fUIManager) fUIManager = ::orv::New<TUIManager>(this);
  return fUIManager.get();
}

void TSession::DetachUIManager() {
  if (!fUIManager) return;
  // The casts choose the Sync overload, as a bare nullptr would fit each of them.
  fUIManager->Sync(static_cast<IUIViewEvents*>(nullptr));
  fUIManager->Sync(static_cast<IUISessionEvents*>(nullptr));
  fUIManager->Sync(static_cast<IUINavigationEvents*>(nullptr));
  fUIManager->Clear();
}

void TSession::ReleaseUIManager() {
  DetachUIManager();
  fUIManager.reset();
}

// The first outlet present takes the error: the callback, then the script context, then the log.
// Only the log branch tests for null; the other two receive a null error as it is.
void TSession::Error(TErrorData* AError) {
  if (fErrorCallback_) {
    fErrorCallback_(AError);
  } else if (_js_context) {
    _js_context->Error(AError);
  } else if (AError) {
    Log().LogInfo("%s", {BridgeText(AError->_error)});
  }
}

}  // namespace orv
