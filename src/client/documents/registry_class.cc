/*
 * Looks up a data class by name in the session's list and raises when there is none.
 */
#include "client/documents/registry_class.h"

#include <string>

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/exceptions.h"

namespace orv {

IDataClass* RegistryDataClass(TSessionBase* ASession, std::string_view AClassName,
                              std::string_view AListClass) {
  // A null session or one of another kind casts to null, and so ends in the same error as an
  // unknown name.
  auto* session = dynamic_cast<TSession*>(ASession);
  TDataClasses* classes = session ? session->GetDataClasses() : nullptr;
  TDataClass* found = classes ? classes->GetByName(AClassName) : nullptr;
  if (!found)
    throw EClientError(std::string(AListClass), "Create", -1, TErrorSeverity::esError,
                       "Data class " + std::string(AClassName) + " does not exist");
  return static_cast<IDataClass*>(found);
}

}  // namespace orv
