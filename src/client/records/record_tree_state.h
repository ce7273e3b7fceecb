#pragma once
// The client state of a record and of everything saved with it: its
// master-dependent detail lists (their records and deleted lists), level by
// level, and a document's file list (its entries, whose stored state the
// save changes, and its deleted files). A save takes it before the first
// request, when it runs in a transaction of its own or in a transaction
// scope's; when that transaction rolls back, the server holds none of what
// the save sent, so every record and file entry gets back the state it had
// (new stays new, changed flags, old values and deleted details and files
// come back) and saving again sends everything again. Files added to a
// document's list since stay there, new, with their copies: the script's
// adds, as its edits of copies, outlive the rollback.
//
// The working copies of deleted files are set aside, not removed, while the
// transaction is open: a rollback puts them back; when the state goes
// without a rollback (the transaction committed), they are removed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/records/data.h"

namespace orv {

class TDataRecord;
class TDataRecordRelation;
class TDocumentFile;
class TDocumentFiles;
class TScopeStack;

class TRecordTreeState {
 public:
  explicit TRecordTreeState(TDataRecord& ARoot);
  ~TRecordTreeState();
  TRecordTreeState(const TRecordTreeState&) = delete;
  TRecordTreeState& operator=(const TRecordTreeState&) = delete;

  void Restore();

  // A save or delete of the record in the session's open scope transaction
  // leaves the way back to the state before it with the scope: when that
  // transaction rolls back, the server holds none of what was sent. The
  // state before the record's first save in the transaction counts; later
  // ones share it. Returns that state, or none when the record's work runs
  // outside the scope or is covered by its master's (a detail saved with
  // it).
  static std::shared_ptr<TRecordTreeState> RememberInScope(TDataRecord& ARecord);

  // A record just read from the server (a copy, say by a select) whose row
  // a save created in the session's open scope transaction: when that
  // transaction rolls back, the row is gone, and the copy comes back new, as
  // the record that made it does, so that saving it stores the row once.
  // Nothing otherwise. Main thread.
  static void FollowCreationInScope(TDataRecord& ARecord);

  // A document's file list alone, as it is now (a check-out in the
  // session's open scope just read it): when that check-out rolls back,
  // Restore gives renamed and moved entries their names back and deleted
  // ones their places, as the undo of a check-out reads the list again.
  // Files added since stay, with their copies, and so do edits of copies,
  // as after a rolled-back save; the record's own fields and detail lists
  // are not touched. None when the list was never read.
  static std::shared_ptr<TRecordTreeState> OfFiles(TDataRecord& ADocument);

  // Moves the working copies of the files the record's document deletes out
  // of the way (the save's request is out); Restore puts them back.
  void SetAsideDeletedCopies(TDataRecord& ARecord);

 private:
  TRecordTreeState() = default;

  struct RecordEntry {
    RefPtr<TRecord> record;
    TRecordState state;
  };
  struct ListEntry {
    RefPtr<TRecords> list;
    std::vector<RefPtr<TRecord>> members;
    std::vector<RefPtr<TRecord>> deleted;
  };

  void Take(TDataRecord& ARecord);
  // A copy of a created record taken when it was read is saved for the
  // first time: its state from before this save is what comes back, new.
  void TakeCopyAgain(TDataRecord& ARecord);
  // Notes the records of the tree that are new as created in the scope
  // transaction (their save stores them there).
  void NoteCreations(TScopeStack& AScopes) const;
  void TakeFiles(TDocumentFiles& AFiles);
  // Before a later save of the transaction: takes the state of the tree's
  // new file entries and details that are not taken yet, and the marks of
  // the copies made since.
  void TakeNewSince(TDataRecord& ARecord);
  void TakeNewFiles(TDocumentFiles& AFiles);
  void TakeLater(TRecord& ARecord);
  // The deleted files' copies of the lists (AFolders false), or the
  // deleted folders' local folders (true).
  void SetAside(TDocumentFiles& AFiles, bool AFolders);
  // Where a set-aside copy lies now: in the set-aside local folder of a
  // deleted folder it was in when that moved aside after it.
  std::string WhereAsideNow(const std::string& AAside) const;
  // The set-aside copy of the file, which it no longer waits for; empty
  // when there is none.
  std::string TakeAsideCopy(const TDocumentFile& AFile);
  void PutBackCopies() noexcept;
  // The save marks each copy it sends as made from what the entry then
  // stores: a rollback gives every copy the mark it had before, or the copy
  // of an edit the server never kept would pass for one as stored.
  void TakeMark(TDocumentFile& AFile);
  // Before a later save: the mark of a stored entry's copy that is not
  // taken yet (none was there before).
  void TakeMarkOfCopyMadeSince(TDocumentFile& AFile);
  void RestoreMarks() noexcept;
  void MarkUnstoredAdds() noexcept;

  std::vector<RecordEntry> records_;
  // Taken when a copy of a record created in the transaction was read, and
  // not saved since (FollowCreationInScope).
  bool copyAtRead_ = false;
  // New records of the tree that a later save of the transaction stored:
  // their state before it is among records_, and the rollback makes them
  // new again (a file stays in its list, a detail leaves it).
  std::unordered_set<const TRecord*> takenLater_;
  // The list the root record was in and its place there, when it is not a
  // detail: a delete takes it out.
  RefPtr<TRecords> rootList_;
  // Detail relations whose records were not read yet; the records hold
  // them.
  std::vector<TDataRecordRelation*> unread_;
  // Records whose detail relations were not made yet, the same way.
  std::vector<TDataRecord*> unreadOwners_;
  std::int32_t rootIndex_ = -1;
  std::vector<ListEntry> lists_;
  // Working copies set aside: whose, where each was, where it is.
  struct AsideCopy {
    RefPtr<TDocumentFile> file;
    std::string was;
    std::string aside;
  };
  std::vector<AsideCopy> asideCopies_;
  struct CopyMark {
    RefPtr<TDocumentFile> file;
    std::optional<TCopyOwner> owner;
    // The same mark noted for the end of the process (pending_copy_marks.h).
    std::uint64_t pending = 0;
  };
  void ForgetPendingMarks() noexcept;
  std::vector<CopyMark> marks_;
};

}  // namespace orv
