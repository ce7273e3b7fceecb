// Grantees, rights on records, server statistics and messages to other
// sessions. None of them takes a transaction; each posts with the request
// lock and with reconnect-and-retry.
#include "common/lock_infos.h"
#include "common/server_message.h"
#include "common/variant_utils.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"

namespace orv {
namespace {

// Turns each administrative call into one numbered request: a method packs its arguments as named
// values, posts them and, where an answer is wanted, unpacks it. Params builds the value list,
// while GranteeParams and RightParams fix the keys for requests that come in pairs, so add and
// edit, or grant and revoke, differ only in their number. Answers arrive in two ways: PostForTable
// returns a table, and Post can fill a TParameters passed as its last argument. The rights methods
// that take an IDataClass resolve its name and forward to the overloads that take a string, which
// do the posting.
constexpr std::int32_t kGranteeRelationAdd = 207;
constexpr std::int32_t kGranteeRelationDelete = 209;
constexpr std::int32_t kGranteesRead = 210;
constexpr std::int32_t kGranteeAdd = 211;
constexpr std::int32_t kGranteeEdit = 212;
constexpr std::int32_t kGranteeDelete = 213;
constexpr std::int32_t kGranteeMembers = 214;
constexpr std::int32_t kGranteeMemberOf = 215;
constexpr std::int32_t kPasswordChange = 216;
constexpr std::int32_t kPasswordReset = 217;
constexpr std::int32_t kLanguageChange = 221;
constexpr std::int32_t kRightGrant = 701;
constexpr std::int32_t kRightRevoke = 702;
constexpr std::int32_t kRightRead = 703;
constexpr std::int32_t kLockedRecords = 2201;
constexpr std::int32_t kLoggedUsers = 2202;
constexpr std::int32_t kMessage = 10000;

// The eleven keys of adding and editing a grantee, in their order.
RefPtr<TParameters> GranteeParams(const std::string& id, const std::string& name,
                                  const std::string& label, const std::string& dsdn, bool enabled,
                                  std::uint16_t granteeType, const std::string& description,
                                  const std::string& occupation, const std::string& title,
                                  const std::string& email, std::int32_t lockingPeriod) {
  // Eight of the eleven arguments are strings, and bool, std::uint16_t and std::int32_t convert to
  // one another silently, so the compiler does not catch swapped arguments; both callers have to
  // keep exactly this order. Empty values are not left out: an empty email still goes as "EMAIL".
  RefPtr<TParameters> params = New<TParameters>();
  params->Add("ID", id);
  params->Add("NAME", name);
  params->Add("LABEL", label);
  params->Add("DSDN", dsdn);
  params->Add("ENABLED", enabled);
  params->Add("TYP", granteeType);
  params->Add("DESCRIPTION", description);
  params->Add("OCCUPATION", occupation);
  params->Add("TITLE", title);
  params->Add("EMAIL", email);
  params->Add("LOCKPER", lockingPeriod);
  return params;
}

// Adds the pairs in the order listed. At the call sites the outer braces are the list and the
// inner ones a pair, so {{"ID", AID}} is a list of one. Callers take .get() of the returned
// temporary inside the posting expression; the temporary lives until that expression ends, so the
// raw pointer stays valid for the whole post. Keeping only the raw pointer in a variable would
// outlive its owner.
RefPtr<TParameters> Params(std::initializer_list<std::pair<std::string_view, Variant>> items) {
  RefPtr<TParameters> params = New<TParameters>();
  for (const auto& [name, value] : items) params->Add(name, value);
  return params;
}

// The access-list text travels as 8-bit text (its UTF-8 bytes).
RefPtr<TParameters> RightParams(const std::string& className, const std::string& objectID,
                                const std::string& granteeID, const std::string& acl) {
  // "CLASS" holds the class name, not the class id. The explicit AnsiString is what sets the text
  // type of "ACL"; passing acl directly, as the ids are, would give it the ordinary string form.
  return Params({{"CLASS", className},
                 {"ID", objectID},
                 {"GRANTEE", granteeID},
                 {"ACL", Variant::AnsiString(acl)}});
}

}  // namespace

// ---------------------------------------------------------------------------
// Grantees

RefPtr<IData> TClientSession::GranteesRead() { return PostForTable(kGranteesRead); }

// Posts the same request as the overload without arguments, but with a filter value. AType is sent
// whatever it is: GranteesRead(0) sends "TYP" = 0, which is a different request from
// GranteesRead(), where no parameters go at all.
RefPtr<IData> TClientSession::GranteesRead(std::uint16_t AType) {
  return PostForTable(kGranteesRead, Params({{"TYP", AType}}).get());
}

void TClientSession::GranteeAdd(const std::string& AID, const std::string& AName,
                                const std::string& ALabel, const std::string& ADistinguishedName,
                                bool AEnabled, std::uint16_t AGranteeType,
                                const std::string& ADescription, const std::string& AOccupation,
                                const std::string& ATitle, const std::string& AEmail,
                                std::int32_t ALockingPeriod) {
  Post(kGranteeAdd, GranteeParams(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType,
                                  ADescription, AOccupation, ATitle, AEmail, ALockingPeriod)
                        .get());
}

// The call has no way to say that a value is unchanged. A caller altering only the label still
// passes the other ten values, and whatever it passes for them is sent.
void TClientSession::GranteeEdit(const std::string& AID, const std::string& AName,
                                 const std::string& ALabel, const std::string& ADistinguishedName,
                                 bool AEnabled, std::uint16_t AGranteeType,
                                 const std::string& ADescription, const std::string& AOccupation,
                                 const std::string& ATitle, const std::string& AEmail,
                                 std::int32_t ALockingPeriod) {
  Post(kGranteeEdit, GranteeParams(AID, AName, ALabel, ADistinguishedName, AEnabled, AGranteeType,
                                   ADescription, AOccupation, ATitle, AEmail, ALockingPeriod)
                         .get());
}

void TClientSession::GranteeDelete(const std::string& AID) {
  Post(kGranteeDelete, Params({{"ID", AID}}).get());
}

// Both the id and the DSDN are sent, even when one of them is empty; nothing here chooses between
// them.
RefPtr<IData> TClientSession::GranteeMembersRead(const std::string& AGranteeID,
                                                 const std::string& ADSDN) {
  return PostForTable(kGranteeMembers, Params({{"ID", AGranteeID}, {"DSDN", ADSDN}}).get());
}

// Sends the same two keys as GranteeMembersRead, so the request number alone tells the two
// questions apart. Exchanging the constants would still compile and would ask for the other table.
RefPtr<IData> TClientSession::GranteeMemberOfRead(const std::string& AGranteeID,
                                                  const std::string& ADSDN) {
  return PostForTable(kGranteeMemberOf, Params({{"ID", AGranteeID}, {"DSDN", ADSDN}}).get());
}

// The pair is directed: the first argument goes under "GRANTEE", the second under
// "GRANTEE_PARENT". Both are strings, so swapped arguments compile and send the relation the other
// way round.
void TClientSession::GranteeRelationAdd(const std::string& AGranteeID,
                                        const std::string& AGranteeParentID) {
  Post(kGranteeRelationAdd,
       Params({{"GRANTEE", AGranteeID}, {"GRANTEE_PARENT", AGranteeParentID}}).get());
}

// Names the relation by the same ordered pair as GranteeRelationAdd; to address a relation added
// as (A, B), pass (A, B) again, not (B, A).
void TClientSession::GranteeRelationDelete(const std::string& AGranteeID,
                                           const std::string& AGranteeParentID) {
  Post(kGranteeRelationDelete,
       Params({{"GRANTEE", AGranteeID}, {"GRANTEE_PARENT", AGranteeParentID}}).get());
}

// The new password comes before the old one in the argument list, and both are strings, so check
// the order at each call site.
void TClientSession::GranteeChangePassword(const std::string& AID, const std::string& APassword,
                                           const std::string& AOldPassword) {
  Post(kPasswordChange, Params({{"ID", AID}, {"PWD", APassword}, {"OLD_PWD", AOldPassword}}).get());
}

// Differs from GranteeChangePassword in its request number and in leaving out "OLD_PWD"
// altogether, rather than sending it empty.
void TClientSession::GranteeResetPassword(const std::string& AID, const std::string& APassword) {
  Post(kPasswordReset, Params({{"ID", AID}, {"PWD", APassword}}).get());
}

void TClientSession::GranteeChangeLanguage(const std::string& AID, const std::string& ALanguage) {
  Post(kLanguageChange, Params({{"ID", AID}, {"LANG", ALanguage}}).get());
}

// ---------------------------------------------------------------------------
// Rights on one record

std::string TClientSession::RightsOnObjectRead(IDataClass* ADataClass,
                                               const std::string& AObjectID) {
  // The std::string argument selects the overload that posts, so this does not call itself. The
  // method name is handed to ClassNameOf along with the class, so keep it in step when renaming.
  return RightsOnObjectRead(ClassNameOf(ADataClass, "RightsOnObjectRead"), AObjectID);
}

void TClientSession::RightsOnObjectGrant(IDataClass* ADataClass, const std::string& AObjectID,
                                         const std::string& AGranteeID, const std::string& AACL) {
  RightsOnObjectGrant(ClassNameOf(ADataClass, "RightsOnObjectGrant"), AObjectID, AGranteeID, AACL);
}

void TClientSession::RightsOnObjectRevoke(IDataClass* ADataClass, const std::string& AObjectID,
                                          const std::string& AGranteeID,
                                          const std::string& AACL) {
  RightsOnObjectRevoke(ClassNameOf(ADataClass, "RightsOnObjectRevoke"), AObjectID, AGranteeID,
                       AACL);
}

// The answer is a single text value rather than a table, so an empty TParameters is created first
// and given to Post to receive the returned values.
std::string TClientSession::RightsOnObjectRead(const std::string& AClassName,
                                               const std::string& AObjectID) {
  RefPtr<TParameters> results = New<TParameters>();
  Post(kRightRead, Params({{"CLASS", AClassName}, {"ID", AObjectID}}).get(), results.get());
  return V2Str(results->Value("RIGHS"));
}

void TClientSession::RightsOnObjectGrant(const std::string& AClassName,
                                         const std::string& AObjectID,
                                         const std::string& AGranteeID, const std::string& AACL) {
  Post(kRightGrant, RightParams(AClassName, AObjectID, AGranteeID, AACL).get());
}

// Sends the same four values as a grant. AACL therefore has to be given here too; it is not looked
// up from what was granted before.
void TClientSession::RightsOnObjectRevoke(const std::string& AClassName,
                                          const std::string& AObjectID,
                                          const std::string& AGranteeID, const std::string& AACL) {
  Post(kRightRevoke, RightParams(AClassName, AObjectID, AGranteeID, AACL).get());
}

// ---------------------------------------------------------------------------
// Server statistics and messages

RefPtr<IRecordLockInfos> TClientSession::GetLockedRecords() {
  // The request carries no parameters, hence the nullptr, but results must exist before the post
  // because Post writes the answer into it. The list arrives as one text value and is parsed here
  // into a new object, so each call returns its own snapshot; an object returned earlier is not
  // updated.
  RefPtr<TParameters> results = New<TParameters>();
  Post(kLockedRecords, nullptr, results.get());
  RefPtr<TRecordLockInfos> locks = New<TRecordLockInfos>();
  locks->FromString(V2Str(results->Value("lockedRecords")));
  return RefPtr<IRecordLockInfos>(locks);
}

// Works like GetLockedRecords: one text value is parsed into a fresh TLoggedUsers, which is
// returned through its interface. The key is case-sensitive text in this source, so keep its
// spelling as it is.
RefPtr<ILoggedUsers> TClientSession::GetLoggedUsers() {
  RefPtr<TParameters> results = New<TParameters>();
  Post(kLoggedUsers, nullptr, results.get());
  RefPtr<TLoggedUsers> users = New<TLoggedUsers>();
  users->FromString(V2Str(results->Value("loggedUsers")));
  return RefPtr<ILoggedUsers>(users);
}

// The session, user and host values are all sent as given, including empty ones; this method does
// not decide which of them selects the receiver.
void TClientSession::PostServerMessage(std::int64_t ASessionID, const std::string& AGranteeName,
                                       const std::string& AComputer, IServerMessage* AMessage,
                                       bool APropagated) {
  // A null AMessage is allowed and goes as an empty text, so "message" is present either way.
  // Otherwise the message is turned into text here, before the post, and later changes to the
  // object do not affect this request.
  Post(kMessage, Params({{"session", ASessionID},
                         {"user", AGranteeName},
                         {"host", AComputer},
                         {"message", AMessage ? AMessage->ToString() : std::string()},
                         {"propagated", APropagated}})
                     .get());
}

}  // namespace orv
