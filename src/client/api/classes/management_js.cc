/*
 * Gives scripts the session's own lists and generators, counted by reference and not copied. The
 * list getters obtain the session through TEnvJSHelper, while the generator constructor casts the
 * context's session itself and so can treat a missing one as a generator that was not found.
 */
#include "client/api/classes/management_js.h"

#include "client/api/classes/environment_js.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "common/variant_utils.h"
#include "rtl/format.h"

namespace orv {

RefPtr<TDataClassStorages> TManagementJSHelper::_get_storages(Tv8Context& context) {
  return RefPtr<TDataClassStorages>(TEnvJSHelper::Session(context).GetStorages());
}

RefPtr<TGrantees> TManagementJSHelper::_get_users(Tv8Context& context) {
  return RefPtr<TGrantees>(TEnvJSHelper::Session(context).GetUsers());
}

RefPtr<TGrantees> TManagementJSHelper::_get_groups(Tv8Context& context) {
  return RefPtr<TGrantees>(TEnvJSHelper::Session(context).GetGroups());
}

RefPtr<TSystemGenerators> TManagementJSHelper::_get_generators(Tv8Context& context) {
  return RefPtr<TSystemGenerators>(TEnvJSHelper::Session(context).GetSystemGenerators());
}

RefPtr<TSystemGenerator> TSystemGeneratorJSHelper::_new(Tv8Context& context,
                                                        const std::string& className,
                                                        const std::vector<Variant>& args) {
  // With className "ORDERS", no argument or a null first one looks up "ORDERS"; a first argument
  // "X" looks up "X".
  const std::string name =
      args.empty() || VarIsNullOrEmptyOrClear(args[0]) ? className : V2Str(args[0]);
  // A context without a TSession, a session without a list and an unknown name all leave found
  // null and end in the same exception.
  auto* session = dynamic_cast<TSession*>(context.Session());
  TSystemGenerators* generators = session ? session->GetSystemGenerators() : nullptr;
  TSystemGenerator* found = generators ? generators->GetByName(name) : nullptr;
  if (!found)
    throw Exception(Format(
        "Generator %s does not exist. If you have just created or modified this generator, "
        "please restart the application.",
        {name}));
  return RefPtr<TSystemGenerator>(found);
}

TSystemGenerator& TSystemGeneratorJSHelper::At(TSystemGenerators& list, std::int32_t index) {
  // Checked before the dereference below: with a Count of 3, indexes 0 to 2 pass, while -1 and 3
  // raise.
  if (index < 0 || index >= list.Count()) throw EListError::IndexOutOfBounds(index);
  return *list.Get(index);
}

}  // namespace orv
