// Saves and check-ins the server refuses, or whose connection breaks before
// the answer: what the server did not store stays modified and writable, so
// the next save sends it. What the server stores is read back by a second
// session in a cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/session/scope_stack.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

using testing::HasSubstr;

class RefusedSavesTest : public WorkflowTest {
 protected:
  // A stored document {a.txt, b.txt}, checked out by demo with both copies.
  RefPtr<TDataRecord> CheckedOut(const std::string& name) {
    RefPtr<TDataRecord> created = NewDocument(name, "A0");
    created->Files()->Add("b.txt", Source("B0"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    for (const char* file : {"a.txt", "b.txt"}) doc->Files()->GetByName(file, true)->Retrieve();
    return doc;
  }
  static void Rename(TDataRecord& doc, const std::string& from, const std::string& to) {
    doc.Files()->GetByName(from, true)->SetName(to);
  }
};

struct RefusedCase {
  const char* name;
  // The changes made before the refused save.
  std::function<void(TDataRecord&)> change;
  const char* fault;
  bool checkIn;
  bool inScope;
  std::map<std::string, std::string> stored;
};

const char* const kRefuseEdit =
    R"({"cmd":"error_next","code":-1,"description":"refused here","path":"/document/edit"})";
const char* const kDropEdit =
    R"({"cmd":"drop_next","when":"before_reply","path":"/document/edit"})";

// The edit stays flagged and its copy writable after the refusal; the retry
// stores it under the name it has now.
TEST_F(RefusedSavesTest, ARefusedSaveLeavesEditsToBeSentAgain) {
  const auto editA = [](TDataRecord& doc) {
    EditCopy(*doc.Files()->GetByName("a.txt", true), "A1");
  };
  const std::vector<RefusedCase> cases{
      {"edit", editA, kRefuseEdit, false, false, {{"a.txt", "A1"}, {"b.txt", "B0"}}},
      {"edit and rename",
       [&](TDataRecord& doc) {
         editA(doc);
         Rename(doc, "a.txt", "z.txt");
       },
       kRefuseEdit, false, false, {{"z.txt", "A1"}, {"b.txt", "B0"}}},
      {"swap",
       [&](TDataRecord& doc) {
         editA(doc);
         Rename(doc, "a.txt", "t.txt");
         Rename(doc, "b.txt", "a.txt");
         Rename(doc, "t.txt", "b.txt");
       },
       kRefuseEdit, false, false, {{"a.txt", "B0"}, {"b.txt", "A1"}}},
      {"dropped connection", editA, kDropEdit, false, false, {{"a.txt", "A1"}, {"b.txt", "B0"}}},
      {"scope that commits", editA, kRefuseEdit, false, true, {{"a.txt", "A1"}, {"b.txt", "B0"}}},
      {"check-in", editA, kRefuseEdit, true, false, {{"a.txt", "A1"}, {"b.txt", "B0"}}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Refused ") + c.name);
    c.change(*doc);
    TScopeStack& scopes = *demo_->Scopes();
    TScopeStack::TScopeId scope{};
    if (c.inScope) scope = scopes.Open(demo_->AcquireScopeTransaction());
    WorkflowServer().Control(c.fault);
    const auto store = [&] {
      if (c.checkIn)
        doc->CheckIn(-1, -1, "");
      else
        doc->Save();
    };
    EXPECT_NE(RaisedBy(store).text, "(nothing raised)");
    std::string edited;
    for (const auto& [name, text] : c.stored)
      if (text == "A1") edited = name;
    TDocumentFile& file = *doc->Files()->GetByName(edited, true);
    EXPECT_TRUE(file.IsModified());
    EXPECT_FALSE(GetPathReadOnly(file.Path()));
    EXPECT_EQ(ReadText(file.Path()), "A1");
    if (c.checkIn && !doc->IsCheckedOutByMe()) doc->CheckOut();
    doc->Save();
    if (c.inScope) scopes.End(scope, true);
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(doc->GetID()), c.stored);
  }
}

}  // namespace
}  // namespace orv::test
