// TOrvandelJS: logging, the high-priority switch, safe mode and the AI
// chat-completion call (the module provisioning is in
// module_provisioning.cc).
#include "client/api/classes/orvandel_js.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "client/api/classes/script_session_stores.h"
#include "client/runtime/ai_call.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/limit_settings.h"
#include "common/log.h"
#include "common/settings.h"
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

std::string SettingText(ISettingsStorage* settings, std::string_view name) {
  return settings ? V2Str(settings->GetValue(name)) : std::string();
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

// The token is checked before anything else happens: without one the
// script gets the exception and no promise. Everything after it settles the
// promise: a failure to start the request rejects it.
RefPtr<Tv8Promise> TOrvandelJS::OpenAI(Tv8Context& context, const std::string& model,
                                      const RefPtr<Tv8JsObject>& messages) {
  IScriptSessionStores* stores = ScriptSessionStores(context);
  RefPtr<ISettingsStorage> settings = stores ? stores->GetServerSettings() : nullptr;
  const std::string token = SettingText(settings.get(), kAiTokenSetting);
  if (token.empty()) throw EClientError(std::string(kAiMissingTokenMessage));
  try {
    static std::once_flag limitsApplied;
    std::call_once(limitsApplied,
                   [] { UseAiLimitsOf(*Settings()->GetSettings(kLimitsSettingsName)); });
    const TAiEndpoint endpoint = AiEndpointOf(SettingText(settings.get(), kAiHostSetting));
    RefPtr<Tv8JsObject> options = context.NewObject();
    options->Set<std::string>("host", endpoint.host);
    options->Set<std::int32_t>("port", endpoint.port);
    options->Set<std::string>("token", token);
    options->Set<double>("maxBytes", static_cast<double>(AiMaxAnswerBytes()));
    options->Set<double>("maxDepth", static_cast<double>(AiMaxAnswerDepth()));
    auto* owner = dynamic_cast<TSession*>(context.Session());
    options->Set<std::int32_t>("timeoutMs", AiTimeoutMs(owner ? owner->op() : nullptr));
    if (std::string extra = AiExtraCertificateAuthorities(); !extra.empty())
      options->Set<std::string>("extraCa", extra);
    RefPtr<Tv8Function> send =
        context.Eval<RefPtr<Tv8Function>>("", std::string(AiRequestFunctionText()));
    // The call answers the request's promise at once; it settles while the
    // program pumps.
    return send->CallAsFunction<RefPtr<Tv8Promise>>(nullptr, {}, {}, model, messages, options);
  } catch (const std::exception& e) {
    // Rejected, as a failed request is, with the message text itself.
    RefPtr<Tv8Function> reject =
        context.Eval<RefPtr<Tv8Function>>("", "(text) => Promise.reject(text)");
    return reject->CallAsFunction<RefPtr<Tv8Promise>>(nullptr, {}, {}, std::string(e.what()));
  }
}

}  // namespace orv
