#include "client/session/installed_modules.h"

#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// One folder to copy, and where it goes.
struct TModuleCopy {
  fs::path source;
  fs::path target;
};

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(PathStatus(path, error));
}

// Copies one folder under a temporary name beside its target, then gives it
// the target's name. Raises std::filesystem errors.
void CopyModule(const TModuleCopy& copy) {
  // The copies of one process never overlap, so a temporary folder of this
  // process found here is a leftover of an interrupted copy.
  static std::mutex copying;
  std::lock_guard<std::mutex> guard(copying);
  if (Exists(copy.target)) return;
  std::error_code made;
  if (MakeFolders(copy.target.parent_path(), made); made)
    throw fs::filesystem_error("create_directories", copy.target.parent_path(), made);
  fs::path partial = copy.target;
  partial += ".partial-" + std::to_string(::getpid());
  fs::remove_all(partial);
  fs::copy(copy.source, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::error_code error;
  RenamePath(partial, copy.target, error);
  if (error) {
    // Another process completed the same folder first: its copy stays.
    fs::remove_all(partial);
    if (!Exists(copy.target)) throw fs::filesystem_error("rename", partial, copy.target, error);
  }
}

}  // namespace

fs::path InstalledModulesFolder(const fs::path& applicationDir) {
  std::error_code error;
  for (const fs::path& candidate :
       {applicationDir / "node_modules", applicationDir / "../../../Setup/node_modules"})
    if (fs::is_directory(candidate, error)) return candidate.lexically_normal();
  return {};
}

std::thread StartModuleCopy(const fs::path& source, const fs::path& target,
                            TModuleProgress progress, TModulesDone done) {
  std::vector<TModuleCopy> copies;
  if (!source.empty()) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
      if (!entry.is_directory()) continue;
      fs::path to = target / entry.path().filename();
      if (!Exists(to)) copies.push_back({entry.path(), std::move(to)});
    }
  }
  return std::thread(
      [copies = std::move(copies), progress = std::move(progress), done = std::move(done)] {
        try {
          for (const TModuleCopy& copy : copies) {
            if (progress) progress(copy.target.filename().string());
            CopyModule(copy);
          }
          if (done) done();
        } catch (const std::exception& e) {
          Log().LogError("Copying the installed script modules failed", e.what());
        } catch (...) {
          Log().LogError("Copying the installed script modules failed");
        }
      });
}

}  // namespace orv
