#pragma once
// Rights and access lists.
//
// A right is a short code ("c" create, "w" change, "d" delete, ...); a code
// that begins with an upper-case letter is a rights group that stands for
// other codes ("Full" stands for everything the class offers). A rights
// value is a comma-separated list of codes; a code is held only as a whole
// item of that list ("fw" does not hold "w").
//
// An access list is a text of entries separated by ";", each a grantee name,
// ":" and its codes; a denied code carries a leading "-", an allowed one is
// bare or has a leading "+": "a:c,w,-d;b:Full". The grantees "root" and
// "admin" always hold every right.
//
// TSecurity evaluates an access list for grantees; TRightInfos is the
// catalogue of the rights a data class offers, with the groups' meanings.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"

namespace orv {

// ---------------------------------------------------------------------------
// Rights values

class TRights {
 public:
  // Right codes.
  static constexpr std::string_view Full = "Full";
  static constexpr std::string_view Create = "c";
  static constexpr std::string_view Change = "w";
  static constexpr std::string_view Delete = "d";
  static constexpr std::string_view Finalize = "f";
  static constexpr std::string_view Execute = "x";
  static constexpr std::string_view Sql = "sql";
  static constexpr std::string_view SavePassword = "spl";
  static constexpr std::string_view Manage = "m";
  static constexpr std::string_view Ownership = "o";
  static constexpr std::string_view FileAccess = "fa";
  static constexpr std::string_view FileCreate = "fc";
  static constexpr std::string_view FileChange = "fw";
  static constexpr std::string_view FileDelete = "fd";
  static constexpr std::string_view FileExport = "fe";
  static constexpr std::string_view FileImport = "fi";
  static constexpr std::string_view FilePrint = "fp";
  static constexpr std::string_view Password = "p";
  static constexpr std::string_view StorageManage = "s";

  // No rights, and every right ("Full").
  static const TRights None;
  static const TRights All;

  TRights() = default;
  TRights(std::string rights) : _Rights(std::move(rights)) {}
  TRights(std::string_view rights) : _Rights(rights) {}
  TRights(const char* rights) : _Rights(rights) {}

  // Whether the list holds the code as one of its items.
  bool Have(std::string_view code) const;
  bool Check(std::string_view code) const { return Have(code); }
  bool CheckAny(const std::vector<std::string>& codes) const;
  // The codes of this value that rights holds, in this value's order.
  TRights Intersect(const TRights& rights) const;
  // The codes: leading and trailing commas removed, split at every comma
  // (blanks kept; two commas in a row give an empty code).
  std::vector<std::string> ToArray() const;
  // The first text as it stands, every further one added as a code.
  static TRights FromArray(const std::vector<std::string>& codes);
  const std::string& ToString() const { return _Rights; }
  bool IsClear() const { return _Rights.empty(); }
  // A code whose first character is an upper-case letter.
  static bool IsRightsGroup(std::string_view code);

  // The left value, then every non-empty code of the right one that it does
  // not hold yet.
  friend TRights operator+(const TRights& a, const TRights& b);
  friend TRights operator+(const TRights& a, std::string_view code);
  friend TRights operator+(const TRights& a, const char* code) {
    return a + std::string_view(code);
  }
  friend TRights operator+(const TRights& a, const std::string& code) {
    return a + std::string_view(code);
  }
  // The codes of the left value that the right one does not hold.
  friend TRights operator-(const TRights& a, const TRights& b);
  // The left value without that code wherever it stands.
  friend TRights operator-(const TRights& a, std::string_view code);
  friend TRights operator-(const TRights& a, const char* code) {
    return a - std::string_view(code);
  }
  friend TRights operator-(const TRights& a, const std::string& code) {
    return a - std::string_view(code);
  }
  // Texts of the same length, and the left value holds every code of the
  // right one.
  friend bool operator==(const TRights& a, const TRights& b);

  std::string _Rights;
};

// ---------------------------------------------------------------------------
// Access lists

struct TAce {
  std::string Grantee;
  TRights Allow;           // as written
  TRights AllowEffective;  // groups expanded
  TRights Deny;
  TRights DenyEffective;
};

using TAcl = std::vector<TAce>;

struct TAclUtils {
  // The first entry of exactly that grantee, or null.
  static TAce* AceFind(TAcl& acl, std::string_view name);
  // Appends an entry with no rights and returns it.
  static TAce* AceAdd(TAcl& acl, std::string_view name);
};

// ---------------------------------------------------------------------------
// The rights catalogue

class TRightInfos;

class TRightInfo : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TRightInfo, TObject)

  // Made by its list, which passes itself; an entry needs no link back.
  explicit TRightInfo(TRightInfos* /*rightInfos*/ = nullptr) {}

  std::string GetLabel() const { return fLabel; }
  std::string GetRight() const { return fRight; }
  const TRights& EffectiveRights() const { return fEffectiveRights; }
  // The effective rights as text.
  std::string GetEffective() const { return fEffectiveRights._Rights; }
  void SetEffective(std::string effective) { fEffectiveRights = TRights(std::move(effective)); }
  bool IsRightsGroup() const { return TRights::IsRightsGroup(fRight); }

 private:
  friend class TRightInfos;

  std::string fLabel;
  std::string fRight;
  TRights fEffectiveRights;
};

