#pragma once
// Client.Files: the files of a document. TDocumentFiles lists a document's
// entries (files, folders and links to files of other documents) and
// TDocumentFile is one of them. The server delivers the entries as one flat
// list; the list arranges them into a folder tree by their "/"-separated
// names. Each entry has a working copy below its document's cache folder
// that the download fills (file_download.cc).
//
// The same two classes hold the files of a document version and the version
// history of one file; those lists are read-only.
//
// Owners. A list or entry belongs to a document (or a version of one)
// through IDocumentFilesOwner, the few things it needs of that record, or to
// a file (a version list, and the children of a folder). Owners hold their
// lists by counted reference, a list holds its entries so.
//
// Who may keep what. The pointers the lists hand out (Get, GetByName, Add,
// Versions, Files, ...) stay valid while the list holds the entry: until
// the entry is deleted or removed, or the list is read again (a refresh,
// a check-in or -out, an import) or goes with its owner. A caller that
// keeps an entry beyond that (a script does, through its twin) holds a
// counted reference. An entry so kept never reaches a freed owner: the
// document clears the link its lists and entries share when it goes, and a
// file clears its version list's and its children's pointers to it, so the
// entry then answers as one without owner (no path, no document state).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/documents/file_list_saves.h"
#include "client/records/data.h"
#include "client/v8/call_context.h"
#include "common/data/types.h"
#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"

namespace orv {

class IFileTransfer;
class ISession;
class ITransaction;
class TFilesUpload;
class IDataClass;
class IStorage;
class TCommand;
class TConverter;
class TDataRecord;
class TDocumentFile;
class TDocumentFiles;
class TLeftCopies;
class TSigner;

class IDocumentFilesOwner;

// What the lists and entries of a document share to reach it: cleared by
// the document when it goes.
class TDocumentFilesOwnerLink : public TInterfacedObject {
 public:
  explicit TDocumentFilesOwnerLink(IDocumentFilesOwner* ARecord) : Record(ARecord) {}
  IDocumentFilesOwner* Record;
};

// What the file list needs of the record that owns it: a document, or a
// version of a document.
class IDocumentFilesOwner {
 public:
  // True for a document version: its files are read-only and their copies
  // live below the temporary folder.
  virtual bool IsDocumentVersion() = 0;
  // The server session the list reads and downloads through.
  virtual ISession* FilesSession() = 0;
  // The transaction of the requests; null for none.
  virtual ITransaction* FilesTransaction() = 0;
  // The document's data class and storage.
  virtual IDataClass* FilesDataClass() = 0;
  virtual RefPtr<IStorage> FilesStorage() = 0;
  // Whether the document's class keeps integrity hashes of its files.
  virtual bool FilesHaveIntegrity() = 0;
  // A data class of the session by name, and its storage (links name the
  // class of the linked document); null when unknown.
  virtual RefPtr<IDataClass> FindDataClass(const std::string& AName) = 0;
  virtual RefPtr<IStorage> StorageOf(IDataClass* ADataClass) = 0;
  // The folder of the working copies of the document's files.
  virtual std::string FilesCacheDir() = 0;
  // The version whose files the list shows: the document's current version
  // (its working version when checked out by the user), or the version's ID.
  virtual std::string FilesVersionID() = 0;
  // New or new-deleted.
  virtual bool IsDocumentNew() = 0;
  virtual bool IsDocumentCheckedOut() = 0;
  virtual bool IsDocumentCheckedOutByMe() = 0;
  virtual bool IsDocumentCheckedOutNOTByMe() = 0;
  // The refusal of a change the check-out of another user holds back,
  // naming the document and that user.
  virtual std::string CheckedOutByAnotherText() {
    return "The document has already been checked out by another user.";
  }
  virtual bool WasCheckedOutByMe() = 0;
  // Checks a right of the document's class without raising.
  virtual bool CheckRightSilent(std::string_view ARight) = 0;
  virtual std::int32_t VersionMajor() = 0;
  virtual std::int32_t VersionMinor() = 0;
  virtual std::string VersionCreatorID() = 0;
  // Announces a change of a list on the owner's dispatcher and on its
  // list's; the file is null for the events of the whole list.
  enum class TFilesEvent { Open, Add, Clear, Delete };
  virtual void FilesChanged(TFilesEvent AEvent, TDocumentFiles* AFiles, TDocumentFile* AFile) {
    (void)AEvent, (void)AFiles, (void)AFile;
  }
  // Editing the files changes the document: it goes into edit mode (when
  // not already) and is marked modified.
  virtual void FilesModified() {}
  // Whether the document is in edit mode; a change of the list refused
  // after FilesModified put it there ends that edit again with
  // FilesModifyUndone, so the refused change leaves no state behind.
  virtual bool IsDocumentEditing() { return false; }
  virtual void FilesModifyUndone() {}
  // Whether the entries may be committed now (a detail document only while
  // its list saves).
  virtual bool FilesSaveAllowed() { return true; }
  // Raises the rights error when a right of the document's class is
  // missing.
  virtual void CheckFilesRight(std::string_view ARight);
  // The identifier of the document (of a version: its document's); empty
  // when unknown.
  virtual std::string FilesDocumentID() { return {}; }
  // The import of files takes a stored document that is not checked out for
  // the time it adds its entries.
  virtual void FilesCheckOut() {}
  virtual void FilesCheckIn() {}
  // Whether the document reads checked out by the user only through the
  // check-out an import took, whose check-in waits for the save of the
  // record that imported: that save stores the import, and a change of the
  // list is the work of a check-out of the script's, taken after it.
  virtual bool FilesImportCheckInWaits() { return false; }
  // Whether the document reads checked out by the user through the
  // check-out of another record's import, whose check-in waits for that
  // record's save: a change of the list through this record could never be
  // stored (its save is refused until then).
  virtual bool FilesImportOfAnotherWaits() { return false; }
  // An import that took the check-out and raises drops it again: the
  // server and the document are as before it.
  virtual void FilesDropCheckOut() noexcept {}
  // The import's check-out was taken in the session's open transaction
  // scope: when that rolls back, the server holds nothing of the import,
  // and the document comes back as before it. AUndoImport puts the list
  // back as the import found it, dropping the entries it added with their
  // copies (false when a failed import did so already).
  virtual void FilesUndoImportOnRollBack(std::function<bool()> AUndoImport) {
    (void)AUndoImport;
  }
  // Whether the notifications of the document and of its record list are
  // on; setting them answers how they were (the import adds its entries
  // with both off).
  struct TEventsState {
    bool record = true;
    bool list = true;
  };
  virtual TEventsState SwapFilesEvents(TEventsState AState) { return AState; }

