// Sizes, fonts and margins as values; views, their view-bound font and
// margins, the bars and the manager's accessors without a host and with the
// recording test host. No script engine: views are made from C++ over a
// session on the fake server session.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/records/data_records_support.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/size.h"
#include "client/ui/ui_bars.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_view.h"
#include "client/ui/ui_view_bound.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// The smallest 32-bit integer marks a size without a pixel value. That is why it is refused as
// input further down, although it would fit.
constexpr std::int32_t kUnsetPixels = std::numeric_limits<std::int32_t>::min();

// Puts the kind of the value in front, so that the number 10 and the text "10px" cannot be
// mistaken for one another. Note that the text "10" reads back as an integer.
std::string ReadBack(const TUISize& size) {
  const Variant value = size.Get();
  if (value.IsNull()) return "null";
  return (value.IsString() ? "text " : "int ") + V2Str(value);
}

// ---- Sizes --------------------------------------------------------------------------------

TEST(UISize, FormsAndPixels) {
  struct Case {
    Variant value;
    const char* readBack;  // "text ..." / "int ..." / "null"
    double parent, cell, correction;
    std::int32_t pixels;
  };
  // Characters are count times cell plus correction: 3ch with a cell of 7 and a correction of 2
  // gives 23. Percentages are taken of the parent, so 12.5% of 401 is 50.125 and gives 50, and
  // -50% of 301 is -150.5 and gives -150. Results beyond 32 bits stop at the limits, and the lower
  // limit is the same number as the unset marker.
  const Case cases[] = {
      {Variant(10), "int 10", 400, 8, 0, 10},
      {Variant("10"), "int 10", 400, 8, 0, 10},
      {Variant("10px"), "text 10px", 400, 8, 0, 10},
      {Variant("12.5%"), "text 12.5%", 400, 8, 0, 50},
      {Variant("12.5%"), "text 12.5%", 401, 8, 0, 50},
      {Variant("3ch"), "text 3ch", 0, 7, 2, 23},
      {Variant("2.5ch"), "text 2.5ch", 0, 1, 0, 2},  // halves to even
      {Variant("3.5ch"), "text 3.5ch", 0, 1, 0, 4},
      {Variant(2.5), "int 2", 0, 0, 0, 2},
      {Variant("-50%"), "text -50%", 301, 0, 0, -150},  // truncated toward zero
      {Variant("1000000000ch"), "text 1000000000ch", 0, 100, 0,
       std::numeric_limits<std::int32_t>::max()},  // saturates
      {Variant("-1000000000ch"), "text -1000000000ch", 0, 100, 0, kUnsetPixels},
  };
  for (const Case& c : cases) {
    TUISize size;
    size.Set(c.value);
    EXPECT_EQ(ReadBack(size), c.readBack) << V2Str(c.value);
    EXPECT_EQ(size.Get(c.parent, c.cell, c.correction), c.pixels) << V2Str(c.value);
    EXPECT_EQ(ReadBack(size), c.readBack) << "a computed pixel value leaves the form";
  }
  // The static forms compute from a value without storing it. GetF keeps the fraction that Get
  // cuts off.
  EXPECT_DOUBLE_EQ(TUISize::GetF(Variant("12.5%"), 401, 8, 0), 50.125);
  EXPECT_EQ(TUISize::Get(Variant("12.5%"), 401, 8, 0), 50);

  // 3ch unsets pixels and percent; then 50% unsets the others.
  TUISize size;
  size.Set(Variant("10px"));
  size.Set(Variant("3ch"));
  EXPECT_FALSE(size.HasPixels());
  // The flag that makes pixels read back as text belongs to the pixel form and has to go with it.
  EXPECT_FALSE(size.PixelsAsString);
  size.Set(Variant("50%"));
  EXPECT_FALSE(size.HasCharacters());
  // The percentage is kept as the number written, 50, and not as a fraction of 1.
  EXPECT_EQ(size.Procentage, 50);

  TUISize unset;
  EXPECT_EQ(ReadBack(unset), "null");
  // With nothing set, the parent and cell passed in make no difference.
  EXPECT_EQ(unset.Get(100, 8, 0), kUnsetPixels);
}

