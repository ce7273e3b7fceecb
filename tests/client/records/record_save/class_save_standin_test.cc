// Saving data classes against the stand-in: a class added with a file joins
// the session's and the administrator's class lists and reaches other
// sessions, an edit goes through the class's own request, and a delete
// takes the class out of the lists and its cache folder off the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/record_save/record_save_support.h"
#include "common/environment.h"
#include "rtl/guid.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class ClassSaveStandIn : public SessionTest {
 protected:
  // The old cache root is kept in saved_ before the body replaces it. The login comes last, so the
  // session works on the scratch folder from its start.
  ClassSaveStandIn() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(cache_.path() + "/");
    root_ = LogInFacade(RecordSaveServer(), "root", "root-secret");
  }
  // Files can be left read-only by a save, so owner write is added to each entry before the
  // scratch folder is removed. The members are still alive in this body. Afterwards they go in
  // reverse order of declaration, so root_ is gone before cache_.
  ~ClassSaveStandIn() override {
    for (const auto& entry : fs::recursive_directory_iterator(cache_.path()))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    Environment().SetCacheRootDir(saved_);
  }
  // The outcome of the one request to the path since the last call; the
  // lists that a save touches read from the server as well.
  std::string SentOnce(const std::string& path) {
    // Compares the length of the path's request list with the mark from the last call and moves
    // the mark. With a mark of 3, a length of 4 gives the outcome of the newest request, and a
    // length of 3 gives "sent 0 times".
    const std::vector<LoggedRequest> sent = RequestsTo(RecordSaveServer(), path);
    const std::size_t before = seen_[path];
    seen_[path] = sent.size();
    if (sent.size() != before + 1) return "sent " + std::to_string(sent.size() - before) + " times";
    return sent.back().outcome;
  }

  ScratchDir cache_;
  std::string saved_;
  std::unique_ptr<TSession> root_;
  // The marks start from what earlier tests have sent to the shared server. A path that is not
  // listed here would start at 0 and count those old requests too.
  std::map<std::string, std::size_t> seen_{
      {"/dataclass/add", RequestsTo(RecordSaveServer(), "/dataclass/add").size()},
      {"/dataclass/edit", RequestsTo(RecordSaveServer(), "/dataclass/edit").size()},
      {"/dataclass/delete", RequestsTo(RecordSaveServer(), "/dataclass/delete").size()}};
};

TEST_F(ClassSaveStandIn, AClassIsAddedWithAFileEditedAndDeleted) {
  TDataClasses* classes = root_->GetDataClasses();
  RefPtr<TDataClass> added(classes->Add());
  added->SetName("NOTES");
  added->SetJSName("Note");
  added->SetLabel("Notes");
  TDocumentFiles* files = added->Files();
  ASSERT_NE(files, nullptr);
  auto* readme = dynamic_cast<TDocumentFile*>(files->Add());
  readme->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
  readme->SetValueByName("NAME", Variant::UString("readme.txt"));
  fs::create_directories(fs::path(readme->Path()).parent_path());
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the save.
  std::ofstream(readme->Path()) << "about notes\n";

  added->Save();
  EXPECT_EQ(SentOnce("/dataclass/add"), "ok");
  EXPECT_FALSE(added->IsNew());
  EXPECT_FALSE(readme->ArchiveID().empty());
  EXPECT_EQ(classes->GetByName("NOTES"), added.get());
  auto* user = dynamic_cast<TGrantee*>(root_->GetLoggedUser());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetDataClasses()->GetByName("NOTES"), added.get());
  // A new login builds its lists from the server, so finding the class there shows that it was
  // stored and not just added to the lists of root_.
  std::unique_ptr<TSession> other = LogInFacade(RecordSaveServer(), "root", "root-secret");
  ASSERT_NE(other->GetDataClasses()->GetByName("NOTES"), nullptr);
  // The path is copied now because it is checked again after the class has been deleted.
  const std::string folder = added->CacheDir();
  EXPECT_TRUE(fs::is_directory(folder)) << folder;

  added->SetLabel("Notes, edited");
  added->Save();
  EXPECT_EQ(SentOnce("/dataclass/edit"), "ok");
  // Another new login is needed, since the session above logged in before the edit.
  std::unique_ptr<TSession> later = LogInFacade(RecordSaveServer(), "root", "root-secret");
  TDataClass* seen = later->GetDataClasses()->GetByName("NOTES");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->GetLabel(), "Notes, edited");

  added->Delete();
  EXPECT_EQ(SentOnce("/dataclass/delete"), "ok");
  EXPECT_EQ(classes->GetByName("NOTES"), nullptr);
  EXPECT_EQ(user->GetDataClasses()->GetByName("NOTES"), nullptr);
  EXPECT_FALSE(fs::exists(folder)) << folder;
  std::unique_ptr<TSession> after = LogInFacade(RecordSaveServer(), "root", "root-secret");
  EXPECT_EQ(after->GetDataClasses()->GetByName("NOTES"), nullptr);
}

TEST_F(ClassSaveStandIn, ACustomClassIsSentWithoutSecurityAndAccessMonitoring) {
  RefPtr<TDataClass> added(root_->GetDataClasses()->Add());
  added->SetName("CUSTOMS");
  added->SetLabel("Customs");
  added->SetFlags(dcfCustomClass | dcfHasSecurity | dcfMonitorUserAccess);
  added->Save();
  EXPECT_EQ(SentOnce("/dataclass/add"), "ok");
  // Of the three flags set above, only dcfCustomClass is left after the save. The local object is
  // changed too, so it agrees with what the other session reads.
  EXPECT_EQ(added->GetFlags(), dcfCustomClass);
  std::unique_ptr<TSession> other = LogInFacade(RecordSaveServer(), "root", "root-secret");
  TDataClass* seen = other->GetDataClasses()->GetByName("CUSTOMS");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->GetFlags(), dcfCustomClass);
  // The server is shared, so the class is taken out again for the tests that follow.
  added->Delete();
}

}  // namespace
}  // namespace orv::test