  // The link the owner's lists and entries reach it through; made on first
  // use.
  const RefPtr<TDocumentFilesOwnerLink>& FilesOwnerLink() {
    if (!filesOwnerLink_) filesOwnerLink_ = New<TDocumentFilesOwnerLink>(this);
    return filesOwnerLink_;
  }

 protected:
  // The owner's files see no owner from now on. An owner's destructor calls
  // it first, before its members (the lists among them) go.
  void ForgetFiles() {
    if (filesOwnerLink_) filesOwnerLink_->Record = nullptr;
  }
  ~IDocumentFilesOwner() { ForgetFiles(); }
  // A copy is an owner of its own: it shares no link.
  IDocumentFilesOwner() = default;
  IDocumentFilesOwner(const IDocumentFilesOwner&) {}
  IDocumentFilesOwner& operator=(const IDocumentFilesOwner&) { return *this; }

 private:
  RefPtr<TDocumentFilesOwnerLink> filesOwnerLink_;
};

// A pointer to the document of a list or entry, through the document's link:
// null once the document is gone. Reads like the plain pointer it stands for.
class TDocumentFilesOwnerRef {
 public:
  TDocumentFilesOwnerRef() = default;
  TDocumentFilesOwnerRef(std::nullptr_t) {}
  // Implicit, as are the conversions back: it stands for the plain pointer.
  TDocumentFilesOwnerRef(IDocumentFilesOwner* ARecord);
  IDocumentFilesOwner* get() const { return link_ ? link_->Record : nullptr; }
  operator IDocumentFilesOwner*() const { return get(); }
  IDocumentFilesOwner* operator->() const { return get(); }

 private:
  RefPtr<TDocumentFilesOwnerLink> link_;
};

inline TDocumentFilesOwnerRef::TDocumentFilesOwnerRef(IDocumentFilesOwner* ARecord)
    : link_(ARecord ? ARecord->FilesOwnerLink() : nullptr) {}

// Who owns a list or an entry: a document or version, or a file (the
// version list of that file); both null for one a script made on its own.
struct TDocumentFilesOwner {
  TDocumentFilesOwnerRef Record;
  TDocumentFile* File = nullptr;
};

class TDocumentFile : public TRecord {
 public:
  static constexpr const char* kNoID = "00000000000000000000000000000000";

