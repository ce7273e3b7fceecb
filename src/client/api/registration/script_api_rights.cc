// Right and __recordRight, and the members through which __record and
// __class read and change access lists and read a class's schema.
#include "client/api/registration/script_api_rights.h"

#include "client/api/classes/class_schema_js.h"
#include "client/api/classes/data_class_js.h"
#include "client/api/classes/rights_js.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"

namespace orv {

namespace {

using Grantee = RefPtr<TGrantee>;
using Rights = std::vector<RefPtr<TDataRecordRightJS>>;
using Catalogue = std::vector<RefPtr<TRightJS>>;
using Codes = std::vector<std::string>;

// The five rights members over the record that `recordOf` finds for the
// chain's native object.
template <class T, class RecordOf>
void AddRightsMembers(TScriptChain<T>& chain, RecordOf recordOf) {
  // The getter keeps its own copy of recordOf, because it runs long after AddRightsMembers has
  // returned and a captured reference would dangle by then. The record is looked up again on each
  // read, so nothing about it is cached here. The word template is needed because the type of
  // chain depends on T; without it the compiler would read the angle bracket as a comparison.
  chain.template Property<Rights>("rights", [recordOf](Tv8Context& context, T& self) {
    return TDataRecordRightsJS::Rights(recordOf(context, self));
  });
  chain.template Property<Catalogue>("availableRights", [recordOf](Tv8Context& context, T& self) {
    return TDataRecordRightsJS::AvailableRights(recordOf(context, self));
  });
  chain.template Property<Codes>("maximumRight", [recordOf](Tv8Context& context, T& self) {
    return TDataRecordRightsJS::MaximumRights(recordOf(context, self));
  });
  // The template arguments are the return type and then the script arguments, in the order the
  // lambda takes them after context and self. allow and deny stay Variants, so GrantRights has to
  // interpret whatever form a script passes.
  chain.template Method<void, Grantee, Variant, Variant>(
      "grantRights", [recordOf](Tv8Context& context, T& self, const Grantee& grantee,
                                const Variant& allow, const Variant& deny) {
        TDataRecordRightsJS::GrantRights(recordOf(context, self), grantee.get(), allow, deny);
      });
  // Revoking names only the grantee and no codes, so a script cannot withdraw a single right
  // through this member.
  chain.template Method<void, Grantee>(
      "revokeRights", [recordOf](Tv8Context& context, T& self, const Grantee& grantee) {
        TDataRecordRightsJS::RevokeRights(recordOf(context, self), grantee.get());
      });
}

}  // namespace

// The factory ignores the context, the string and the handle that come before the script's own
// three arguments. The properties have getters only, so a script that wants other codes constructs
// a new right.
void RightBodies(TScriptChain<TRightJS>& chain) {
  chain.New<std::string, std::string, Codes>(
      [](Tv8Context&, const std::string&, V8Persistent, const std::string& name,
         const std::string& code,
         const Codes& effectiveCodes) { return New<TRightJS>(name, code, effectiveCodes); });
  chain.Property<std::string>("name", [](Tv8Context&, TRightJS& right) { return right.Name(); });
  chain.Property<std::string>("code", [](Tv8Context&, TRightJS& right) { return right.Code(); });
  chain.Property<Codes>("effectiveCodes",
                        [](Tv8Context&, TRightJS& right) { return right.EffectiveCodes(); });
}

// No constructor is registered here; scripts meet these entries as the elements of the rights
// list. The entries have getters only, so access is changed through grantRights and revokeRights
// on the record and not by editing an entry.
void RecordRightBodies(TScriptChain<TDataRecordRightJS>& chain) {
  using Entry = TDataRecordRightJS;
  chain.Property<Grantee>("grantee",
                          [](Tv8Context&, Entry& entry) { return entry.GranteeRecord(); });
  chain.Property<Codes>("allowed", [](Tv8Context&, Entry& entry) { return entry.Allowed(); });
  chain.Property<Codes>("denied", [](Tv8Context&, Entry& entry) { return entry.Denied(); });
}

// The record is its own source of rights. The explicit reference return type matters: a deduced
// one would drop the reference and hand the rights functions a copy of the record.
void RecordRightsBodies(TScriptChain<TDataRecord>& chain) {
  AddRightsMembers(chain,
                   [](Tv8Context&, TDataRecord& record) -> TDataRecord& { return record; });
}

void ClassRightsAndSchemaBodies(TScriptChain<TDataClassJS>& chain) {
  // The class record of the context's current session: its rights are that
  // session's user's, and changes go through that session.
  AddRightsMembers(chain, [](Tv8Context& context, TDataClassJS& handle) -> TDataRecord& {
    return TDataClassJS::CurrentClass(context, handle);
  });
  // Both schema members take the class handle itself and do not go through the class record that
  // the rights members resolve.
  chain.Method<Variant>("schema", [](Tv8Context& context, TDataClassJS& handle) {
    return TDataClassSchemaJS::Read(context, handle);
  });
  // Only the server exchange runs on a worker.
  chain.Method<TAsyncWork<Variant>>("schemaAsync", [](Tv8Context& context, TDataClassJS& handle) {
    return TDataClassSchemaJS::ReadAsync(context, handle);
  });
}

}  // namespace orv
