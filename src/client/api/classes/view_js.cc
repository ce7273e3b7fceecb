// The routines of the script classes View and TopmostView.
#include "client/api/classes/view_js.h"

#include <exception>
#include <memory>
#include <utility>

#include "client/api/classes/environment_js.h"
#include "client/api/classes/path_js.h"
#include "client/apps/application.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/ui/font.h"
#include "client/ui/ui_view.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/variant_utils.h"
#include "rtl/main_thread_queue.h"
#include "rtl/text.h"

namespace orv {

namespace {

// An absent text argument is an empty text.
std::string TextArgument(const Variant& value) {
  // Unset and null are caught before V2Str, so both read alike; any other value goes through its
  // conversion.
  return value.IsEmpty() || value.IsNull() ? std::string() : V2Str(value);
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------

RefPtr<TUIView> TUIViewJS::New(Tv8Context& context, const std::string& className,
                               const Variant& library, const Variant& implementationClass,
                               const Variant& appOrParent) {
  // The application is tried first and the parent only when that fails, so at most one of the two
  // comes from the argument. Given a view P, `app` is null, `parent` is P and `app` then becomes
  // P's own application. Given neither kind, both stay null and are passed on; nothing is raised
  // here, unlike in NewTopmost.
  TApplication* app = TTypeHelper::VariantAsObject<TApplication>(appOrParent);
  TUIView* parent = app ? nullptr : TTypeHelper::VariantAsObject<TUIView>(appOrParent);
  if (!app && parent) app = parent->App();
  std::string path = TextArgument(library);
  if (!path.empty()) path = TPathJS::ScriptRelative(context, path);
  // The `orv::` is needed: inside this class a plain `New` would find this very method instead of
  // the object factory.
  return orv::New<TUIView>(&context, TEnvJSHelper::Session(context).GetUIManager(), path,
                           TextArgument(implementationClass), className, app, parent, false, true);
}

RefPtr<TUITopmostView> TUIViewJS::NewTopmost(Tv8Context& context, const std::string& className,
                                             const Variant& implementationClass,
                                             const Variant& app) {
  auto* application = TTypeHelper::VariantAsObject<TApplication>(app);
  // Raised before the view is constructed, so a refused call leaves nothing behind.
  if (application == nullptr) throw Tv8Exception(3, Format(kTopmostWithoutApp, {className}));
  return orv::New<TUITopmostView>(&context, TEnvJSHelper::Session(context).GetUIManager(), "",
                                  TextArgument(implementationClass), className, application,
                                  nullptr, true, false);
}

// ---- Members ------------------------------------------------------------------------------

void TUIViewJS::_set_parent(Tv8Context&, TUIView& view, const Variant& parent) {
  auto* target = TTypeHelper::VariantAsObject<TUIView>(parent);
  // Raising before SetParent leaves the view with the parent it had.
  if (target == nullptr) throw Tv8Exception(3, kParentNotView);
  view.SetParent(target);
}

Variant TUIViewJS::_call(Tv8Context&, TUIView& view, const std::vector<Variant>& args) {
  const std::string method = args.empty() ? std::string() : TextArgument(args.front());
  // With no arguments `begin() + 1` would step past the end, so an empty range is taken instead.
  // For example ("resize", 10, 20) calls "resize" with {10, 20}, and ("resize") calls it with no
  // parameters.
  const std::vector<Variant> params(args.empty() ? args.end() : args.begin() + 1, args.end());
  return view.Call(method, params);
}

TAsyncWork<Variant> TUIViewJS::_call_async(Tv8Context& context, TUIView& view,
                                           const std::vector<Variant>& args) {
  // The call is complete before any work is returned, so an exception from it leaves this method
  // directly.
  Variant answer = _call(context, view, args);
  // The work captures just the finished answer, neither the view nor the context, and so uses
  // neither when it runs later.
  return {[answer = std::move(answer)] { return answer; }};
}

Variant TUIViewJS::_dispose(Tv8Context&, TUIView& view, const Variant& handlerOrResult) {
  if (TTypeHelper::VariantAsObject<Tv8Callable>(handlerOrResult))
    return view.Dispose(handlerOrResult);
  // The queued step runs after this method has returned; this reference keeps the view alive until
  // then.
  RefPtr<TUIView> held(&view);
  Queue([held] {
    // A view whose script context went with its session has nobody left to
    // ask or to tell.
    if (held->js_context() == nullptr) return;
    // The script's call is over by now and cannot receive an exception, so a failed close ends in
    // the log.
    try {
      held->Close(Variant(), nullptr, nullptr);
    } catch (const std::exception& e) {
      Log().LogError("A view's disposal failed", e.what());
    }
  });
  return {};
}

RefPtr<Tv8JsObject> TUIViewJS::_measure_text(Tv8Context& context, TUIView& view,
                                             const std::string& text, const Variant& font) {
  RefPtr<TUIFont> read;
  // The return value is not checked: `read` starts null, and if no font is read from the value,
  // the measuring goes ahead with a null font.
  TUIFont::IsFontObject(&TEnvJSHelper::Session(context), font, read);
  const TSize extent = view.GetTextExtent(text, read.get());
  RefPtr<Tv8JsObject> result = context.NewObject();
  result->Set<std::int32_t>("width", extent.cx);
  result->Set<std::int32_t>("height", extent.cy);
  return result;
}

void TUIViewJS::_invalidate(Tv8Context&, TUIView& view) { view.Invalidate(); }

Variant TUIViewJS::_show(Tv8Context&, TUIView& view, const std::vector<std::string>& buttons) {
  // No close callback is passed, so the caller gets just what Show returns.
  return view.Show(buttons, nullptr);
}

RefPtr<Tv8Promise> TUIViewJS::_show_modal(Tv8Context& context, TUIView& view,
                                          const std::vector<std::string>& buttons) {
  RefPtr<Tv8PromiseResolver> resolver = context.NewPromiseResolver();
  RefPtr<Tv8Promise> promise = resolver->GetPromise();
  RefPtr<TUIView> held(&view);
  // The button texts are captured by copy because the parameter is a reference that may be gone
  // when the step runs.
  Queue([held, resolver, buttons] {
    if (resolver->js_context() == nullptr) return;  // the context is gone
    // Each way settles once; the first to come releases the resolver.
    auto pending = std::make_shared<RefPtr<Tv8PromiseResolver>>(resolver);
    const auto reject = [pending](const std::string& message) {
      // The shared holder is emptied before settling, so a later or nested attempt from either
      // lambda finds null and does nothing. Separate copies of the resolver could not tell each
      // other that the promise was settled.
      if (RefPtr<Tv8PromiseResolver> settle = std::exchange(*pending, {})) {
        try {
          settle->Reject(message);
        } catch (const std::exception& e) {
          Log().LogError("A modal view's promise could not be rejected", e.what());
        }
      }
    };
    // Only a host shows a top-level view and calls back when it closes.
    const bool hostCallsBack = held->Host() != nullptr && held->Parent() == nullptr;
    try {
      // The callback shares ownership of the holder, which keeps the resolver alive after this
      // queued step has ended, until the view closes.
      held->Show(buttons, [pending](const Variant& result) {
        if (RefPtr<Tv8PromiseResolver> settle = std::exchange(*pending, {})) {
          try {
            settle->Resolve(result);
          } catch (const std::exception& e) {
            Log().LogError("A modal view's promise could not be resolved", e.what());
          }
        }
      });
    } catch (const std::exception& e) {
      // The promise was handed out long before, so a failed show reaches the script as a rejection
      // with the exception's text.
      reject(e.what());
      return;
    }
    // The flag was worked out before Show, so a host or parent changed during the show does not
    // alter the choice. If the callback already ran inside Show, the holder is empty and its
    // result stands.
    if (!hostCallsBack) reject(kNoUserInterface);
  });
  return promise;
}

}  // namespace orv
