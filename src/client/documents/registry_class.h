#pragma once
// The system data class over which a small registry list of the session
// (link destinations, new-file templates, file viewers) reads its records,
// taken by name from the session's class list.
#include <string_view>

#include "common/interfaces.h"

namespace orv {

class TSessionBase;

// The class named AClassName; EClientError "Data class <name> does not
// exist" (class AListClass, method "Create") when the session has no such
// class or is no client session.
IDataClass* RegistryDataClass(TSessionBase* ASession, std::string_view AClassName,
                              std::string_view AListClass);

}  // namespace orv