TEST(UISize, InvalidValuesAreRefusedAndTheFormKept) {
  // Covers text without a number, empty and null values, numbers that are not finite, and numbers
  // outside the 32-bit range. -2147483648 would fit the range but is refused as well, as number
  // and as text, because it stands for unset pixels.
  const Variant invalid[] = {Variant("abc"),        Variant(""),          Variant::Null(),
                             Variant(),             Variant("1e40"),      Variant("nan"),
                             Variant("INF"),        Variant(2147483648.0), Variant("2147483648"),
                             Variant(-2147483648.0), Variant("-2147483648px"), Variant(NAN),
                             Variant(INFINITY),     Variant("1e40%")};
  for (const Variant& value : invalid) {
    TUISize size;
    // Starts from a valid form, so that a Set which cleared or half changed the size before
    // throwing would be noticed.
    size.Set(Variant("3ch"));
    EXPECT_FALSE(TUISize::IsValidValue(value)) << V2Str(value, "<none>");
    try {
      size.Set(value);
      ADD_FAILURE() << "accepted " << V2Str(value, "<none>");
    } catch (const EClientError& e) {
      EXPECT_STREQ(e.what(), TUISize::kInvalidValue);
    }
    EXPECT_EQ(ReadBack(size), "text 3ch") << V2Str(value, "<none>");
  }
  // The bounds of what passes: a boolean is accepted, and so is the largest 32-bit integer, while
  // one more is refused above.
  EXPECT_TRUE(TUISize::IsValidValue(Variant(true)));
  EXPECT_TRUE(TUISize::IsValidValue(Variant(2147483647)));
}

// ---- Fonts and margins --------------------------------------------------------------------

TEST(UIFont, JavascriptPropertiesLeaveOutTheDefaults) {
  struct Case {
    const char* name;
    std::int32_t size;
    bool bold, italic, underline, strikeout;
    const char* text;
  };
  // Only what differs from the defaults is written. The default name is matched without regard to
  // case, and an empty name or a size of 0 counts as not set. A font with nothing to tell gives
  // empty text and no empty braces. The native strikeout flag is called strikethrough in the
  // script text, and quotes, backslashes and newlines in a name are escaped.
  const Case cases[] = {
      {"Segoe UI", 10, false, false, false, false, ""},
      {"segoe ui", 10, false, false, false, false, ""},
      {"", 0, false, false, false, false, ""},
      {"Arial", 12, true, true, false, false,
       "name: 'Arial', size: 12, style: { bold: true, italic: true }"},
      {"Segoe UI", 9, false, false, true, true,
       "size: 9, style: { underline: true, strikethrough: true }"},
      {"O'Neil \\ Sans\nBold", 10, false, false, false, false,
       "name: 'O\\'Neil \\\\ Sans\\nBold'"},
  };
  for (const Case& c : cases) {
    RefPtr<TUIFont> font = New<TUIFont>();
    font->SetName(c.name);
    font->SetSize(c.size);
    TUIFontStyle* style = font->GetStyle();
    style->SetBold(c.bold);
    style->SetItalic(c.italic);
    style->SetUnderline(c.underline);
    style->SetStrikeout(c.strikeout);
    EXPECT_EQ(font->JavascriptProperites(), c.text) << c.name;
  }
}

TEST(UIFont, AssignCopiesTheStyleOnlyWhenTheSourceHasOne) {
  RefPtr<TUIFont> source = New<TUIFont>();
  source->SetName("Arial");
  source->SetSize(14);
  RefPtr<TUIFont> target = New<TUIFont>();
  // The target gets a bold style first, so that the test can see it dropped when the source has
  // none.
  target->GetStyle()->SetBold(true);
  target->Assign(source.get());
  EXPECT_EQ(target->GetName(), "Arial");
  EXPECT_EQ(target->GetSize(), 14);
  // StyleCreated only looks, while GetStyle makes a style on demand. The order of these checks
  // matters: calling GetStyle first would create the very style that must be absent.
  EXPECT_EQ(target->StyleCreated(), nullptr) << "the source never made a style";
  EXPECT_FALSE(target->GetStyle()->GetBold());
  // Assign has to look at the source without creating a style there, or the next copy would see
  // one.
  EXPECT_EQ(source->StyleCreated(), nullptr);

  source->GetStyle()->SetItalic(true);
  TUIFontStyle* own = target->GetStyle();
  target->Assign(source.get());
  EXPECT_EQ(target->GetStyle(), own) << "flags are copied into the target's own style";
  EXPECT_TRUE(own->GetItalic());

  // Assigning null puts the font back to its defaults, flags included. Margins behave differently:
  // there null changes nothing.
  target->Assign(nullptr);
  EXPECT_EQ(target->GetName(), "Segoe UI");
  EXPECT_EQ(target->GetSize(), 10);
  EXPECT_FALSE(target->GetStyle()->GetItalic());
}

