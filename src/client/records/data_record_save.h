#pragma once
// The write path of a data record in steps: one server write as plain data,
// and one save cut where its request goes out.
//
// A save prepares on the record's thread (rights, generated values, system
// columns, the request parameters and change-log entry), sends the prepared
// request, and then finishes on the record's thread again (what follows the
// request, the base save's end, the own transaction's commit). Save runs the
// three steps at once; an asynchronous save sends on a worker while the record
// is touched only before and after. A failure in any step leaves the record's
// unsaved changes as they were, so that it can be saved again.
#include <functional>
#include <memory>
#include <string>

#include "client/documents/file_upload.h"
#include "client/records/data.h"
#include "client/records/data_record.h"
#include "client/records/record_tree_state.h"
#include "common/data/attributes.h"
#include "common/data/parameters.h"
#include "common/interfaces.h"
#include "common/session_interface.h"

namespace orv {

class TDataRecord;
class TSession;

// One server add, edit or delete of a record: everything the request needs,
// taken from the record when it was prepared. Send touches only this data
// and the session, so it may run on any thread.
struct TDataRecordWrite {
  using TKind = TDataRecordWriteKind;

  TKind Kind = TKind::Add;
  TSession* Session = nullptr;
  RefPtr<ITransaction> Transaction;
  RefPtr<IDataClass> DataClass;
  bool Document = false;
  std::string ID;
  std::string VersionID;  // edits of documents
  RefPtr<TParameters> Params;
  RefPtr<TLogAttributes> ChangeLog;  // none when the class logs no changes
  bool UnlockRecord = false;
  bool CheckIn = false;
  // The document's file manifest and prepared copies; none for records and
  // for documents whose file list was never opened.
  std::unique_ptr<TFilesUpload> Files;
  // A request of the record's own kind in place of the record and document
  // requests (data classes); it takes its data from this write.
  std::function<void(const TDataRecordWrite&)> Request;

  void Send() const;
};

class TDataRecordSave {
 public:
  explicit TDataRecordSave(TDataRecord& ARecord);
  ~TDataRecordSave();
  TDataRecordSave(const TDataRecordSave&) = delete;
  TDataRecordSave& operator=(const TDataRecordSave&) = delete;

  // The three steps at once; a failure rolls the own transaction back and
  // rises again.
  void Run();
  // The record's thread: the own transaction when one is needed, then the
  // base save up to its BeforeSave, which prepares the request.
  void Prepare();
  // Any thread: the prepared request, when there is one.
  void Send();
  // The record's thread: what follows the request, the end of the base save,
  // the commit of the own transaction.
  void Finish();
  // The record's thread, after a failed step: the own transaction is rolled
  // back; the record keeps its values, changed flags and old values. When
  // the save ran in its own transaction, the record and the details saved
  // with it get back the state they had before it, as the server has none
  // of it.
  void Fail() noexcept;

  // Called by the record's BeforeSave: the request to send.
  void TakeWrite(std::unique_ptr<TDataRecordWrite> AWrite) { write_ = std::move(AWrite); }

 private:
  void RememberInScope();

  TDataRecord& record_;
  RefPtr<TDataRecord> hold_;
  std::unique_ptr<TDataRecordWrite> write_;
  // Taken when the save starts a transaction of its own.
  std::unique_ptr<TRecordTreeState> before_;
  // Taken when the save runs in an open transaction scope; the scope keeps
  // it until its transaction ends.
  std::shared_ptr<TRecordTreeState> scopeState_;
  // Whichever of the two was taken: where deleted files' copies wait.
  TRecordTreeState* aside_ = nullptr;
  TRecordStatus previous_ = usNew;
  bool proceed_ = false;
  // Set once the server answered the request: from then on the files'
  // entries describe what it stores.
  bool answered_ = false;
  // Set when the request went out and its reply was lost: the server may
  // have carried it out.
  bool replyLost_ = false;
  // Set when the request went out and the server refused it.
  bool refused_ = false;
};

}  // namespace orv
