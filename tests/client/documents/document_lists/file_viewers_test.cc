// File viewers against the stand-in: "SYS$VIEWER" holds the registrations
//   pdf     sample_viewer               "*"   wide_viewer
//   .TXT    sample_viewer.pdf           up    ../viewers/sample_viewer
//   bad     ../x                        gone  missing_viewer (+ an attached
//   noentry no_entry_viewer                   "missing_viewer.x64.so")
// The build puts the plug-ins sample_viewer.so, wide_viewer.x64.so and
// no_entry_viewer.so (without "CreateViewer") into the "viewers" folder
// beside this test program.
#include <string>

#include "client/documents/document_lists/document_lists_fixture.h"
#include "client/documents/file_viewer.h"
#include "common/cache.h"
#include "common/environment.h"
#include "rtl/dynamic_library.h"

namespace orv::test {
namespace {

using FileViewersTest = DocumentListsTest;

// ApplicationDir() is joined without a separator, so this relies on it ending in a slash. The
// result ends in one too, which lets callers append a library name directly.
std::string ViewersDir() { return Environment().ApplicationDir() + "viewers/"; }

// Expects the path without an extension and names both candidates the loader tries. The refusal
// test compares the whole text, so any change to the wording has to be made here as well.
std::string MissingText(const std::string& path) {
  return "Viewer library " + path + ".so or " + path + ".x64.so) does not exists!";
}

// Calls a plug-in method without arguments and returns its result as text, for example
// "1,2,300,400" for the bounds.
std::string Text(IFileViewer& viewer, const char16_t* method) {
  return viewer.Call(method, nullptr, 0).ToString();
}

TEST_F(FileViewersTest, AFileTypeFindsItsRegistrationElseTheAnyType) {
  std::unique_ptr<TSession> session = LogIn();
  TFileViewers* viewers = session->GetFileViewers();
  ASSERT_NE(viewers, nullptr);
  EXPECT_EQ(session->GetFileViewers(), viewers) << "kept for the session";
  EXPECT_TRUE(viewers->DisableSecurity());
  EXPECT_TRUE(viewers->Options()->ForceAllFieldsUpdate);
  EXPECT_TRUE(Cache().IsExcluded(viewers->CacheDir()));

  struct Case {
    const char* type;
    const char* library;  // nullptr: none
  };
  // Case and leading dots do not count on either side: "..Pdf" finds the row "pdf", and "txt"
  // finds the row ".TXT". "docx" has no row and falls back to "*", but an empty type finds
  // nothing, not even "*".
  for (const Case& c : {Case{"pdf", "sample_viewer"}, Case{".PDF", "sample_viewer"},
                        Case{"..Pdf", "sample_viewer"}, Case{"txt", "sample_viewer.pdf"},
                        Case{".txt", "sample_viewer.pdf"}, Case{"docx", "wide_viewer"},
                        Case{"*", "wide_viewer"}, Case{"", nullptr}}) {
    TFileView* found = viewers->GetByFileType(c.type);
    // A null library marks a type that must find no registration, so the checks on the found entry
    // are skipped.
    if (!c.library) {
      EXPECT_EQ(found, nullptr) << c.type;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.type;
    EXPECT_EQ(found->GetLibrary_(), c.library) << c.type;
  }
  EXPECT_EQ(viewers->GetByFileType("pdf")->GetSizeLimitForAutoLoad(), 1048576);
  EXPECT_EQ(viewers->GetByFileType("docx")->GetSizeLimitForAutoLoad(), 0) << "empty";
}

TEST_F(FileViewersTest, ThePlugInDeliversAWorkingViewer) {
  std::unique_ptr<TSession> session = LogIn();
  TFileView* pdf = session->GetFileViewers()->GetByFileType("pdf");
  ASSERT_NE(pdf, nullptr);
  // Looking up a registration loads nothing; the first CreateViewer below loads the library on
  // demand.
  EXPECT_FALSE(pdf->Loaded());
  EXPECT_FALSE(pdf->IsValid());

  // The parent handle uses more than 32 bits, so a cut to 32 bits on its way to the plug-in would
  // show in the "parent" check.
  RefPtr<IFileViewer> viewer = pdf->CreateViewer(0x1122334455667788ULL);
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(pdf->Loaded());
  EXPECT_TRUE(pdf->IsValid());
  EXPECT_TRUE(IsDynamicLibraryLoaded(ViewersDir() + "sample_viewer.so"));
  EXPECT_EQ(Text(*viewer, u"fileType"), "pdf");
  EXPECT_EQ(viewer->Call(u"parent", nullptr, 0).ToUInt64(), 0x1122334455667788ULL);

  viewer->SetSource(u"/tmp/r\u00e9port.pdf");
  // The u16string makes this a comparison of the text, and the é shows that a path beyond ASCII
  // comes back unchanged.
  EXPECT_EQ(std::u16string(viewer->GetSource()), u"/tmp/r\u00e9port.pdf");
  viewer->Show();
  viewer->Focus();
  viewer->Resize(1, 2, 300, 400);
  EXPECT_TRUE(viewer->Call(u"shown", nullptr, 0).ToBool());
  EXPECT_EQ(viewer->Call(u"focused", nullptr, 0).ToInt32(), 1);
  EXPECT_EQ(Text(*viewer, u"bounds"), "1,2,300,400");
  viewer->Hide();
  EXPECT_FALSE(viewer->Call(u"shown", nullptr, 0).ToBool());
  // The count passed to Call must match the array: 40 and 2 give 42.
  const Variant args[] = {Variant(40), Variant(2)};
  EXPECT_EQ(viewer->Call(u"sum", args, 2).ToInt32(), 42);

  RefPtr<IFileViewer> second = pdf->CreateViewer(7);
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), viewer.get()) << "one library, a viewer per call";
  EXPECT_EQ(second->Call(u"parent", nullptr, 0).ToInt32(), 7);
}

TEST_F(FileViewersTest, TheLibraryNameLosesItsExtensionAndTriesTheX64NameSecond) {
  std::unique_ptr<TSession> session = LogIn();
  TFileViewers* viewers = session->GetFileViewers();
  // "sample_viewer.pdf": the part after the last dot is replaced.
  TFileView* txt = viewers->GetByFileType("txt");
  RefPtr<IFileViewer> text = txt->CreateViewer(0);
  ASSERT_TRUE(text);
  // The lookup asked for "txt", yet the plug-in receives the type as the row spells it, with its
  // dot and capitals.
  EXPECT_EQ(Text(*text, u"fileType"), ".TXT") << "the registration's own type";

  // Only "wide_viewer.x64.so" exists.
  TFileView* any = viewers->GetByFileType("docx");
  any->LoadViewer();
  EXPECT_TRUE(any->Loaded());
  EXPECT_TRUE(IsDynamicLibraryLoaded(ViewersDir() + "wide_viewer.x64.so"));
  any->LoadViewer();
  EXPECT_TRUE(any->Loaded()) << "loaded once";

  // A type the plug-in declines gives no viewer.
  RefPtr<TRecords> scratch = viewers->CreateRecords();
  // The test row goes into a record set of its own, so the session's list of registrations does
  // not gain a "none" entry.
  static_cast<TDataRecords*>(scratch.get())->SetDisableSecurity(true);
  auto* none = static_cast<TFileView*>(scratch->Add());
  none->SetFileType("none");
  none->SetLibrary_("sample_viewer");
  // A declined type is not a load error: the result is null, nothing is thrown, and the library
  // stays loaded.
  EXPECT_FALSE(none->CreateViewer(0));
  EXPECT_TRUE(none->Loaded());
}

TEST_F(FileViewersTest, ALibraryOutsideTheViewersFolderOrMissingIsRefused) {
  std::unique_ptr<TSession> session = LogIn();
  TFileViewers* viewers = session->GetFileViewers();
  // The server's log may already hold requests to these paths, so the test compares the counts
  // before and after the load attempts.
  const std::size_t fileReads = CountOf("/document/file") + CountOf("/document/files");
  struct Case {
    const char* type;
    const char* library;
  };
  // "../viewers/sample_viewer" would reach a real plug-in: no load happens.
  for (const Case& c : {Case{"up", "../viewers/sample_viewer"}, Case{"bad", "../x"},
                        Case{"gone", "missing_viewer"}}) {
    TFileView* view = viewers->GetByFileType(c.type);
    ASSERT_NE(view, nullptr) << c.type;
    try {
      view->CreateViewer(0);
      // Reached only if CreateViewer returns. The failure is not fatal, so the remaining types are
      // still tried.
      ADD_FAILURE() << c.type << ": no error";
    } catch (const EClientError& e) {
      // The message carries the library name as registered: "../x" appears as "viewers/../x", with
      // the ".." not resolved.
      EXPECT_EQ(e.what(), MissingText(ViewersDir() + c.library)) << c.type;
    }
    EXPECT_FALSE(view->Loaded()) << c.type;
  }
  EXPECT_EQ(CountOf("/document/file") + CountOf("/document/files"), fileReads)
      << "the attached \"missing_viewer.x64.so\" is never fetched";
}

TEST_F(FileViewersTest, ALibraryWithoutTheEntryPointIsUnloaded) {
  std::unique_ptr<TSession> session = LogIn();
  TFileView* view = session->GetFileViewers()->GetByFileType("noentry");
  ASSERT_NE(view, nullptr);
  const std::string path = ViewersDir() + "no_entry_viewer.so";
  // The second round shows that a failed load leaves no state behind: the entry must try again and
  // fail the same way, not pass for loaded.
  for (int round = 0; round < 2; ++round) {
    try {
      view->LoadViewer();
      ADD_FAILURE() << "no error";
    } catch (const EClientError& e) {
      const std::string text = e.what();
      // Only two parts of the message are checked, the entry point's name and the dynamic loader's
      // "undefined symbol", so the rest of the wording may differ.
      EXPECT_NE(text.find("CreateViewer"), std::string::npos) << text;
      EXPECT_NE(text.find("undefined symbol"), std::string::npos) << text;
    }
    EXPECT_FALSE(view->Loaded());
    EXPECT_FALSE(view->IsValid());
    EXPECT_FALSE(IsDynamicLibraryLoaded(path)) << "unloaded again";
  }
}

}  // namespace
}  // namespace orv::test
