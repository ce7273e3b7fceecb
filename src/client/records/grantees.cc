/*
 * Keeps users, groups and their memberships as client records and turns their saves and deletes
 * into grantee requests of the session. A list's Open asks ReadTable for a table and loads it; the
 * list subclasses vary that query, the record type and the type code given to a new row. Saving or
 * deleting a record runs its BeforeSave or BeforeDelete hook, which checks the right and sends the
 * request; a membership entry sends a relation between two grantees instead of a grantee. Rights
 * tests go the other way: they open the grantee's own membership list once and keep the answer in
 * the grantee.
 */
#include "client/records/grantees.h"

#include "client/records/searches.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

RefPtr<TDataClass> GranteeClassOf(TSession* session) {
  Assert(session != nullptr, "Grantees need a session");
  // The class list hands out a plain pointer; wrapping it lets both paths return a counted
  // reference, so the caller need not know whether the class was found or newly created.
  if (TDataClass* cls = session->GetDataClasses()->GetByName("SYS$GRANTEE"))
    return RefPtr<TDataClass>(cls);
  return TDataClass::CreateChickenEggGrantee(session);
}

// ---------------------------------------------------------------------------
// TGrantee

TGrantee::TGrantee(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords),
      fidx_Name(IndexOfField("NAME")),
      fidx_Label(IndexOfField("LABEL")),
      fidx_DistinguishedName(IndexOfField("DSDN")),
      fidx_Enabled(IndexOfField("ENABLED")),
      fidx_Description(IndexOfField("DESCRIPTION")),
      fidx_GranteeType(IndexOfField("TYP")),
      fidx_Occupation(IndexOfField("OCCUPATION")),
      fidx_LockingPeriod(IndexOfField("LOCKPER")),
      fidx_Title(IndexOfField("TITLE")),
      fidx_Language(IndexOfField("LANG")),
      fidx_Email(IndexOfField("EMAIL")) {}

TGrantee::~TGrantee() = default;