  // With the shared file field set ("files.fields"), or with the given one.
  TDocumentFile(TSessionBase* ASession, TDocumentFiles* ARecords, TDocumentFilesOwner AOwner,
                TDocumentFile* AParent);
  TDocumentFile(TSessionBase* ASession, TClassFields* AFields, TDocumentFiles* ARecords,
                TDocumentFilesOwner AOwner, TDocumentFile* AParent);
  ~TDocumentFile() override;

  // --- TRecord
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "FILE"; }
  std::string KeyField() const override { return "ID"; }
  void BeforeSave(bool& allow) override;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override;
  void Assign(TRecord& ASource) override;
  bool IsModified() const override;
  bool IsChanged() const override;
  std::string CacheDir() override;

  // --- Owner
  const TDocumentFilesOwner& Owner() const { return fOwner; }
  TDocumentFile* Parent() const { return fParent; }
  void SetParent(TDocumentFile* AParent) { fParent = AParent; }
  // The document or version whose files these are, through a file owner to
  // that file's; null without owner.
  IDocumentFilesOwner* OwnerDocument() const;
  // Owned by a version or a file: read-only.
  bool IsVersionOwned() const;

  // --- Fields (empty text, 0 or the empty date for null)
  std::string GetID() const { return Text("ID"); }
  std::string GetName() const { return Text("NAME"); }
  std::string Hash() const { return Text("FHASH"); }
  std::string LastSignedHash() const { return Text("SHASH"); }
  std::string ArchiveID() const { return Text("ARCHID"); }
  std::string LinkClassName() const { return Text("LINKC"); }
  std::string LinkID() const { return Text("LINKD"); }
  std::string GetVersionID() const { return Text("VER"); }
  TDateTime LastWriteTime() const;
  TDateTime SignTime() const;
  std::int64_t GetSize() const;
  std::int32_t VersionBuild() const;
  TDocumentFileFlags GetFlags() const;
  // Stores FLAG without changing the status or old values, then sends the
  // after-change notification.
  void SetFlags(TDocumentFileFlags AFlags);
  // The entry stands for its file in another version of its document (the
  // version a list was read under is gone: a rolled-back check-out's):
  // ARCHID (when given) and VER take that version's values as stored ones,
  // old values too; a field the script changed keeps its value.
  void TakeStoredVersion(const std::string& AArchiveID, const std::string& AVersionID);
  void SetIsFolder(bool AValue);
  // Neither can be set on a folder.
  void SetIsCompressed(bool AValue);
  void SetIsEncrypted(bool AValue);

  // --- Names
  // NAME cut before its last "." when no "\" or ":" follows it ("/" does not
  // stop the search: "docs.old/sub" gives "docs").
  std::string GetNameWithoutExtension() const;
  // The part of NAME after its last "/", "\" or ":".
  std::string GetShortName() const;
  std::string GetShortNameWithoutExtension() const;
  // The short name's extension with its dot, in lower case; empty without.
  std::string GetExt() const;
  // The icon of the session's icon list: "folder" for a folder, else "file"
  // followed by the extension (as "file.pdf"), else "file"; none without an
  // icon list. Kept once found (client/apps/icons.cc).
  RefPtr<IIcon> GetIcon();
  // The commands the file's document declares in its script property
  // "fileCommands", with this file as their subject; none without a
  // document (client/apps/record_commands.cc).
  std::vector<RefPtr<TCommand>> Commands();

  bool GetIsFolder() const { return GetFlags().Contains(ffFolder); }
  bool GetIsCompressed() const { return GetFlags().Contains(ffCompressed); }
  bool GetIsEncrypted() const { return GetFlags().Contains(ffEncrypted); }
  bool IsSigned() const { return GetFlags().Contains(ffSigned); }
  bool IsLink() const { return !LinkID().empty(); }
  // The data class of a link's document; null when unknown.
  RefPtr<IDataClass> LinkClass() const;

  // --- The owning document's state; false for a version or without owner.
  bool IsDocumentNew() const;
  bool IsDocumentCheckedOut() const;
  bool IsDocumentCheckedOutByMe() const;
  bool IsDocumentCheckedOutNOTByMe() const;
  // Checked out by the user, and not only through the check-out of another
  // record's import that waits for that record's save.
  bool IsDocumentCheckedOutForChanges() const;
  bool WasCheckedOutByMe() const;
  IDataClass* DocumentDataClass() const;

