// DocumentFile and DocumentFiles in script, over demo's session on the
// document-workflow stand-in (files compressed, enciphered and hashed): the
// properties of a file, its document, container, versions and commands,
// retrieving, replacing, deleting and reverting; the list's add, link,
// refresh, clear, delete, clone and iteration; the constructors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/documents/document_versions/versions_support.h"
#include "client/runtime/script_prelude.h"
#include "client/v8/js_object.h"
#include "common/file_utils.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::Contains;
using testing::HasSubstr;

// Each test reaches the same record from two sides, through script text run by the harness and
// through the C++ objects. What a script returns can so be compared with the native value, and
// what a script sets can be read back natively.
class ScriptDocumentsTest : public VersionsTest {
 protected:
  // The harness takes demo_ from the base class, whose constructor has finished by then. The
  // prelude runs here, so it comes before the script of any test body.
  ScriptDocumentsTest() : harness_(std::make_unique<api_test::TScriptApiHarness>(demo_.get())) {
    h().Eval<void>(ScriptPrelude(false));
  }
  // The harness works on demo_'s session, so it ends here, before the base class is destroyed.
  ~ScriptDocumentsTest() override { harness_.reset(); }

  api_test::TScriptApiHarness& h() { return *harness_; }
  // A stored document of demo's: "a.txt", "README" and "docs/B.PDF" (in the
  // folder "docs"), given to scripts as `doc`.
  RefPtr<TDataRecord> Stored() {
    RefPtr<TDataRecord> doc = NewDocument("Script files", "a1\n");
    doc->Files()->Add("README", LocalFile("README", "read me\n"));
    doc->Files()->Add("docs/B.PDF", LocalFile("B.PDF", "%PDF-1.4\n"));
    doc->Save();
    // The saved record is read again, and the tests work on that copy. TheProperties expects
    // isNew, isModified and isChanged to be false, which describes a stored file and not one just
    // added.
    doc = Read(*demo_, doc->GetID());
    h().Give("doc", RefPtr<Tv8Object>(doc.get()));
    // Looks only through the list it is given, not into folders, and gives undefined when nothing
    // matches. A file in a folder takes two calls: 'docs' in doc.files, then 'docs/B.PDF' in that
    // folder's files, since the name keeps the folder. It hangs on globalThis so that later Eval
    // calls find it.
    h().Eval<void>(
        "globalThis.byName = (list, name) => {"
        "  for (let i = 0; i < list.length; ++i) if (list[i].name == name) return list[i]; }");
    return doc;
  }
  // Turns a path or text into a quoted script literal, so that it can be spliced into the code
  // given to Eval.
  std::string Js(const std::string& text) { return QuotedJsDoubleString(text); }

  std::unique_ptr<api_test::TScriptApiHarness> harness_;
};

