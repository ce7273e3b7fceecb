#pragma once
// TObjectLocalizationJS: the script class ObjectLocalization, the texts of
// one text object (an application, a data class) in the user's language,
// from the session's localizations. Objects for one text object share the
// session's TObjectLocalization.
#include <string>

#include "common/v8_object.h"

namespace orv {

class TObjectLocalization;

class TObjectLocalizationJS : public Tv8Object {
 public:
  TObjectLocalizationJS();
  // The texts of the object of that name in the context's current session;
  // none when the session keeps no localizations.
  TObjectLocalizationJS(Tv8Context& AContext, const std::string& AObjectName);
  ~TObjectLocalizationJS() override;

  // The text of the id; the id itself when there is none.
  std::string Text(const std::string& ATextId) const;
  TObjectLocalization* Localization() const { return fLocalization.get(); }

 private:
  RefPtr<TObjectLocalization> fLocalization;
};

}  // namespace orv
