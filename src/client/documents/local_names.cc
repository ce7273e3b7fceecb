#include "client/documents/local_names.h"

#include <cstdint>
#include <span>

#include "common/crypto.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "rtl/number_text.h"
#include "rtl/text.h"

namespace orv {
namespace {

bool IsReplaced(char c) {
  return static_cast<unsigned char>(c) < 32 || c == '"' || c == '*' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '|';
}

// The level of a name that starts at `from`: up to the next "/".
std::string_view LevelAt(std::string_view name, std::size_t from) {
  const std::size_t slash = name.find('/', from);
  return name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
}

// The changed form with a suffix made from the level's own text, before
// the extension: "c_d.txt" for "c:d.txt" becomes "c_d~1a2b3c4d.txt".
std::string WithSuffix(const std::string& local, std::string_view level) {
  const std::vector<std::uint8_t> digest = GetHashBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(level.data()), level.size()));
  std::string suffix = "~";
  for (std::size_t i = 0; i < 4 && i < digest.size(); ++i)
    suffix += LowerCase(IntToHex(digest[i], 2));
  const std::size_t dot = local.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return local + suffix;
  return local.substr(0, dot) + suffix + local.substr(dot);
}

[[noreturn]] void RaiseShared(std::string_view a, std::string_view b, const std::string& local) {
  throw EClientError("The files \"" + std::string(a) + "\" and \"" + std::string(b) +
                     "\" would share the working copy \"" + local + "\"");
}

// The local name of the level of AName that starts at `from`, among the
// levels the other names have at the same place (the same levels before).
std::string LocalLevel(std::string_view AName, std::size_t from,
                       const std::vector<std::string>& ANames) {
  const std::string_view level = LevelAt(AName, from);
  const std::string local = LocalNameOf(level);
  if (local.empty() || local == level) return local;
  const std::string_view prefix = AName.substr(0, from);
  // The other levels of the same folder and the name each belongs to.
  std::vector<std::pair<std::string_view, std::string_view>> others;
  bool taken = false;
  for (const std::string& name : ANames) {
    if (name.size() <= from || !std::string_view(name).starts_with(prefix)) continue;
    const std::string_view other = LevelAt(name, from);
    if (other == level) continue;
    others.emplace_back(other, name);
    if (!taken && LocalNameOf(other) == local) taken = true;
  }
  if (!taken) return local;
  const std::string unique = WithSuffix(local, level);
  for (const auto& [other, name] : others) {
    const std::string otherLocal = LocalNameOf(other);
    if (otherLocal == unique || (otherLocal == local && WithSuffix(otherLocal, other) == unique))
      RaiseShared(AName, name, unique);
  }
  return unique;
}

}  // namespace

std::string LocalNameOf(std::string_view ALevel) {
  std::string replaced(ALevel);
  for (char& c : replaced)
    if (IsReplaced(c)) c = '_';
  const std::string_view trimmed = Trim(replaced);
  return trimmed.empty() ? std::string() : SafePathSegment(trimmed);
}

bool IsLocalAsIs(std::string_view AName) {
  for (std::size_t from = 0;;) {
    const std::string_view level = LevelAt(AName, from);
    if (LocalNameOf(level) != level) return false;
    const std::size_t slash = AName.find('/', from);
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

std::string LocalPathOf(std::string_view AName, const std::vector<std::string>& ANames) {
  std::string path;
  std::size_t from = 0;
  for (;;) {
    const std::string local = LocalLevel(AName, from, ANames);
    if (!local.empty()) {
      if (!path.empty()) path += '/';
      path += local;
    }
    const std::size_t slash = AName.find('/', from);
    if (slash == std::string_view::npos) return path;
    from = slash + 1;
  }
}

}  // namespace orv
