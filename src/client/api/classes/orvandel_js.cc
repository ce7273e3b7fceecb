// TOrvandelJS: logging, the high-priority switch and safe mode (the module
// provisioning is in module_provisioning.cc).
#include "client/api/classes/orvandel_js.h"

#include <atomic>

#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// Frames that go with warnings and errors that scripts log.
constexpr std::int32_t kLogStackDepth = 5;

std::atomic<bool> safe_mode{false};

// The text of a logged value: script values (an Error, an object) as
// String() gives them, everything else as a variant's text.
std::string LogText(Tv8Context& context, const Variant& value) {
  if (!VarTypeIsScript(value.VarType())) return V2Str(value);
  RefPtr<Tv8Function> to_string =
      context.Eval<RefPtr<Tv8Function>>("orvandel-log.js", "(value) => String(value)");
  return V2Str(to_string->Call1(value));
}

}  // namespace

void TOrvandelJS::Log(Tv8Context& context, std::int32_t kind, const Variant& text,
                      const Variant& click_handler) {
  const std::string message = LogText(context, text);
  if (auto* session = dynamic_cast<TSession*>(context.Session())) {
    session->Error(kind, message, click_handler, kLogStackDepth);
  } else {
    context.Error(kind, message, click_handler, kLogStackDepth);
  }
}

bool TOrvandelJS::JsHighPriority(Tv8Context& context) { return context.HighPriority() > 0; }

void TOrvandelJS::SetJsHighPriority(Tv8Context& context, bool value) {
  const std::int32_t counter = context.HighPriority();
  // Never below 0: an unbalanced false must not swallow a later true.
  context.HighPriority(value ? counter + 1 : std::max(counter - 1, 0));
}

bool TOrvandelJS::SafeMode() { return safe_mode.load(); }

void TOrvandelJS::SetSafeMode(bool value) { safe_mode.store(value); }

}  // namespace orv