TEST_F(ScriptDocumentsTest, TheProperties) {
  RefPtr<TDataRecord> doc = Stored();
  // The C++ lookup reaches the nested file from the top list by its full name, while the script
  // walks through the folder. The comparisons below show that both arrive at the same file.
  TDocumentFile* pdf = doc->Files()->GetByName("docs/B.PDF", true);
  ASSERT_NE(pdf, nullptr);
  h().Eval<void>("globalThis.pdf = byName(byName(doc.files, 'docs').files, 'docs/B.PDF')");
  // The extension comes in lower case with its dot, while the names keep their case. Of
  // "docs/B.PDF", only the two short forms drop the folder: "B.PDF" and "B".
  EXPECT_EQ(h().Eval<std::string>("[pdf.ext, pdf.name, pdf.shortName, pdf.nameWithoutExtension, "
                                  "pdf.shortNameWithoutExtension].join('|')"),
            ".pdf|docs/B.PDF|B.PDF|docs/B|B");
  EXPECT_EQ(h().Eval<std::string>("pdf.id"), pdf->GetID());
  EXPECT_EQ(h().Eval<std::string>("pdf.archiveId"), pdf->ArchiveID());
  EXPECT_EQ(h().Eval<std::string>("pdf.hash"), pdf->Hash());
  EXPECT_EQ(pdf->Hash().size(), 64u);
  EXPECT_EQ(h().Eval<std::string>("pdf.lastSignedHash"), pdf->LastSignedHash());
  EXPECT_EQ(h().Eval<std::string>("pdf.path"), pdf->Path());
  // The first eight flags are false; compressed, encrypted and latest are true; then follow
  // version 1, 0, 1 and a creator that is no group. The size is compared inside the script with
  // ===, so it must be a number and not a text. signTime is a Date even though isSigned is false.
  EXPECT_EQ(h().Eval<std::string>(
                "[pdf.isFolder, pdf.isLink, pdf.isReadOnly, pdf.isCheckedOut, pdf.isNew, "
                "pdf.isModified, pdf.isChanged, pdf.isSigned, pdf.isCompressed, pdf.isEncrypted, "
                "pdf.isLatestVersion, pdf.versionMajor, pdf.versionMinor, pdf.versionBuild, "
                "pdf.versionCreator.isGroup, pdf.size === " +
                std::to_string(pdf->GetSize()) +
                ", pdf.lastWriteTime instanceof Date, pdf.signTime instanceof Date].join()"),
            "false,false,false,false,false,false,false,false,true,true,true,1,0,1,false,true,true,"
            "true");
  EXPECT_EQ(h().Eval<std::string>("DocumentFile.folderSeparator"), "/");
  // The icon texts.
  EXPECT_EQ(h().Eval<std::string>("[byName(doc.files, 'docs').icon, pdf.icon, "
                                  "byName(doc.files, 'README').icon, "
                                  "byName(doc.files, 'a.txt').icon].join()"),
            "folder,file.pdf,file,file.txt");
  // The files of a folder; document and container.
  EXPECT_EQ(h().Eval<std::int32_t>("byName(doc.files, 'docs').files.length"), 1);
  // Strict equality: the script must get the very object it already holds, not a second wrapper
  // for the same record or folder. The container of a file in a folder is that folder, and of a
  // file at the top it is the document itself.
  EXPECT_TRUE(h().Eval<bool>("pdf.document === doc"));
  EXPECT_TRUE(h().Eval<bool>("pdf.container === byName(doc.files, 'docs')"));
  EXPECT_TRUE(h().Eval<bool>("byName(doc.files, 'a.txt').container === doc"));
  // The container of a file that belongs nowhere must be exactly undefined, while the loose
  // comparison on the next line accepts null or undefined for its document.
  EXPECT_TRUE(h().Eval<bool>("new DocumentFile('x.txt').container === undefined"));
  EXPECT_TRUE(h().Eval<bool>("new DocumentFile('x.txt').document == null"));
  // Flags that scripts set.
  h().Eval<void>("pdf.isCompressed = false");
  // The assignment shows on the native file at once, with no save or refresh between.
  EXPECT_FALSE(pdf->GetIsCompressed());
  EXPECT_EQ(h().Thrown("byName(doc.files, 'docs').isEncrypted = true"), "Cannot encrypt a Folder!");
}