TEST(UIMargins, UnsetSidesReadZeroAndAssignCopiesTheForms) {
  RefPtr<TUIMargins> margins = New<TUIMargins>();
  // An unset side reads as the integer 0, where a plain unset TUISize reads null.
  EXPECT_EQ(V2Str(margins->GetLeft()), "0");
  EXPECT_EQ(margins->GetBottom().VarType(), varInteger);
  margins->SetLeft(Variant("5%"));
  margins->SetTop(Variant("2ch"));
  margins->SetRight(Variant("3px"));
  margins->SetBottom(Variant(4));
  // The refused value must leave the bottom at 4, which the joined text below confirms.
  EXPECT_THROW(margins->SetBottom(Variant("x")), EClientError);
  RefPtr<TUIMargins> copy = New<TUIMargins>();
  copy->Assign(margins.get());
  EXPECT_EQ(V2Str(copy->GetLeft()) + V2Str(copy->GetTop()) + V2Str(copy->GetRight()) +
                V2Str(copy->GetBottom()),
            "5%2ch3px4");
  copy->Assign(nullptr);
  EXPECT_EQ(V2Str(copy->GetLeft()), "5%") << "no source changes nothing";
  // Empty() hands out one shared object, and that object belongs to no script context.
  EXPECT_EQ(TUIMargins::Empty(), TUIMargins::Empty());
  EXPECT_EQ(TUIMargins::Empty()->js_context(), nullptr);
}

// ---- Views without host -------------------------------------------------------------------

class UIViews : public DataRecordsTest {
 protected:
  // session_ is a member of the base class, so it is already constructed when the manager is taken
  // from it.
  UIViews() : ui_(session_.GetUIManager()) {}

  // Makes a view with no script context and no application. The tag is given to the host only if
  // one is attached, so a test has to call Attach before it makes the views it wants to see by
  // name.
  RefPtr<TUIView> View(TUIView* parent = nullptr, const char* tag = nullptr) {
    RefPtr<TUIView> view = New<TUIView>(nullptr, ui_, "", "", "", nullptr, parent, false, true);
    if (tag && host_) host_->Tag(view.get(), tag);
    return view;
  }
  void Attach() {
    host_ = New<TRecordingUIHost>();
    host_->AttachTo(*ui_);
  }
  // The body runs before the members are destroyed, so the manager is released while the host
  // still exists.
  ~UIViews() override {
    if (host_) session_.ReleaseUIManager();
  }

  TUIManager* ui_;
  RefPtr<TRecordingUIHost> host_;
};

