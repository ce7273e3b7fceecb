#pragma once
// The rights script classes and the rights operations that __record and
// __class share.
//
// Right is one entry of a class's rights catalogue (label, code and the
// codes it stands for); __recordRight is one grantee's entry of an access
// list. Both only carry values: a script reads them, and changes an access
// list through grantRights and revokeRights of the record or class, which go
// through the record's security and so through the session's checked grant
// and revoke requests. What the client shows is what the access list holds;
// the server decides what a grant may change.
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class TDataRecord;
class TGrantee;
class TSessionBase;

class TRightJS : public Tv8Object {
 public:
  TRightJS() = default;
  TRightJS(std::string name, std::string code, std::vector<std::string> effectiveCodes);

  const std::string& Name() const { return _name; }
  const std::string& Code() const { return _code; }
  const std::vector<std::string>& EffectiveCodes() const { return _effective_codes; }

  // --- The script twin
  TSessionBase* js_session() const;
  bool FunctionExists(std::string_view name);
  void MakeStrong();
  void MakeWeak();
  void Seal();

 private:
  std::string _name;  // the right's label
  std::string _code;
  std::vector<std::string> _effective_codes;
};

class TDataRecordRightJS : public Tv8Object {
 public:
  TDataRecordRightJS() = default;
  TDataRecordRightJS(RefPtr<IGrantee> grantee, std::vector<std::string> allowed,
                     std::vector<std::string> denied);

  IGrantee* Grantee() const { return _grantee.get(); }
  // The grantee as the script class Grantee sees it; none for a grantee
  // that is no grantee record.
  RefPtr<TGrantee> GranteeRecord() const;
  const std::vector<std::string>& Allowed() const { return _allowed; }
  const std::vector<std::string>& Denied() const { return _denied; }

  // --- The script twin
  TSessionBase* js_session() const;
  bool FunctionExists(std::string_view name);
  void MakeStrong();
  void MakeWeak();
  void Seal();

 private:
  RefPtr<IGrantee> _grantee;
  std::vector<std::string> _allowed;
  std::vector<std::string> _denied;
};

// The rights members of __record, and of __class on the class record. A
// record without an access list (its class has no security) answers empty
// arrays and ignores grants and revokes.
class TDataRecordRightsJS {
 public:
  // The access list: one entry per grantee the session knows as a user or,
  // failing that, as a group, in list order. Names the session knows as
  // neither are left out.
  static std::vector<RefPtr<TDataRecordRightJS>> Rights(TDataRecord& record);
  // The rights catalogue of the record's class, in catalogue order.
  static std::vector<RefPtr<TRightJS>> AvailableRights(TDataRecord& record);
  // The codes of the largest right set of the access list.
  static std::vector<std::string> MaximumRights(TDataRecord& record);
  // Gives the grantee exactly these allowed and denied rights; each is a
  // rights text or an array of codes (anything else counts as none).
  static void GrantRights(TDataRecord& record, TGrantee* grantee, const Variant& allow,
                          const Variant& deny);
  static void RevokeRights(TDataRecord& record, TGrantee* grantee);

  // A rights text, or an array whose elements' texts are added in order;
  // any other value gives no rights.
  static std::string RightsOf(const Variant& value);
};

}  // namespace orv
