#include "client/documents/local_names.h"

#include <cstdint>
#include <span>
#include <unordered_map>

#include "common/crypto.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "rtl/number_text.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {
namespace {

// A local name holds at most this many bytes.
constexpr std::size_t kMaxLocalName = 255;
// The digest digits of a suffix: 64 bits.
constexpr std::size_t kSuffixDigits = 16;
// What a suffixed form keeps of a long changed form, before its suffix.
constexpr std::size_t kMaxStem = 160;
constexpr std::size_t kMaxExtension = 40;
// How the names of this program's own temporary copies begin.
constexpr std::string_view kTemporaryPrefix = ".~";

bool IsReplaced(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 0x7F || c == '"' || c == '*' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '|' || c == '\\';
}

// The level that starts at `from`: up to the next "/".
std::string_view LevelAt(std::string_view name, std::size_t from) {
  const std::size_t slash = name.find('/', from);
  return name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
}

// Calls each(level) for every level of the name, in order.
template <class Each>
void ForEachLevel(std::string_view name, Each&& each) {
  for (std::size_t from = 0;;) {
    each(LevelAt(name, from));
    const std::size_t slash = name.find('/', from);
    if (slash == std::string_view::npos) return;
    from = slash + 1;
  }
}

// The level with its replaced characters as "_" (a C1 control, two bytes
// in UTF-8, becomes one "_") and without blanks at its ends.
std::string Replaced(std::string_view level) {
  std::string out;
  out.reserve(level.size());
  for (std::size_t i = 0; i < level.size(); ++i) {
    const auto c = static_cast<unsigned char>(level[i]);
    if (c == 0xC2 && i + 1 < level.size() && static_cast<unsigned char>(level[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(level[i + 1]) <= 0x9F) {
      out += '_';
      ++i;
    } else {
      out += IsReplaced(level[i]) ? '_' : level[i];
    }
  }
  return std::string(Trim(out));
}

// Where a local name's extension starts (its last "." unless that is its
// first character); npos without one.
std::size_t ExtensionAt(std::string_view local) {
  const std::size_t dot = local.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the text ends with "~" and the suffix's digits.
bool EndsLikeSuffix(std::string_view text) {
  if (text.size() < kSuffixDigits + 1) return false;
  const std::string_view tail = text.substr(text.size() - kSuffixDigits - 1);
  if (tail[0] != '~') return false;
  for (char c : tail.substr(1))
    if (!IsLowerHex(c)) return false;
  return true;
}

// Whether the local name has the form of a suffixed one: "~" and the digits
// right before its extension, or at its end (where a suffix goes when the
// extension is too long to keep, which a cut may leave short).
bool LooksSuffixed(std::string_view local) {
  return EndsLikeSuffix(local.substr(0, ExtensionAt(local))) || EndsLikeSuffix(local);
}

// The changed form with a suffix made from the level's own text, before the
// extension.
std::string WithSuffix(std::string_view changed, std::string_view level) {
  const std::string tagged = "/" + std::string(level);  // no level holds "/"
  const std::vector<std::uint8_t> digest = GetHashBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(tagged.data()), tagged.size()));
  std::string suffix = "~";
  for (std::size_t i = 0; i < kSuffixDigits / 2; ++i) suffix += LowerCase(IntToHex(digest[i], 2));
  std::size_t ext = ExtensionAt(changed);
  // A suffix after a stem of "." alone would start the form like a
  // temporary copy's name (".~"): it goes at the end then.
  if (ext != std::string_view::npos &&
      (changed.size() - ext > kMaxExtension || (ext == 1 && changed[0] == '.')))
    ext = std::string_view::npos;
  const std::string_view stem = changed.substr(0, ext);
  const std::string_view extension =
      ext == std::string_view::npos ? std::string_view() : changed.substr(ext);
  std::string_view kept = Utf8Prefix(stem, kMaxStem);
  // A cut can leave "." alone (a long run of continuation bytes after it),
  // which would start the form like a temporary copy's name as well.
  if (kept == ".") kept = "_";
  return std::string(kept) + suffix + std::string(extension);
}

// Whether the local name has the form this program gives its own
// temporary and set-aside copies beside a place (".~deleted-<ID>",
// ".~moving-<ID>").
bool LooksTemporary(std::string_view local) { return local.starts_with(kTemporaryPrefix); }

// One level's local name; AGuardTemporary false gives the form before
// temporary-looking levels took a suffix, kept to find copies it placed.
std::string LocalLevel(std::string_view ALevel, bool AGuardTemporary) {
  std::string local = Replaced(ALevel);
  if (local == "." || local == "..") local = SafePathSegment(local);
  if (local.empty()) local = "_";
  const bool temporary = AGuardTemporary && LooksTemporary(local);
  if (local == ALevel && local.size() <= kMaxLocalName && !LooksSuffixed(local) && !temporary)
    return local;
  // The changed form never starts like a temporary name either.
  if (temporary) local[1] = '_';
  return WithSuffix(local, ALevel);
}

// --- The earlier form, kept to find copies it placed.

std::string EarlierLevelOf(std::string_view level) {
  std::string replaced(level);
  for (char& c : replaced)
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '*' || c == ':' || c == '<' ||
        c == '>' || c == '?' || c == '|')
      c = '_';
  const std::string_view trimmed = Trim(replaced);
  return trimmed.empty() ? std::string() : SafePathSegment(trimmed);
}

std::string EarlierSuffixed(const std::string& local, std::string_view level) {
  const std::vector<std::uint8_t> digest = GetHashBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(level.data()), level.size()));
  std::string suffix = "~";
  for (std::size_t i = 0; i < 4 && i < digest.size(); ++i)
    suffix += LowerCase(IntToHex(digest[i], 2));
  const std::size_t dot = local.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return local + suffix;
  return local.substr(0, dot) + suffix + local.substr(dot);
}