TEST_F(UIViews, WithoutHostTheStoredStateWorksAndHostValuesAreDefaults) {
  RefPtr<TUIView> view = View();
  EXPECT_TRUE(view->GetVisible());
  EXPECT_TRUE(view->GetEnabled());
  EXPECT_TRUE(view->GetBorder());
  EXPECT_TRUE(view->GetTabStop());
  EXPECT_EQ(view->GetName() + view->GetHint() + view->GetForeground() + view->GetBackground(), "");
  EXPECT_EQ(view->GetAlign(), 0);
  EXPECT_EQ(view->GetTabOrder(), -1);
  // The cursor lives in the host alone: without one the value set here is dropped and 0 is read
  // back.
  view->SetCursor(3);
  EXPECT_EQ(view->GetCursor(), 0);
  EXPECT_EQ(view->HWND(), -1);
  EXPECT_EQ(view->CharWidth(), -1);
  EXPECT_EQ(view->GetTextExtent("x", nullptr).cx, -1);
  const TRectF bounds = view->GetBounds();
  EXPECT_EQ(bounds.Left + bounds.Top + bounds.Right + bounds.Bottom, 0);
  EXPECT_TRUE(view->Screenshot().IsEmpty());
  EXPECT_TRUE(view->Call("m", {}).IsEmpty());
  EXPECT_FALSE(view->IsDesignMode());
  // With no host to convert it, the point comes back unchanged.
  EXPECT_EQ(view->ClientToParent(TPoint{3, 4}).X, 3);

  view->SetLeft(Variant("50%"));
  EXPECT_EQ(V2Str(view->GetLeft()), "50%");
  EXPECT_TRUE(view->GetWidth().IsNull());
  EXPECT_THROW(view->SetWidth(Variant("wide")), EClientError);
  // After a refused value the width is still unset, which reads as null and not as 0.
  EXPECT_TRUE(view->GetWidth().IsNull());
  view->SetBounds(1, 2, 30, 40);
  EXPECT_EQ(V2Str(view->GetLeft()) + "," + V2Str(view->GetHeight()), "1,40");
  // The left value 5 is valid and only the top is not. All four have to be checked before the
  // first is stored, or the left side would now read 5.
  EXPECT_THROW(view->SetBounds(5, NAN, 5, 5), EClientError);
  EXPECT_EQ(V2Str(view->GetLeft()), "1") << "nothing of a refused SetBounds is stored";

  bool called = false;
  // Without a host Show returns true straight away, and no button can be pressed, so the callback
  // stays unused even after Hide.
  EXPECT_EQ(V2Bool(view->Show({"OK"}, [&](const Variant&) { called = true; })), true);
  EXPECT_TRUE(view->GetVisible());
  view->Hide();
  EXPECT_FALSE(view->GetVisible());
  EXPECT_FALSE(called);

  // The view-bound font and margins are their bases.
  EXPECT_EQ(view->GetFont(), view->GetFont());
  EXPECT_EQ(view->GetFont()->GetName(), "Segoe UI");
  EXPECT_EQ(view->GetFont()->GetSize(), 10);
  EXPECT_FALSE(view->GetFont()->GetStyle()->GetStrikeout());
  view->GetFont()->SetName("Arial");
  EXPECT_EQ(view->GetFont()->GetName(), "Arial");
  EXPECT_EQ(V2Str(view->GetMargins()->GetTop()), "0");
  view->GetMargins()->SetLeft(Variant("5%"));
  EXPECT_EQ(V2Str(view->GetMargins()->GetLeft()), "5%");
}

TEST_F(UIViews, ParentsAndChildren) {
  RefPtr<TUIView> a = View();
  RefPtr<TUIView> b = View();
  RefPtr<TUIView> child = View(a.get());
  RefPtr<TUIView> grandchild = View(child.get());
  EXPECT_EQ(child->Parent(), a.get());
  ASSERT_EQ(a->Children().size(), 1u);
  // The count follows the listing: 1 while a parent lists the child, still 1 after the move
  // because the new parent takes what the old one gives up, and 0 once the child has left.
  EXPECT_EQ(child->js_strong_counter(), 1) << "a listed child's twin is held";

  child->SetParent(a.get());  // the current parent: nothing happens
  EXPECT_EQ(a->Children().size(), 1u);
  child->SetParent(b.get());
  EXPECT_TRUE(a->Children().empty());
  ASSERT_EQ(b->Children().size(), 1u);
  EXPECT_EQ(child->Parent(), b.get());
  EXPECT_EQ(child->js_strong_counter(), 1);

  // A view cannot be placed inside itself or a descendant.
  for (TUIView* target : {child.get(), grandchild.get()}) {
    try {
      child->SetParent(target);
      ADD_FAILURE() << "a cycle was made";
    } catch (const EClientError& e) {
      EXPECT_STREQ(e.what(), TUIView::kInsideItself);
    }
    // The refusal comes before anything is changed: the child is still listed once, under its old
    // parent.
    EXPECT_EQ(child->Parent(), b.get());
    EXPECT_EQ(b->Children().size(), 1u);
  }

  // Closing a parent tears its children down; they leave it.
  bool closed = false;
  // The false returned here is no refusal. With no handler and no host the close is complete when
  // the call returns, and the callback has already run.
  EXPECT_FALSE(b->Close(Variant(), [&](const Variant&) { closed = true; }, nullptr));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(b->Destroying());
  EXPECT_TRUE(child->Destroying());
  EXPECT_TRUE(grandchild->Destroying());
  EXPECT_TRUE(b->Children().empty());
  // The test's own references keep the destroyed views alive, so their state can still be read.
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(child->js_strong_counter(), 0);
}

// ---- Views with the recording host --------------------------------------------------------

