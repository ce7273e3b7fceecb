// New-file templates against the stand-in: "SYS$NEWFILE" holds "Plain text"
// (type Text, icon "FILE"), "Drawing" (type Drawing, the icon "newdoc" that
// "SYS$ICON" lacks) and "Report" (type Report, icon "file.pdf").
#include <string>
#include <vector>

#include "client/apps/icons.h"
#include "client/documents/document_lists/document_lists_fixture.h"
#include "client/documents/new_file_template.h"
#include "common/cache.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using NewFileTemplatesTest = DocumentListsTest;

// Checks the session's new-file templates and how a template turns its ICON text into an icon of
// the session's icon list. The icon is resolved on request, so the tests change the icon list or
// the ICON value and then ask again. NameOf gives a found and a missing icon the same form, so a
// null icon compares as "(none)" and is not dereferenced. The edits are made on records in memory
// and cancelled before their test ends.
std::string NameOf(const RefPtr<IIcon>& icon) { return icon ? icon->Name() : "(none)"; }

TEST_F(NewFileTemplatesTest, TheSessionListIsSortedByFileType) {
  std::unique_ptr<TSession> session = LogIn();
  TNewFileTemplates* templates = session->GetNewFileTemplates();
  ASSERT_NE(templates, nullptr);
  EXPECT_EQ(session->GetNewFileTemplates(), templates) << "kept for the session";
  std::vector<std::string> types;
  for (std::int32_t i = 0; i < templates->Count(); ++i)
    types.push_back(templates->Get(i)->GetFileTypeLabel());
  // By name the order would be Drawing, Plain text, Report. Sorting by type puts "Plain text"
  // last, since its type is "Text".
  EXPECT_EQ(types, (std::vector<std::string>{"Drawing", "Report", "Text"}));

  ASSERT_NE(templates->GetByFileTypeLabel("Text"), nullptr);
  EXPECT_EQ(templates->GetByFileTypeLabel("Text")->GetName(), "Plain text");
  EXPECT_EQ(templates->GetByName("Report"), templates->GetByFileTypeLabel("Report"));
  EXPECT_EQ(templates->GetByName("report"), nullptr) << "names compare with letter case";
  EXPECT_EQ(templates->GetByFileTypeLabel("text"), nullptr);

  EXPECT_TRUE(templates->DisableSecurity());
  EXPECT_TRUE(templates->Options()->ForceAllFieldsUpdate);
  EXPECT_TRUE(Cache().IsExcluded(templates->CacheDir()));
}

TEST_F(NewFileTemplatesTest, AnIconIsFoundByNameAndLookedUpAgainWhileMissing) {
  std::unique_ptr<TSession> session = LogIn();
  TNewFileTemplates* templates = session->GetNewFileTemplates();
  ASSERT_NE(templates, nullptr);
  EXPECT_EQ(NameOf(templates->GetByName("Plain text")->GetIcon()), "file") << "case ignored";
  EXPECT_EQ(NameOf(templates->GetByName("Report")->GetIcon()), "file.pdf");

  TNewFileTemplate* drawing = templates->GetByName("Drawing");
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(NameOf(drawing->GetIcon()), "(none)") << "no default icon";
  // Asked twice so that a failed lookup is seen to repeat its answer; the added icon below then
  // shows that the failure is not remembered.
  EXPECT_EQ(NameOf(drawing->GetIcon()), "(none)");

  TIcons* icons = session->GetIcons();
  ASSERT_NE(icons, nullptr);
  TRecord* added = icons->Add();
  // The template stores "newdoc", so this spelling also proves that the lookup ignores letter
  // case.
  added->SetValueByName("NAME", Variant("NewDoc"));
  EXPECT_EQ(NameOf(drawing->GetIcon()), "NewDoc") << "found once the icon list gains it";
  // The record is cast down to TIcon first and then to IIcon, so that both sides are pointers to
  // the same interface and their addresses can be compared.
  EXPECT_EQ(drawing->GetIcon().get(), static_cast<IIcon*>(static_cast<TIcon*>(added)));
  added->Cancel();
}

TEST_F(NewFileTemplatesTest, SettingAnIconWritesItsNameOrClearsIcon) {
  std::unique_ptr<TSession> session = LogIn();
  TNewFileTemplate* text = session->GetNewFileTemplates()->GetByName("Plain text");
  ASSERT_NE(text, nullptr);
  RefPtr<IIcon> folder(static_cast<IIcon*>(session->GetIcons()->GetByName("folder")));
  ASSERT_TRUE(folder);
  text->SetIcon(folder);
  EXPECT_EQ(V2Str(text->GetValueByName("ICON")), "folder");
  EXPECT_EQ(text->GetIcon(), folder);

  text->SetIcon(nullptr);
  EXPECT_TRUE(text->GetValueByName("ICON").IsEmpty()) << "no icon leaves ICON unassigned";
  EXPECT_EQ(NameOf(text->GetIcon()), "(none)");
  text->Cancel();
  EXPECT_EQ(NameOf(text->GetIcon()), "file") << "the stored name once the edit is undone";
}

}  // namespace
}  // namespace orv::test
