/*
 * Lets scripts test a grantee's groups, reset a user's password, obtain the predefined groups and
 * extend lists of grantees. Arguments that arrive as variants are sorted by type first, and one of
 * an unsuitable type raises a script error of code 3. A predefined group is built from a fixed
 * table on first use and kept in the script context, so later calls there get the same object.
 * Password resets and the building of a group need the context's session, which SessionOf supplies
 * or raises.
 */
#include "client/api/classes/grantees_js.h"

#include "client/records/data_class.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

struct TWellKnownGroup {
  const char* id;
  // The key of the label in the grantee class's localization, and the label itself when the class
  // has none.
  const char* textId;
  // The grantee's name and also the key it is kept under in the context's holder, so it must
  // differ from row to row.
  const char* name;
};

// The numeric value of TWellKnown is the index into this table, so the rows must stay in the order
// of that enumeration: value 1 gives "dev".
constexpr TWellKnownGroup kWellKnown[] = {
    {"0000000000000000000000000000000E", "Everyone", "all"},
    {"0000000000000000000000000000000D", "Developers", "dev"},
    {"0000000000000000000000000000000A", "Adiministrators", "admin"},
};

// The context's holder of the well-known groups: an object of the context
// itself, so that its groups go when the context goes.
constexpr const char* kWellKnownHolder =
    "(() => { const key = Symbol.for('orvandel.wellKnownGrantees');"
    " if (!globalThis[key]) globalThis[key] = Object.create(null); return globalThis[key]; })()";

constexpr const char* kMemberOfArgument =
    "When calling method isMemberOf(group), group parameter can be only a group name or Grantee "
    "object.";
constexpr const char* kResetReserved = "User password reset is reserved for administrators only!";
constexpr const char* kAddArguments =
    "Cannot call Grantees.add() with these arguments. Can be called as add( name, label ) or add( "
    "grantee )";

TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr) throw EClientError("The script context has no session");
  return *session;
}

}  // namespace

bool TGranteeJS::IsMemberOf(TGrantee& grantee, const Variant& group) {
  std::string name;
  if (group.IsString()) {
    name = group.ToString();
  } else if (auto* other = TTypeHelper::VariantAsObject<TGrantee>(group)) {
    name = other->GetName();
  } else {
    throw Tv8Exception(3, kMemberOfArgument);
  }
  // Both forms of the argument end as a name, so a grantee object is matched by its name and not
  // by its ID. A missing list of groups means no membership.
  TGranteeMembers* groups = grantee.GetGranteeMemberOf();
  return groups != nullptr && groups->GetByName(name) != nullptr;
}

void TGranteeJS::ResetPassword(Tv8Context& context, TGrantee& grantee,
                               const std::string& password) {
  TSession& session = SessionOf(context);
  IUser* user = session.GetLoggedUser();
  if (user == nullptr || !user->IsAdministrator()) throw Tv8Exception(3, kResetReserved);
  // The right is tested before this, so a caller who is no administrator gets the error even for a
  // group; for an administrator, a group is passed over without one.
  if (grantee.IsGroup()) return;
  if (!grantee.GetDistinguishedName().empty())
    throw Exception("Cannot reset pasword of a domain user!");
  if (auto* listed = dynamic_cast<TUser*>(&grantee)) {
    listed->ResetPassword(password);
    return;
  }
  // A user read through another list (a membership entry) is the same
  // user on the server: it is reset by its ID, after the same right check.
  grantee.CheckRight("p", true);
  session.GranteeResetPassword(grantee.GetID(), password);
}

RefPtr<TGrantee> TGranteeJS::WellKnown(Tv8Context& context, TWellKnown which) {
  const TWellKnownGroup& group = kWellKnown[static_cast<int>(which)];
  const Variant held = context.Eval<Variant>("_wellKnownGrantees.js", kWellKnownHolder);
  RefPtr<Tv8JsObject> holder(TTypeHelper::VariantAsObject<Tv8JsObject>(held));
  if (!holder) throw EClientError("The well-known grantees cannot be kept");
  // A group kept by an earlier call is returned here, before the session and the grantee class are
  // needed.
  if (auto* kept = TTypeHelper::VariantAsObject<TGrantee>(holder->Get<Variant>(group.name)))
    return RefPtr<TGrantee>(kept);
  TSession& session = SessionOf(context);
  TDataClasses* classes = session.GetDataClasses();
  TDataClass* granteeClass = classes ? classes->GetByName("SYS$GRANTEE") : nullptr;
  if (granteeClass == nullptr)
    throw EClientError("TZRClient", "Get", -1, TErrorSeverity::esError,
                       "Data Class %s either does not exist, or you have insufficient rights",
                       {std::string("SYS$GRANTEE")});
  RefPtr<TGrantee> grantee =
      New<TGrantee>(&session, static_cast<IDataClass*>(granteeClass), nullptr);
  TObjectLocalization* localization = granteeClass->Localization();
  grantee->SetID(Variant(group.id));
  grantee->SetLabel(localization ? localization->Get(group.textId) : std::string(group.textId));
  grantee->SetName(group.name);
  // The group is stored only once its ID, label and name are set. If an earlier step raises, the
  // holder keeps nothing half-made and the next call builds the group again.
  holder->Set<Variant>(group.name, Variant::FromInterface(RefPtr<IInterface>(
                                       static_cast<IInvokable*>(grantee.get()))));
  return grantee;
}

RefPtr<TGrantees> TGranteesJS::Clone(TGrantees& list) {
  RefPtr<TRecords> copy = list.CreateRecords();
  // The result is null when CreateRecords makes a list of another type. `copy` keeps the new list
  // alive until the returned reference holds it.
  return RefPtr<TGrantees>(dynamic_cast<TGrantees*>(copy.get()));
}

RefPtr<TGrantee> TGranteesJS::Append(TGrantees& list, const Variant& grantee) {
  auto* object = TTypeHelper::VariantAsObject<TGrantee>(grantee);
  if (object == nullptr) throw Tv8Exception(3, "append needs a Grantee object");
  // This reference is taken before the list gets the object, so the grantee lives until it is
  // returned, whatever the list does with it.
  RefPtr<TGrantee> held(object);
  list.Append(object, false, false, true);
  return held;
}

RefPtr<TGrantee> TGranteesJS::Add(TGrantees& list, const Variant& nameOrGrantee,
                                  const Variant& label) {
  if (nameOrGrantee.IsString()) {
    // A label that is not a text, such as undefined, counts as an empty one. When a grantee object
    // is given, the label is not looked at.
    const std::string text = label.IsString() ? label.ToString() : std::string();
    return RefPtr<TGrantee>(list.Add(nameOrGrantee.ToString(), text));
  }
  if (auto* grantee = TTypeHelper::VariantAsObject<TGrantee>(nameOrGrantee))
    return RefPtr<TGrantee>(list.Add(grantee));
  throw Tv8Exception(3, kAddArguments);
}

}  // namespace orv
