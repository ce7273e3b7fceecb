// Documents and their files: adding and editing with a file manifest,
// deleting, checking versions in and out, finalizing and packing versions,
// and reading versions, file lists and file contents.
#include <vector>

#include "common/data/attributes.h"
#include "common/file_transfer.h"
#include "common/variant_utils.h"
#include "communication/replacing_file.h"
#include "communication/session_exchange.h"
#include "communication/session_socket.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"

namespace orv {
namespace {

// Moves documents, their versions and their files between the caller and the server. Every method
// fills a TSessionExchange under its own request number, starting with the class name, posts it
// within the given transaction, and then reads what it needs from that exchange: a table, several
// tables, a refreshed file manifest or a file's content. Files go up as attachments through
// AttachFileTransfer, and the answer's manifest comes back through TakeManifest. FileRetrieve goes
// the other way and writes the first attachment to a local file.
constexpr std::int32_t kDocumentAdd = 151;
constexpr std::int32_t kDocumentEdit = 152;
constexpr std::int32_t kDocumentDelete = 153;
constexpr std::int32_t kFileRetrieve = 154;
constexpr std::int32_t kFilesRead = 155;
constexpr std::int32_t kDocumentVersionsRead = 156;
constexpr std::int32_t kFileVersionsRead = 157;
constexpr std::int32_t kDocumentCheckOut = 160;
constexpr std::int32_t kDocumentCheckIn = 161;
constexpr std::int32_t kDocumentUndoCheckOut = 162;
constexpr std::int32_t kDocumentFinalize = 163;
constexpr std::int32_t kDocumentPack = 164;

// Every id followed by CR LF, the last one too.
std::string VersionLines(const TStringList& ids) {
  // For the ids "a" and "b" the result is "a\r\nb\r\n"; for an empty list it is an empty string.
  // Each id is copied unchanged, so line breaks inside an id would not be told apart from the
  // separators.
  std::string text;
  for (std::size_t i = 0; i < ids.Count(); ++i) text.append(ids[i]).append("\r\n");
  return text;
}

// The server's view of the files (ids, archive ids, hashes) replaces the
// caller's manifest.
void TakeManifest(TSessionExchange& exchange, IFileTransfer& files) {
  // Works on the caller's object in place, so it may run only after Post, when the exchange holds
  // the answer.
  files.FromString(V2Str(exchange.Result("files")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding, editing and deleting documents

void TClientSession::DocumentAdd(ITransaction* ATransaction, IDataClass* ADataClass,
                                 const std::string& AID, IParameters* AAttributes,
                                 IFileTransfer* AFileTransfer, bool ACheckIn,
                                 ILogAttributes* AChangeLog) {
  // A missing class raises on the next line, before anything is posted. The exchange is a local
  // object, so a throw at any step also ends its life.
  TSessionExchange exchange(*fSocketConnection, kDocumentAdd, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentAdd"));
  exchange.Add("ID", AID);
  exchange.Add("CHECKIN", ACheckIn);
  exchange.AddObject("fields", AAttributes);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  // The manifest goes as an object here, without the conversion to text that the data class
  // requests make. It is dereferenced only under this check; with a null manifest neither files
  // nor a manifest are attached, and none is read back below.
  if (AFileTransfer) AttachFileTransfer(exchange.Request(), *AFileTransfer);
  exchange.Post();
  if (AFileTransfer) TakeManifest(exchange, *AFileTransfer);
}

// Compared with DocumentAdd, this also names the version to edit under "VER" and says under
// "unlock" whether the record is to be unlocked. Check-in and unlock are separate flags, and all
// four combinations can be sent.
void TClientSession::DocumentEdit(ITransaction* ATransaction, IDataClass* ADataClass,
                                  const std::string& AID, const std::string& AVersionID,
                                  IParameters* AAttributes, IFileTransfer* AFileTransfer,
                                  bool ACheckIn, bool AUnlockRecord, ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kDocumentEdit, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentEdit"));
  exchange.Add("ID", AID);
  exchange.AddObject("fields", AAttributes);
  exchange.Add("VER", AVersionID);
  if (AFileTransfer) AttachFileTransfer(exchange.Request(), *AFileTransfer);
  exchange.Add("CHECKIN", ACheckIn);
  exchange.Add("unlock", AUnlockRecord);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  exchange.Post();
  if (AFileTransfer) TakeManifest(exchange, *AFileTransfer);
}

// No version id is sent, so the request names the document as a whole. The change log goes under
// "changedFields" here, unlike in the deletion of a data class.
void TClientSession::DocumentDelete(ITransaction* ATransaction, IDataClass* ADataClass,
                                    const std::string& AID, bool AUnlockRecord,
                                    ILogAttributes* AChangeLog) {
  TSessionExchange exchange(*fSocketConnection, kDocumentDelete, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentDelete"));
  exchange.Add("ID", AID);
  exchange.Add("unlock", AUnlockRecord);
  if (AChangeLog) exchange.AddObject("changedFields", AChangeLog);
  exchange.Post();
}

// ---------------------------------------------------------------------------
// Versions

void TClientSession::DocumentCheckIn(ITransaction* ATransaction, IDataClass* ADataClass,
                                     const std::string& AID, const std::string& AWorkingVersionID,
                                     std::int32_t AVersionMajor, std::int32_t AVersionMinor,
                                     const std::string& AVersionComment) {
  // The version numbers come from the caller and are sent unchanged: 2 and 0 go as "MAJOR" = 2 and
  // "MINOR" = 0. Nothing here compares them with existing versions. "WVER" is the working version,
  // the same key that check-out and its undo use.
  TSessionExchange exchange(*fSocketConnection, kDocumentCheckIn, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentCheckIn"));
  exchange.Add("ID", AID);
  exchange.Add("WVER", AWorkingVersionID);
  exchange.Add("MAJOR", AVersionMajor);
  exchange.Add("MINOR", AVersionMinor);
  exchange.Add("CMNT", AVersionComment);
  exchange.Post();
}

// Takes two version ids that are easy to swap: AVersionID goes under "VER" and AWorkingVersionID
// under "WVER". The working version's id is supplied by the caller, who needs it again for
// DocumentCheckIn or DocumentUndoCheckOut.
RefPtr<IData> TClientSession::DocumentCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                               const std::string& AID,
                                               const std::string& AVersionID,
                                               const std::string& AWorkingVersionID,
                                               const std::string& ADisplayLabel) {
  TSessionExchange exchange(*fSocketConnection, kDocumentCheckOut, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentCheckOut"));
  exchange.Add("ID", AID);
  exchange.Add("VER", AVersionID);
  exchange.Add("WVER", AWorkingVersionID);
  exchange.Add("CAPT", ADisplayLabel);
  exchange.Post();
  // An answer without attachments is accepted and gives an empty reference, so the caller must
  // test the result. The check has to precede Table, which is called only when there is an
  // attachment to read.
  if (exchange.AttachmentCount() == 0) return {};
  return exchange.Table();
}

// Needs only the working version's id; the version it was checked out from is not sent.
void TClientSession::DocumentUndoCheckOut(ITransaction* ATransaction, IDataClass* ADataClass,
                                          const std::string& AID,
                                          const std::string& AWorkingVersionID) {
  TSessionExchange exchange(*fSocketConnection, kDocumentUndoCheckOut, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentUndoCheckOut"));
  exchange.Add("ID", AID);
  exchange.Add("WVER", AWorkingVersionID);
  exchange.Post();
}

// All the versions go in one request as a single text value. An empty list is not treated
// specially: "VERS" is then sent as an empty string.
void TClientSession::DocumentFinalize(ITransaction* ATransaction, IDataClass* ADataClass,
                                      const std::string& AID, const TStringList& AVersionIDs) {
  TSessionExchange exchange(*fSocketConnection, kDocumentFinalize, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentFinalize"));
  exchange.Add("ID", AID);
  exchange.Add("VERS", VersionLines(AVersionIDs));
  exchange.Post();
}

// Has the same shape as DocumentFinalize, with the request number as the only difference in what
// is sent.
void TClientSession::DocumentPack(ITransaction* ATransaction, IDataClass* ADataClass,
                                  const std::string& AID, const TStringList& AVersionIDs) {
  TSessionExchange exchange(*fSocketConnection, kDocumentPack, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentPack"));
  exchange.Add("ID", AID);
  exchange.Add("VERS", VersionLines(AVersionIDs));
  exchange.Post();
}

// Returns an array of tables rather than one, so callers must not assume a single result. A null
// storage leaves its key out instead of sending an empty name.
IDataArray TClientSession::DocumentVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                                IStorage* AStorage, const std::string& AID) {
  TSessionExchange exchange(*fSocketConnection, kDocumentVersionsRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "DocumentVersionsRead"));
  if (AStorage) exchange.Add("storage", AStorage->GetName());
  exchange.Add("ID", AID);
  exchange.Post();
  return exchange.Tables();
}

// ---------------------------------------------------------------------------
// Files

RefPtr<IData> TClientSession::FilesRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                        IStorage* AStorage, const std::string& AVersionID) {
  // The files are asked for by version id alone; the document's own id is not part of this
  // request.
  TSessionExchange exchange(*fSocketConnection, kFilesRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "FilesRead"));
  if (AStorage) exchange.Add("STORAGE", AStorage->GetName());
  exchange.Add("VER", AVersionID);
  exchange.Post();
  return exchange.Table();
}

// "ID" carries the file's id here, while in the document requests the same key carries the
// document's id.
RefPtr<IData> TClientSession::FileVersionsRead(ITransaction* ATransaction, IDataClass* ADataClass,
                                               IStorage* AStorage, const std::string& AFileID) {
  TSessionExchange exchange(*fSocketConnection, kFileVersionsRead, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "FileVersionsRead"));
  if (AStorage) exchange.Add("STORAGE", AStorage->GetName());
  exchange.Add("ID", AFileID);
  exchange.Post();
  return exchange.Table();
}

// Fetches one archived file by its archive id. The extension and the flags are outputs that are
// assigned at the very end, so if the post or the copying throws, the caller's values for them are
// left as they were.
void TClientSession::FileRetrieve(ITransaction* ATransaction, IDataClass* ADataClass,
                                  IStorage* AStorage, const std::string& ArchiveID,
                                  std::string& AFilePath, bool ARetrieveFileExt,
                                  std::string& AFileExt, bool ARetrieveFileFlags,
                                  TDocumentFileFlags& AFileFlags) {
  TSessionExchange exchange(*fSocketConnection, kFileRetrieve, ATransaction);
  exchange.Add("CLS", ClassNameOf(ADataClass, "FileRetrieve"));
  if (AStorage) exchange.Add("STORAGE", AStorage->GetName());
  exchange.Add("ARCHID", ArchiveID);
  exchange.Add("GETEXT", ARetrieveFileExt);
  exchange.Add("GETFLAGS", ARetrieveFileFlags);
  // The target is set up before the post, so a failure in setting it up stops the call before the
  // server is asked.
  TReplacingFile file(AFilePath, true);
  exchange.Post();
  // The stream belongs to the response, so it is usable only while the exchange lives; here that
  // is until the method returns. An answer without attachments gives a null pointer, which is
  // handed on to CopyFrom.
  TStream* content =
      exchange.AttachmentCount() > 0 ? exchange.Response().GetData()->Get(0)->GetStream() : nullptr;
  file.CopyFrom(content);
  // Commit comes last on purpose: it is reached only when both the post and the copy have returned
  // without throwing.
  file.Commit();
  // Assigned even when ARetrieveFileExt is false. The second argument is the fallback, so an
  // answer without "EXT" clears the caller's string.
  AFileExt = V2Str(exchange.Result("EXT", std::string()));
  // Only the low eight bits are kept: 0x103 becomes 0x03. The cast to unsigned comes before the
  // mask, so a negative value such as -1 gives 0xFF. Without a "FLAG" result the fallback 0 yields
  // no flags, replacing whatever the caller had.
  AFileFlags = TDocumentFileFlags::FromBits(
      static_cast<std::uint32_t>(V2Int(exchange.Result("FLAG", std::uint8_t{0}))) & 0xFF);
}

}  // namespace orv
