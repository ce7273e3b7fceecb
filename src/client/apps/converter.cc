/*
 * Makes applications usable as file converters by evaluating short scripts that import the
 * application's class and use its static members. OutFormats evaluates one script, uses its value
 * at once and keeps the resulting list; Convert evaluates another that yields a function, then
 * calls it with the file names and reports through callbacks. Both need the application's main
 * file: without it OutFormats stays empty, while Convert raises. The session creates its list of
 * converters on first use, and lookups by input format walk that list, comparing through
 * SameFileFormat.
 */
#include "client/apps/converter.h"

#include "client/apps/app_function_call.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/cache.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

namespace {

// The system folder application whose children are the converters.
constexpr const char* kConvertersParent = "00000000000000000000000000100036";

// The outer braces of {{APPCLASS}} stay in the script as destructuring: for a class Pdf it reads
// `const {Pdf} = await import(...)`, then `return Pdf.formats`. The function is called on the
// spot, so the script's value is a promise of the formats.
constexpr std::string_view kFormatsTemplate =
    "(async ()=>{ const {{APPCLASS}} = await import(`orvandel:{APP}`); return {APPCLASS}.formats; "
    "})()";

// Yields the function without calling it, so that the file names and the format travel as
// arguments and need no quoting inside the script text.
constexpr std::string_view kConvertTemplate =
    "async(fin, fout, format)=>{\n"
    "  const {{APPCLASS}} = await import(`orvandel:{APP}`);\n"
    "  return await {APPCLASS}.convert(fin, fout, format);\n"
    "}";

}  // namespace

// Only leading dots go: "..pdf" gives "pdf" and "tar.gz" stays whole. The result is a view into
// AFormat's characters and must not outlive them; an empty text or one of dots alone gives an
// empty view.
std::string_view FormatWithoutDots(std::string_view AFormat) {
  const std::size_t start = AFormat.find_first_not_of('.');
  return start == std::string_view::npos ? std::string_view() : AFormat.substr(start);
}

// A format of dots alone equals the empty one, since both are reduced to "".
bool SameFileFormat(std::string_view AFormat1, std::string_view AFormat2) {
  return SameText(FormatWithoutDots(AFormat1), FormatWithoutDots(AFormat2));
}

// ---------------------------------------------------------------------------
// TConverter

TConverter::TConverter(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TApplication(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TConverter::CreateRecord() {
  return New<TConverter>(Session(), static_cast<IDataClass*>(DataClass()), Records());
}

// An empty list doubles as the mark for "not loaded". The reference is to the member itself, so it
// lives as long as the converter.
const std::vector<TConverter::TFormat>& TConverter::OutFormats() {
  if (fOutFormats.empty()) LoadOutFormats();
  return fOutFormats;
}

// Fills a local list and moves it into the member last, so that an error part way leaves
// fOutFormats empty and the next OutFormats call tries again.
void TConverter::LoadOutFormats() {
  fOutFormats.clear();
  if (!Main()) return;
  const std::string text = AppScriptText(kFormatsTemplate, *this, "OutFormats");
  TSessionBase* session = Session();
  Assert(session != nullptr && session->_js_context != nullptr,
         "Cannot evaluate script without JSContext!");
  const Variant value =
      session->_js_context->Eval<Variant>(AppScriptName(*this, "__converter.formats.js"), text);
  // A script value that is null or empty means no formats, not an error; only other values must be
  // arrays.
  if (VarIsNullOrEmptyOrClear(value)) return;
  if (!value.IsArray())
    throw EClientError(ClassName(), "OutFormats", -1, TErrorSeverity::esError,
                       "The formats of the converter %s are not an array.", {GetName()});
  std::vector<TFormat> formats;
  // The high bound is inclusive, hence <=.
  for (std::int32_t i = value.ArrayLowBound(), high = value.ArrayHighBound(); i <= high; ++i) {
    TFormat format;
    // An element that is not a script object still adds an entry, with empty Format and Label, so
    // positions match those of the script's array.
    if (auto* entry = TTypeHelper::VariantAsObject<Tv8JsObject>(value.GetElement(i))) {
      format.Format = V2Str(entry->Get<Variant>("format"));
      format.Label = V2Str(entry->Get<Variant>("label"));
    }
    formats.push_back(std::move(format));
  }
  fOutFormats = std::move(formats);
}

void TConverter::Convert(const std::string& AFileIn, const std::string& AFileOut,
                         const std::string& AFormat, TSuccessCallback<Variant> on_success,
                         TErrorCallback on_error) {
  // Raised straight to the caller; neither callback is called in this case.
  if (!Main())
    throw Exception(Format(
        "Converter %s either does not have index.mjs file, or user has insufficient rights to "
        "access it.",
        {GetName()}));
  CallAppFunction(
      *this, AppScriptName(*this, "__convert.js"),
      AppScriptText(kConvertTemplate, *this, "Convert"),
      Format("Converter %s did not yield a function", {GetName()}),
      [&](Tv8Callable& function, TSuccessCallback<Variant> done, TErrorCallback failed) {
        // The values follow the parameter order of kConvertTemplate: fin, fout, format.
        function.CallAsFunction<Variant>(nullptr, std::move(done), std::move(failed), AFileIn,
                                         AFileOut, AFormat);
      },
      std::move(on_success), std::move(on_error));
}

// ---------------------------------------------------------------------------
// TConverters

RefPtr<TRecords> TConverters::CreateRecords() {
  return New<TConverters>(Session(), static_cast<IDataClass*>(DataClass()), SearchArchive());
}

RefPtr<TRecord> TConverters::CreateRecord() {
  // Get casts the list's records to TConverter, so the list has to create that type.
  return New<TConverter>(Session(), static_cast<IDataClass*>(DataClass()), this);
}

std::vector<TConverter*> TConverters::GetByInFormat(std::string_view AInFormat) const {
  return GetByInFormats({std::string(AInFormat)});
}

std::vector<TConverter*> TConverters::GetByInFormats(
    const std::vector<std::string>& AInFormats) const {
  std::vector<TConverter*> found;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TConverter* converter = Get(i);
    if (!converter) continue;
    const std::string in = converter->InFormat();
    // The loop goes on after a match: a "pdf" converter asked for {"pdf", ".PDF"} is added twice.
    // Callers that need distinct converters must pass distinct formats.
    for (const std::string& format : AInFormats)
      if (SameFileFormat(in, format)) found.push_back(converter);
  }
  return found;
}

// ---------------------------------------------------------------------------
// The session's list

TConverters* TSession::GetConverters() {
  // The member is set last, so if opening raises, no half-prepared list is kept and the next call
  // starts afresh.
  if (!fConverters) {
    RefPtr<TConverters> made = ::orv::New<TConverters>(this, nullptr);
    made->SetReadOnly(true);
    made->SetDisableSecurity(true);
    made->GetCondition()->Where("PARENT", coEqual, Variant(kConvertersParent));
    made->Open();
    Cache().Exclude(made->CacheDir());
    fConverters = made;
  }
  return fConverters.get();
}

}  // namespace orv
