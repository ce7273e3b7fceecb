// Texts kept in a shared block behave as texts of their own: copies, the
// conversions and comparisons, StrRef, and a lifetime that ends with the last
// variant rather than with the block's maker.
#include "rtl/text_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtl/exception.h"

namespace orv {
namespace {

TEST(TextBlock, TextsOutliveTheirMaker) {
  std::vector<Variant> kept;
  {
    auto block = std::make_unique<TTextBlock>();
    for (int i = 0; i < 5000; ++i)  // several pieces of the block
      kept.push_back(block->Add("text number " + std::to_string(i) + std::string(i % 50, 'x')));
    kept.push_back(block->Add("ole", varOleStr));
    kept.push_back(block->Add(""));
  }
  for (int i = 0; i < 5000; ++i) {
    const std::string expected = "text number " + std::to_string(i) + std::string(i % 50, 'x');
    ASSERT_EQ(kept[static_cast<std::size_t>(i)].VarType(), varUString);
    ASSERT_EQ(VarTextView(kept[static_cast<std::size_t>(i)]), expected);
    ASSERT_EQ(kept[static_cast<std::size_t>(i)].StrRef(), expected);
  }
  EXPECT_EQ(kept[5000].VarType(), varOleStr);
  EXPECT_EQ(kept[5001].StrRef(), "");
  // One text outlives all the others of its block.
  Variant last = kept[4999];
  kept.clear();
  EXPECT_EQ(last.ToString(), "text number 4999" + std::string(49, 'x'));
}

TEST(TextBlock, BehavesAsAnOwnText) {
  TTextBlock block;
  const Variant number = block.Add("12");
  EXPECT_EQ(number.ToInt32(), 12);
  EXPECT_EQ(number.ToDouble(), 12.0);
  EXPECT_TRUE(number == Variant(12));
  EXPECT_TRUE(block.Add("abc") == Variant("abc"));
  EXPECT_EQ(VarCompareValue(block.Add("abc"), Variant("abd")), TVariantRelationship::vrLessThan);
  EXPECT_TRUE(block.Add("true").ToBool());
  EXPECT_THROW(block.Add("x").ToInt32(), EConvertError);
  EXPECT_THROW(block.Add("x", varInteger), EConvertError);
  EXPECT_THROW(VarTextView(Variant(1)), EConvertError);

  Variant copy = number;
  copy = Variant(5);  // the original is untouched
  EXPECT_EQ(number.StrRef(), "12");
  // StrRef hands out one string for all copies.
  const Variant again = number;
  EXPECT_EQ(&number.StrRef(), &again.StrRef());
  EXPECT_EQ(again.AsType(varInteger).ToInt32(), 12);
}

// Threads that read one text at once get the same string (run under the
// thread sanitizer's eye in the sanitizer build).
TEST(TextBlock, StrRefFromManyThreads) {
  Variant text;
  {
    TTextBlock block;
    text = block.Add("shared between threads, longer than a small string");
  }
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      const Variant mine = text;
      seen[t] = &mine.StrRef();
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string* s : seen) EXPECT_EQ(s, &text.StrRef());
}

}  // namespace
}  // namespace orv
