// The report of a missing translation: a warning to the script context's
// error callback, with an action that creates the missing translation
// records when a developer runs it.
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "client/v8/call_context.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/environment.h"
#include "common/log.h"
#include "rtl/format.h"

namespace orv {

namespace {

// Evaluates to a function of (text object, identifier) that gives the
// action. The names reach the script as arguments, never as code.
constexpr std::string_view kAddLocalizationScript = R"JS(
(textObject, textId) => () => {
  try {
    const languages = Localization.selectDistinct(Localization.language)
      .map((row) => row.language ?? row);
    if (!languages.includes('en-US')) languages.push('en-US');
    const existing = Localization.select()
      .where(Localization.textObject, '=', textObject)
      .where(Localization.textId, '=', textId)
      .where(Localization.language, '=', 'en-US');
    if (existing.length === 0) {
      for (const language of languages) {
        try {
          const record = new Localization();
          record.textObject = textObject;
          record.textId = textId;
          record.text = textId;
          record.language = language;
          record.valid = false;
          record.save();
        } catch (e) {
          Orvandel.logInfo(String(e));
        }
      }
    }
  } catch (e) {
    Orvandel.logInfo(String(e));
  }
  return true;
}
)JS";

}  // namespace

void TObjectLocalization::ReportMissing(const std::string& ATextId) {
  Tv8Context* context = fSession->_js_context;
  Tv8ErrorData record;
  record.SetOwnMessage(1, Format("%s resource string '%s' does not have translation. Double-click "
                                 "to add localization. Use Localization app to translate it.",
                                 {fTextObject, ATextId}));
  try {
    RefPtr<Tv8Function> maker = context->Eval<RefPtr<Tv8Function>>(
        Environment().AppsRootDir() + "__addLocalization.js", kAddLocalizationScript);
    if (maker) record.SetActionHandler(maker->Call2(fTextObject, ATextId));
  } catch (const std::exception& e) {
    // The report still goes out, without its action.
    Log().LogInfo("The action of a missing translation could not be made: %s",
                  {std::string(e.what())});
  }
  context->Error(&record);
}

}  // namespace orv
