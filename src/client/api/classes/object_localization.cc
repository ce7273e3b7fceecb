/*
 * Binds a script object to the shared texts of one named object at construction, so that later
 * lookups go straight to it without asking the session again.
 */
#include "client/api/classes/object_localization.h"

#include "client/records/localizations.h"
#include "client/session/session.h"
#include "client/v8/context.h"

namespace orv {

TObjectLocalizationJS::TObjectLocalizationJS() = default;

TObjectLocalizationJS::TObjectLocalizationJS(Tv8Context& AContext,
                                             const std::string& AObjectName) {
  auto* session = dynamic_cast<TSession*>(AContext.Session());
  if (!session) return;
  if (TLocalizations* localizations = session->GetLocalizations())
    fLocalization = RefPtr<TObjectLocalization>(localizations->ForObject(AObjectName));
}

TObjectLocalizationJS::~TObjectLocalizationJS() = default;

std::string TObjectLocalizationJS::Text(const std::string& ATextId) const {
  // With no localization held, as after default construction, the id comes back as the text.
  return fLocalization ? fLocalization->Get(ATextId) : ATextId;
}

}  // namespace orv
