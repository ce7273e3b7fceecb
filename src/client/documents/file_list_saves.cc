/*
 * Keeps a count of saves per document for the whole process, keyed by class name and document ID,
 * and pairs it with the cache's count. Reading and noting both ask the cache first, then take the
 * mutex only for the map.
 */
#include "client/documents/file_list_saves.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "client/documents/files.h"
#include "client/documents/working_copies_lock.h"
#include "common/interfaces.h"

namespace orv {

namespace {

// Asynchronous saves finish on the record's thread, but records of several
// sessions may live on several threads: the counts are shared under a lock.
struct TProcessSaves {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::uint64_t> counts;
};

TProcessSaves& Saves() {
  static TProcessSaves saves;
  return saves;
}

std::pair<std::string, std::string> KeyOf(IDocumentFilesOwner& document) {
  return {document.FilesDataClass()->GetName(), document.FilesDocumentID()};
}

}  // namespace

bool FileListSavedSince(const TFileListSaves& noted, const TFileListSaves& now) {
  // Any difference counts, not just a higher number. Noted {3, none} against {3, 7} gives false,
  // as one cache count is missing; {3, 6} against {3, 7} gives true.
  return noted.Process != now.Process || (noted.Cache && now.Cache && *noted.Cache != *now.Cache);
}

TFileListSaves FileListSavesOf(IDocumentFilesOwner& document) {
  const std::optional<std::uint64_t> cache = CacheFileListSavesOf(document);
  TProcessSaves& saves = Saves();
  const std::lock_guard lock(saves.mutex);
  const auto found = saves.counts.find(KeyOf(document));
  // A document without an entry reads as 0, and the lookup adds none.
  return {found == saves.counts.end() ? 0 : found->second, cache};
}

TFileListSaves NoteFileListSave(IDocumentFilesOwner& document) {
  const std::optional<std::uint64_t> cache = NoteCacheFileListSave(document);
  TProcessSaves& saves = Saves();
  const std::lock_guard lock(saves.mutex);
  // A missing key starts at 0, so the first save returns 1.
  return {++saves.counts[KeyOf(document)], cache};
}

}  // namespace orv
