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
#include "communication/socket_request.h"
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

// More changed files than the server takes in one request: the check-in is
// refused before anything is sent, naming the cap, and changes nothing (the
// document stays checked out, every file's entry and copy as they were); a
// retry is refused the same way, and the files saved in two parts are all
// stored. A client whose cap is higher than the server's gets the server's
// error reply naming its cap, never a broken connection, and goes on.
TEST_F(RefusedSavesTest, MoreFilesThanTheServerTakesInOneRequestAreRefusedBeforeSending) {
  const std::int32_t cap = TransferLimits().MaxRequestAttachments;
  ASSERT_EQ(cap, 1024) << "the stand-in's own cap";
  RefPtr<TDataRecord> doc = CheckedOut("Many files");
  EditCopy(*doc->Files()->GetByName("a.txt", true), "A1");
  std::map<std::string, std::string> stored{{"a.txt", "A1"}, {"b.txt", "B0"}};
  for (std::int32_t i = 0; i < cap; ++i) {
    const std::string name = "n/" + std::to_string(i) + ".txt";
    doc->Files()->Add(name, Source("N" + std::to_string(i)));
    stored[name] = "N" + std::to_string(i);
  }
  const auto unchanged = [&] {
    EXPECT_TRUE(doc->IsCheckedOutByMe());
    std::size_t files = 0;
    for (TDocumentFile* file : doc->Files()->AllFiles()) files += file->GetIsFolder() ? 0 : 1;
    EXPECT_EQ(files, std::size_t(cap) + 2);
    TDocumentFile& edited = *doc->Files()->GetByName("a.txt", true);
    EXPECT_TRUE(edited.IsModified());
    EXPECT_EQ(ReadText(edited.Path()), "A1");
    TDocumentFile& added = *doc->Files()->GetByName("n/1023.txt", true);
    EXPECT_TRUE(added.IsNew());
    EXPECT_EQ(ReadText(added.Path()), "N1023");
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::size_t sent = Sent();
    const std::string refusal = RaisedBy([&] { doc->CheckIn(-1, -1, ""); }).text;
    EXPECT_THAT(refusal, HasSubstr("would carry 1025 files or other attachments, more than the "
                                   "1024 the server accepts in one request"));
    EXPECT_THAT(refusal, HasSubstr("Limits\\MaxRequestAttachments"));
    EXPECT_EQ(PathsSince(sent), std::vector<std::string>{}) << "nothing was sent";
    unchanged();
  }
  {
    TransferLimits().MaxRequestAttachments = 5000;
    const std::string refusal = RaisedBy([&] { doc->Save(); }).text;
    TransferLimits().MaxRequestAttachments = cap;
    EXPECT_THAT(refusal, HasSubstr("1025 attachments, more than the limit of 1024"));
    unchanged();
  }
  // In two parts: the edit first, then the added files.
  const RefPtr<TDocumentFile> later = doc->Files()->GetByName("n/1023.txt", true);
  const std::string laterCopy = Source("N1023");
  later->Delete();
  doc->Save();
  doc->Files()->Add("n/1023.txt", laterCopy);
  doc->CheckIn(-1, -1, "");
  EXPECT_FALSE(doc->IsCheckedOut());
  EXPECT_EQ(StoredElsewhere(doc->GetID()), stored);
}

}  // namespace
}  // namespace orv::test
