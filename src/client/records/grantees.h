#pragma once
// Grantees: the users and groups of the access model, records of
// "SYS$GRANTEE" (or of the bootstrap grantee class). Their saves and deletes
// send the session's grantee requests, never the record requests. A user
// answers the administrator and developer tests that every rights check of
// the model leans on; the logged-in user is a TUser loaded from the login
// reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "common/interfaces.h"

namespace orv {

class TGranteeMembers;
class TSearch;
class TSearches;
class TSession;

// The fixed grantees.
inline constexpr std::string_view kAdministratorsGroupID = "0000000000000000000000000000000A";
inline constexpr std::string_view kDevelopersGroupID = "0000000000000000000000000000000D";
inline constexpr std::string_view kEveryoneGroupID = "0000000000000000000000000000000E";

enum class TGranteeContext : std::uint8_t { mctxDefault, mctxObject, mctxMemberOf, mctxMembers };

// The grantee class of the session: "SYS$GRANTEE" of its class list, else the
// bootstrap grantee class.
RefPtr<TDataClass> GranteeClassOf(TSession* session);

class TGrantee : public TDataRecord, public virtual IGrantee {
 public:
  TGrantee(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  ~TGrantee() override;

  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "GRANTEE"; }
  std::string KeyField() const override { return "ID"; }
  // A new grantee is added, a changed one edited; nothing else is sent.
  void BeforeSave(bool& allow) override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  void Assign(TRecord& ASource) override;

  // --- IGrantee
  std::string GetID() override { return TDataRecord::GetID(); }
  std::string GetName() override { return Text(fidx_Name); }
  // A saved grantee keeps its name (EAccessDenied for another one).
  void SetName(std::string name) override;
  std::string GetLabel() override { return Text(fidx_Label); }
  void SetLabel(std::string label) override { Write(fidx_Label, label); }
  std::string GetDistinguishedName() override { return Text(fidx_DistinguishedName); }
  void SetDistinguishedName(std::string name) override { Write(fidx_DistinguishedName, name); }
  bool GetEnabled() override;
  void SetEnabled(bool enabled) override { Write(fidx_Enabled, enabled ? "T" : "F"); }
  std::string GetDescription() override { return Text(fidx_Description); }
  void SetDescription(std::string description) override { Write(fidx_Description, description); }
  std::int32_t GetGranteeType() override;
  void SetGranteeType(std::int32_t type) override { Write(fidx_GranteeType, type); }
  std::string GetEmail() override { return Text(fidx_Email); }
  void SetEmail(std::string email) override { Write(fidx_Email, email); }
  bool IsMemberOf(std::string_view groupName) override;
  // A user that is root or a member of the administrators; the membership
  // is looked up once and kept. A group never is one.
  bool IsAdministrator() override;
  bool IsDeveloper() override;
  bool IsAnonymous() override { return GetName() == "anonymous"; }

  std::string GetOccupation() { return Text(fidx_Occupation); }
  void SetOccupation(const std::string& value) { Write(fidx_Occupation, value); }
  std::string GetTitle() { return Text(fidx_Title); }
  void SetTitle(const std::string& value) { Write(fidx_Title, value); }
  std::int32_t GetLockingPeriod();
  void SetLockingPeriod(std::int32_t value) { Write(fidx_LockingPeriod, value); }
  bool IsUser() { return GetGranteeType() == 1; }
  bool IsGroup() { return GetGranteeType() == 2; }
  // A user named "root" in any letter case.
  bool IsRoot();

  // The groups the grantee belongs to and the members of a group: read on
  // first use and kept.
  TGranteeMembers* GetGranteeMemberOf();
  TGranteeMembers* GetGranteeMembers();
  // The classes the grantee may see, read on first use and kept.
  TDataClasses* GetDataClasses();
  // The grantee's saved searches, read on first use and kept.
  TSearches* GetSearches();
  // A new saved search of "SYS$SEARCH", in no list.
  RefPtr<TSearch> CreateSearch();

 protected:
  std::string Text(std::int32_t index) const;
  void Write(std::int32_t index, const Variant& value);
  // Whether a saved grantee has changes to send.
  bool HasChanges() const;
  bool MembershipTest(std::string_view groupID, bool& initialized, bool& cached);