TEST_F(ScriptDocumentsTest, VersionsRetrieveReplaceDeleteAndRevert) {
  RefPtr<TDataRecord> doc = WithHistory();
  h().Give("doc", RefPtr<Tv8Object>(doc.get()));
  // byName is defined again because this test takes its document from WithHistory() and not from
  // Stored().
  h().Eval<void>(
      "globalThis.byName = (list, name) => {"
      "  for (let i = 0; i < list.length; ++i) if (list[i].name == name) return list[i]; };"
      "globalThis.a = byName(doc.files, 'a.txt')");
  EXPECT_EQ(h().Eval<std::int32_t>("a.versions.length"), 3);
  EXPECT_TRUE(h().Eval<bool>("a.isLatestVersion"));
  // The versions are copied out by index and sorted as text, so the check does not depend on the
  // order in which the list keeps them. Only 2.0 may call itself the latest.
  EXPECT_EQ(h().Eval<std::string>(
                "Array.from({length: a.versions.length}, (_, i) => a.versions[i])"
                ".map(v => v.versionMajor + '.' + v.versionMinor + ':' + v.isLatestVersion)"
                ".sort().join()"),
            "1.0:false,1.1:false,2.0:true");

  // Retrieve gives the stored bytes.
  h().Eval<void>("a.retrieve()");
  EXPECT_EQ(ReadText(doc->Files()->GetByName("a.txt", false)->Path()), "a3\n");

  // Reverting an old version of the file.
  h().Eval<void>(
      "for (let i = 0; i < a.versions.length; ++i)"
      "  if (a.versions[i].versionMinor == 1) { a.versions[i].revertoToThis(); break; }");
  // The loop picked version 1.1, the only one with minor number 1, and stopped there, so it does
  // not walk on over a list the call may have changed. The older text is read through ann_'s
  // session and no save was called, so the revert itself reached the server.
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "a.txt"), "a2\n");

  // Replace and delete reach the server with the save.
  RefPtr<TDataRecord> stored = Read(*demo_, doc->GetID());
  // The record is read anew, since the revert changed what is stored after `doc` was read.
  h().Give("stored", RefPtr<Tv8Object>(stored.get()));
  const std::string replacement = LocalFile("replacement.txt", "replaced\n");
  // Marks the requests sent so far, so that PathsSince(before) lists only those the following
  // script causes.
  const std::size_t before = Sent();
  h().Eval<void>("stored.checkOut();"
                 "byName(stored.files, 'a.txt').replace(" + Js(replacement) + ");"
                 "byName(stored.files, 'c.txt').delete();");
  EXPECT_THAT(PathsSince(before), Contains("/document/checkout"));
  EXPECT_THAT(PathsSince(before), testing::Not(Contains("/document/edit")))
      << "nothing is sent before the save";
  // The save comes before the check-in, while the document is still checked out. The result is
  // then read through another session, which can only know what was stored.
  h().Eval<void>("stored.save(); stored.checkIn()");
  RefPtr<TDataRecord> after = Read(*ann_, doc->GetID());
  EXPECT_EQ(ContentOf(*after->Files(), "a.txt"), "replaced\n");
  EXPECT_EQ(after->Files()->GetByName("c.txt", true), nullptr);
}

TEST_F(ScriptDocumentsTest, CommandsComeFromTheDocumentsFileCommands) {
  RefPtr<TDataRecord> doc = Stored();
  // The commands are set on the document, not on a file, and as plain object literals; the files
  // must hand them out as Command objects.
  Tv8ObjectHelper::Set<Variant>(
      *doc, "fileCommands",
      h().Eval<Variant>("[{ label: 'Open', command() {} }, { label: 'Print', command() {} }]"));
  // An element that is no Command would put "false" into the joined text instead of its label, so
  // one comparison checks both type and label.
  EXPECT_EQ(h().Eval<std::string>(
                "byName(doc.files, 'a.txt').commands.map(c => c instanceof Command && c.label)"
                ".join()"),
            "Open,Print");
  // A file without a document has an empty list; with undefined, reading the length would throw.
  EXPECT_EQ(h().Eval<std::int32_t>("new DocumentFile('x').commands.length"), 0);
}

// The server would keep the name cut at the NUL, as another name.
TEST_F(ScriptDocumentsTest, AppendRefusesANameHoldingANul) {
  RefPtr<TDataRecord> doc = Stored();
  h().Give("doc", RefPtr<Tv8Object>(doc.get()));
  const std::int32_t before = h().Eval<std::int32_t>("doc.files.length");
  // The doubled backslash leaves the escape \0 to the script, so the name really holds the
  // character; the message shows it as the visible text \x00.
  EXPECT_EQ(h().Thrown("doc.files.append(new DocumentFile('ap\\0.txt'))"),
            "Cannot append \"ap\\x00.txt\": a file name cannot hold the character NUL.");
  // The refusal has to come before the list is touched.
  EXPECT_EQ(h().Eval<std::int32_t>("doc.files.length"), before);
}