TEST_F(UIViews, SizesBecomePixelsOfTheContainer) {
  Attach();
  // Geometry is left, top, width and height, kept under the tag of the view.
  host_->geometry["parent"] = {0, 0, 400, 300};
  RefPtr<TUIView> parent = View(nullptr, "parent");
  RefPtr<TUIView> child = View(parent.get(), "child");
  host_->Clear();
  // Half of the parent's width of 400 is 200.
  child->SetWidth(Variant("50%"));
  EXPECT_EQ(host_->Lines("OnSetWidth"), std::vector<std::string>{"OnSetWidth child 200"});
  child->SetHeight(Variant("3ch"));
  // 3 cells of 16 are 48, and the height adds 2 more, giving 50. The left offset below adds
  // nothing: 2 cells of 8 are 16. The top is 10% of the parent's height of 300.
  EXPECT_EQ(host_->Lines("OnSetHeight"), std::vector<std::string>{"OnSetHeight child 50"});
  child->SetLeft(Variant("2ch"));
  child->SetTop(Variant("10%"));
  EXPECT_EQ(host_->Lines("OnSetLeft").back(), "OnSetLeft child 16");
  EXPECT_EQ(host_->Lines("OnSetTop").back(), "OnSetTop child 30");
  EXPECT_EQ(host_->Lines("OnGetCharWidth").size(), 1u) << "the cell is asked once";
  EXPECT_EQ(host_->Lines("OnGetCharHeight").size(), 1u);
  // A second width in characters uses the cell size the view already has, so the count of
  // questions stays at 1.
  child->SetWidth(Variant("1ch"));
  EXPECT_EQ(host_->Lines("OnGetCharWidth").size(), 1u);
  EXPECT_EQ(host_->Lines("OnGetWidth").front(), "OnGetWidth parent");

  // The value is checked before the host is asked for anything, so not even a question about the
  // parent's size is recorded.
  host_->Clear();
  EXPECT_THROW(child->SetWidth(Variant("1e40")), EClientError);
  EXPECT_TRUE(host_->lines.empty()) << "an invalid value calls nothing";

  // A view without a size reads the host's pixels.
  RefPtr<TUIView> top = View(nullptr, "top");
  // No width was set on this view, so the getter returns the host's current 70 and not null.
  host_->geometry["top"] = {5, 6, 70, 80};
  EXPECT_EQ(V2Str(top->GetWidth()), "70");
  host_->Clear();
  top->SetBounds(10, 20, 50, 1);
  EXPECT_EQ(host_->Lines("OnSetBounds"), std::vector<std::string>{"OnSetBounds top 10 20 50 1"});
  // The tag "-" stands for no view: a top-level view has no parent, so the host is asked for the
  // area that contains it.
  EXPECT_EQ(host_->lines.front(), "OnGetWidth -") << "a top-level view's container";
}

TEST_F(UIViews, TheLayoutPassPlacesRelativeChildren) {
  Attach();
  host_->geometry["parent"] = {0, 0, 400, 300};
  RefPtr<TUIView> parent = View(nullptr, "parent");
  RefPtr<TUIView> child = View(parent.get(), "child");
  RefPtr<TUIView> grandchild = View(child.get(), "grandchild");
  child->SetWidth(Variant("50%"));
  grandchild->SetWidth(Variant("50%"));
  // The recording host stores the width it is told, so the grandchild's half is taken from 200 and
  // the later passes build on real numbers.
  EXPECT_EQ(host_->geometry["child"].width, 200);

  // The parent grows: the child gets half and, being changed, its own pass.
  host_->geometry["parent"].width = 600;
  host_->Clear();
  // The order matters: half of 600 gives the child 300, and only then can the grandchild get its
  // half, 150.
  parent->Resize();
  EXPECT_EQ(host_->Lines("OnSetWidth"),
            (std::vector<std::string>{"OnSetWidth child 300", "OnSetWidth grandchild 150"}));
  EXPECT_EQ(host_->Lines("OnGetMargin").front(), "OnGetMargin parent 0 0 0 0");
  EXPECT_EQ(V2Str(child->GetWidth()), "50%") << "the relative form stays";

  // A host that runs the child's pass itself when told its width gets no
  // nested pass: the child is still being placed.
  host_->after["OnSetWidth"] = [&](TUIView* view) {
    if (view == child.get()) child->Resize();
  };
  host_->geometry["parent"].width = 800;
  host_->Clear();
  // Half of 800 is 400, and half of that is 200. The grandchild must be told once, although the
  // child's pass is asked for both by the hook and by the layout.
  parent->Resize();
  EXPECT_EQ(host_->Lines("OnSetWidth grandchild"),
            std::vector<std::string>{"OnSetWidth grandchild 200"});
  // The hook would start extra passes in the check below, and it refers to a local of this test.
  host_->after.clear();

  // An unchanged child gets no pass of its own.
  host_->Clear();
  parent->Resize();
  // A pass asks the alignment of the children it places, so no such question about the grandchild
  // means that the child's own pass did not run.
  EXPECT_TRUE(host_->Lines("OnGetAlign grandchild").empty());
}

