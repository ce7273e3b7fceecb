#include "client/records/record_folders.h"

#include <cstddef>
#include <filesystem>

#include "common/safe_path.h"
#include "common/text_utils.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

// The longest file name (in bytes) the file systems the cache lies on take.
constexpr std::size_t kMaxNameBytes = 255;
// Names to try before giving up on finding a free one.
constexpr int kMaxAsideTries = 1000;

// AName cut so that the suffix still fits, never inside a UTF-8 sequence.
std::string WithSuffix(const std::string& AName, const std::string& ASuffix) {
  if (AName.size() + ASuffix.size() <= kMaxNameBytes) return AName + ASuffix;
  std::size_t cut = kMaxNameBytes - ASuffix.size();
  while (cut > 0 && (static_cast<unsigned char>(AName[cut]) & 0xC0) == 0x80) --cut;
  return AName.substr(0, cut) + ASuffix;
}

}  // namespace

bool NameTaken(const std::string& APath) {
  std::error_code error;
  // A missing entry reports not_found (with an error code); any other
  // failure to look counts as taken.
  const fs::file_status status = PathStatus(APath, error);
  return status.type() != fs::file_type::not_found;
}

namespace {

// The first free name of AName with ":<AKind>", ":<AKind>-2", "-3", ...
std::string FreeSuffixedName(const std::string& ABase, const std::string& AName,
                             const std::string& AKind) {
  for (int n = 1; n <= kMaxAsideTries; ++n) {
    const std::string name =
        WithSuffix(AName, n == 1 ? ":" + AKind : ":" + AKind + "-" + std::to_string(n));
    if (!NameTaken(SafeJoin(ABase, name))) return name;
  }
  return {};
}

}  // namespace

std::string AsideFolderName(const std::string& ABase, const std::string& AName) {
  return FreeSuffixedName(ABase, AName, "older");
}

std::string NewRecordFolderName(const std::string& ABase, const std::string& AName) {
  return FreeSuffixedName(ABase, AName, "new");
}

std::string SetFolderAside(const std::string& ABase, const std::string& AName,
                           std::error_code& AError) {
  const std::string aside = AsideFolderName(ABase, AName);
  if (aside.empty()) {
    AError = std::make_error_code(std::errc::file_exists);
    return {};
  }
  RenamePath(SafeJoin(ABase, AName), SafeJoin(ABase, aside), AError);
  return AError ? std::string() : aside;
}

std::string OnlyOtherFolderOf(const std::string& ABase, const std::string& AName,
                              const std::string& AID) {
  // Only an ID that a folder's name shows as it is can be told apart there.
  if (AID.empty() || SafePathSegment(AdjustForFileSystem(AID)) != AID) return {};
  const std::string suffix = " (" + AID + ")";
  std::error_code error;
  std::string found;
  for (const TFolderEntry& entry : ListFolder(ABase, error)) {
    if (entry.Type != fs::file_type::directory) continue;
    const std::string& name = entry.Name;
    if (name == AName) continue;
    const bool ofID =
        name == AID || (name.size() > suffix.size() && name.ends_with(suffix));
    if (!ofID) continue;
    if (!found.empty()) return {};
    found = name;
  }
  // A listing that broke off may have missed a second one.
  return error ? std::string() : found;
}

}  // namespace orv
