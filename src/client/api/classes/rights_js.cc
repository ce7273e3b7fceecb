/*
 * Answers scripts' questions about a record's access list and rights catalogue, and changes that
 * list. Reads go from the record to its security object and copy the codes they find into value
 * objects, so the rights in an entry a script holds do not follow later grants. Writes need the
 * client's own kind of security, and after the change they reset the record's log changes. The
 * script-twin methods of both value classes just forward to Tv8ObjectHelper.
 */
#include "client/api/classes/rights_js.h"

#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "client/v8/js_object.h"
#include "common/data/security.h"
#include "common/variant_utils.h"

namespace orv {

// ---- TRightJS ----------------------------------------------------------------------------

TRightJS::TRightJS(std::string name, std::string code, std::vector<std::string> effectiveCodes)
    : _name(std::move(name)), _code(std::move(code)), _effective_codes(std::move(effectiveCodes)) {}

TSessionBase* TRightJS::js_session() const { return Tv8ObjectHelper::js_session(*this); }
bool TRightJS::FunctionExists(std::string_view name) {
  return Tv8ObjectHelper::FunctionExists(*this, name);
}
void TRightJS::MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
void TRightJS::MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }
void TRightJS::Seal() { Tv8ObjectHelper::Seal(*this); }

// ---- TDataRecordRightJS ------------------------------------------------------------------

TDataRecordRightJS::TDataRecordRightJS(RefPtr<IGrantee> grantee, std::vector<std::string> allowed,
                                       std::vector<std::string> denied)
    : _grantee(std::move(grantee)), _allowed(std::move(allowed)), _denied(std::move(denied)) {}

// The cast gives null for another kind of grantee, and also for a default-constructed entry, which
// holds none.
RefPtr<TGrantee> TDataRecordRightJS::GranteeRecord() const {
  return RefPtr<TGrantee>(dynamic_cast<TGrantee*>(_grantee.get()));
}

TSessionBase* TDataRecordRightJS::js_session() const { return Tv8ObjectHelper::js_session(*this); }
bool TDataRecordRightJS::FunctionExists(std::string_view name) {
  return Tv8ObjectHelper::FunctionExists(*this, name);
}
void TDataRecordRightJS::MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
void TDataRecordRightJS::MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }
void TDataRecordRightJS::Seal() { Tv8ObjectHelper::Seal(*this); }

// ---- TDataRecordRightsJS -----------------------------------------------------------------

namespace {

// The user of that name, else the group of that name; none when the
// session knows neither.
TGrantee* KnownGrantee(TSession* session, std::string_view name) {
  if (!session || name.empty()) return nullptr;
  // A name that a user and a group share resolves to the user; the groups are asked only when no
  // user matches.
  if (TUsers* users = session->GetUsers())
    if (TGrantee* user = users->GetByName(name)) return user;
  if (TGroups* groups = session->GetGroups()) return groups->GetByName(name);
  return nullptr;
}

}  // namespace

std::vector<RefPtr<TDataRecordRightJS>> TDataRecordRightsJS::Rights(TDataRecord& record) {
  std::vector<RefPtr<TDataRecordRightJS>> entries;
  TSecurity* security = record.Security();
  if (!security) return entries;
  for (const std::string& name : security->GranteesInACL()) {
    TGrantee* grantee = KnownGrantee(record.ClientSession(), name);
    // The result can be shorter than the access list: of three names with one unknown, two entries
    // come back.
    if (!grantee) continue;
    entries.push_back(New<TDataRecordRightJS>(RefPtr<IGrantee>(grantee),
                                              security->AllowedRights(grantee).ToArray(),
                                              security->DeniedRights(grantee).ToArray()));
  }
  return entries;
}

std::vector<RefPtr<TRightJS>> TDataRecordRightsJS::AvailableRights(TDataRecord& record) {
  std::vector<RefPtr<TRightJS>> rights;
  TSecurity* security = record.Security();
  // A record without security and a security without a catalogue both end in an empty array.
  TRightInfos* catalogue = security ? security->AvailableRights() : nullptr;
  if (!catalogue) return rights;
  for (std::int32_t i = 0, count = catalogue->Count(); i < count; ++i) {
    const TRightInfo* info = catalogue->Get(i);
    rights.push_back(
        New<TRightJS>(info->GetLabel(), info->GetRight(), info->EffectiveRights().ToArray()));
  }
  return rights;
}

std::vector<std::string> TDataRecordRightsJS::MaximumRights(TDataRecord& record) {
  TSecurity* security = record.Security();
  return security ? security->MaximumRights().ToArray() : std::vector<std::string>();
}

std::string TDataRecordRightsJS::RightsOf(const Variant& value) {
  // A text is returned as it stands; it becomes a TRights only in GrantRights.
  if (value.IsString()) return value.StrRef();
  TRights rights;
  if (value.IsArray()) {
    // The high bound is inclusive: bounds 0 and 2 add three elements, while a high bound below the
    // low one adds none and leaves the rights empty.
    for (std::int32_t i = value.ArrayLowBound(), last = value.ArrayHighBound(); i <= last; ++i)
      rights = rights + V2Str(value.GetElement(i));
  }
  return rights.ToString();
}

void TDataRecordRightsJS::GrantRights(TDataRecord& record, TGrantee* grantee, const Variant& allow,
                                      const Variant& deny) {
  // Reading works on any TSecurity, granting only on a TClientSecurity. With another kind, or
  // none, the call returns silently and the log changes stay as they were.
  auto* security = dynamic_cast<TClientSecurity*>(record.Security());
  if (!security) return;
  // A deny argument that is neither a text nor an array, such as one left undefined, becomes an
  // empty TRights, so the grant carries no denied rights.
  security->GrantRights(grantee, TRights(RightsOf(allow)), TRights(RightsOf(deny)));
  // The grant may have written a change-log entry: `changes` reads anew.
  record.ResetLogChanges();
}

void TDataRecordRightsJS::RevokeRights(TDataRecord& record, TGrantee* grantee) {
  auto* security = dynamic_cast<TClientSecurity*>(record.Security());
  if (!security) return;
  security->RevokeRights(grantee);
  // The reset follows the revoke because a read between the two could keep changes from before it.
  // If the revoke throws, the reset is not reached.
  record.ResetLogChanges();
}

}  // namespace orv
