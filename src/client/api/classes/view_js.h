#pragma once
// TUIViewJS: the routines of the script classes `View` and `TopmostView`
// beside their native class TUIView: construction from the script
// arguments, the host's generic call, showing (modally too), disposing,
// repainting and measuring text. Each takes the script context first.
//
// Without a view host nothing waits for a user: a modal show makes the view
// visible and rejects its promise with kNoUserInterface in the same queued
// step, as it does for a child view, which is shown without the host.
#include <string>
#include <vector>

#include "client/v8/async.h"
#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class Tv8JsObject;
class Tv8Promise;
class TUITopmostView;
class TUIView;

class TUIViewJS {
 public:
  static constexpr const char* kParentNotView = "View.parent property can only accept View object!";
  static constexpr const char* kTopmostWithoutApp =
      "%s (TopmostView) object cannot be created without application as parameter. If you have "
      "created a custom Page or View, please check if your constructor is correct like: "
      "constructor( app ) { super(app); ... }!";
  static constexpr const char* kNoUserInterface = "No user interface is available";

  // `new View(library, implementationClass, appOrParent)` for the script
  // class `className`: an application is taken as such, a view as the
  // parent (whose application the view then takes); a relative library
  // path is joined to the running script's folder.
  static RefPtr<TUIView> New(Tv8Context& context, const std::string& className,
                             const Variant& library, const Variant& implementationClass,
                             const Variant& appOrParent);
  // `new TopmostView(implementationClass, app)`: raises kTopmostWithoutApp
  // (code 3, naming `className`) without an application.
  static RefPtr<TUITopmostView> NewTopmost(Tv8Context& context, const std::string& className,
                                           const Variant& implementationClass, const Variant& app);

  // The `parent` setter: only a view is accepted.
  static void _set_parent(Tv8Context& context, TUIView& view, const Variant& parent);
  // The host's generic call with the method name (the first argument) and
  // the rest in order; undefined without host.
  static Variant _call(Tv8Context& context, TUIView& view, const std::vector<Variant>& args);
  // The same for `callAsync`: the host is called on the engine thread (the
  // UI model belongs to it) and the promise settles with its answer.
  static TAsyncWork<Variant> _call_async(Tv8Context& context, TUIView& view,
                                         const std::vector<Variant>& args);
  // A function: exchanges the "dispose" handler (the previous one back).
  // Anything else: queues the close of the view for the next pass of the
  // main loop and answers undefined at once.
  static Variant _dispose(Tv8Context& context, TUIView& view, const Variant& handlerOrResult);
  // The host's extent of the text in the font (a `Font` or a dictionary),
  // as { width, height }; -1 and -1 without host.
  static RefPtr<Tv8JsObject> _measure_text(Tv8Context& context, TUIView& view,
                                           const std::string& text, const Variant& font);
  static void _invalidate(Tv8Context& context, TUIView& view);
  static Variant _show(Tv8Context& context, TUIView& view, const std::vector<std::string>& buttons);
  // A promise settled by the host's close callback; the show itself runs
  // from the main thread's queue.
  static RefPtr<Tv8Promise> _show_modal(Tv8Context& context, TUIView& view,
                                        const std::vector<std::string>& buttons);
};

}  // namespace orv
