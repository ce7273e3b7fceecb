/*
 * Keeps a list of file items and converts it to and from text. The property table decides which
 * fields the serializer sees, and the list hooks of the class let it create and walk items. Items
 * come either from AddFile or from FromString, which replaces the whole list, so item pointers
 * obtained earlier should be looked up again afterwards.
 */
#include "common/file_transfer.h"

#include "rtl/text.h"

namespace orv {

// A field missing from this table does not travel: fFilePath is left out, so items rebuilt by
// FromString have it empty.
void TFileTransferItem::DeclareProperties(TPropertyTableBuilder<TFileTransferItem>& p) {
  p.Property("fileID", &TFileTransferItem::fFileID);
  p.Property("fileName", &TFileTransferItem::fFileName);
  p.Property("linkClass", &TFileTransferItem::fLinkClass);
  p.Property("linkID", &TFileTransferItem::fLinkID);
  p.Property("size", &TFileTransferItem::fSize);
  p.Property("archiveID", &TFileTransferItem::fArchiveID);
  p.Property("build", &TFileTransferItem::fBuild);
  p.Property("hash", &TFileTransferItem::fHash);
  p.Property("signedHash", &TFileTransferItem::fSignedHash);
  p.Property("signTime", &TFileTransferItem::fSignTime);
  p.Property("lastWriteTime", &TFileTransferItem::fLastWriteTime);
  p.Property("action", &TFileTransferItem::fAction);
  p.Property("flags", &TFileTransferItem::fFlags);
  // The default is -1 because 0 can be a real attachment position.
  p.Property("largeDataIndex", &TFileTransferItem::fLargeDataIndex).Default(-1);
  p.Property("data", &TFileTransferItem::fData);
}

// Scans in list order, so the cost grows with the number of items.
TFileTransferItem* TFileTransfer::GetByFileID(std::string_view fileID) const {
  for (TFileTransferItem* item : fList) {
    if (item->fFileID == fileID) return item;
  }
  return nullptr;
}

void TFileTransfer::FromString(std::string_view text) {
  // Read into a new manifest first, so that a text that does not parse
  // leaves this one as it was.
  RefPtr<TFileTransfer> parsed = New<TFileTransfer>();
  // Blank text skips the parser and leaves the new manifest empty, so the call then acts like
  // Clear.
  if (!Trim(text).empty()) StringToObject(text, *parsed, kReadOptions);
  fList.Clear();
  // Detaching shortens the source list, so position 0 is always the next item: with A and B, A
  // moves first, then B becomes 0, which keeps their order.
  while (parsed->fList.Count() > 0) {
    TFileTransferItem* item = parsed->fList.Get(0);
    // Detached before it is added, so that two lists never hold the same item.
    parsed->fList.Detach(item);
    fList.Add(item);
  }
}

std::string TFileTransfer::ToString() const {
  // Writing only reads the manifest; the serializer's entry point is not const.
  return ObjectToString(const_cast<TFileTransfer&>(*this), kWriteOptions);
}

TFileTransferItem* TFileTransfer::AddFile(std::string fileID, std::string fileName,
                                          std::string hash, std::string signedHash,
                                          TDateTime lastWriteTime, TDateTime signTime,
                                          std::string archiveID, std::uint32_t size,
                                          std::int32_t build, std::string action,
                                          std::string filePath, TDocumentFileFlags flags,
                                          std::string linkClass, std::string linkID) {
  // No check for an existing fileID is made; with a duplicate, GetByFileID keeps returning the
  // earlier item.
  auto* item = fList.AddSelf(new TFileTransferItem);
  item->fFileID = std::move(fileID);
  item->fFileName = std::move(fileName);
  item->fHash = std::move(hash);
  item->fSignedHash = std::move(signedHash);
  item->fLastWriteTime = lastWriteTime;
  item->fSignTime = signTime;
  item->fArchiveID = std::move(archiveID);
  item->fSize = size;
  item->fBuild = build;
  item->fAction = std::move(action);
  item->fFilePath = std::move(filePath);
  item->fFlags = flags;
  item->fLinkClass = std::move(linkClass);
  item->fLinkID = std::move(linkID);
  return item;
}

}  // namespace orv