TEST_F(UIViews, AnAlignedChildsPercentMarginIsReadAndWrittenAlone) {
  Attach();
  host_->geometry["parent"] = {0, 0, 400, 300};
  host_->align["child"] = TUIView::alLeft;
  RefPtr<TUIView> parent = View(nullptr, "parent");
  RefPtr<TUIView> child = View(parent.get(), "child");
  // Set before the host's margins are replaced below, so the next pass finds a top of 2 where 10%
  // of the parent's height of 300 calls for 30.
  child->GetMargins()->SetTop(Variant("10%"));
  host_->margins["child"] = {1, 2, 3, 4};
  host_->Clear();
  parent->Resize();
  // The side alone, then (changed) the child's own pass reads all four.
  EXPECT_EQ(host_->Lines("OnGetMargin child"),
            (std::vector<std::string>{"OnGetMargin child - 0 - -", "OnGetMargin child 0 0 0 0"}));
  EXPECT_EQ(host_->Lines("OnSetMargin child"),
            std::vector<std::string>{"OnSetMargin child - 30 - -"});
  // Only the top was written, so the host's own values of 1, 3 and 4 for the other sides survive
  // the pass.
  EXPECT_EQ(host_->margins["child"], (std::array<std::int32_t, 4>{1, 30, 3, 4}));
  EXPECT_EQ(V2Str(child->GetMargins()->GetTop()), "10%");
  EXPECT_EQ(child->GetMargins()->_Left().Pixels, 1) << "the pass stores the host's pixels";

  // Unchanged: no pass of the child's own.
  host_->Clear();
  // The host already has 30 at the top, so the side is read and compared but not written again.
  parent->Resize();
  EXPECT_EQ(host_->Lines("OnGetMargin child"),
            std::vector<std::string>{"OnGetMargin child - 0 - -"});
}

TEST_F(UIViews, ViewBoundFontAndMarginsPassOnlyWhatChanged) {
  Attach();
  // This is the area around top-level views. Its width of 1000 is what the 10% margin below is
  // taken from.
  host_->geometry["-"] = {0, 0, 1000, 500};
  RefPtr<TUIView> view = View(nullptr, "v");
  TUIViewFont* font = view->GetFont();
  host_->Clear();
  // Each setter passes the one field it changes. The fields are name, size, bold, italic,
  // underline and strikeout, with a dash for those left out.
  font->SetSize(12);
  font->GetStyle()->SetBold(true);
  font->GetStyle()->SetStrikeout(true);
  // Changed on the host's side only. The getter offers the stored "Segoe UI" and returns what the
  // host puts in its place, so the host has the last word on a font.
  host_->fonts["v"].name = "Host Sans";
  EXPECT_EQ(font->GetName(), "Host Sans");
  EXPECT_TRUE(font->GetStyle()->GetBold());
  EXPECT_EQ(host_->lines, (std::vector<std::string>{
                              "OnSetFont v - 12 - - - -",
                              "OnSetFont v - - true - - -",
                              "OnSetFont v - - - - - true",
                              "OnGetFont v Segoe UI - - - - -",
                              "OnGetFont v - - true - - -",
                          }));

  // A whole font: stored, the style kept view-bound, the host told once.
  RefPtr<TUIFont> arial = New<TUIFont>();
  arial->SetName("Arial");
  arial->GetStyle()->SetItalic(true);
  host_->Clear();
  view->SetFont(arial.get());
  EXPECT_EQ(host_->lines,
            std::vector<std::string>{"OnSetFont v Arial 10 false true false false"});
  // The style given was a plain one. The font has to keep its own view-bound type and take over
  // just the flags, or later changes to the style would no longer reach the host.
  EXPECT_NE(dynamic_cast<TUIViewFontStyle*>(font->GetStyle()), nullptr);
  // This font never made a style, so assigning it drops the one the view's font had. The next
  // GetStyle then has to create a view-bound style and not a plain one.
  RefPtr<TUIFont> plain = New<TUIFont>();
  view->SetFont(plain.get());
  EXPECT_NE(dynamic_cast<TUIViewFontStyle*>(font->GetStyle()), nullptr)
      << "a style dropped by a font without one comes back view-bound";

  host_->Clear();
  view->GetMargins()->SetLeft(Variant("10%"));
  view->GetMargins()->SetBottom(Variant(7));
  EXPECT_EQ(host_->Lines("OnSetMargin"),
            (std::vector<std::string>{"OnSetMargin v 100 - - -", "OnSetMargin v - - - 7"}));
  RefPtr<TUIMargins> given = New<TUIMargins>();
  given->SetTop(Variant("2ch"));
  host_->Clear();
  view->SetMargins(given.get());
  // Setting whole margins passes all four sides in one call. Unset sides go out as the unset
  // marker and not as 0, so the host can tell them from a real zero. The top is 2 cells of 16.
  EXPECT_EQ(host_->Lines("OnSetMargin"),
            (std::vector<std::string>{"OnSetMargin v -2147483648 32 -2147483648 -2147483648"}));
  EXPECT_EQ(V2Str(view->GetMargins()->GetTop()), "2ch");
}