  // --- Versions
  std::int32_t VersionMajor() const;
  std::int32_t VersionMinor() const;
  std::string VersionCreatorID() const;
  // The version list of the entry; null for an entry of a version or file
  // owner and without the right "fa".
  TDocumentFiles* Versions();
  bool HasVersions() const { return static_cast<bool>(fVersions); }

  // --- Children of a folder
  TDocumentFiles* Files();
  bool HasFiles() const { return static_cast<bool>(fFiles); }

  // --- The working copy
  // Its path (no trailing "/"); empty without owner. Names from the server
  // stay below the document's folder, and two entries never share a path
  // (local_names.h).
  std::string Path() const;
  // The path the entry's copy would have under another name (empty as
  // Path() is).
  std::string PathFor(const std::string& AName) const;
  bool PathExists() const;
  bool PathIsFolder() const;
  bool PathIsReadOnly() const;
  void SetPathIsReadOnly(bool AValue) const;
  // UTC, at whole milliseconds; the empty date when there is no copy.
  TDateTime PathLastWriteTime() const;
  void SetPathLastWriteTime(TDateTime AValue) const;
  // Gives the copy exactly the time of what the entry stores when it holds
  // that (its time is the stored one at whole milliseconds). Any other copy
  // keeps its time: a newer one holds an edit not sent (written while the
  // document was not checked out, or by an earlier run), which stays an
  // edit; an older one was made from an earlier stored state (the file was
  // stored anew since), which must never pass for the current content.
  void StampStoredTime() const;
  // Linux keeps no creation time that a program could set (the birth time
  // of a file is the file system's own): a copy keeps the one it has.
  void SetPathCreationTime(TDateTime AValue) const;
  // Deletes the copy (or the path): a file, or a folder with everything
  // below it; nothing when there is none.
  void PathDelete() const { PathDelete(Path()); }
  static void PathDelete(const std::string& APath);
  // Deletes ADest as PathDelete does, then copies ASource there: a file, or
  // a folder with everything below it (links copied as links).
  static void PathCopy(const std::string& ASource, const std::string& ADest);

  static constexpr char PathSeparator() { return '/'; }
  // Joined with one "/"; the second part alone when the first is empty.
  static std::string PathCombine(std::string_view APath1, std::string_view APath2);
  static std::string PathFolder(std::string_view APath);
  static std::string PathFileName(std::string_view APath);
  static std::vector<std::string> PathSplit(std::string_view APath);

  // --- Change state of the working copy
  // The copy exists (writable or not), is not a folder entry, was made for
  // this entry (copy_owner.h) and holds an edit: it is newer than LWT, or its
  // bytes differ from the ones it was made with. Where another entry's name
  // shares the place, the copy is the one OwnCopyOfSharedPlace gives.
  bool CopyIsNewer() const;
  bool IsModifiedLocally() const;
  bool IsChangedLocally() const;
  // For a new document or one checked out by the user: the copy becomes
  // writable and gets the current time (true) or LWT back (false).
  void SetChanged(bool AValue);

  // --- Editing (file_editing.cc)
  // Renames the entry; the working copy moves with it and the children are
  // renamed below it. Read-only entries and links refuse.
  void SetName(const std::string& Value);
  // The name in the entry's folder; the extension (with its dot).
  void SetShortName(const std::string& Value);
  void SetExt(const std::string& Value);
  // Puts the file's content in place of the working copy, which gets the
  // current time so that the next save uploads it.
  void ReplaceFile(const std::string& AFilePath);
  // The field values of another entry, and its content when it lives
  // elsewhere.
  void Copy(TRecord& ASource) override;
  // Deletes the entries below, then the entry: a new one is dropped with
  // its working copy, a stored one is reported by the next save, whose end
  // removes its copy. Below a folder are exactly the entries whose names
  // lie below its name now (DeleteEntriesBelow).
  void Delete() override;
  // Deletes a new entry that an import's way back drops: a copy the script
  // edited since the import wrote it stays, as unsaved work of the user's
  // (its mark names the entry that went), as it does when the run's end
  // drops such an import: at its place, or beside it where an entry of the
  // list, or a stored file at one of AStoredPlaces, has that place.
  void DropImportedKeepingEdit(const std::vector<std::string>& AStoredPlaces);
  // Moves a working copy (a file or a folder) from one path to another; a
  // rename that fails becomes a copy, and the old path goes to the cache
  // cleaner.
  void PathChange(const std::string& AOldPath, const std::string& ANewPath);
  void BeforeEdit() override;