TEST_F(ScriptDocumentsTest, TheConstructors) {
  const std::string local = LocalFile("given.txt", "given content\n");
  struct Case {
    std::string argument;
    const char* name;
    bool content;
  };
  // The name is the last part of the path, whether or not a file lies there: 'a/b/c.txt' gives
  // "c.txt". This differs from files.add('a/b.txt'), which keeps the folder in the name.
  for (const Case& c : {Case{Js(local), "given.txt", true},
                        Case{Js(root_.path() + "/missing/nothing.txt"), "nothing.txt", false},
                        Case{"'a/b/c.txt'", "c.txt", false}, Case{"'plain'", "plain", false}}) {
    SCOPED_TRACE(c.argument);
    h().Eval<void>("globalThis.made = new DocumentFile(" + c.argument + ")");
    EXPECT_EQ(h().Eval<std::string>("made.name"), c.name);
    // The path is blank even for the file made with content. In the joined text it is the nothing
    // between two commas, which join() also writes for null and undefined.
    EXPECT_EQ(h().Eval<std::string>(
                  "[made.id.length, made.isNew, made.path, made.document == null].join()"),
              "32,true,,true");
    // "given content" and its newline make 14 bytes; a name with no file behind it gives size 0.
    EXPECT_EQ(h().Eval<double>("made.size"), c.content ? 14.0 : 0.0);
  }
  EXPECT_EQ(h().Eval<std::int32_t>("new DocumentFiles().length"), 0);
}

TEST_F(ScriptDocumentsTest, AddToTheList) {
  RefPtr<TDataRecord> doc = Stored();
  h().Eval<void>("doc.checkOut()");
  const std::string local = LocalFile("local.txt", "local\n");
  // A link to a file adds the file it leads to, under the link's name.
  const std::string linked = root_.path() + "/linked.txt";
  std::filesystem::create_symlink(local, linked);
  h().Eval<void>("globalThis.files = doc.files");
  struct Case {
    std::string argument;
    const char* name;
    const char* content;  // null: no working copy
  };
  // The order of the cases matters, because they all add to one list. "local.txt" is taken by the
  // first case, so the third becomes "local (1).txt". The number goes before the extension, or at
  // the end when there is none, as in "README (1)".
  for (const Case& c :
       {Case{Js(local), "local.txt", "local\n"},
        Case{"'a/b.txt'", "a/b.txt", nullptr},
        Case{"new DocumentFile(" + Js(local) + ")", "local (1).txt", "local\n"},
        Case{"byName(files, 'README')", "README (1)", "read me\n"},
        Case{Js(linked), "linked.txt", "local\n"},
        Case{"new DocumentFile(" + Js(linked) + ")", "linked (1).txt", "local\n"}}) {
    SCOPED_TRACE(c.argument);
    h().Eval<void>("globalThis.added = files.add(" + c.argument + ")");
    const std::string name = h().Eval<std::string>("added.name");
    if (c.name) {
      EXPECT_EQ(name, c.name);
    }
    TDocumentFile* file = doc->Files()->GetByName(name, true);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsNew());
    // 'a/b.txt' leads to no local file, so it makes an entry in the list with nothing on disk
    // behind it.
    if (c.content) {
      EXPECT_EQ(ReadText(file->Path()), c.content);
    } else {
      EXPECT_FALSE(file->PathExists());
    }
    // rfind with position 0 asks whether the path starts with the cache folder. The working copy
    // lies there and not at the place the file was added from.
    EXPECT_TRUE(file->Path().rfind(doc->CacheDir(), 0) == 0) << file->Path();
  }
  // A path into a local folder where nothing lies adds nothing.
  const std::int32_t count = doc->Files()->Count();
  EXPECT_EQ(h().Thrown("files.add(" + Js(root_.path() + "/missing.txt") + ")"),
            "Cannot add \"" + root_.path() + "/missing.txt\": there is no such file or folder.");
  EXPECT_EQ(doc->Files()->Count(), count);
  // A number is refused for its type, with a message of its own, and not taken as the text of a
  // path.
  EXPECT_EQ(h().Thrown("files.add(12)"),
            "Invalid parameter! DocumentFiles.Add(fileOrFilePath) method accepts only file path "
            "or other file object as parameter.");
  h().Eval<void>("doc.save(); doc.checkIn()");
  // Read back through another session, the numbered name has survived the save, and "linked.txt"
  // holds the bytes of the file the link led to.
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "local (1).txt"), "local\n");
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "linked.txt"), "local\n");
}

