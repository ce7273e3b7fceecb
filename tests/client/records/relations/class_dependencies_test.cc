// The dependency lists of data classes and their OCR templates against the
// stand-in: what is read, what is sent when a dependency is saved, and what
// is refused before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/records/class_dependencies.h"
#include "client/records/ocr_templates.h"
#include "client/records/relations/relations_support.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::ElementsAre;
using Type = TDataClassTypes::DependencyType;

// A dependency is one stored row that two classes see: one in the list of classes that depend on
// it, the other in the list of classes it depends on. The tests read both lists, change a row from
// one side and look at it from the other, and count requests to show when nothing is sent. The OCR
// template tests check the list of one class against the list of all. Server data outlives a
// single session, so tests that store a change undo it at the end.
class DependencyTest : public RelationsTest {};

// A row is named after the far class and its field, while the source values describe the near
// side. The same row is therefore PURCHASE_LINES-PURCHASE_ID when seen from PURCHASES, and
// PURCHASES-ID when seen from PURCHASE_LINES.
TEST_F(DependencyTest, BothListsSeeTheirRowsFromTheirOwnClass) {
  TDataClass* orders = Class(*demo_, "PURCHASES");
  TDataClassDependencys* details = orders->ClassesDependOnMe();
  ASSERT_EQ(details->Count(), 1);
  TDataClassDependency* items = details->GetByName("purchase_lines-PURCHASE_id");
  ASSERT_NE(items, nullptr) << "found by name whatever the letter case";
  EXPECT_EQ(items->GetName(), "PURCHASE_LINES-PURCHASE_ID");
  EXPECT_EQ(items->GetSrcDataClass(), "PURCHASES");
  EXPECT_EQ(items->GetSrcField(), "ID");
  EXPECT_EQ(items->GetType(), Type::MasterDetailDependency);
  EXPECT_EQ(items->GetLabel(), "Items");
  EXPECT_EQ(items->GetJSName(), "items");
  EXPECT_EQ(items->GetPosition(), 1);
  EXPECT_EQ(items->GetSrcDataClassObject(), orders);
  EXPECT_EQ(items->GetRefDataClassObject(), Class(*demo_, "PURCHASE_LINES"));
  // The class part fits but the field does not: both halves of the name have to match.
  EXPECT_EQ(details->GetByName("PURCHASE_LINES-ID"), nullptr);

  TDataClassDependencys* own = orders->IDependOnClasses();
  ASSERT_EQ(own->Count(), 1);
  EXPECT_EQ(own->GetObject(0)->GetName(), "SUPPLIERS-ID");
  EXPECT_EQ(own->GetObject(0)->GetSrcField(), "SUPPLIER");
  EXPECT_EQ(own->GetObject(0)->GetType(), Type::LookupDependency);
  // Made once: the interface gives the same list.
  EXPECT_EQ(orders->GetIDependOnClasses().get(), static_cast<IDataClassDependencies*>(own));

  // Seen from the detail class, the row is its own dependency on the master.
  TDataClassDependencys* masters = Class(*demo_, "PURCHASE_LINES")->IDependOnClasses();
  ASSERT_EQ(masters->Count(), 1);
  EXPECT_EQ(masters->GetObject(0)->GetName(), "PURCHASES-ID");
  EXPECT_EQ(masters->GetObject(0)->GetSrcField(), "PURCHASE_ID");
}

TEST_F(DependencyTest, ANewClassHasEmptyListsAndAsksNothing) {
  TDataClass* added = demo_->GetDataClasses()->Add();
  // Counted after Add, so that only requests made by the two lists would show.
  const std::size_t sent = Sent();
  EXPECT_EQ(added->ClassesDependOnMe()->Count(), 0);
  EXPECT_EQ(added->IDependOnClasses()->Count(), 0);
  // The list counts as opened although nothing was read, so its zero is a final answer and not a
  // list still to be loaded.
  EXPECT_TRUE(added->ClassesDependOnMe()->IsOpened());
  EXPECT_EQ(Sent(), sent);
}