  std::int32_t fidx_Name, fidx_Label, fidx_DistinguishedName, fidx_Enabled, fidx_Description,
      fidx_GranteeType, fidx_Occupation, fidx_LockingPeriod, fidx_Title, fidx_Language, fidx_Email;
  RefPtr<TGranteeMembers> fGranteeMemberOf;
  RefPtr<TGranteeMembers> fGranteeMembers;
  RefPtr<TDataClasses> fDataClasses;
  RefPtr<TSearches> fSearches;
  bool fIsAdministratorGroup = false;
  bool fIsAdministratorGroupInitialized = false;
  bool fIsDeveloperGroup = false;
  bool fIsDeveloperGroupInitialized = false;
};

class TUser : public TGrantee, public virtual IUser {
 public:
  using TGrantee::TGrantee;

  RefPtr<TRecord> CreateRecord() override;
  // "LANG"; empty when the layout has none.
  std::string GetLanguage() override { return Text(fidx_Language); }
  // Tells the server; no right is checked and the record is not changed.
  void ChangeLanguage(std::string language) override;
  // The login reply: the user's row, then the groups it belongs to (may be
  // none). The row's access list becomes its class's, so that rights on
  // grantees follow what the login granted.
  void Load(IData* AData, std::int32_t AIndex, IData* AMemberOf);
  using TGrantee::Load;
  void ChangePassword(const std::string& ANewPassword, const std::string& AOldPassword);
  void ResetPassword(const std::string& ANewPassword);
};

class TGroup : public TGrantee {
 public:
  using TGrantee::TGrantee;
  RefPtr<TRecord> CreateRecord() override;
};

// An entry of a membership list.
class TGranteeMember : public TGrantee {
 public:
  TGranteeMember(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;
  void BeforeSave(bool& allow) override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;

 private:
  TGranteeMembers* MemberList() const;
};

class TGrantees : public TDataRecords {
 public:
  // Over the session's grantee class.
  explicit TGrantees(TSession* ASession);
  TGrantees(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive = false);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "GRANTEE"; }
  std::string KeyField() const override { return "ID"; }
  void Open() override;
  void AfterAdd(TRecord* ARecord) override;
  void Assign(TRecords& Source) override;

  // A new enabled grantee.
  TGrantee* Add() override;
  TGrantee* Add(const std::string& AName, const std::string& ALabel);
  // A saved copy of the grantee's values (the columns both layouts have).
  TGrantee* Add(TGrantee* AGrantee);
  // Always refused: a grantee is added with Add(grantee).
  [[noreturn]] void Append(TGrantee* AGrantee);
  using TDataRecords::Append;
  TGrantee* Get(std::int32_t index) const { return TRecords::Get<TGrantee>(index); }
  TGrantee* GetByID(std::string_view AID) const;
  TGrantee* GetByName(std::string_view AName) const;

 protected:
  // The grantee table the list reads.
  virtual RefPtr<IData> ReadTable();
};

class TUsers : public TGrantees {
 public:
  using TGrantees::TGrantees;
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  void AfterAdd(TRecord* ARecord) override;
  TUser* Get(std::int32_t index) const { return TRecords::Get<TUser>(index); }

 protected:
  RefPtr<IData> ReadTable() override;
};

class TGroups : public TGrantees {
 public:
  using TGrantees::TGrantees;
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  void AfterAdd(TRecord* ARecord) override;
  TGroup* Get(std::int32_t index) const { return TRecords::Get<TGroup>(index); }

 protected:
  RefPtr<IData> ReadTable() override;
};

// The groups of a grantee (mctxMemberOf) or the members of a group
// (mctxMembers).
class TGranteeMembers : public TGrantees {
 public:
  TGranteeMembers(TSession* ASession, TGrantee* AGrantee, TGranteeContext AContext);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  void Assign(TRecords& Source) override;
  TGrantee* Grantee() const { return fGrantee; }
  TGranteeContext Context() const { return fGranteeContext; }

 protected:
  RefPtr<IData> ReadTable() override;

 private:
  TGrantee* fGrantee;  // the grantee the list belongs to; not owned
  TGranteeContext fGranteeContext;
};

}  // namespace orv
