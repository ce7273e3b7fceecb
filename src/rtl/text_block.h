#pragma once
// Texts of many variants in one shared block: a reader that makes thousands
// of text values at once (a result table) stores their bytes one after the
// other in large pieces of memory instead of allocating each text on its own.
//
// A variant made here is an ordinary string variant: copies share it, and it
// keeps the whole block alive, so a text taken out of a table stays valid
// after the table and the block's maker are gone (the block is freed with the
// last variant that uses it). StrRef() makes the std::string of such a text
// on its first call and keeps it with the block; the conversions and
// comparisons of Variant, and VarTextView, read the bytes where they are.
#include <cstddef>
#include <string_view>

#include "rtl/variant.h"

namespace orv {

struct TTextBlockRep;

class TTextBlock {
 public:
  TTextBlock();
  // The variants made keep the block alive; the maker only lets go of it.
  ~TTextBlock();
  TTextBlock(const TTextBlock&) = delete;
  TTextBlock& operator=(const TTextBlock&) = delete;

  // A string variant of the code (8, 256 or 258) holding a copy of text; an
  // empty text takes no room. One maker serves one thread at a time; the
  // variants may go anywhere.
  Variant Add(std::string_view text, TVarType code = varUString);

 private:
  TTextBlockRep* rep_;
};

// The text of a string variant (codes 8, 256, 258) without making a
// std::string; raises EConvertError for other codes, as StrRef() does. Valid
// as long as the variant (or a copy of it) lives.
std::string_view VarTextView(const Variant& v);

}  // namespace orv