  // --- Download (file_download.cc)
  // Makes the working copy current; sets ffNonRetrievable and raises when
  // that fails.
  void Retrieve(bool ALeaveEncoded = false, const std::string& AEncoderHeader = "");
  // Writes the stored bytes to the path, after checking their hash where the
  // document's class keeps hashes.
  void RetrieveRaw(const std::string& AToPath);

  // --- Signing and conversion (file_signing.cc)
  // The session's signer for the entry's extension; none without.
  TSigner* GetSigner();
  // Not read-only, no link, and a signer for the extension.
  bool CanSign();
  // Signs the working copy in place with the certificate record: a link, an
  // entry of a document that is neither new nor checked out by the user,
  // and an extension without signer are refused before anything is
  // downloaded. When the signer reports success the entry is flagged
  // signed at the copy's time and marked modified, then AOnSuccess runs; a
  // failure reaches AOnError.
  void Sign(TDataRecord* ACertObj, TSuccessCallback<void> AOnSuccess,
            TErrorCallback AOnError);
  // The session's converters whose input format is the extension.
  std::vector<TConverter*> GetConvereters();
  // Whether one of those converters offers the format.
  bool CanConvert(const std::string& AFormat);
  // Writes the working copy to AFileOut in the format: a copy when the
  // format is the entry's own (none when AFileOut is the working copy
  // itself) and AOnSuccess at once; else the first converter offering the
  // format, whose outcome reaches the callbacks. Raises when no converter
  // offers it.
  void Convert(const std::string& AFormat, const std::string& AFileOut,
               TSuccessCallback<void> AOnSuccess, TErrorCallback AOnError);
  // --- Reverting (file_revert.cc)
  // Puts the document's entry with this entry's ID back to this entry of a
  // version or of a file's history (made again, with its folders, when the
  // document lost it): the document is checked out when it is not, saved
  // when changed and then checked in again when it was checked out here.
  void RevertToThisVersion();

 private:
  // Its path for a local form of a name (Path, PathFor).
  std::string PathOfLocal(const std::string& ALocal) const;
  friend class TDocumentFiles;
  friend const TDocumentFile* EntryOfSamePlace(const TDocumentFile& AFile);

  std::string Text(std::string_view AField) const;
  // Deletes what goes with the entry: for a folder the entries whose names
  // lie below its name, wherever they sit in the lists, after the entries
  // whose names left it moved to the list the folder lies in; for another
  // entry its own list's entries.
  void DeleteEntriesBelow();
  // Raises the error of an add when the entry belongs to a stored document
  // that the user has not checked out: a rename or delete there would be
  // shown by the list and sent by no save.
  void RequireCheckOutToChange(const char* AMethod) const;
  // The new NAME as a tracked change, the children's following under it
  // without its extension; the working copies stay where they are (SetName
  // and Move move them).
  void Rename(const std::string& Value);
  // The copy's path below the document's folder (or, for an entry of a
  // version, below its own folder), made from NAME alone (local_names.h);
  // kept while NAME stays.
  const std::string& LocalPath() const;
  // Whether the copy at APath, not newer than the entry, holds bytes other
  // than the ones the entry stores (copy_owner.h).
  bool CopyBytesDifferFromStored(const std::string& APath, std::int64_t AStoredMs,
                                 std::int64_t ACopyMs) const;
  // For a file whose place another entry's name shares: its copy waiting
  // beside the place (deleted_copies.h), else the one at the place marked
  // for it; empty when it has none.
  std::string OwnCopyOfSharedPlace() const;
  // A copy at the file's place that was made for another entry of its name
  // goes when it holds what that entry stored, so the file is downloaded
  // afresh; one changed since is an edit never saved, which is kept: the
  // retrieve is refused naming the copy.
  void DropForeignCopy();
  // The entry's own copy at APath is older than the entry: when it was
  // edited since it was downloaded or saved, it is kept and the retrieve is
  // refused naming it.
  void KeepEditMadeBeforeStoredAnew(const std::string& APath) const;
  // The bytes as stored, fetched into a new temporary file and checked.
  // The hash error names ATarget.
  std::string FetchChecked(const std::string& ATarget);
  void Download(bool ALeaveEncoded, const std::string& AEncoderHeader);
  // Unpacks the zip archive: an archive of one file into the file AOut;
  // with AWholeFolder, or any other archive (more entries than one, none,
  // or one folder entry), every entry into the folder AOut.
  void Unpack(const std::string& AArchive, const std::string& AOut, bool AWholeFolder);