TEST_F(UIViews, FontsAndMarginsHeldLongerThanTheirViewAskNoHost) {
  Attach();
  RefPtr<TUIView> view = View(nullptr, "v");
  RefPtr<TUIViewFont> font(view->GetFont());
  RefPtr<TUIFontStyle> style(font->GetStyle());
  RefPtr<TUIViewMargins> margins(view->GetMargins());
  // From here on the font, style and margins have no view to report to. They must keep working on
  // their stored values and leave the host alone.
  view.reset();
  host_->Clear();
  font->SetSize(14);
  style->SetBold(true);
  margins->SetLeft(Variant(3));
  EXPECT_EQ(font->GetSize(), 14);
  EXPECT_TRUE(style->GetBold());
  EXPECT_TRUE(host_->lines.empty());

  // A style the font dropped keeps its flags and asks nobody.
  RefPtr<TUIView> other = View(nullptr, "o");
  RefPtr<TUIFontStyle> dropped(other->GetFont()->GetStyle());
  // Here the view is still alive, and only the tie between font and style is cut. The style must
  // stop reporting all the same, since it no longer describes the view's font.
  other->GetFont()->SetStyle(nullptr);
  host_->Clear();
  dropped->SetItalic(true);
  EXPECT_TRUE(host_->lines.empty());
}

TEST_F(UIViews, HostOnlyPropertiesAndCalls) {
  Attach();
  host_->charWidth = 9;
  host_->clientOffset = {10, 20};
  host_->hwnd = 77;
  RefPtr<TUIView> parent = View(nullptr, "p");
  RefPtr<TUIView> view = View(parent.get(), "v");
  EXPECT_EQ(view->GetName(), "name of v");
  EXPECT_EQ(view->GetHint(), "hint of v");
  EXPECT_EQ(view->GetCursor(), 7);
  EXPECT_EQ(view->GetTabOrder(), 3);
  EXPECT_EQ(view->CharWidth(), 9);
  // The host has a handle of 77 to give, but this view was made without an implementation object,
  // so the answer is the default of -1.
  EXPECT_EQ(view->HWND(), -1) << "no implementation object";
  // The host's client offset is added: 2 + 20 = 22.
  EXPECT_EQ(view->ClientToParent(TPoint{1, 2}).Y, 22);
  host_->Clear();
  view->SetCaption("Title");
  view->SetVisible(false);
  view->SetName("n");
  view->SetAlign(TUIView::alClient);
  view->Show({"OK", "Cancel"}, nullptr);  // a child: no OnShow
  parent->Show({"OK", "Cancel"}, nullptr);
  view->Call("go", {Variant(1)});
  // Setting the alignment first reads the current one, then sets it, and afterwards reads the
  // alignment and the geometry again. Showing the child only makes it visible, while the parent,
  // already visible, gets OnShow with the buttons joined by a comma.
  EXPECT_EQ(host_->lines,
            (std::vector<std::string>{
                "OnSetCaption v Title", "OnSetVisible v false", "OnSetName v n", "OnGetAlign v",
                "OnSetAlign v 5", "OnGetAlign v", "OnGetLeft v", "OnGetTop v", "OnGetWidth v",
                "OnGetHeight v", "OnSetVisible v true", "OnShow p OK,Cancel", "OnCall v go 1"}));
}

