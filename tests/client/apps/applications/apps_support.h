#pragma once
// What the application tests share: a session over the fake server session
// with the "SYS$APP" class from tests/fixtures/applications/, applications
// made from field values, and an apps root in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/records/data_records_support.h"
#include "common/environment.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

// The ID of an ordinary stored application.
inline constexpr const char* kOrdinary = "00000000000000000000000000810001";

class ApplicationsTest : public DataRecordsTest {
 protected:
  ApplicationsTest() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
    LogIn("alice");
    appClass_ = MakeClass("../applications/app.def", "00000000000000000000000000000006",
                          dcfHasFiles, "alice:Full");
    session_.SetAppDataClass(RefPtr<IDataClass>(static_cast<IDataClass*>(appClass_.get())));
  }
  ~ApplicationsTest() override { Environment().SetCacheRootDir(saved_); }

  // A stored application of the list apps_.
  TApplication* App(const std::string& id, const std::string& name, const std::string& type = "A") {
    RefPtr<TApplications> list = New<TApplications>(&session_, appClass_.get());
    // Read whole, as the server gives it: a document read without its
    // check-out columns reads them first before it acts on its files.
    list->Load(Table({"ID", "NAME", "TYP", "LABEL", "STATUS", "VER", "VERC", "VERD", "WVER",
                      "WVERC", "WVERD", "MAJOR", "MINOR"},
                     {{Variant(id), Variant(name), Variant(type), Variant(name + " label"),
                       Variant(0), Variant(), Variant(), Variant(), Variant(), Variant(),
                       Variant(), Variant(1), Variant(0)}})
                   .get());
    lists_.push_back(list);
    return list->Get(0);
  }
  const std::string& AppsRoot() const { return Environment().AppsRootDir(); }

  ScratchDir root_;
  std::string saved_;
  RefPtr<TDataClass> appClass_;
  std::vector<RefPtr<TApplications>> lists_;
};

}  // namespace orv::test