  TDocumentFilesOwner fOwner;
  TDocumentFile* fParent;
  RefPtr<TDocumentFiles> fFiles;
  RefPtr<TDocumentFiles> fVersions;
  RefPtr<IIcon> fIcon;
  // LocalPath and the NAME it was made from.
  mutable std::string local_;
  mutable std::string localFor_;
  mutable bool localReady_ = false;
  // Set while DropImportedKeepingEdit deletes the entry.
  bool keepEditedCopy_ = false;
  // Whether the copy set aside beside the entry's place holds an edit: it
  // carries no mark (it replaced the one written), or its bytes changed.
  bool HoldsEditAside() const;
};

// Walks the entries of one list in order: MoveNext, then Current.
class TDocumentFilesEnumerator {
 public:
  explicit TDocumentFilesEnumerator(TDocumentFiles* AFiles);
  // Advances while an entry follows; false at the end.
  bool MoveNext();
  TDocumentFile* Current() const;

 private:
  RefPtr<TDocumentFiles> fFiles;
  std::int32_t fIndex = -1;
};

// How an add treats a copy without mark that lies at the new entry's place
// already (file_editing.cc).
struct TUnmarkedCopyCheck {
  // The program wrote that copy there itself for the entry it adds (a file
  // it made before asking for its entry): no one else's work.
  bool OwnWrittenCopy = false;
  // The places of the document's file entries (TDocumentFiles::FilePlaces),
  // gathered once by a caller that adds many; null: the check gathers them.
  const std::unordered_set<std::string>* EntryPlaces = nullptr;
};

class TDocumentFiles : public TRecords {
 public:
  // The version field set when the owner is a file, else the file field set.
  TDocumentFiles(TSessionBase* ASession, TDocumentFilesOwner AOwner, TDocumentFile* AParent);
  ~TDocumentFiles() override;

  // The shared field sets: "files.fields" from the install folder, and a
  // copy with the version fields it lacks appended. Read on first use.
  static TClassFields* FileFields();
  static TClassFields* VersionFields();

  // The file list of a document, created and opened (reading it from the
  // server); null when the user lacks the right "fa" (file access).
  static RefPtr<TDocumentFiles> ForDocument(TSessionBase* ASession, IDocumentFilesOwner* ADocument);

  // --- TRecords
  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;
  std::string ObjectType() const override { return "FILE"; }
  std::string KeyField() const override { return "ID"; }
  void Open() override;
  // The list read again keeps the unsaved renames of its stored entries
  // while the document is checked out, as their copies keep unsaved edits.
  void Refresh(bool AClearCache) override;
  void AfterAdd(TRecord* ARecord) override;
  TRecord* Append(TRecord* ARecord, bool AMakeCopy, bool ALockEvents, bool Attach) override;
  // From another file list only.
  void Assign(TRecords& Source) override;
  void Clear() override;
  // Every entry goes as its own delete makes it go, so the next save
  // reports each (a script's clear()); refused as a delete is, before any
  // entry goes, while a stored document is not checked out.
  void DeleteAll() override;
  std::string CacheDir() override;
  // Unless loading: a version's or file's list refuses silently, and the
  // document goes into edit and is marked modified.
  void BeforeAdd() override;

  // --- Editing (file_editing.cc). Adding needs a new document or one
  // checked out by the user, and the right "fc".
  // A file under the unique form of the name in this folder, with a copy
  // of the local file (or folder) when a path is given.
  TDocumentFile* Add(const std::string& AFileName, const std::string& AFilePath);
  // A copy of an entry of another document, its children included.
  TDocumentFile* Add(TDocumentFile* AFile);
  using TRecords::Add;
  // A link to an entry of another document (children linked too).
  TDocumentFile* AddLink(TDocumentFile* AFile);
  // Takes an entry of another list into this one under a unique name; its
  // working copy moves along.
  TDocumentFile* Move(TDocumentFile* AFile);
  // The entry of that full name (searching into folders), else a new one.
  TDocumentFile* GetByNameOrAdd(const std::string& AFileName);
  // Writes files.json and the plain working copies below "files" in the
  // folder; the import replaces the entries by those listed there
  // (files_export.cc).
  void ExportData(const std::string& ADirectory);
  // Refuses an export before anything is written: two entries whose copies
  // would share a place in the folder.
  void CheckExport();
  void ImportData(const std::string& ADirectory);
  // Refuses an import from the folder before anything changes: files.json
  // missing or wrong, a listed copy missing, no right to change the files,
  // the document checked out by another user.
  void CheckImport(const std::string& ADirectory);
  // Refuses, before anything changes, names that could not replace every
  // entry of the list (an import): a name holding NUL, one whose copy would
  // lie below a file's copy that stays until the save (a deleted entry's, or
  // one of the entries the import replaces) or hold such a copy below it,
  // one whose place holds another entry's unsaved edit.
  void CheckReplacingNames(const std::vector<std::string>& ANames,
                           const std::vector<bool>& AFolders) const;
  // Makes this list (a document's current files) equal to the files of a
  // version: entries the version lacks are deleted, those it has take its
  // fields (a working copy that no longer matches is fetched again) or come
  // back; nothing is sent before the document's save (file_revert.cc).
  void RevertToThisVersion(TDocumentFiles* AVerFiles);
  // Puts the entry of the version's ID (searched in the whole tree) back to
  // the version entry, or makes it again in its folders, which are made
  // from the root when missing; a folder's children follow. This is the
  // document's root list.
  void RevertEntry(TDocumentFile& AVersion);

