/*
 * Holds the run-time part of the type helper: a class check, the conversion of variants to
 * OLE-compatible form, and a text joiner. ToOleCompatible lets OlePromotion choose the target code
 * and converts only when it differs.
 */
#include "client/v8/type_helper.h"

namespace orv {

void TTypeHelper::InheritsAssert(const TObject* object) {
  if (object != nullptr && dynamic_cast<const Tv8Object*>(object) == nullptr) {
    RaiseAssertionFailed("Only Tv8Object objects are supported");
  }
}

TVarType TTypeHelper::OlePromotion(TVarType varType) {
  if (varType == varOleStr || varType == varString || varType == varUString) return varOleStr;
  if (VarTypeIsScript(varType)) return varUnknown;
  return varType;
}

Variant TTypeHelper::ToOleCompatible(const Variant& value) {
  const TVarType required = OlePromotion(value.VarType());
  if (required == value.VarType()) return value;
  if (required == varUnknown) return Variant::FromInterface(value.InterfaceRef(), varUnknown);
  // Only varString and varUString get here, since varOleStr promotes to itself and has returned
  // above.
  return Variant::OleStr(value.StrRef());
}

std::string joinQuoted(std::string_view separator, std::span<const std::string> texts) {
  std::string out;
  // No texts give an empty result, while one empty text gives a pair of quotes.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += '\'';
    for (const char c : texts[i]) {
      if (c == '\'') out += '\'';
      out += c;
    }
    out += '\'';
  }
  return out;
}

}  // namespace orv