TEST_F(DependencyTest, OnlyAChangedDependencyIsSentWithItsNineKeys) {
  std::unique_ptr<TSession> root = LogInFacade(RelationsServer(), "root", "root-secret");
  TDataClassDependency* items =
      Class(*root, "PURCHASES")->ClassesDependOnMe()->GetByName("PURCHASE_LINES-PURCHASE_ID");
  ASSERT_NE(items, nullptr);
  std::size_t sent = Sent();
  items->Save();
  EXPECT_EQ(Sent(), sent) << "an unchanged dependency sends nothing";

  items->SetLabel("Order lines");
  items->Save();
  // Only the label changed, yet the request carries all nine keys, and in this order.
  EXPECT_EQ(Last().path, "/dataclass/dependency/edit");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_EQ(Last().params,
            (std::vector<std::string>{"CLASS_NAME", "FIELD_NAME", "REF_CLASS_NAME",
                                      "REF_FIELD_NAME", "REF_TYPE", "LABEL", "JS",
                                      "DEPEND_RELATION", "POS"}));
  // A successful save clears the mark, so a further Save would again send nothing.
  EXPECT_FALSE(items->IsChanged());

  // Another session reads the change from both sides.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  EXPECT_EQ(Class(*other, "PURCHASES")->ClassesDependOnMe()->GetObject(0)->GetLabel(),
            "Order lines");
  TDataClassDependencys* masters = Class(*other, "PURCHASE_LINES")->IDependOnClasses();
  ASSERT_EQ(masters->Count(), 1);
  EXPECT_EQ(masters->GetObject(0)->GetLabel(), "Order lines");
  EXPECT_EQ(masters->GetObject(0)->GetSrcField(), "PURCHASE_ID");

  // Puts back the label that the test of both lists expects from the same server data.
  items->SetLabel("Items");
  items->Save();
}

TEST_F(DependencyTest, AClassEditReadsItsOwnDependenciesAgain) {
  std::unique_ptr<TSession> root = LogInFacade(RelationsServer(), "root", "root-secret");
  TDataClass* orders = Class(*root, "PURCHASES");
  TDataClassDependencys* own = orders->IDependOnClasses();
  ASSERT_EQ(own->Count(), 1);
  // A copy of the text, needed after the row has been read again, both for the comparison and to
  // restore the label at the end.
  const std::string label = own->GetObject(0)->GetLabel();

  // Another session relabels the dependency from the other class's side.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "root", "root-secret");
  TDataClassDependencys* theirs = Class(*other, "SUPPLIERS")->ClassesDependOnMe();
  TDataClassDependency* lookup = nullptr;
  // Picks the row by its far class, since the position in the list is not fixed here. This is the
  // row that PURCHASES holds among its own dependencies.
  for (std::int32_t i = 0; i < theirs->Count(); ++i)
    if (theirs->GetObject(i)->GetRefDataClass() == "PURCHASES") lookup = theirs->GetObject(i);
  ASSERT_NE(lookup, nullptr);
  lookup->SetLabel("Supplier, relabelled");
  lookup->Save();
  EXPECT_EQ(own->GetObject(0)->GetLabel(), label) << "read once and kept";

  // The relabelling did not reach this session by itself; saving the class is what makes it read
  // its dependencies again.
  orders->Save();
  EXPECT_EQ(RequestsTo(RelationsServer(), "/dataclass/edit").back().outcome, "ok");
  // The list object survives the second read, so a pointer to it stays usable. The rows are
  // fetched through it anew and not kept from before.
  EXPECT_EQ(orders->IDependOnClasses(), own) << "the same list, read again";
  ASSERT_EQ(own->Count(), 1);
  EXPECT_EQ(own->GetObject(0)->GetLabel(), "Supplier, relabelled");

  lookup->SetLabel(label);
  lookup->Save();
}

TEST_F(DependencyTest, TheOtherClassIsLookedUpAgainWhenItsNameChanges) {
  TDataClassDependency* items = Class(*demo_, "PURCHASES")->ClassesDependOnMe()->GetObject(0);
  EXPECT_EQ(items->GetRefDataClassObject(), Class(*demo_, "PURCHASE_LINES"));
  // Changes the row in this session only. Nothing is saved, so there is nothing to restore.
  items->SetRefDataClass("SUPPLIERS");
  EXPECT_EQ(items->GetRefDataClassObject(), Class(*demo_, "SUPPLIERS"));
  // An unknown class name gives null and no error at this point; saving is where it is refused.
  items->SetRefDataClass("NOWHERE");
  EXPECT_EQ(items->GetRefDataClassObject(), nullptr);
}