  const TDocumentFilesOwner& Owner() const { return fOwner; }
  TDocumentFile* Parent() const { return fParent; }
  TDocumentFile* Get(std::int32_t AIndex) const { return TRecords::Get<TDocumentFile>(AIndex); }
  TDocumentFile* GetDeleted(std::int32_t AIndex) const {
    return TRecords::GetDeleted<TDocumentFile>(AIndex);
  }
  bool HasDeletedFiles() const { return DeletedCount() > 0; }
  TDocumentFilesEnumerator GetEnumerator() { return TDocumentFilesEnumerator(this); }

  // --- Lookups: the first entry matching, with ARecursive also inside
  // folders (a folder's children right after the folder).
  TDocumentFile* GetByID(const std::string& AID, bool ARecursive) const;
  TDocumentFile* GetByName(const std::string& AFileName, bool ARecursive) const;
  TDocumentFile* GetByShortName(const std::string& AShortFileName, bool ARecursive) const;
  TDocumentFile* Find(const std::function<bool(TDocumentFile*)>& AIs, bool ARecursive) const;
  // NAME compared exactly when exactMatch, else without regard to case.
  TDocumentFile* Find(const std::string& AFileName, bool ARecursive, bool exactMatch) const;
  // The list's own entries, then for each folder entry its AllFiles.
  std::vector<TDocumentFile*> AllFiles() const;

  // --- Upload (file_upload.cc)
  // A new manifest of every new, modified and deleted entry of the list and
  // its folders, with the prepared copies of changed content. Raises before
  // anything is sent when a copy cannot be prepared or is 4 GiB or larger.
  std::unique_ptr<TFilesUpload> BeginFilesUpdate();
  // Appends this list's items (and those of its folders) to AUpload.
  void BeginFilesUpdate(TFilesUpload& AUpload);
  // After the server took the document: the copies of deleted entries go,
  // the entries take the archive identifiers and builds of the answer (when
  // given), the copies their stored times, and the entries are committed.
  void EndFilesUpdate(IFileTransfer* AFileTransfer);

  // --- Saves through other record objects of the document (file_list_saves.h)
  // How many saves of the document's file changes this process and the
  // runs in its cache had made when the root list was read, or saved
  // through its own record last.
  const TFileListSaves& SavesAtRead() const { return savesAtRead_; }
  void SetSavesAtRead(const TFileListSaves& ASaves) { savesAtRead_ = ASaves; }

  // --- State; a folder counts as changed when anything below it is
  bool HasChanges() const;
  bool IsChanged() const;
  bool IsModified() const;
  bool IsChangedLocally() const;
  bool IsModifiedLocally() const;
  bool IsDocumentNew() const;
  bool IsDocumentCheckedOutByMe() const;
  // As the entry's IsDocumentCheckedOutForChanges.
  bool IsDocumentCheckedOutForChanges() const;
  // The document the list belongs to (through its folder entry for a
  // folder's list); none for a list of no document.
  IDocumentFilesOwner* OwnerDocument() const;
  bool IsLoading() const { return fLoading > 0; }
  void SetLoading(bool AValue) { AValue ? ++fLoading : --fLoading; }

  // The list of the document's root folder that this list lies in.
  const TDocumentFiles* RootList() const;
  // The copies earlier runs left away from their entries' places
  // (left_copies.h): one scan of the document's folder, the first time the
  // root list needs them after it was read.
  TLeftCopies& LeftCopies() const;

  // --- Names
  // The parent folder's whole NAME (the children of "v1.2" are named
  // "v1.2/...", so they find their folder again when the list is read);
  // empty without parent.
  std::string FolderPrefix() const;
  // The short name, or "name (n).ext" with the first n that no entry (in
  // any folder) has as full name.
  std::string UniqueName(const std::string& AShortName) const;

