#include "client/api/classes/grantees_js.h"

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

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
  TGranteeMembers* groups = grantee.GetGranteeMemberOf();
  return groups != nullptr && groups->GetByName(name) != nullptr;
}

void TGranteeJS::ResetPassword(Tv8Context& context, TGrantee& grantee,
                               const std::string& password) {
  TSession& session = SessionOf(context);
  IUser* user = session.GetLoggedUser();
  if (user == nullptr || !user->IsAdministrator()) throw Tv8Exception(3, kResetReserved);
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

RefPtr<TGrantees> TGranteesJS::Clone(TGrantees& list) {
  RefPtr<TRecords> copy = list.CreateRecords();
  return RefPtr<TGrantees>(dynamic_cast<TGrantees*>(copy.get()));
}

RefPtr<TGrantee> TGranteesJS::Append(TGrantees& list, const Variant& grantee) {
  auto* object = TTypeHelper::VariantAsObject<TGrantee>(grantee);
  if (object == nullptr) throw Tv8Exception(3, "append needs a Grantee object");
  RefPtr<TGrantee> held(object);
  list.Append(object, false, false, true);
  return held;
}

RefPtr<TGrantee> TGranteesJS::Add(TGrantees& list, const Variant& nameOrGrantee,
                                  const Variant& label) {
  if (nameOrGrantee.IsString()) {
    const std::string text = label.IsString() ? label.ToString() : std::string();
    return RefPtr<TGrantee>(list.Add(nameOrGrantee.ToString(), text));
  }
  if (auto* grantee = TTypeHelper::VariantAsObject<TGrantee>(nameOrGrantee))
    return RefPtr<TGrantee>(list.Add(grantee));
  throw Tv8Exception(3, kAddArguments);
}

}  // namespace orv
