#pragma once
// The native helpers of the script classes __grantee and __grantees
// (client/records/grantees.h).
#include <string>

#include "client/records/grantees.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

class TGranteeJS {
 public:
  enum class TWellKnown { Everyone, Developers, Administrators };

  // Whether the grantee's groups hold one of that NAME; the group is a name
  // or a grantee object (a script error of code 3 for anything else).
  static bool IsMemberOf(TGrantee& grantee, const Variant& group);
  // Administrators only (a script error of code 3 for others); a group is
  // left alone; a directory user is refused; every other user is reset on
  // the server by its ID.
  static void ResetPassword(Tv8Context& context, TGrantee& grantee, const std::string& password);
  // The well-known group, made once per script context from the session's
  // "SYS$GRANTEE" class; the context keeps it and lets it go with itself.
  static RefPtr<TGrantee> WellKnown(Tv8Context& context, TWellKnown which);
};

class TGranteesJS {
 public:
  // A new empty list of the same kind.
  static RefPtr<TGrantees> Clone(TGrantees& list);
  // Puts the grantee object itself at the end of the list, which becomes
  // its list.
  static RefPtr<TGrantee> Append(TGrantees& list, const Variant& grantee);
  // add(name, label?): a new unsaved grantee; add(grantee): a saved copy.
  static RefPtr<TGrantee> Add(TGrantees& list, const Variant& nameOrGrantee,
                              const Variant& label);
};

}  // namespace orv