// Each record type overrides this to make a record of its own type, tied to the same session,
// class and list. A new subclass needs its own override, or it would produce plain grantees.
RefPtr<TRecord> TGrantee::CreateRecord() {
  return New<TGrantee>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

// A negative index means that the layout has no such column. It reads as empty text here, and
// Write drops the value silently, so the accessors also work on a layout with fewer columns.
std::string TGrantee::Text(std::int32_t index) const {
  return index >= 0 ? V2Str(GetValueByIndex(index)) : std::string();
}

void TGrantee::Write(std::int32_t index, const Variant& value) {
  if (index >= 0) SetValueByIndex(index, value);
}

bool TGrantee::GetEnabled() { return fidx_Enabled >= 0 && V2Bool(GetValueByIndex(fidx_Enabled)); }

// The type is the low byte of the column: a stored 257 (0x101) gives 1, a user. Without the column
// the result is 0, which is neither user nor group, so IsUser and IsGroup are both false.
std::int32_t TGrantee::GetGranteeType() {
  return fidx_GranteeType >= 0 ? (V2Int(GetValueByIndex(fidx_GranteeType)) & 0xFF) : 0;
}

std::int32_t TGrantee::GetLockingPeriod() {
  return fidx_LockingPeriod >= 0 ? V2Int(GetValueByIndex(fidx_LockingPeriod)) : 0;
}

// Setting the present name is accepted in any status, so code that writes back unchanged values
// does not fail. The comparison is exact: on a saved grantee, "Root" in place of "root" counts as
// another name and throws.
void TGrantee::SetName(std::string name) {
  if (name == GetName()) return;
  if (fStatus != usNew && fStatus != usNewDeleted)
    throw EAccessDenied(
        "You cannot change the name of a grantee that alreay exists in the system.");
  Write(fidx_Name, name);
}

bool TGrantee::IsRoot() { return IsUser() && SameText(GetName(), "root"); }

// Looks the group up by name, unlike MembershipTest, which goes by ID. The result is not kept in a
// flag, so each call searches the list again; a grantee without that group gives false.
bool TGrantee::IsMemberOf(std::string_view groupName) {
  TGranteeMembers* groups = GetGranteeMemberOf();
  return groups && groups->GetByName(groupName) != nullptr;
}

// The two references are the caller's pair of cache fields, so one routine serves both group
// tests. A negative answer is kept as well, because initialized is set whatever the lookup finds.
// The user test comes before the cache is touched: a grantee that is not yet a user leaves it
// unset, and the lookup still takes place once its type becomes 1.
bool TGrantee::MembershipTest(std::string_view groupID, bool& initialized, bool& cached) {
  if (!IsUser()) return false;
  if (!initialized) {
    TGranteeMembers* groups = GetGranteeMemberOf();
    cached = groups && groups->GetByID(groupID) != nullptr;
    initialized = true;
  }
  return IsRoot() || cached;
}

bool TGrantee::IsAdministrator() {
  // Root is answered before the membership list is needed, so this path opens no list and sends no
  // request for one.
  if (IsUser() && IsRoot()) return true;
  return MembershipTest(kAdministratorsGroupID, fIsAdministratorGroupInitialized,
                        fIsAdministratorGroup);
}

bool TGrantee::IsDeveloper() {
  if (IsUser() && IsRoot()) return true;
  return MembershipTest(kDevelopersGroupID, fIsDeveloperGroupInitialized, fIsDeveloperGroup);
}

TGranteeMembers* TGrantee::GetGranteeMemberOf() {
  if (!fGranteeMemberOf)
    fGranteeMemberOf = New<TGranteeMembers>(ClientSession(), this, TGranteeContext::mctxMemberOf);
  // Open stands outside the creation branch because the list can exist without having been opened:
  // TUser::Load creates it directly. On an opened list the call returns at once.
  fGranteeMemberOf->Open();
  return fGranteeMemberOf.get();
}

TGranteeMembers* TGrantee::GetGranteeMembers() {
  if (!fGranteeMembers)
    fGranteeMembers = New<TGranteeMembers>(ClientSession(), this, TGranteeContext::mctxMembers);
  fGranteeMembers->Open();
  return fGranteeMembers.get();
}

TDataClasses* TGrantee::GetDataClasses() {
  if (!fDataClasses) {
    fDataClasses = New<TDataClasses>(ClientSession(), false, true);
    fDataClasses->Open();
  }
  return fDataClasses.get();
}

TSearches* TGrantee::GetSearches() {
  if (!fSearches) {
    fSearches = New<TSearches>(ClientSession());
    fSearches->Open();
  }
  return fSearches.get();
}

RefPtr<TSearch> TGrantee::CreateSearch() {
  TSession* session = ClientSession();
  return session->New<TSearch>(SearchClassOf(session));
}

bool TGrantee::HasChanges() const {
  if (!IsModified()) return false;
  // The modified flag alone is not enough: at least one column must report a changed value.
  // Otherwise BeforeSave sends no edit for a saved grantee.
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (GetValueIsChangedByIndex(i)) return true;
  return false;
}

void TGrantee::BeforeSave(bool& allow) {
  (void)allow;
  TSession* session = ClientSession();
  // A new grantee needs right "c" and is sent as an add, an existing one needs "w" and is sent as
  // an edit. The check comes before the request. Both requests carry the full set of values rather
  // than just the changed columns; the language is not among them and has its own request in
  // ChangeLanguage.
  const bool isNew = IsNew();
  if (!isNew && !HasChanges()) return;
  CheckRight(isNew ? "c" : "w", true);
  const auto type = static_cast<std::uint16_t>(GetGranteeType());
  if (isNew)
    session->GranteeAdd(GetID(), GetName(), GetLabel(), GetDistinguishedName(), GetEnabled(), type,
                        GetDescription(), GetOccupation(), GetTitle(), GetEmail(),
                        GetLockingPeriod());
  else
    session->GranteeEdit(GetID(), GetName(), GetLabel(), GetDistinguishedName(), GetEnabled(), type,
                         GetDescription(), GetOccupation(), GetTitle(), GetEmail(),
                         GetLockingPeriod());
}

void TGrantee::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  (void)allow, (void)keepInDeletedList;
  // A grantee that was not yet saved is unknown to the server, so its removal needs neither a
  // right nor a request.
  if (fStatus == usNew || fStatus == usNewDeleted) return;
  CheckRight("d", true);
  ClientSession()->GranteeDelete(GetID());
}

