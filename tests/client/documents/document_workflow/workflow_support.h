#pragma once
// The stand-in with the document-workflow seed: the administrator root, the
// users demo and ann (both may create, change, finalize, read, add, export
// and import the files of WF_DOCS and its details), the document class
// WF_DOCS (files compressed, enciphered and hashed; the details WF_NOTES
// and WF_TAGS), the main road's version class SYS$VERSION, and three
// documents another program stored: two with a file whose name is the
// folder of other names, one with two files of one name
// (stored_pairs_test.cc). Every test works in a cache folder of
// its own.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/seeded_definitions.h"
#include "common/exceptions.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

SessionStandIn& WorkflowServer();

// The stand-in's control that refuses the next edit of a document.
inline constexpr const char* kRefuseEdit =
    R"({"cmd":"error_next","code":-1,"description":"refused here","path":"/document/edit"})";

// The error a call raises, as its method, severity and text.
struct Raised {
  std::string method;
  TErrorSeverity severity = TErrorSeverity::esError;
  std::string text;
};
template <class Call>
Raised RaisedBy(Call&& call) {
  try {
    call();
  } catch (const EClientError& e) {
    return {e.Method(), e.Severity(), e.what()};
  } catch (const std::exception& e) {
    return {"", TErrorSeverity::esError, e.what()};
  }
  return {"", TErrorSeverity::esError, "(nothing raised)"};
}

// Another cache root while it lives: what a run elsewhere keeps.
class OtherCache {
 public:
  OtherCache();
  ~OtherCache();
  OtherCache(const OtherCache&) = delete;
  OtherCache& operator=(const OtherCache&) = delete;

 private:
  ScratchDir root_;
  std::string saved_;
};

class WorkflowTest : public SessionTest {
 protected:
  WorkflowTest();
  ~WorkflowTest() override;

  static TDataClass* Docs(TSession& session);
  // A new document of demo's with one file "a.txt" holding the text.
  RefPtr<TDataRecord> NewDocument(const std::string& name, const std::string& content = "first\n");
  // The document as the session reads it from the server now.
  RefPtr<TDataRecord> Read(TSession& session, const std::string& id);
  // Every named file's content as ann reads it in a cache of its own.
  std::map<std::string, std::string> StoredElsewhere(const std::string& id);
  // A stored document of demo's at that version, checked in.
  RefPtr<TDataRecord> StoredAt(std::int32_t major, std::int32_t minor);
  std::size_t Sent() const { return WorkflowServer().Requests().size(); }
  std::vector<std::string> PathsSince(std::size_t from) const;
  static std::string ReadText(const std::string& path);
  static void WriteText(const std::string& path, const std::string& text);
  // A new file holding the text in the test's scratch folder, to add from.
  std::string Source(const std::string& text);
  // Writes the file's copy as an edit: newer than what it stores.
  static void EditCopy(TDocumentFile& file, const std::string& text);
  // A stored document of demo's with "a.txt" holding "A0" and the other
  // files (name -> text), checked out by demo with every file's copy.
  RefPtr<TDataRecord> CheckedOutWith(const std::string& name,
                                     const std::map<std::string, std::string>& others);
  // The file of that name (in any folder); raises when there is none.
  static TDocumentFile& File(TDataRecord& doc, const std::string& name);

  ScratchDir root_;
  ScratchDir scratch_;
  int count_ = 0;
  std::string savedRoot_;
  std::unique_ptr<TSession> demo_;
  std::unique_ptr<TSession> ann_;
};

}  // namespace orv::test