  // Arranges the flat list the server delivered into folders.
  void BuildFolderStructure();
  // A folder entry made for the names below it, appended to this list as
  // BuildFolderStructure makes it: never stored, so the upload leaves it.
  TDocumentFile* AddNameFolder(const std::string& AName);

  // Removes the copies whose changes an undone check-out discards: those of
  // new entries, of renamed or otherwise changed ones and edited ones, of
  // deleted ones and every copy set aside (deleted_copies.h), and then the
  // folders of such folder entries left empty. Another entry's copy
  // (copy_owner.h) and a place other entries' copies lie in stay; a new
  // entry sharing its place owns the copy there marked for it. A copy that
  // cannot go is logged; the entry is downloaded again when asked.
  void RemoveDiscardedCopies();

  // A stored file's copy: its entry, its place and the stored state it
  // stands for.
  struct TStoredCopy {
    std::string EntryID;
    std::string Path;
    std::string Hash;
    std::int64_t StoredMs = 0;
  };
  // The copies of the list's stored files (folders' lists included).
  std::vector<TStoredCopy> StoredCopies() const;
  // Once an undone check-out is read back: removes those of ABefore that
  // stand for a state the server no longer holds (their entry is gone,
  // lies elsewhere, or stores another content now), as the copies of files
  // saved during the check-out are. Another entry's copy stays.
  void RemoveUndoneCopies(const std::vector<TStoredCopy>& ABefore);

  // The working-copy places of the document's file entries, listed and
  // deleted (folders' lists included), AExcept's aside.
  std::unordered_set<std::string> FilePlaces(const TDocumentFile* AExcept = nullptr) const;

 private:
  friend class TDocumentFile;

  // Moves the copies that an earlier form of the local names placed to
  // where the entries' names put them now, when they are found there
  // without doubt; the others are downloaded again when asked for.
  void TakeOverEarlierCopies();
  // Raises when another entry of the document (deleted ones aside) has the
  // local path of AName; AFile is the entry that gets AName, if any.
  void CheckOwnLocalPath(const std::string& AName, const TDocumentFile* AFile) const;
  // Owned by a version or a file: read-only.
  bool IsVersionOwnedList() const;
  // The children of the parent folder entry in the version of the document
  // that the entry belongs to (a folder of a file's history).
  void LoadFolderOfVersion(IDocumentFilesOwner& ADocument);
  // The add behind Add: checks, the entry, its fields and working copy.
  TDocumentFile* InternalAdd(const std::string& AName, const std::string& ALocalPath,
                             bool AIsFolder, const TUnmarkedCopyCheck& AUnmarked = {});
  // The entry and everything below it take this list's owner.
  void TakeOver(TDocumentFile& AFile);
  // Appends the names of the entries of the list and of its folders, the
  // deleted ones too.
  void CollectNames(std::vector<std::string>& ANames) const;
  // True when ATest holds for an entry of the list or of its folders' lists.
  bool AnyEntry(bool (TDocumentFile::*ATest)() const) const;
  // Deleted entries in the list or in its folders' lists.
  bool HasDeletedBelow() const;
  // Refuses, before the list is read again, unsaved renames that take a
  // name another entry is stored under.
  void RequireRenamesOntoFreeNames(
      const std::vector<std::pair<std::string, std::string>>& ARenamed) const;
  void CollectStoredNames(std::unordered_set<std::string>& ANames) const;
  // Once the list is read again: the copies (place, entry ID) of the new
  // entries it dropped step aside from the places its entries hold.
  void StepNewCopiesAsideFromStoredPlaces(
      const std::vector<std::pair<std::string, std::string>>& ACopies);
  // Whether a deleted entry of the list or of its folders' lists has the
  // local path (TDocumentFile::LocalPath).
  bool HasDeletedAt(const std::string& ALocalPath) const;
  // Reverting: a new entry of the list for a version entry lost here, under
  // the version entry's ID and fields, without working copy.
  TDocumentFile* AddVersionEntry(const TDocumentFile& AVersion);
  // The file goes: the list and its entries stop pointing at it as their
  // owner or parent.
  friend class TDocumentFile;
  void ForgetFile(const TDocumentFile* AFile);

  TDocumentFilesOwner fOwner;
  TDocumentFile* fParent;
  std::int32_t fLoading = 0;
  mutable std::unique_ptr<TLeftCopies> leftCopies_;
  TFileListSaves savesAtRead_;
};

}  // namespace orv