void TGrantee::Assign(TRecord& ASource) {
  auto* source = dynamic_cast<TGrantee*>(&ASource);
  if (!source) throw Exception(ASource.ClassName() + " cannot be assigned to TGrantee");
  TDataRecord::Assign(ASource);
  // The source's list fields are tested directly, not through the accessors, so copying does not
  // make the source read lists it has not used. On this side the accessor creates and opens the
  // list before it is overwritten.
  if (source->fGranteeMemberOf) GetGranteeMemberOf()->Assign(*source->fGranteeMemberOf);
  if (source->fGranteeMembers) GetGranteeMembers()->Assign(*source->fGranteeMembers);
  fIsAdministratorGroup = source->fIsAdministratorGroup;
  fIsAdministratorGroupInitialized = source->fIsAdministratorGroupInitialized;
  fIsDeveloperGroup = source->fIsDeveloperGroup;
  fIsDeveloperGroupInitialized = source->fIsDeveloperGroupInitialized;
}

// ---------------------------------------------------------------------------
// TUser, TGroup

RefPtr<TRecord> TUser::CreateRecord() {
  return New<TUser>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

void TUser::ChangeLanguage(std::string language) {
  ClientSession()->GranteeChangeLanguage(GetID(), language);
}

void TUser::Load(IData* AData, std::int32_t AIndex, IData* AMemberOf) {
  TDataRecord::Load(AData, AIndex);
  // The row must be loaded first, since Acl() is taken from it. This changes the class object
  // itself, so it affects other records that share the class too.
  fDataClass->SetAcl(Acl());
  fDataClass->ResetSecurity();
  // The list is created here rather than through GetGranteeMemberOf, which would open it and ask
  // the server for groups that the login reply already carries.
  if (!fGranteeMemberOf)
    fGranteeMemberOf = New<TGranteeMembers>(ClientSession(), this, TGranteeContext::mctxMemberOf);
  if (AMemberOf) fGranteeMemberOf->Load(AMemberOf);
}

void TUser::ChangePassword(const std::string& ANewPassword, const std::string& AOldPassword) {
  CheckRight("p", true);
  ClientSession()->GranteeChangePassword(GetID(), ANewPassword, AOldPassword);
}

void TUser::ResetPassword(const std::string& ANewPassword) {
  CheckRight("p", true);
  ClientSession()->GranteeResetPassword(GetID(), ANewPassword);
}

RefPtr<TRecord> TGroup::CreateRecord() {
  return New<TGroup>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

// ---------------------------------------------------------------------------
// TGranteeMember

TGranteeMember::TGranteeMember(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TGrantee(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TGranteeMember::CreateRecord() {
  return New<TGranteeMember>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

// The entry learns its grantee and context from the list that holds it. With no list, or one of
// another kind, the cast gives null and the assertion stops the save or delete.
TGranteeMembers* TGranteeMember::MemberList() const {
  auto* list = dynamic_cast<TGranteeMembers*>(fRecords);
  Assert(list != nullptr, "A grantee relation belongs to a membership list");
  return list;
}

void TGranteeMember::BeforeSave(bool& allow) {
  (void)allow;
  TGranteeMembers* list = MemberList();
  // A relation has no values of its own to edit. Saving an unchanged existing entry passes
  // quietly, while a changed column fails the assertion.
  if (!IsNew()) {
    Assert(!HasChanges(), "Cannot edit existing grantee relation. Just delete and add new.");
    return;
  }
  CheckRight("c", true);
  const std::string listGrantee = list->Grantee()->GetID();
  // The request takes the member first and the group second. For user U and group G, the list of
  // G's members holds U and sends (U, G); the list of U's groups holds G and also sends (U, G).
  // Swapping the arguments in one branch would reverse the relation. Other contexts send nothing.
  if (list->Context() == TGranteeContext::mctxMembers)
    ClientSession()->GranteeRelationAdd(GetID(), listGrantee);
  else if (list->Context() == TGranteeContext::mctxMemberOf)
    ClientSession()->GranteeRelationAdd(listGrantee, GetID());
}

void TGranteeMember::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  (void)allow, (void)keepInDeletedList;
  TGranteeMembers* list = MemberList();
  const std::string listGrantee = list->Grantee()->GetID();
  // 'Everyone' keeps its members and its place, whatever the rights are.
  if (list->Context() == TGranteeContext::mctxMembers && listGrantee == kEveryoneGroupID)
    throw EClientError(ClassName(), "BeforeDelete", -1, TErrorSeverity::esWarning,
                       "You cannot delete members from 'Everyone' group.");
  if (list->Context() == TGranteeContext::mctxMemberOf && GetID() == kEveryoneGroupID)
    throw EClientError(ClassName(), "BeforeDelete", -1, TErrorSeverity::esWarning,
                       "You cannot delete 'Everyone' group ");
  // This test follows the 'Everyone' checks on purpose of order: even an entry that was not yet
  // saved is refused there, while other unsaved entries leave without a request.
  if (fStatus == usNew || fStatus == usNewDeleted) return;
  CheckRight("d", true);
  if (list->Context() == TGranteeContext::mctxMembers)
    ClientSession()->GranteeRelationDelete(GetID(), listGrantee);
  else if (list->Context() == TGranteeContext::mctxMemberOf)
    ClientSession()->GranteeRelationDelete(listGrantee, GetID());
}

// ---------------------------------------------------------------------------
// Lists

TGrantees::TGrantees(TSession* ASession)
    : TDataRecords(ASession, GranteeClassOf(ASession).get(), false) {}

TGrantees::TGrantees(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, ADataClass, ASearchArchive) {}

RefPtr<TRecords> TGrantees::CreateRecords() {
  return New<TGrantees>(fSession, static_cast<IDataClass*>(DataClass()), false);
}

RefPtr<TRecord> TGrantees::CreateRecord() {
  return New<TGrantee>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

RefPtr<IData> TGrantees::ReadTable() { return ClientSession()->GranteesRead(); }

// The opened flag is set last, so when the read or the load throws, the list stays closed and a
// later Open tries again. Subclasses change what is read through ReadTable and inherit this
// sequence.
void TGrantees::Open() {
  if (IsOpened()) return;
  RefPtr<IData> table = ReadTable();
  Load(table.get());
  SetOpened(true);
}

// Fills the defaults of a new row. SetName accepts the placeholder just because the record still
// has a new status; on a saved one it would throw.
void TGrantees::AfterAdd(TRecord* ARecord) {
  TDataRecords::AfterAdd(ARecord);
  auto* grantee = static_cast<TGrantee*>(ARecord);
  grantee->SetEnabled(false);
  grantee->SetName("grantee");
  grantee->SetLabel("new grantee");
  grantee->SetDescription("");
  grantee->SetOccupation("");
  grantee->SetTitle("");
  grantee->SetLockingPeriod(0);
}

TGrantee* TGrantees::Add() {
  auto* grantee = static_cast<TGrantee*>(TRecords::Add());
  // Written after the base Add, so that it replaces the disabled default from AfterAdd.
  grantee->SetEnabled(true);
  return grantee;
}

TGrantee* TGrantees::Add(const std::string& AName, const std::string& ALabel) {
  TGrantee* grantee = Add();
  grantee->SetName(AName);
  grantee->SetLabel(ALabel);
  return grantee;
}

TGrantee* TGrantees::Add(TGrantee* AGrantee) {
  TGrantee* grantee = Add();
  // Columns are matched by name, since the two layouts may order them differently: a column at 4
  // here may be at 7 in the source. Columns the source lacks keep their defaults. The ID is copied
  // like other shared columns, which is what lets an entry added to a membership list name the
  // related grantee when Save sends the relation. AGrantee must not be null.
  for (std::int32_t i = 0; i < grantee->FieldCount(); ++i) {
    const std::int32_t from = AGrantee->IndexOfField(grantee->NameOfField(i));
    if (from >= 0) grantee->SetValueByIndex(i, AGrantee->GetValueByIndex(from));
  }
  grantee->Save();
  grantee->AfterDataChange(-1, "");
  return grantee;
}

void TGrantees::Append(TGrantee* AGrantee) {
  (void)AGrantee;
  const std::string name = ClassName();
  throw Exception(Format("Instead of %s.Append(grantee) use %s.Add(grantee).", {name, name}));
}

TGrantee* TGrantees::GetByID(std::string_view AID) const {
  return Find<TGrantee>("ID", Variant(AID), false);
}

TGrantee* TGrantees::GetByName(std::string_view AName) const {
  return Find<TGrantee>("NAME", Variant(AName), false);
}

void TGrantees::Assign(TRecords& Source) {
  if (!dynamic_cast<TGrantees*>(&Source))
    throw Exception(Source.ClassName() + " cannot be assigned to TGrantees");
  TDataRecords::Assign(Source);
}

RefPtr<TRecords> TUsers::CreateRecords() {
  return New<TUsers>(fSession, static_cast<IDataClass*>(DataClass()), false);
}

RefPtr<TRecord> TUsers::CreateRecord() {
  return New<TUser>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

// The base defaults come first, then the type code: 1 marks a user, 2 a group in TGroups. These
// are the codes that IsUser and IsGroup test and that the ReadTable overrides pass to the session.
void TUsers::AfterAdd(TRecord* ARecord) {
  TGrantees::AfterAdd(ARecord);
  static_cast<TGrantee*>(ARecord)->SetGranteeType(1);
}

RefPtr<IData> TUsers::ReadTable() { return ClientSession()->GranteesRead(1); }

RefPtr<TRecords> TGroups::CreateRecords() {
  return New<TGroups>(fSession, static_cast<IDataClass*>(DataClass()), false);
}

RefPtr<TRecord> TGroups::CreateRecord() {
  return New<TGroup>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

void TGroups::AfterAdd(TRecord* ARecord) {
  TGrantees::AfterAdd(ARecord);
  static_cast<TGrantee*>(ARecord)->SetGranteeType(2);
}

RefPtr<IData> TGroups::ReadTable() { return ClientSession()->GranteesRead(2); }

TGranteeMembers::TGranteeMembers(TSession* ASession, TGrantee* AGrantee, TGranteeContext AContext)
    : TGrantees(ASession, static_cast<IDataClass*>(AGrantee->DataClass()), false),
      fGrantee(AGrantee),
      fGranteeContext(AContext) {}

// The new list keeps the same grantee and context, without which its entries could not tell which
// relation to send.
RefPtr<TRecords> TGranteeMembers::CreateRecords() {
  return New<TGranteeMembers>(ClientSession(), fGrantee, fGranteeContext);
}

RefPtr<TRecord> TGranteeMembers::CreateRecord() {
  return New<TGranteeMember>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

RefPtr<IData> TGranteeMembers::ReadTable() {
  switch (fGranteeContext) {
    case TGranteeContext::mctxMembers:
      // Only a group has members: a user's list stays empty, and the server
      // is not asked (it refuses the question for a user).
      if (fGrantee->IsUser()) return {};
      return ClientSession()->GranteeMembersRead(fGrantee);
    case TGranteeContext::mctxMemberOf:
      return ClientSession()->GranteeMemberOfRead(fGrantee);
    // The remaining contexts describe no membership, so there is no table to ask for.
    default:
      return {};
  }
}

void TGranteeMembers::Assign(TRecords& Source) {
  TGrantees::Assign(Source);
  // The base accepts any grantee list as a source. Grantee and context are taken over just from
  // another membership list; with a plain list of users or groups this list keeps its own.
  if (auto* source = dynamic_cast<TGranteeMembers*>(&Source)) {
    fGrantee = source->fGrantee;
    fGranteeContext = source->fGranteeContext;
  }
}

}  // namespace orv