TEST_F(DependencyTest, ADependencyWithoutBothClassesIsRefusedBeforeAnyRequest) {
  std::unique_ptr<TSession> root = LogInFacade(RelationsServer(), "root", "root-secret");
  TDataClassDependency* items = Class(*root, "PURCHASES")->ClassesDependOnMe()->GetObject(0);
  // Taken once the list has been read, and compared only at the very end, so it covers both
  // refused saves.
  const std::size_t sent = Sent();
  items->SetRefDataClass("NOWHERE");
  try {
    items->Save();
    FAIL() << "saved a dependency on a missing class";
  } catch (const EClientError& e) {
    // The name in the message uses the changed class and the untouched field, which gives
    // NOWHERE-PURCHASE_ID.
    EXPECT_STREQ(e.what(), "Cannot save dependency NOWHERE-PURCHASE_ID: data class NOWHERE does not exist");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esError);
  }
  // The refused save keeps the mark, so the change is not lost and can be saved once it is
  // corrected.
  EXPECT_TRUE(items->IsChanged());

  // Outside a list the source class is missing.
  RefPtr<TDataClassDependency> loose = New<TDataClassDependency>(
      root.get(), DependencyFields(), TDataClassTypes::DependencyRelation::IDependOnClasses,
      nullptr);
  // Both class names exist, so the refusal is due to the missing list: naming the source class as
  // a value does not stand in for it.
  loose->SetValueByName("CLASS_NAME", Variant("PURCHASES"));
  loose->SetRefDataClass("SUPPLIERS");
  loose->SetRefField("ID");
  EXPECT_THROW(loose->Save(), EClientError);
  EXPECT_EQ(Sent(), sent);
}

// --- OCR templates

std::vector<std::string> Names(TDataRecords& list) {
  // Keeps the order of the list, so callers check the sorting along with the contents.
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < list.Count(); ++i)
    names.push_back(V2Str(list.Get(i)->GetValueByName("NAME")));
  return names;
}

TEST_F(DependencyTest, AClassReadsItsOwnTemplatesSortedByName) {
  TDataClass* orders = Class(*demo_, "PURCHASES");
  TOCRTemplates* templates = orders->GetOCRTemplates();
  EXPECT_EQ(Last().path, "/record/read");
  EXPECT_THAT(Names(*templates), ElementsAre("Order form A", "Order form B"));
  EXPECT_EQ(orders->GetOCRTemplates(), templates) << "made once";

  // Without a class the list is not narrowed, so "Customer card", which belongs to SUPPLIERS,
  // appears as well.
  RefPtr<TOCRTemplates> all = New<TOCRTemplates>(demo_.get(), nullptr);
  all->Open();
  EXPECT_THAT(Names(*all), ElementsAre("Customer card", "Order form A", "Order form B"));
}

TEST_F(DependencyTest, ATemplateAddedToAClassListBelongsToTheClass) {
  TDataClass* customers = Class(*demo_, "SUPPLIERS");
  TDataRecord* added = static_cast<TDataRecord*>(customers->GetOCRTemplates()->Add());
  // Add has filled in the class ID already, before anything is saved.
  EXPECT_EQ(V2Str(added->GetValueByName("DCLS")), kSuppliersID);
  added->SetValueByName("NAME", Variant("Customer letter"));
  added->Save();
  // A new session has no list of its own yet, so the template it finds comes from the server.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  EXPECT_THAT(Names(*Class(*other, "SUPPLIERS")->GetOCRTemplates()),
              ElementsAre("Customer card", "Customer letter"));
  // Removes the stored template again; the test of the sorted lists expects exactly three in all.
  added->Delete();

  RefPtr<TOCRTemplates> all = New<TOCRTemplates>(demo_.get(), nullptr);
  // A list without a class has no ID to fill in. This record is never saved and leaves nothing
  // behind.
  TDataRecord* loose = static_cast<TDataRecord*>(all->Add());
  EXPECT_TRUE(loose->IsValueEmpty("DCLS"));
}

TEST_F(DependencyTest, WithoutTheOCRClassTheTemplatesAreAnError) {
  // A session whose class list lacks the class.
  std::unique_ptr<TSession> other = LogInFacade(RelationsServer(), "demo", "demo");
  // Works on a session made for this test, so the class list of demo_ keeps its OCR class.
  TDataClasses* classes = other->GetDataClasses();
  classes->Remove(classes->GetByName("SYS$OCR"));
  ASSERT_EQ(classes->GetByName("SYS$OCR"), nullptr);
  // Found after the removal, which shows that the rest of the list is intact and the error below
  // concerns the OCR class alone.
  TDataClass* orders = classes->GetByName("PURCHASES");
  ASSERT_NE(orders, nullptr);
  try {
    orders->GetOCRTemplates();
    FAIL() << "templates without their class";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Data class SYS$OCR does not exist");
  }
}

}  // namespace
}  // namespace orv::test
