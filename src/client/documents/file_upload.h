#pragma once
// The upload of a document's files with its save: the manifest of what
// changed, and the prepared copies (zipped and enciphered as the document's
// class asks) whose bytes travel with the request. TDocumentFiles fills it
// (BeginFilesUpdate) before the request and completes its entries from the
// server's answer afterwards (EndFilesUpdate); both live in file_upload.cc.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/file_transfer.h"
#include "common/interfaced_object.h"

namespace orv {

class TDocumentFile;

// A manifest and the temporary copies it names. The copies are deleted when
// it goes, so they live exactly as long as the request that sends them,
// whether it succeeded or not.
class TFilesUpload {
 public:
  TFilesUpload();
  ~TFilesUpload();
  TFilesUpload(const TFilesUpload&) = delete;
  TFilesUpload& operator=(const TFilesUpload&) = delete;

  TFileTransfer& Transfer() { return *transfer_; }
  IFileTransfer* FileTransfer() { return transfer_.get(); }
  // A new temporary file name, deleted with the upload.
  std::string NewTemporary();
  const std::vector<std::string>& Temporaries() const { return temporaries_; }

  // Keeps what the entry describes of its content (size, time, hashes,
  // flags) before the upload writes what is sent: a request the server did
  // not carry out gives it back (RestoreEntries), so the copy stays newer
  // than its entry and the next save sends it again.
  void RememberEntry(TDocumentFile& file);
  void RestoreEntries() noexcept;

  // The new entries the server holds already: an earlier save whose reply
  // was lost added them. They are sent as changes of what it holds, never
  // as a second add; those the list no longer has are deleted.
  void SetHeldAdds(std::unordered_set<std::string> ids) { heldAdds_ = std::move(ids); }
  bool HoldsAdd(const std::string& id) const { return heldAdds_.contains(id); }
  const std::unordered_set<std::string>& HeldAdds() const { return heldAdds_; }
  // The IDs of the entries the manifest sends as new.
  std::vector<std::string> InsertedIDs() const;

 private:
  struct TEntryBefore;

  RefPtr<TFileTransfer> transfer_;
  std::vector<std::string> temporaries_;
  std::vector<TEntryBefore> entries_;
  std::unordered_set<const TDocumentFile*> remembered_;  // the entries_' files
  std::unordered_set<std::string> heldAdds_;
};

}  // namespace orv