std::string EarlierLevelAmong(std::string_view AName, std::size_t from,
                              const std::vector<std::string>& ANames) {
  const std::string_view level = LevelAt(AName, from);
  const std::string local = EarlierLevelOf(level);
  if (local.empty() || local == level) return local;
  const std::string_view prefix = AName.substr(0, from);
  for (const std::string& name : ANames) {
    if (name.size() <= from || !std::string_view(name).starts_with(prefix)) continue;
    const std::string_view other = LevelAt(name, from);
    if (other != level && EarlierLevelOf(other) == local) return EarlierSuffixed(local, level);
  }
  return local;
}

void AppendLevel(std::string& path, std::string_view local) {
  if (local.empty()) return;
  if (!path.empty()) path += '/';
  path += local;
}

}  // namespace

std::string LocalLevelOf(std::string_view ALevel) { return LocalLevel(ALevel, true); }

bool IsLocalAsIs(std::string_view AName) {
  bool asIs = true;
  ForEachLevel(AName, [&](std::string_view level) {
    if (asIs && LocalLevelOf(level) != level) asIs = false;
  });
  return asIs;
}

std::string LocalPathOf(std::string_view AName) {
  if (AName.empty()) return {};
  std::string path;
  ForEachLevel(AName, [&](std::string_view level) {
    if (!path.empty()) path += '/';
    path += LocalLevelOf(level);
  });
  return path;
}

std::vector<std::string> FolderNamesOf(std::string_view AName) {
  std::vector<std::string> folders;
  for (std::size_t end = AName.find('/'); end != std::string_view::npos;
       end = AName.find('/', end + 1))
    if (end > 0) folders.emplace_back(AName.substr(0, end));
  return folders;
}

std::string QuotedName(std::string_view AName) {
  std::string out = "\"";
  for (char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 0x7F)
      out += "\\x" + IntToHex(byte, 2);
    else
      out += c;
  }
  return out + "\"";
}

void RaiseSharedLocalPath(std::string_view AName, std::string_view AOther,
                          std::string_view ALocalPath) {
  throw EClientError("The files " + QuotedName(AName) + " and " + QuotedName(AOther) +
                     " would share the working copy " + QuotedName(ALocalPath));
}

void CheckDistinctLocalPaths(const std::vector<std::string>& ANames) {
  std::unordered_map<std::string, const std::string*> seen;
  seen.reserve(ANames.size());
  for (const std::string& name : ANames) {
    const auto [at, added] = seen.emplace(LocalPathOf(name), &name);
    if (!added) RaiseSharedLocalPath(*at->second, name, at->first);
  }
}

void CheckDistinctLocalPaths(const std::vector<std::string>& ANames,
                             const std::vector<bool>& AIsFolder) {
  CheckDistinctLocalPaths(ANames);
  std::unordered_map<std::string, const std::string*> files;
  for (std::size_t i = 0; i < ANames.size(); ++i)
    if (i >= AIsFolder.size() || !AIsFolder[i]) files.emplace(LocalPathOf(ANames[i]), &ANames[i]);
  for (const std::string& name : ANames) {
    const std::string local = LocalPathOf(name);
    for (std::size_t slash = local.find('/'); slash != std::string::npos;
         slash = local.find('/', slash + 1)) {
      const auto file = files.find(local.substr(0, slash));
      if (file != files.end()) RaiseSharedLocalPath(*file->second, name, file->first);
    }
  }
}

std::string UnguardedLocalPathOf(std::string_view AName) {
  if (AName.empty()) return {};
  std::string path;
  ForEachLevel(AName, [&](std::string_view level) {
    if (!path.empty()) path += '/';
    path += LocalLevel(level, false);
  });
  return path;
}

std::string EarlierLocalPathOf(std::string_view AName, const std::vector<std::string>& ANames) {
  std::string path;
  for (std::size_t from = 0;;) {
    AppendLevel(path, EarlierLevelAmong(AName, from, ANames));
    const std::size_t slash = AName.find('/', from);
    if (slash == std::string_view::npos) return path;
    from = slash + 1;
  }
}

std::vector<std::string> EarlierLocalPathsOf(std::string_view AName) {
  constexpr std::size_t kMaxForms = 16;
  // Each form with whether one of its levels took a suffix.
  std::vector<std::pair<std::string, bool>> forms{{std::string(), false}};
  ForEachLevel(AName, [&](std::string_view level) {
    const std::string plain = EarlierLevelOf(level);
    std::vector<std::pair<std::string, bool>> next;
    for (const auto& [path, suffixed] : forms) {
      std::string kept = path;
      AppendLevel(kept, plain);
      next.emplace_back(std::move(kept), suffixed);
      if (!plain.empty() && plain != level && next.size() < kMaxForms) {
        std::string changed = path;
        AppendLevel(changed, EarlierSuffixed(plain, level));
        next.emplace_back(std::move(changed), true);
      }
    }
    forms = std::move(next);
  });
  std::vector<std::string> paths;
  for (auto& [path, suffixed] : forms)
    if (suffixed) paths.push_back(std::move(path));
  return paths;
}

}  // namespace orv
