#include "client/documents/file_list_saves.h"

#include <map>
#include <mutex>
#include <utility>

namespace orv {

namespace {

// Asynchronous saves finish on the record's thread, but records of several
// sessions may live on several threads: the counts are shared under a lock.
struct TFileListSaves {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::uint64_t> counts;
};

TFileListSaves& Saves() {
  static TFileListSaves saves;
  return saves;
}

}  // namespace

std::uint64_t FileListSavesOf(const std::string& AClass, const std::string& AID) {
  TFileListSaves& saves = Saves();
  const std::lock_guard lock(saves.mutex);
  const auto found = saves.counts.find({AClass, AID});
  return found == saves.counts.end() ? 0 : found->second;
}

std::uint64_t NoteFileListSave(const std::string& AClass, const std::string& AID) {
  TFileListSaves& saves = Saves();
  const std::lock_guard lock(saves.mutex);
  return ++saves.counts[{AClass, AID}];
}

}  // namespace orv
