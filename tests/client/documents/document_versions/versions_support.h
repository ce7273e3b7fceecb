#pragma once
// A document of demo's with a history, on the document-workflow stand-in:
// saved at 1.0 with "a.txt" ("a1") and "docs/b.txt" ("b1"), then checked in
// at 1.1 ("second": "a.txt" holds "a2", "docs/b.txt" deleted, "c.txt"
// added) and at 2.0 ("third": "a.txt" holds "a3").
#include <string>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/records/versions.h"

namespace orv::test {

class VersionsTest : public WorkflowTest {
 protected:
  // The document as the server has it after the three versions.
  RefPtr<TDataRecord> WithHistory();
  // The version of the document with those numbers (held: the document's
  // check-outs and check-ins read its list again); fails the test when there
  // is none.
  static RefPtr<TDataRecordVersion> VersionOf(TDataRecord& document, std::int32_t major,
                                       std::int32_t minor);
  // Checks the stored document out, lets `change` edit its files, and
  // checks it in with the comment (the changed files travel with the
  // check-in, through the document's save when editing put it into edit);
  // the document as the server then has it.
  template <class Change>
  RefPtr<TDataRecord> CheckInChanged(RefPtr<TDataRecord> doc, std::int32_t major,
                                     std::int32_t minor, const std::string& comment,
                                     Change&& change) {
    doc->CheckOut();
    change(*doc->Files());
    doc->CheckIn(major, minor, comment);
    if (doc->IsEditing()) doc->Save();
    return Read(*demo_, doc->GetID());
  }
  // Writes the content into the entry's working copy, as an edit would.
  static void Change(TDocumentFile& file, const std::string& content);
  // A new local file holding the content, for adding.
  std::string LocalFile(const std::string& name, const std::string& content);
  // The retrieved content of the document's entry of that name.
  static std::string ContentOf(TDocumentFiles& files, const std::string& name);
};

}  // namespace orv::test