TEST_F(ScriptDocumentsTest, LinkRefreshClearDeleteCloneAndIteration) {
  RefPtr<TDataRecord> doc = Stored();
  RefPtr<TDataRecord> other = NewDocument("Other", "other\n");
  other->Save();
  h().Give("other", RefPtr<Tv8Object>(Read(*demo_, other->GetID()).get()));
  h().Eval<void>("doc.checkOut(); globalThis.files = doc.files");
  // Sorted, because the order of the list is not what is tested; capitals sort before small
  // letters. The file inside "docs" does not appear, as iteration covers the top level only.
  EXPECT_EQ(h().Eval<std::string>("[...files].map(f => f.name).sort().join()"),
            "README,a.txt,docs");
  EXPECT_EQ(h().Eval<std::string>("let names = []; for (const f of files) names.push(f.name);"
                                  "names.sort().join()"),
            "README,a.txt,docs");
  // A link names the other document.
  h().Eval<void>("globalThis.linked = files.link(byName(other.files, 'a.txt'))");
  EXPECT_TRUE(h().Eval<bool>("linked.isLink"));
  // A link follows the same naming rule as an added file: this document has an "a.txt" of its own,
  // so the linked one is numbered.
  EXPECT_EQ(h().Eval<std::string>("linked.name"), "a (1).txt");
  // Deleting by position and by element.
  const std::int32_t count = h().Eval<std::int32_t>("files.length");
  h().Eval<void>("files.delete(files.length - 1)");
  EXPECT_EQ(h().Eval<std::int32_t>("files.length"), count - 1);
  // On an ordinary array this would leave a hole and the old length. Here it removes the entry, so
  // the list goes from four entries to three by delete() and to two by the operator.
  h().Eval<void>("delete files[0]");
  EXPECT_EQ(h().Eval<std::int32_t>("files.length"), count - 2);
  EXPECT_EQ(h().Thrown("files.delete(99)"), "List index out of bounds (99)");
  // A clone is an empty list of the same kind; refresh reads the list again.
  EXPECT_EQ(h().Eval<std::string>("const c = files.__clone(); [c instanceof DocumentFiles, "
                                  "c.length, c === files].join()"),
            "true,0,false");
  // The link and the two deletions were never saved. Once the check-out is undone, reading the
  // list again brings back the three stored entries, in the same `files` object.
  h().Eval<void>("doc.undoCheckOut(); files.refresh(true)");
  EXPECT_EQ(h().Eval<std::string>("[...files].map(f => f.name).sort().join()"),
            "README,a.txt,docs");
  // Emptying the list deletes every file: it needs the check-out, as a
  // delete does.
  EXPECT_THAT(h().Thrown("files.clear()"), HasSubstr("Checkout the document"));
  // The refused call must leave the list whole, not emptied in part.
  EXPECT_EQ(h().Eval<std::int32_t>("files.length"), 3);
  h().Eval<void>("doc.checkOut(); doc.files.clear()");
  EXPECT_EQ(h().Eval<std::int32_t>("doc.files.length"), 0);
}

}  // namespace
}  // namespace orv::test
