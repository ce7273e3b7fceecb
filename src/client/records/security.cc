/*
 * Keeps a record's access list in two matching forms, the entries in fAcl and the text on the
 * record, and carries changes to the server. A grant or revoke checks the right to manage, takes a
 * copy of both forms, edits the entry, lets Save rebuild the text and then sends that text for a
 * stored record. Once the server call returns the copy is dropped; an exception before that puts
 * both forms back. A new record changes locally only.
 */
#include "client/records/security.h"

#include "client/records/data.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/variant_utils.h"
#include "rtl/format.h"

namespace orv {

namespace {

// The entries of a list and its record's text, put back when the server
// refuses a change unless Keep() was called.
class TAclRestorer {
 public:
  // Copies the list as it stands, so it has to be built ahead of AceAdd and of any change to an
  // entry. record may be null; then the entries alone are kept.
  TAclRestorer(TAcl& acl, TRecord* record)
      : acl_(acl), record_(record), entries_(acl), text_(record ? record->Acl() : std::string()) {}
  ~TAclRestorer() {
    if (keep_) return;
    acl_ = std::move(entries_);
    if (record_) record_->SetAcl(std::move(text_));
  }
  TAclRestorer(const TAclRestorer&) = delete;
  TAclRestorer& operator=(const TAclRestorer&) = delete;
  void Keep() { keep_ = true; }

 private:
  TAcl& acl_;
  TRecord* record_;
  TAcl entries_;
  std::string text_;
  bool keep_ = false;
};

// Strips c from both ends and leaves the inner ones: ",r,w," with ',' has first 1 and last 3, so
// substr(1, 3) gives "r,w". A text of nothing but c gives the empty string.
std::string Trimmed(std::string_view text, char c) {
  const std::size_t first = text.find_first_not_of(c);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(c);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

TClientSecurity::TClientSecurity(TSession* session, IDataClass* dataClass, TSecurity* parent,
                                 TRightInfos* rights, std::int32_t idIndex, TRecord* record,
                                 IGrantee* grantee)
    : TSecurity(parent, rights, grantee),
      fSession(session),
      fObject(record),
      fIdx_ID(idIndex),
      fDataClass(dataClass) {}

std::string TClientSecurity::Acl() { return fObject ? fObject->Acl() : std::string(); }

bool TClientSecurity::IsMemberOf(IGrantee* grantee, std::string_view name) {
  return grantee && grantee->IsMemberOf(name);
}

TRights TClientSecurity::EffectiveRights(IGrantee* grantee) {
  if (fObject && fObject->IsNew()) return MaximumRights();
  return TSecurity::EffectiveRights(grantee);
}

void TClientSecurity::Save() {
  if (!CheckRight(TRights::Manage)) return;
  std::string text;
  // With Allow printed as "r,w" and one denied code "d", the grantee "Staff" yields
  // "Staff:r,w,-d"; the semicolon after the last entry is trimmed off below.
  for (const TAce& ace : fAcl) {
    if (ace.Grantee.empty()) continue;
    std::string codes = ace.Allow.ToString();
    for (const std::string& code : ace.Deny.ToArray()) {
      if (!codes.empty()) codes += ',';
      codes += '-' + code;
    }
    text += ace.Grantee + ':' + Trimmed(codes, ',') + ';';
  }
  if (fObject) fObject->SetAcl(Trimmed(text, ';'));
}

void TClientSecurity::GrantRights(IGrantee* grantee, const TRights& allowed,
                                  const TRights& denied) {
  if (!grantee) throw Exception("Cannot grantRights() to undefined grantee!");
  const std::string name = grantee->GetName();
  // The name becomes part of the access-list text, where these characters
  // separate entries and codes.
  if (name.empty() || name.find_first_of(":;,") != std::string::npos)
    throw EClientError(Format("Cannot grantRights() to the grantee \"%s\": a grantee name must "
                              "not be empty nor hold \":\", \";\" or \",\".",
                              {name}));
  if (!CheckRight(TRights::Manage)) return;
  AddNewGrantee(grantee);
  TAclRestorer restorer(fAcl, fObject);
  TAce* ace = TAclUtils::AceFind(fAcl, name);
  if (!ace) ace = TAclUtils::AceAdd(fAcl, name);
  ace->Allow = CondenseRights(allowed);
  ace->Deny = CondenseRights(denied);
  // Save has to come before the server call, because Acl() reads the text back from the record.
  Save();
  if (fObject && !fObject->IsNew() && fSession)
    fSession->RightsOnObjectGrant(fDataClass, ObjectID(), grantee->GetID(), Acl());
  restorer.Keep();
  // Runs after Keep, so an error raised here no longer undoes the grant.
  Load();
}

void TClientSecurity::RevokeRights(IGrantee* grantee) {
  if (!grantee) throw Exception("Cannot revokeRights() to undefined grantee!");
  if (!CheckRight(TRights::Manage)) return;
  TAclRestorer restorer(fAcl, fObject);
  if (TAce* ace = TAclUtils::AceFind(fAcl, grantee->GetName())) {
    // The entry is blanked rather than erased; Save skips entries without a grantee, which is how
    // this one leaves the text.
    ace->Grantee.clear();
    ace->Allow = TRights::None;
    ace->Deny = TRights::None;
  }
  Save();
  if (fObject && !fObject->IsNew() && fSession)
    fSession->RightsOnObjectRevoke(fDataClass, ObjectID(), grantee->GetID(), Acl());
  restorer.Keep();
}

void TClientSecurity::AddNewGrantee(IGrantee* grantee) {
  // A stored grantee is known to the server already; copying it into the
  // list would add it a second time.
  auto* record = dynamic_cast<TGrantee*>(grantee);
  // dynamic_cast also gives null for a null grantee or another implementation of the interface;
  // neither is added.
  if (!record || !record->IsNew() || !fSession) return;
  TGrantees* list = nullptr;
  switch (grantee->GetGranteeType()) {
    case 1:
      list = fSession->GetUsers();
      break;
    case 2:
      list = fSession->GetGroups();
      break;
    default:
      return;
  }
  // Add copies the values into a record of the list and saves it.
  if (list && !list->GetByName(grantee->GetName())) list->Add(record);
}

std::string TClientSecurity::ObjectID() const {
  return fObject ? V2Str(fObject->GetValueByIndex(fIdx_ID)) : std::string();
}

}  // namespace orv