TEST_F(UIViews, TeardownOrderAndAHostTakingOverTheClose) {
  Attach();
  host_->createImplementation = Variant("impl");
  RefPtr<TUIView> parent = View(nullptr, "p");
  RefPtr<TUIView> first = View(parent.get(), "c1");
  RefPtr<TUIView> second = View(parent.get(), "c2");
  host_->Tag(parent.get(), "p");
  host_->Tag(first.get(), "c1");
  host_->Tag(second.get(), "c2");

  // With this set the host keeps the close to itself: the view is told nothing more until the host
  // calls pendingClose with a result.
  host_->takeOverClose = true;
  std::vector<std::string> results;
  host_->Clear();
  parent->Close(Variant("OK"), [&](const Variant& r) { results.push_back(V2Str(r)); }, nullptr);
  EXPECT_EQ(host_->lines, std::vector<std::string>{"OnClose p OK"});
  EXPECT_FALSE(parent->Destroying()) << "the host defers the teardown";
  ASSERT_TRUE(host_->pendingClose);
  // Called twice on purpose. The first call delivers the result, the second must be ignored.
  // Neither tears the view down, which is why the Close below still goes through the whole
  // teardown.
  host_->pendingClose(Variant("OK"));
  host_->pendingClose(Variant("again"));
  EXPECT_EQ(results, std::vector<std::string>{"OK"}) << "the callback runs once";

  host_->takeOverClose = false;
  host_->Clear();
  parent->Close(Variant(), nullptr, nullptr);
  // Each view is hidden before its OnDestroying. The children go in reverse order of their making,
  // each one finished before the next begins, and the parent's OnDestroy comes last, when no child
  // is left.
  EXPECT_EQ(host_->lines, (std::vector<std::string>{
                              "OnClose p -", "OnSetVisible p false", "OnDestroying p impl",
                              "OnSetVisible c2 false", "OnDestroying c2 impl", "OnDestroy c2 impl",
                              "OnSetVisible c1 false", "OnDestroying c1 impl", "OnDestroy c1 impl",
                              "OnDestroy p impl"}));
  // The implementation object has to be let go once the host has destroyed it.
  EXPECT_TRUE(parent->Implementation().IsEmpty());
}

// ---- Bars and the manager -----------------------------------------------------------------

TEST_F(UIViews, BarsKeepTheirFlagsAndTellTheHostOfChanges) {
  // The accessors return the same object each time; otherwise a flag set through one call would be
  // lost to the next.
  EXPECT_EQ(ui_->Toolbar(), ui_->Toolbar());
  EXPECT_EQ(ui_->MainView(), ui_->MainView());
  EXPECT_EQ(ui_->MainMenu(), ui_->MainMenu());
  EXPECT_EQ(ui_->Messages(), ui_->Messages());
  EXPECT_EQ(ui_->StatusBar(), ui_->StatusBar());
  ui_->Toolbar()->Visible(false);  // without host: the flag only
  EXPECT_FALSE(ui_->Toolbar()->Visible());
  // Text set without a host is not sent later: attaching one replays nothing, as the expected
  // lines start with the toolbar.
  ui_->StatusBar()->Status("ready");

  Attach();
  ui_->Toolbar()->Visible(false);  // the same value: no call
  // The toolbar was hidden before the host came, so this is a real change and the first call the
  // host sees.
  ui_->Toolbar()->Visible(true);
  ui_->MainMenu()->Visible(false);
  ui_->Messages()->Visible(false);
  ui_->StatusBar()->Visible(false);
  ui_->StatusBar()->Status("busy");
  ui_->MainView()->LockUI();
  ui_->MainView()->UnlockUI();
  EXPECT_FALSE(ui_->StatusBar()->Visible()) << "Status keeps Visible";
  // OnStatusShow carries both the flag and a text. Changing the visibility sends an empty text and
  // not the earlier "ready", while setting the text sends the current flag along with it.
  EXPECT_EQ(host_->lines,
            (std::vector<std::string>{"OnToolbarShow true", "OnMainMenuShow false",
                                      "OnMessagesShow false", "OnStatusShow false ",
                                      "OnStatusShow false busy", "OnMainViewLock",
                                      "OnMainViewUnlock"}));
}

}  // namespace
}  // namespace orv::test
