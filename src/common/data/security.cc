/*
 * Turns access-list text into entries and answers which rights a grantee holds. Load splits the
 * text that Acl() supplies, expands group codes through the TRightInfos catalogue and keeps each
 * entry's rights both as written and expanded. The effective-rights queries union the expanded
 * rights over the parent chain and subtract the denied ones; the remaining queries read the
 * written form of this object's own entries. The catalogue must therefore be filled before Load,
 * and Load must run before any query, because EffectiveRights() and MaximumRights() keep their
 * first non-empty result and Load does not reset it.
 */
#include "common/data/security.h"

#include "common/data/class_definition.h"

#include <algorithm>

#include "rtl/exception.h"

namespace orv {

namespace {

// The text without its leading and trailing copies of ch.
std::string_view TrimChar(std::string_view text, char ch) {
  // The result is a view into text, so the caller's string must outlive it. A text made only of ch
  // gives an empty view.
  const std::size_t first = text.find_first_not_of(ch);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(ch) - first + 1);
}

// Split at every separator; an empty text gives one empty piece.
std::vector<std::string> SplitAll(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // For the last piece end is npos, and the huge count from end - start is cut by substr to the
    // rest of the text. A trailing separator thus yields a final empty piece: "a;" gives "a" and
    // "".
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Leading and trailing commas removed, split at every comma; an empty text
// gives no codes.
std::vector<std::string> Codes(std::string_view rights) {
  const std::string_view trimmed = TrimChar(rights, ',');
  // Needed because SplitAll would turn an empty text into one empty code.
  if (trimmed.empty()) return {};
  return SplitAll(trimmed, ',');
}

// Appends a code after a comma (none before the first code, no second one
// when the text already ends with one).
void AppendCode(std::string& text, std::string_view code) {
  if (!text.empty() && text.back() != ',') text += ',';
  text += code;
}

std::string Join(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) {
    if (!text.empty()) text += ',';
    text += code;
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// TRights

const TRights TRights::None;
// Holds the group code "Full" itself, not its members; only a catalogue can expand it.
const TRights TRights::All{std::string(TRights::Full)};

bool TRights::Have(std::string_view code) const {
  if (code.empty()) return false;
  // Walks the items in place without building a vector. Past the last item start becomes size + 1,
  // which ends the loop; start == size is still a valid, empty item after a trailing comma.
  for (std::size_t start = 0; start <= _Rights.size();) {
    std::size_t end = _Rights.find(',', start);
    if (end == std::string::npos) end = _Rights.size();
    if (std::string_view(_Rights).substr(start, end - start) == code) return true;
    start = end + 1;
  }
  return false;
}

bool TRights::CheckAny(const std::vector<std::string>& codes) const {
  return std::any_of(codes.begin(), codes.end(),
                     [this](const std::string& code) { return Have(code); });
}

TRights TRights::Intersect(const TRights& rights) const {
  TRights result;
  // Appends directly instead of using operator+, so a code repeated in this value stays repeated.
  // Empty codes drop out because Have rejects them.
  for (const std::string& code : ToArray())
    if (rights.Have(code)) AppendCode(result._Rights, code);
  return result;
}

std::vector<std::string> TRights::ToArray() const { return Codes(_Rights); }

TRights TRights::FromArray(const std::vector<std::string>& codes) {
  if (codes.empty()) return {};
  // The first element is taken as raw text, so it may already be a list: "c,w" followed by "w" and
  // "d" gives "c,w,d".
  TRights result(codes.front());
  for (std::size_t i = 1; i < codes.size(); ++i) result = result + codes[i];
  return result;
}

bool TRights::IsRightsGroup(std::string_view code) {
  return !code.empty() && code.front() >= 'A' && code.front() <= 'Z';
}

TRights operator+(const TRights& a, std::string_view code) {
  // The single place where unions drop duplicates and empty codes; the other additions end up
  // here. The code is compared as one item, so pass single codes, not a list with commas.
  if (code.empty() || a.Have(code)) return a;
  TRights result = a;
  AppendCode(result._Rights, code);
  return result;
}

TRights operator+(const TRights& a, const TRights& b) {
  TRights result = a;
  for (const std::string& code : b.ToArray()) result = result + std::string_view(code);
  return result;
}

TRights operator-(const TRights& a, const TRights& b) {
  TRights result;
  // Rebuilding through operator+ also collapses repeats and drops empty codes: "c,w,c,d" minus "w"
  // gives "c,d".
  for (const std::string& code : a.ToArray())
    if (!b.Have(code)) result = result + std::string_view(code);
  return result;
}

TRights operator-(const TRights& a, std::string_view code) {
  // A code that is not held leaves the text untouched, outer commas included; otherwise the list
  // is split, filtered and joined again, and repeats of other codes survive.
  if (!a.Have(code)) return a;
  std::vector<std::string> codes = a.ToArray();
  std::erase(codes, code);
  return TRights(Join(codes));
}

bool operator==(const TRights& a, const TRights& b) {
  if (a._Rights.size() != b._Rights.size()) return false;
  for (const std::string& code : b.ToArray())
    if (!code.empty() && !a.Have(code)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// TAclUtils

TAce* TAclUtils::AceFind(TAcl& acl, std::string_view name) {
  for (TAce& ace : acl)
    if (ace.Grantee == name) return &ace;
  return nullptr;
}

TAce* TAclUtils::AceAdd(TAcl& acl, std::string_view name) {
  // Does not look for an existing entry of that name. The returned pointer is valid only until the
  // list next reallocates, for example on a further add.
  acl.push_back(TAce{std::string(name), {}, {}, {}, {}});
  return &acl.back();
}

// ---------------------------------------------------------------------------
// TRightInfo, TRightInfos

void TRightInfo::DeclareProperties(TPropertyTableBuilder<TRightInfo>& p) {
  p.Property("Label", &TRightInfo::fLabel);
  p.Property("Right", &TRightInfo::fRight);
  // Goes through accessors because the property is text while the field is a TRights.
  p.Property("Effective", &TRightInfo::GetEffective, &TRightInfo::SetEffective);
}

TRightInfo* TRightInfos::Add(std::string_view label, std::string_view code,
                             const TRights& effective) {
  auto* info = new TRightInfo(this);
  info->fLabel = label;
  info->fRight = code;
  // A plain right stands for itself, so FullRights and Expand can treat every entry alike without
  // a special case for missing effective rights.
  info->fEffectiveRights = effective.IsClear() ? TRights(code) : effective;
  return fList.AddSelf(info);
}

TRightInfo* TRightInfos::Insert(std::int32_t index, std::string_view label, std::string_view code,
                                const TRights& effective) {
  auto* info = new TRightInfo(this);
  info->fLabel = label;
  info->fRight = code;
  // Unlike Add, empty effective rights are stored as they are, with no fallback to the code.
  info->fEffectiveRights = effective;
  return fList.InsertSelf(index, info);
}

// Appends to whatever the list already holds, so start from an empty catalogue; a second call
// would duplicate the standard entries.
void TRightInfos::Init(std::string_view className, std::string_view label, bool isDocumentClass,
                       const TRightInfos* own) {
  const std::string l(label);
  const bool isApp = className == "SYS$APP";
  const bool isGrantee = className == "SYS$GRANTEE";
  Add("Create " + l, TRights::Create, {});
  Add("Change " + l, TRights::Change, {});
  Add("Delete " + l, TRights::Delete, {});
  if (!isApp) {
    if (!isGrantee) Add("Finalize " + l, TRights::Finalize, {});
    if (isGrantee) {
      Add("Execute SQL/DDL", TRights::Sql, {});
      Add("Save Password Locally", TRights::SavePassword, {});
    }
  } else {
    Add("Execute", TRights::Execute, {});
  }
  Add("Manage rights", TRights::Manage, {});
  Add("Manage ownership", TRights::Ownership, {});
  if (isGrantee) {
    Add("Manage storages", TRights::StorageManage, {});
    Add("Manage paswords", TRights::Password, {});
  }
  if (isDocumentClass && !isApp) {
    Add("File Change (Check in/out)", TRights::FileChange, {});
    Add("File Access", TRights::FileAccess, {});
    Add("File Create", TRights::FileCreate, {});
    Add("File Delete", TRights::FileDelete, {});
    Add("File Export", TRights::FileExport, {});
    Add("File Import", TRights::FileImport, {});
    Add("File Print", TRights::FilePrint, {});
  }
  // Adding from the list to itself would never finish, as Count() is read again on each pass and
  // grows with every Add.
  if (own && own != this) {
    for (std::int32_t i = 0; i < own->Count(); ++i) {
      const TRightInfo* info = own->Get(i);
      Add(info->fLabel, info->fRight, info->fEffectiveRights);
    }
  }
  // Must come last, since FullRights unions the entries present at this moment, and must go to
  // position 0, where MaximumRights expects it.
  Insert(0, "Full rights", TRights::Full, FullRights());
}

void TRightInfos::Init(IDataClass* dataClass) {
  TClassDefinition* definition = dataClass->GetDefinition();
  // Without a definition the catalogue gets just the standard rights and "Full".
  Init(dataClass->GetName(), dataClass->GetLabel(), dataClass->IsDocumentClass(),
       definition ? definition->RightsAdditional().get() : nullptr);
}

TRights TRightInfos::FullRights() const {
  TRights result;
  for (const TRightInfo* info : fList) result = result + info->fEffectiveRights;
  return result;
}

TRights TRightInfos::MaximumRights() const {
  // Get raises on an empty list, so first is not read in that case.
  const TRightInfo* first = Get(0);
  Assert(first->fRight == TRights::Full, "Full right group must be first in AvailableRights list.");
  return first->fEffectiveRights;
}

// Depth-first expansion in which expanding holds the groups currently open, from the outermost
// inwards. With Full standing for c,w, the rights "Full,x" become "c,w,x". Plain codes and groups
// missing from the catalogue are copied unchanged.
void TRightInfos::Expand(const TRights& rights, std::vector<std::string>& expanding,
                         TRights& result) const {
  for (const std::string& code : rights.ToArray()) {
    const TRightInfo* group = TRights::IsRightsGroup(code) ? GetByRight(code) : nullptr;
    // The second test stops endless recursion. A group whose effective rights are just its own
    // code, as Add sets by default, is opened once, met again inside itself and kept as that code.
    if (!group || std::find(expanding.begin(), expanding.end(), code) != expanding.end()) {
      result = result + std::string_view(code);
      continue;
    }
    expanding.push_back(code);
    Expand(group->fEffectiveRights, expanding, result);
    // Closing the group lets it be expanded again in a sibling branch; operator+ removes the
    // repeats that causes.
    expanding.pop_back();
  }
}

TRights TRightInfos::GetEffectiveRight(const TRights& rights) const {
  TRights result;
  std::vector<std::string> expanding;
  Expand(rights, expanding, result);
  return result;
}

TRightInfo* TRightInfos::GetByRight(std::string_view code) const {
  for (TRightInfo* info : fList)
    if (info->fRight == code) return info;
  return nullptr;
}

void TRightInfos::Assign(const TRightInfos* source) {
  // Has to precede Clear, which would otherwise empty the source as well. A null source leaves the
  // list empty.
  if (source == this) return;
  Clear();
  if (!source) return;
  // Creates new entries instead of sharing the source's, so later changes to one catalogue do not
  // reach the other.
  for (const TRightInfo* info : source->fList)
    Add(info->fLabel, info->fRight, info->fEffectiveRights);
}

// ---------------------------------------------------------------------------
// TSecurity

TSecurity::TSecurity(TSecurity* parent, TRightInfos* rights, IGrantee* grantee)
    : fAvailableRights(rights), fGrantee(grantee), fParent(parent) {}

TSecurity::~TSecurity() = default;

void TSecurity::Load() {
  const std::vector<std::string> pieces = SplitAll(Acl(), ';');
  // Entries keep the position of their piece. A piece without ":" leaves a blank entry with no
  // name and no rights, which GranteesInACL also lists.
  fAcl.assign(pieces.size(), TAce{});
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::vector<std::string> parts = SplitAll(pieces[i], ':');
    if (parts.size() < 2) continue;
    TAce& ace = fAcl[i];
    ace.Grantee = parts[0];
    // For these two names the written codes are ignored, denials included, and replaced by "Full".
    const std::vector<std::string> codes =
        ace.Grantee == "root" || ace.Grantee == "admin" ? std::vector<std::string>{"Full"}
                                                        : Codes(parts[1]);
    for (const std::string& item : codes) {
      const bool denied = !item.empty() && item.front() == '-';
      // Strips the sign, so "-d" and "+d" both become "d" and the sign decides just the target
      // lists. The view points into item, which lives as long as codes. An item that is only a
      // sign is skipped.
      const std::string_view code = TrimChar(item, denied ? '-' : '+');
      if (code.empty()) continue;
      // Expanding once here spares the queries the catalogue, but later catalogue changes do not
      // show until Load runs again. Without a catalogue the code stands for itself.
      const TRights expanded =
          fAvailableRights ? fAvailableRights->GetEffectiveRight(TRights(code)) : TRights(code);
      if (denied) {
        ace.Deny = ace.Deny + code;
        ace.DenyEffective = ace.DenyEffective + expanded;
      } else {
        ace.Allow = ace.Allow + code;
        ace.AllowEffective = ace.AllowEffective + expanded;
      }
    }
  }
}

TRights TSecurity::EffectiveAllowedRights(IGrantee* grantee) {
  if (IsAdministrator(grantee)) return MaximumRights();
  // Recurses to the outermost parent, and each level applies its own entries and its own
  // IsMemberOf.
  TRights result = fParent ? fParent->EffectiveAllowedRights(grantee) : TRights();
  const std::string name = NameOf(grantee);
  // Group entries come before the grantee's own. As this is a union, the order affects only the
  // order of codes in the text, not which rights are held.
  for (const TAce& ace : fAcl)
    if (IsMemberOf(grantee, ace.Grantee)) result = result + ace.AllowEffective;
  for (const TAce& ace : fAcl)
    if (ace.Grantee == name) result = result + ace.AllowEffective;
  return result;
}

TRights TSecurity::EffectiveDeniedRights(IGrantee* grantee) {
  // Empty denials leave the administrator's maximum whole in the subtraction done by
  // EffectiveRights.
  if (IsAdministrator(grantee)) return {};
  TRights result = fParent ? fParent->EffectiveDeniedRights(grantee) : TRights();
  const std::string name = NameOf(grantee);
  for (const TAce& ace : fAcl)
    if (IsMemberOf(grantee, ace.Grantee)) result = result + ace.DenyEffective;
  for (const TAce& ace : fAcl)
    if (ace.Grantee == name) result = result + ace.DenyEffective;
  return result;
}

TRights TSecurity::EffectiveRights(IGrantee* grantee) {
  // Denials are collected over all levels before subtracting, so a denial wins wherever it stands:
  // if the parent denies w and this list allows c,w, the result is c.
  return EffectiveAllowedRights(grantee) - EffectiveDeniedRights(grantee);
}

TRights TSecurity::EffectiveRights() {
  // An empty result counts as not computed yet, so a grantee without rights is evaluated anew on
  // each call.
  if (fEffectiveRights.IsClear()) fEffectiveRights = EffectiveRights(fGrantee);
  return fEffectiveRights;
}

TRights TSecurity::MaximumRights() {
  if (fMaximumRights.IsClear() && fAvailableRights)
    fMaximumRights = fAvailableRights->MaximumRights();
  return fMaximumRights;
}

TRights TSecurity::AllowedRights(IGrantee* grantee) {
  // Reads just the first entry with that name and ignores the parent, whereas the effective
  // queries merge every matching entry.
  const TAce* ace = TAclUtils::AceFind(fAcl, NameOf(grantee));
  return ace ? ace->Allow : TRights();
}

TRights TSecurity::DeniedRights(IGrantee* grantee) {
  const TAce* ace = TAclUtils::AceFind(fAcl, NameOf(grantee));
  return ace ? ace->Deny : TRights();
}

TRights TSecurity::InheritedAllowedRights(IGrantee* grantee) {
  TRights result;
  // Covers this object's own list alone; despite the inherited rights it gathers, the parent is
  // not consulted. Groups stay unexpanded.
  for (const TAce& ace : fAcl)
    if (IsMemberOf(grantee, ace.Grantee)) result = result + ace.Allow;
  return result;
}

TRights TSecurity::InheritedDeniedRights(IGrantee* grantee) {
  TRights result;
  for (const TAce& ace : fAcl)
    if (IsMemberOf(grantee, ace.Grantee)) result = result + ace.Deny;
  return result;
}

std::vector<std::string> TSecurity::GranteesInACL() const {
  std::vector<std::string> names;
  names.reserve(fAcl.size());
  for (const TAce& ace : fAcl) names.push_back(ace.Grantee);
  return names;
}

TAce TSecurity::ACE(std::string_view name) const {
  for (const TAce& ace : fAcl)
    if (ace.Grantee == name) return ace;
  return {};
}

bool TSecurity::CheckRight(std::string_view code) {
  // Administrators pass before any evaluation, so the answer does not depend on a catalogue being
  // present or on the code being listed in it.
  return IsAdministrator(fGrantee) || EffectiveRights().Have(code);
}

bool TSecurity::CheckAnyRight(const std::vector<std::string>& codes) {
  return IsAdministrator(fGrantee) || EffectiveRights().CheckAny(codes);
}

TRights TSecurity::CondenseRights(const TRights& rights) const {
  std::vector<std::string> codes = rights.ToArray();
  // The size is read on each pass because the body shrinks codes behind position i.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const TRightInfo* group =
        TRights::IsRightsGroup(codes[i]) && fAvailableRights
            ? fAvailableRights->GetByRight(codes[i])
            : nullptr;
    if (!group) continue;
    // Members written after the group are already part of it.
    const std::vector<std::string> members = group->EffectiveRights().ToArray();
    const auto isMember = [&](const std::string& code) {
      return std::find(members.begin(), members.end(), code) != members.end();
    };
    // Starts after i, so the group itself stays and earlier codes are untouched. With Full
    // standing for c,w,d, "Full,c,x" becomes "Full,x", while "c,Full" keeps both.
    codes.erase(std::remove_if(codes.begin() + static_cast<std::ptrdiff_t>(i) + 1, codes.end(),
                               isMember),
                codes.end());
  }
  return TRights(Join(codes));
}

}  // namespace orv
