#include "client/documents/undone_copies.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/identifiers.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Below the cache root, beside no document's folder: a scan of a
// document's folder for the copies earlier runs left never meets a kept one.
constexpr const char kUndoneFolder[] = ".undone";

// The kept copies of the undos whose scopes may still roll back.
struct TLive {
  // Recursive: PutBack takes its copies off the list while the process's
  // end goes through it.
  std::recursive_mutex mutex;
  std::set<TUndoneCopies*> copies;
};

TLive& Live() {
  static TLive live;
  return live;
}

void Raise(const std::string& APath, const std::error_code& AError) {
  throw EClientError("The working copy \"%s\" cannot be kept for a rollback: %s",
                     {APath, AError.message()});
}

}  // namespace

TUndoneCopies::TUndoneCopies(const std::string& AFolder) {
  std::error_code error;
  if (AFolder.empty() || !fs::is_directory(PathStatus(AFolder, error))) return;
  aside_ = Environment().CacheRootDir() + kUndoneFolder + "/" + NewGuid();
  try {
    Keep(AFolder, aside_);
  } catch (...) {
    ForceRemDirectories(aside_);
    throw;
  }
  TLive& live = Live();
  const std::lock_guard lock(live.mutex);
  live.copies.insert(this);
}

void TUndoneCopies::Keep(const std::string& AFolder, const std::string& AAside) {
  std::error_code error;
  const std::vector<TFolderEntry> entries = ListFolder(AFolder, error);
  if (error) Raise(AFolder, error);
  if (!MakeFolders(AAside, error) && error) Raise(AFolder, error);
  for (const TFolderEntry& entry : entries) {
    const std::string was = (fs::path(AFolder) / entry.Name).string();
    const std::string aside = (fs::path(AAside) / entry.Name).string();
    if (entry.Type == fs::file_type::directory) {
      Keep(was, aside);
    } else if (entry.Type == fs::file_type::regular) {
      const bool readOnly = GetPathReadOnly(was);
      LinkPath(was, aside, error);
      if (error) Raise(was, error);
      kept_.push_back({was, aside, readOnly});
    }
  }
}

TUndoneCopies::~TUndoneCopies() {
  {
    TLive& live = Live();
    const std::lock_guard lock(live.mutex);
    live.copies.erase(this);
  }
  RemoveKept();
}

void TUndoneCopies::RemoveKept() noexcept {
  if (aside_.empty()) return;
  try {
    if (!ForceRemDirectories(aside_))
      Log().LogError("The kept copies of an undone check-out could not all be removed", aside_);
  } catch (const std::exception& e) {
    Log().LogError("The kept copies of an undone check-out could not be removed", e.what());
  }
  aside_.clear();
}

bool TUndoneCopies::AnyKept() noexcept {
  TLive& live = Live();
  const std::lock_guard lock(live.mutex);
  return !live.copies.empty();
}

void TUndoneCopies::PutBackAllAtProcessEnd() noexcept {
  TLive& live = Live();
  const std::lock_guard lock(live.mutex);
  const std::set<TUndoneCopies*> copies = live.copies;
  for (TUndoneCopies* undone : copies) {
    undone->PutBack();
    undone->RemoveKept();
  }
}

void TUndoneCopies::PutBack() noexcept {
  // Put back once: the copies written since are the script's again.
  TLive& live = Live();
  const std::lock_guard lock(live.mutex);
  live.copies.erase(this);
  for (const TKept& copy : kept_) {
    try {
      std::error_code error;
      const bool gone = !fs::exists(PathStatus(copy.was, error));
      // A copy a retrieve (or an export) wrote since the undo holds what the
      // server stored then, read-only: nobody's work. The rollback brings
      // back the work the server holds again, so the kept copy takes its
      // place; left, it would pass for that work's file and a save would
      // store the old bytes with it.
      const bool fetched = !gone && fs::is_regular_file(PathStatus(copy.was)) &&
                           GetPathReadOnly(copy.was) &&
                           !fs::equivalent(copy.was, copy.aside, error) && !error;
      if (gone || fetched) {
        MakeFolders(fs::path(copy.was).parent_path(), error);
        if (!error) RenamePath(copy.aside, copy.was, error);
        if (error) {
          Log().LogError("The working copy of a check-out whose undo rolled back stays kept",
                         copy.was + " is in " + copy.aside + ": " + error.message());
          continue;
        }
      }
      if (GetPathReadOnly(copy.was) != copy.readOnly) SetPathReadOnly(copy.was, copy.readOnly);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a check-out whose undo rolled back could not be put "
                     "back",
                     copy.was + ": " + e.what());
    }
  }
}

}  // namespace orv