class TRightInfos : public TInterfacedObject, public IListSerialization {
 public:
  TRightInfos() = default;

  // Fills the catalogue of a data class: the standard rights for its name,
  // label and kind, then the definition's own entries (own may be null),
  // and "Full" first, standing for all of them.
  void Init(std::string_view className, std::string_view label, bool isDocumentClass,
            const TRightInfos* own);
  // The same for a data class: its name, label and kind, and its
  // definition's additional rights.
  void Init(IDataClass* dataClass);

  // An entry whose effective rights are its own code when none are given.
  TRightInfo* Add(std::string_view label, std::string_view code, const TRights& effective);
  // An entry at the position, with the effective rights as given.
  TRightInfo* Insert(std::int32_t index, std::string_view label, std::string_view code,
                     const TRights& effective);
  // The effective rights of every entry.
  TRights FullRights() const;
  // The effective rights of the first entry, which must be "Full". Raises
  // EAssertionFailed otherwise and EListError on an empty catalogue.
  TRights MaximumRights() const;
  // The rights with every known group expanded (a group met again inside
  // its own expansion is kept as it stands).
  TRights GetEffectiveRight(const TRights& rights) const;
  // The first entry of exactly that code, or null.
  TRightInfo* GetByRight(std::string_view code) const;
  std::int32_t Count() const override { return fList.Count(); }
  // Raises EListError for a position outside the list.
  TRightInfo* Get(std::int32_t index) const { return fList.Get(index); }
  void Clear() override { fList.Clear(); }
  void Assign(const TRightInfos* source);

  // The serializer's list protocol: a simple list of entries.
  TObject* _Add() override { return fList.AddSelf(new TRightInfo(this)); }
  TObject* _Items(std::int32_t index) override { return Get(index); }
  bool _IsSimpleList() override { return true; }

 private:
  void Expand(const TRights& rights, std::vector<std::string>& expanding, TRights& result) const;

  TObjectList<TRightInfo> fList;
};

// ---------------------------------------------------------------------------
// Evaluation

// Evaluates an access list for grantees. The descendant supplies the list's
// text and the group memberships.
class TSecurity : public TObject {
 public:
  // parent: the security of the enclosing object (not owned, may be null);
  // rights: the catalogue (not owned); grantee: whom the object evaluates
  // for (not kept alive).
  TSecurity(TSecurity* parent, TRightInfos* rights, IGrantee* grantee);
  ~TSecurity() override;

  // Whether the grantee belongs to the group of that name.
  virtual bool IsMemberOf(IGrantee* grantee, std::string_view name) = 0;
  // The access-list text.
  virtual std::string Acl() = 0;
  // Effective allowed minus effective denied rights.
  virtual TRights EffectiveRights(IGrantee* grantee);

  // Parses the access-list text into entries.
  void Load();
  TRights EffectiveAllowedRights(IGrantee* grantee);
  TRights EffectiveDeniedRights(IGrantee* grantee);
  // The own grantee's effective rights, kept once not empty.
  TRights EffectiveRights();
  // The catalogue's maximum, kept once not empty.
  TRights MaximumRights();
  // The rights of the grantee's own entry, as written.
  TRights AllowedRights(IGrantee* grantee);
  TRights DeniedRights(IGrantee* grantee);
  // The rights of the entries of the groups the grantee belongs to.
  TRights InheritedAllowedRights(IGrantee* grantee);
  TRights InheritedDeniedRights(IGrantee* grantee);
  std::vector<std::string> GranteesInACL() const;
  // A copy of the entry of exactly that grantee, or an empty entry.
  TAce ACE(std::string_view name) const;
  // An administrator holds every right.
  bool CheckRight(std::string_view code);
  bool CheckAnyRight(const std::vector<std::string>& codes);
  // The rights without the member codes written after a group that holds
  // them: Full,c,w gives Full.
  TRights CondenseRights(const TRights& rights) const;
  TRightInfos* AvailableRights() const { return fAvailableRights; }
  IGrantee* Grantee() const { return fGrantee; }
  TSecurity* Parent() const { return fParent; }
  const TAcl& Entries() const { return fAcl; }

 protected:
  TAcl fAcl;
  TRights fEffectiveRights;
  TRights fMaximumRights;
  TRightInfos* fAvailableRights;  // not owned
  IGrantee* fGrantee;             // not counted
  TSecurity* fParent;             // not owned

 private:
  static bool IsAdministrator(IGrantee* grantee) { return grantee && grantee->IsAdministrator(); }
  std::string NameOf(IGrantee* grantee) { return grantee ? grantee->GetName() : std::string(); }
};

}  // namespace orv
