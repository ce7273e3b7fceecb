/*
 * Holds the reference-counted payloads of Variant (texts, arrays, interfaces) and the conversions
 * and comparisons that read a payload by its type code. The public conversions first resolve a
 * by-reference variant with Deref, then hand over to VariantAccess, which switches on the code and
 * raises EConvertError where no conversion exists. A text has its own counter or lives in a
 * TTextBlockRep that counts for all its texts. An array is shared until a writer calls MutableArr,
 * which copies it when others hold it too. A text or interface variant with counted_ false has no
 * payload, as with an empty text.
 */
#include "rtl/variant.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/exception.h"
#include "rtl/number_text.h"
#include "rtl/text.h"
#include "rtl/text_block.h"

namespace orv {

static_assert(std::endian::native == std::endian::little,
              "array data is stored in memory order and must be little-endian");

// A std::string that StrRef() made for a text of a block, kept in the
// block's list.
struct TTextBlockMade {
  std::string text;
  // Set when the entry joins the block's list and read again only by the block's destructor.
  TTextBlockMade* next;
};

// A text of its own, counted by its variants, or one of the texts of a shared
// block (text_block.h), counted by the block.
struct Variant::StringRep {
  struct Own;
  struct InBlock;
  explicit StringRep(TTextBlockRep* b) : block(b) {}
  // Tells which derived struct this is; the casts to Own and InBlock rest on it, as there is no
  // virtual function to ask.
  TTextBlockRep* const block;  // null for a text of its own
};

struct Variant::StringRep::Own : Variant::StringRep {
  explicit Own(std::string&& t) : StringRep(nullptr), text(std::move(t)) {}
  std::atomic<std::int32_t> refs{1};
  std::string text;
};

// The text's bytes follow this header, with a terminating zero.
struct Variant::StringRep::InBlock : Variant::StringRep {
  using Made = TTextBlockMade;
  // The caller must have reserved n + 1 bytes behind the object, since Bytes() simply points past
  // its end.
  InBlock(TTextBlockRep* b, std::uint32_t n) : StringRep(b), size(n) {}
  const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view View() const { return {Bytes(), size}; }
  std::uint32_t size;
  // The std::string StrRef() hands out, made on its first call.
  std::atomic<Made*> made{nullptr};
};

// A block of texts: pieces of memory filled one after the other, freed with
// the last variant that holds one of its texts.
struct TTextBlockRep {
  using Made = TTextBlockMade;
  // Starts at 1 for the TTextBlock that made it, plus one for each variant holding a non-empty
  // text, so the memory outlives the TTextBlock while such a variant remains.
  std::atomic<std::int32_t> refs{1};
  std::vector<std::unique_ptr<char[]>> pieces;
  char* next = nullptr;
  char* end = nullptr;
  std::size_t pieceSize = std::size_t{16} << 10;
  // Every std::string StrRef() made, freed with the block.
  std::atomic<Made*> made{nullptr};

  // The InBlock headers need no destructor call: their members are trivial to destroy, and the
  // strings they point to are in this list. exchange moves m on before the old node is deleted.
  ~TTextBlockRep() {
    for (Made* m = made.load(std::memory_order_acquire); m;) delete std::exchange(m, m->next);
  }
  // Relaxed order is enough, because the caller already holds a reference that keeps the block
  // alive.
  void AddRef() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    // The last holder must see what other threads did through their references before it deletes,
    // hence acquire and release on the decrement.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Hands out the next bytes of the current piece without a lock, so two threads must not add to
  // one block at once. What is left of a piece that is too short stays unused.
  void* Allocate(std::size_t size) {
    // Rounded up to 8 so that the next header is aligned: 21 becomes 28, and clearing the low
    // three bits gives 24.
    size = (size + 7) & ~std::size_t{7};
    // Before the first piece both pointers are null and the room is 0, so a first request of any
    // size above 0 opens one.
    if (static_cast<std::size_t>(end - next) < size) {
      // Pieces grow with the block, so that a large table takes few of them.
      constexpr std::size_t kLargestPiece = std::size_t{1} << 20;
      // A request above the usual piece size gets a piece of exactly its own size. pieceSize
      // itself runs 16, 32, 64 KiB and on to 1 MiB, where it stays.
      const std::size_t piece = std::max(size, pieceSize);
      pieces.push_back(std::make_unique_for_overwrite<char[]>(piece));
      next = pieces.back().get();
      end = next + piece;
      pieceSize = std::min(pieceSize * 2, kLargestPiece);
    }
    void* p = next;
    next += size;
    return p;
  }
};

// Either raw or items carries the elements, depending on whether VarTypeElementSize gives a size
// for elementType; the other vector stays empty. count is kept apart because raw counts bytes.
struct Variant::ArrayRep {
  std::atomic<std::int32_t> refs{1};
  TVarType elementType = varVariant;
  std::int32_t lowBound = 0;
  std::int32_t count = 0;
  // Elements with a size (numbers, dates, Booleans): their memory.
  std::vector<std::uint8_t> raw;
  // Every other element type (text, interfaces, variants): one variant each.
  std::vector<Variant> items;

  ArrayRep() = default;
  // Written out because the atomic counter cannot be copied; the copy starts with a count of 1 for
  // the variant that asked for it.
  ArrayRep(const ArrayRep& o)
      : elementType(o.elementType),
        lowBound(o.lowBound),
        count(o.count),
        raw(o.raw),
        items(o.items) {}
};

namespace {

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EConvertError("Could not convert variant of type (" + VarTypeAsText(from) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void Overflow() { throw EConvertError("Arithmetic overflow occurred"); }

[[noreturn]] void InvalidType(TVarType code) {
  throw EConvertError("Invalid variant type " + VarTypeAsText(code));
}

// StrRef returns a reference, so an empty text needs a string that lives on after the call.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

bool IsSignedCode(TVarType c) {
  return c == varSmallint || c == varInteger || c == varShortInt || c == varInt64;
}
bool IsUnsignedCode(TVarType c) {
  return c == varByte || c == varWord || c == varUInt32 || c == varUInt64;
}
// Booleans, Currency and dates are in neither group; code that lets them count as numbers names
// them separately.
bool IsIntegerCode(TVarType c) { return IsSignedCode(c) || IsUnsignedCode(c); }

// Round half to even, as the platform's variant conversions do.
std::int64_t RoundToInt64(double d) {
  const double r = std::nearbyint(d);
  // The upper bound is 2^63, which a double holds exactly, while the largest int64 would round up
  // to it. Written with !, the test also rejects NaN.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) Overflow();
  return static_cast<std::int64_t>(r);
}

std::uint64_t RoundToUInt64(double d) {
  const double r = std::nearbyint(d);
  // Rounding comes before the range check, so -0.4 becomes -0 and passes as 0, while -0.6 becomes
  // -1 and raises.
  if (!(r >= 0 && r < 18446744073709551616.0)) Overflow();
  return static_cast<std::uint64_t>(r);
}

// Currency to the nearest integer, halves to even, without a detour
// through double.
std::int64_t RoundCurrency(std::int64_t scaled) {
  // Integer division cuts toward zero, so the remainder carries the sign and a correction moves
  // away from zero. Were kScale 10000, 25000 would give q = 2 with a tie and stay 2, 35000 would
  // give 3 and go to 4, and -25001 would go from -2 to -3.
  std::int64_t q = scaled / Currency::kScale;
  const std::int64_t r = scaled % Currency::kScale;
  const std::int64_t half = Currency::kScale / 2;
  const std::int64_t mag = r < 0 ? -r : r;
  if (mag > half || (mag == half && (q & 1))) q += r < 0 ? -1 : 1;
  return q;
}

bool TryBoolWord(std::string_view text, bool& value) {
  if (SameText(Trim(text), "True")) return value = true, true;
  if (SameText(Trim(text), "False")) return value = false, true;
  return false;
}

// The limits of T must fit into int64 for the comparison to hold; uint64 therefore has a path of
// its own in ToUInt64.
template <class T>
T CheckedNarrow(std::int64_t v) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    Overflow();
  return static_cast<T>(v);
}

// An exact integer for comparisons across signed and unsigned codes.
struct WideInt {
  // Sign and magnitude cover int64 and uint64 together: -1 and 18446744073709551615 stay
  // different, where a cast to one type would make them the same. Zero must not be marked
  // negative.
  bool negative;
  std::uint64_t magnitude;
};

int CompareWide(WideInt a, WideInt b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  if (a.magnitude == b.magnitude) return 0;
  const bool less = a.magnitude < b.magnitude;
  // Among negatives the larger magnitude is the smaller number: for -5 and -3, less is false and
  // negative is true, which gives -1.
  return (less != a.negative) ? -1 : 1;
}

TVariantRelationship FromOrder(int order) {
  return order < 0   ? TVariantRelationship::vrLessThan
         : order > 0 ? TVariantRelationship::vrGreaterThan
                     : TVariantRelationship::vrEqual;
}

TVariantRelationship CompareDoubles(double a, double b) {
  if (a < b) return TVariantRelationship::vrLessThan;
  if (a > b) return TVariantRelationship::vrGreaterThan;
  if (a == b) return TVariantRelationship::vrEqual;
  return TVariantRelationship::vrNotEqual;  // NaN
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions and comparisons: everything that reads the payload by type.

struct VariantAccess {
  // The bytes of a string variant, wherever they are kept.
  static std::string_view TextOf(const Variant& v) {
    // An empty text has no payload, so the pointer must not be followed.
    if (!v.counted_) return {};
    if (!v.v_.s->block) return static_cast<const Variant::StringRep::Own*>(v.v_.s)->text;
    return static_cast<const Variant::StringRep::InBlock*>(v.v_.s)->View();
  }

  // A string variant of a copy of text, kept in the block (empty texts take
  // no room).
  static Variant BlockText(TTextBlockRep* block, std::string_view text, TVarType code) {
    Variant v;
    v.vt_ = code;
    // Leaves counted_ false, the same form that an empty text outside a block has.
    if (text.empty()) return v;
    using InBlock = Variant::StringRep::InBlock;
    // Header, bytes and terminating zero in one request. The length must fit 32 bits, which
    // TTextBlock::Add checks beforehand.
    void* place = block->Allocate(sizeof(InBlock) + text.size() + 1);
    auto* rep = new (place) InBlock(block, static_cast<std::uint32_t>(text.size()));
    char* bytes = reinterpret_cast<char*>(rep + 1);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    // From here the variant holds the block. The count is raised only once the text is in place,
    // so a failed Allocate leaves nothing to undo.
    block->AddRef();
    v.v_.s = rep;
    v.counted_ = true;
    return v;
  }

  // target serves only the error text. Fractions round half to even, True is -1, and Null, arrays,
  // errors and interfaces end in CastError.
  static std::int64_t ToInt64(const Variant& v, TVarType target) {
    const auto& p = v.v_;
    switch (v.vt_) {
      case varEmpty:
        return 0;
      case varBoolean:
        return p.b ? -1 : 0;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varInt64:
        return p.i;
      case varByte:
      case varWord:
      case varUInt32:
        return static_cast<std::int64_t>(p.u);
      case varUInt64:
        if (p.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) Overflow();
        return static_cast<std::int64_t>(p.u);
      case varSingle:
        return RoundToInt64(p.f);
      case varDouble:
      case varDate:
        return RoundToInt64(p.d);
      case varCurrency:
        return RoundCurrency(p.i);
      case varOleStr:
      case varString:
      case varUString: {
        const std::string_view s = TextOf(v);
        std::int64_t i;
        // An integer text is tried first because a detour through double would lose digits above
        // 2^53. A text read as 2.5 then gives 2, and the words True and False come last.
        if (TryStrToInt64(s, i)) return i;
        double d;
        if (TryStrToFloat(s, d) && std::isfinite(d)) return RoundToInt64(d);
        bool b;
        if (TryBoolWord(s, b)) return b ? -1 : 0;
        CastError(v.vt_, target);
      }
      default:
        CastError(v.vt_, target);
    }
  }

  // Handles what may exceed the int64 range here and leaves the rest to ToInt64, whose negative
  // results raise.
  static std::uint64_t ToUInt64(const Variant& v, TVarType target) {
    const auto& p = v.v_;
    switch (v.vt_) {
      case varByte:
      case varWord:
      case varUInt32:
      case varUInt64:
        return p.u;
      case varSingle:
        return RoundToUInt64(p.f);
      case varDouble:
      case varDate:
        return RoundToUInt64(p.d);
      case varOleStr:
      case varString:
      case varUString: {
        std::uint64_t u;
        // A text that is no unsigned integer goes on to ToInt64, so one read as 2.5 still gives 2.
        if (TryStrToUInt64(TextOf(v), u)) return u;
        break;
      }
      default:
        break;
    }
    const std::int64_t i = ToInt64(v, target);
    if (i < 0) Overflow();
    return static_cast<std::uint64_t>(i);
  }

  // Integers beyond 2^53 may be rounded, which is why comparisons between integers do not come
  // through here. target is again only for the error text.
  static double ToDouble(const Variant& v, TVarType target) {
    const auto& p = v.v_;
    switch (v.vt_) {
      case varEmpty:
        return 0;
      case varBoolean:
        return p.b ? -1 : 0;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varInt64:
        return static_cast<double>(p.i);
      case varByte:
      case varWord:
      case varUInt32:
      case varUInt64:
        return static_cast<double>(p.u);
      case varSingle:
        return p.f;
      case varDouble:
      case varDate:
        return p.d;
      case varCurrency:
        return Currency::FromScaled(p.i).ToDouble();
      case varOleStr:
      case varString:
      case varUString: {
        double d;
        if (TryStrToFloat(TextOf(v), d)) return d;
        bool b;
        if (TryBoolWord(TextOf(v), b)) return b ? -1 : 0;
        CastError(v.vt_, target);
      }
      default:
        CastError(v.vt_, target);
    }
  }

  static bool ToBool(const Variant& v) {
    const auto& p = v.v_;
    switch (v.vt_) {
      case varEmpty:
        return false;
      case varBoolean:
        return p.b;
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varInt64:
      // Currency is tested in its scaled form, so the smallest fraction already counts as true.
      case varCurrency:
        return p.i != 0;
      case varByte:
      case varWord:
      case varUInt32:
      case varUInt64:
        return p.u != 0;
      case varSingle:
        return p.f != 0;
      case varDouble:
      case varDate:
        return p.d != 0;
      case varOleStr:
      case varString:
      case varUString: {
        bool b;
        // Texts go by TryStrToBool here, not by the two words of TryBoolWord; a text it refuses
        // raises.
        if (TryStrToBool(TextOf(v), b)) return b;
        CastError(v.vt_, varBoolean);
      }
      default:
        CastError(v.vt_, varBoolean);
    }
  }

  static Currency ToCurrency(const Variant& v) {
    const auto& p = v.v_;
    // The largest whole amount that can still be multiplied by kScale; the test below applies it
    // to both signs, so the product stays within int64.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / Currency::kScale;
    switch (v.vt_) {
      case varCurrency:
        return Currency::FromScaled(p.i);
      case varSingle:
        return Currency::FromDouble(p.f);
      case varDouble:
      case varDate:
        return Currency::FromDouble(p.d);
      case varOleStr:
      case varString:
      case varUString:
        // Passes varCurrency as the target so that an unreadable text is reported as a failed
        // conversion to Currency, not to Double.
        return Currency::FromDouble(ToDouble(v, varCurrency));
      default: {
        const std::int64_t i = ToInt64(v, varCurrency);
        if (i > kMax || i < -kMax) Overflow();
        return Currency::FromScaled(i * Currency::kScale);
      }
    }
  }

  static TDateTime ToDateTime(const Variant& v) {
    switch (v.vt_) {
      case varOleStr:
      case varString:
      case varUString: {
        TDateTime d;
        // ISO 8601 is tried only when TryStrToDateTime has refused the text.
        if (TryStrToDateTime(TextOf(v), d) || TryISO8601ToDate(TextOf(v), d)) return d;
        CastError(v.vt_, varDate);
      }
      case varNull:
        CastError(v.vt_, varDate);
      default:
        return TDateTime(ToDouble(v, varDate));
    }
  }

  // Null has no text and raises here; VarToStr is the call that turns it into an empty string.
  static std::string ToString(const Variant& v, TVarType target) {
    const auto& p = v.v_;
    switch (v.vt_) {
      case varEmpty:
        return {};
      case varBoolean:
        return BoolToStr(p.b);
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varInt64:
        return IntToStr(p.i);
      case varByte:
      case varWord:
      case varUInt32:
      case varUInt64:
        return UIntToStr(p.u);
      case varSingle:
        return SingleToStr(p.f);
      case varDouble:
        return FloatToStr(p.d);
      case varCurrency:
        return CurrToStr(Currency::FromScaled(p.i));
      case varDate:
        return DateTimeToStr(TDateTime(p.d));
      case varOleStr:
      case varString:
      case varUString:
        return std::string(TextOf(v));
      default:
        CastError(v.vt_, target);
    }
  }

  static Variant AsType(const Variant& v, TVarType code) {
    // The order of these tests matters. The same code returns first, so an array or Null can be
    // asked for its own type, and Empty and Null can be made from anything, arrays included. Only
    // then do arrays, references and a Null source raise.
    if (code == v.vt_) return v;
    if (code == varEmpty) return Variant();
    if (code == varNull) return Variant::Null();
    if (VarTypeIsArray(code) || VarTypeIsByRef(code) || v.IsArray()) CastError(v.vt_, code);
    // A script value only turns into a plain interface holding the same
    // wrapper; empty and null pass unchanged.
    if (VarTypeIsScript(code)) {
      if (v.vt_ == varEmpty || v.vt_ == varNull) return v;
      CastError(v.vt_, code);
    }
    if (v.vt_ == varNull) CastError(v.vt_, code);
    switch (code) {
      case varShortInt:
        // The small codes go through int64 and a range check: 300 asked for as a Byte raises
        // rather than becoming 44.
        return Variant(CheckedNarrow<std::int8_t>(ToInt64(v, code)));
      case varByte:
        return Variant(CheckedNarrow<std::uint8_t>(ToInt64(v, code)));
      case varSmallint:
        return Variant(CheckedNarrow<std::int16_t>(ToInt64(v, code)));
      case varWord:
        return Variant(CheckedNarrow<std::uint16_t>(ToInt64(v, code)));
      case varInteger:
        return Variant(CheckedNarrow<std::int32_t>(ToInt64(v, code)));
      case varUInt32:
        return Variant(CheckedNarrow<std::uint32_t>(ToInt64(v, code)));
      case varInt64:
        return Variant(ToInt64(v, code));
      case varUInt64:
        return Variant(ToUInt64(v, code));
      case varSingle: {
        const double d = ToDouble(v, code);
        // Infinity and NaN pass through as they are; a finite value above FLT_MAX must raise
        // before the cast, which has no defined result for it.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) Overflow();
        return Variant(static_cast<float>(d));
      }
      case varDouble:
        return Variant(ToDouble(v, code));
      case varCurrency:
        return Variant(ToCurrency(v));
      case varDate:
        return Variant(ToDateTime(v));
      case varBoolean:
        return Variant(ToBool(v));
      case varOleStr:
      case varString:
      case varUString:
        // The new variant gets a text of its own, even when the source text is in a block.
        return Variant(code, ToString(v, code));
      case varError:
        // An error variant can be made from integers only, not from a text or a float that would
        // read as one.
        if (IsIntegerCode(v.vt_))
          return Variant::Error(CheckedNarrow<std::int32_t>(ToInt64(v, code)));
        CastError(v.vt_, code);
      case varDispatch:
      case varUnknown:
        if (v.vt_ == varEmpty) return Variant::FromInterface(nullptr, code);
        if (v.IsInterface()) return Variant::FromInterface(v.InterfaceRef(), code);
        CastError(v.vt_, code);
      default:
        CastError(v.vt_, code);
    }
  }

  // ---- comparison ----

  static WideInt Wide(const Variant& v) {
    if (IsUnsignedCode(v.vt_)) return {false, v.v_.u};
    const std::int64_t i = v.vt_ == varBoolean ? (v.v_.b ? -1 : 0) : v.v_.i;
    // Subtracting the unsigned value from 0 gives the magnitude even for the lowest int64, whose
    // signed negation would overflow: it yields 2^63.
    return {i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i)};
  }

  // A text against a number: exact when the text is an integer and the other
  // side is one too.
  static TVariantRelationship TextAgainstNumber(const Variant& text, const Variant& number,
                                                bool textFirst) {
    const std::string_view s = TextOf(text);
    if (IsIntegerCode(number.vt_) || number.vt_ == varBoolean) {
      std::int64_t i;
      std::uint64_t u;
      WideInt w{false, 0};
      bool exact = true;
      // Signed first, then unsigned, so that integer texts from -2^63 to 2^64 - 1 keep their exact
      // value. Beyond that, or with a fraction, the comparison as doubles below takes over.
      if (TryStrToInt64(s, i))
        w = {i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i)};
      else if (TryStrToUInt64(s, u))
        w = {false, u};
      else
        exact = false;
      if (exact) {
        const int order = CompareWide(w, Wide(number));
        // order has the text on the left, so it is turned round when the number came first.
        return FromOrder(textFirst ? order : -order);
      }
    }
    const double t = ToDouble(text, number.vt_);
    const double n = ToDouble(number, number.vt_);
    return textFirst ? CompareDoubles(t, n) : CompareDoubles(n, t);
  }

  // Goes from the special cases to the general one, each relying on the earlier ones having
  // returned: arrays, references, errors, texts, Booleans, integers, Currency, then doubles. Empty
  // and Null are expected to have been settled by VarCompareValue.
  static TVariantRelationship Compare(const Variant& a, const Variant& b) {
    if (a.IsArray() || b.IsArray()) throw EConvertError("Invalid variant operation");
    const TVarType ta = a.vt_, tb = b.vt_;
    const bool aRef = a.IsInterface() || ta == varObject;
    const bool bRef = b.IsInterface() || tb == varObject;
    if (aRef || bRef) {
      // Both sides must be of the same kind, object or interface. Only identity is compared, so
      // the answer is equal or not equal, without an order.
      if (aRef && bRef && (ta == varObject) == (tb == varObject)) {
        const void* pa = ta == varObject ? static_cast<const void*>(a.v_.obj) : a.v_.intf;
        const void* pb = tb == varObject ? static_cast<const void*>(b.v_.obj) : b.v_.intf;
        return pa == pb ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
      }
      CastError(ta, tb);
    }
    if (ta == varError || tb == varError) {
      // The difference of two comparisons gives -1, 0 or 1 without a subtraction that might
      // overflow.
      if (ta == varError && tb == varError) return FromOrder((a.v_.i > b.v_.i) - (a.v_.i < b.v_.i));
      CastError(ta, tb);
    }
    const bool aStr = a.IsString(), bStr = b.IsString();
    // Compares bytes, so case counts and no locale is involved; for valid UTF-8 this is also code
    // point order.
    if (aStr && bStr) return FromOrder(TextOf(a).compare(TextOf(b)));
    if (aStr || bStr) {
      const Variant& text = aStr ? a : b;
      const Variant& other = aStr ? b : a;
      if (other.vt_ == varBoolean) {
        // The text is read as a Boolean, and one that cannot be read so raises. False sorts before
        // True.
        const bool t = ToBool(text);
        const int order = (t > other.v_.b) - (t < other.v_.b);
        return FromOrder(aStr ? order : -order);
      }
      if (other.vt_ == varDate) {
        // The text is parsed as a date here; TextAgainstNumber would try it as a plain number.
        const double t = ToDateTime(text).fValue;
        return aStr ? CompareDoubles(t, other.v_.d) : CompareDoubles(other.v_.d, t);
      }
      return TextAgainstNumber(text, other, aStr);
    }
    // Kept ahead of the integer path, where True is -1 and would sort before False.
    if (ta == varBoolean && tb == varBoolean)
      return FromOrder((a.v_.b > b.v_.b) - (a.v_.b < b.v_.b));
    const bool aInt = IsIntegerCode(ta) || ta == varBoolean;
    const bool bInt = IsIntegerCode(tb) || tb == varBoolean;
    // Exact, unlike doubles, in which 2^53 and 2^53 + 1 look the same. A Boolean counts as -1 or 0
    // here, so True equals -1 and not 1.
    if (aInt && bInt) return FromOrder(CompareWide(Wide(a), Wide(b)));
    if (ta == varCurrency && tb == varCurrency)
      return FromOrder((a.v_.i > b.v_.i) - (a.v_.i < b.v_.i));
    // Mixed kinds meet as doubles; the other side's code is passed along only to name it in an
    // error.
    return CompareDoubles(ToDouble(a, tb), ToDouble(b, ta));
  }
};

// ---------------------------------------------------------------------------

std::size_t VarTypeElementSize(TVarType t) {
  // 0 is the answer both for types kept as variants in items and for types an array cannot hold;
  // Variant::Array tells the two apart.
  switch (t) {
    case varShortInt:
    case varByte:
      return 1;
    case varSmallint:
    case varWord:
    // Booleans take two bytes in an array, stored as -1 or 0, although Deref reads a by-reference
    // Boolean as a C++ bool.
    case varBoolean:
      return 2;
    case varInteger:
    case varSingle:
    case varUInt32:
      return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64:
      return 8;
    default:
      return 0;
  }
}

namespace {

struct TVarTypeName {
  TVarType code;
  std::string_view name;
};

constexpr TVarTypeName kVarTypeNames[] = {
    {varEmpty, "Empty"},
    {varNull, "Null"},
    {varSmallint, "Smallint"},
    {varInteger, "Integer"},
    {varSingle, "Single"},
    {varDouble, "Double"},
    {varCurrency, "Currency"},
    {varDate, "Date"},
    {varOleStr, "OleStr"},
    {varDispatch, "Dispatch"},
    {varError, "Error"},
    {varBoolean, "Boolean"},
    {varVariant, "Variant"},
    {varUnknown, "Unknown"},
    {14, "Decimal"},
    {varShortInt, "ShortInt"},
    {varByte, "Byte"},
    {varWord, "Word"},
    {varUInt32, "Cardinal"},
    {varInt64, "Int64"},
    {varUInt64, "UInt64"},
    {varObject, "Object"},
    {varString, "String"},
    {varUString, "UnicodeString"},
    {varJsObject, "Tv8JsObject"},
    {varJsClassConstructor, "Tv8ClassConstructor"},
    {varJsPromise, "Tv8Promise"},
    {varJsPromiseResolver, "Tv8PromiseResolver"},
    {varJsFunction, "Tv8Function"},
    {varJsModuleNamespace, "Tv8ModuleNamespace"},
    {varJsArray, "TV8Array"},
};

}  // namespace

std::string VarTypeAsText(TVarType code) {
  // The flags are cut off for the search and put in front of the name: an Integer with both flags
  // reads "ByRef Array Integer". A code that is not in the table appears as $ and its hexadecimal
  // digits.
  const TVarType base = code & varTypeMask;
  const auto* known =
      std::find_if(std::begin(kVarTypeNames), std::end(kVarTypeNames),
                   [base](const TVarTypeName& entry) { return entry.code == base; });
  std::string name;
  if (VarTypeIsByRef(code)) name += "ByRef ";
  if (VarTypeIsArray(code)) name += "Array ";
  if (known != std::end(kVarTypeNames)) {
    name += known->name;
  } else {
    name += '$';
    name += IntToHex(base, 4);
  }
  return name;
}

// ---------------------------------------------------------------------------
// Storage

Variant::Variant(TVarType code, std::string&& text) : vt_(code) {
  // An empty text allocates nothing; counted_ stays false, and TextOf and StrRef answer for it.
  if (!text.empty()) {
    v_.s = new StringRep::Own(std::move(text));
    counted_ = true;
  }
}

// Takes over the count of 1 that the block is born with.
TTextBlock::TTextBlock() : rep_(new TTextBlockRep) {}

// Gives back only its own reference; variants that still hold texts keep the block.
TTextBlock::~TTextBlock() { rep_->Release(); }

Variant TTextBlock::Add(std::string_view text, TVarType code) {
  if (!VarTypeIsStr(code)) InvalidType(code);
  // InBlock stores the length in 32 bits, so a longer text must be refused before it is cut.
  if (text.size() > UINT32_MAX) throw EConvertError("Text too long for a variant");
  return VariantAccess::BlockText(rep_, text, code);
}

// Gives the bytes without the std::string that StrRef would make for a text of a block. The view
// is good only while the text is still held.
std::string_view VarTextView(const Variant& v) {
  if (!v.IsString()) return v.StrRef();  // raises
  return VariantAccess::TextOf(v);
}

Variant Variant::FromInterface(RefPtr<IInterface> intf, TVarType code) {
  if (!VarTypeIsInterface(code)) InvalidType(code);
  Variant v;
  v.vt_ = code;
  // detach passes the pointer's reference on to the variant, so no extra _AddRef is made. A nil
  // interface stays uncounted.
  v.v_.intf = intf.detach();
  v.counted_ = v.v_.intf != nullptr;
  return v;
}

// Expects counted_ to be set: each branch follows the payload pointer without a null test. A text
// in a block counts on the block, any other text on itself.
void Variant::AddRef() const noexcept {
  if (IsArray())
    v_.a->refs.fetch_add(1, std::memory_order_relaxed);
  else if (IsString())
    v_.s->block ? v_.s->block->AddRef()
                : static_cast<void>(static_cast<StringRep::Own*>(v_.s)->refs.fetch_add(
                      1, std::memory_order_relaxed));
  else
    v_.intf->_AddRef();
}

void Variant::Release() noexcept {
  if (IsArray()) {
    // The decrement and the test are one step, so exactly one holder sees 1 and deletes.
    if (v_.a->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete v_.a;
  } else if (IsString()) {
    if (v_.s->block) {
      v_.s->block->Release();
    } else {
      // Cast before the delete: StringRep has no virtual destructor, and the counter and the
      // std::string belong to Own.
      auto* own = static_cast<StringRep::Own*>(v_.s);
      if (own->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete own;
    }
  } else {
    v_.intf->_Release();
  }
}

// The reference is good while a variant holds the text; the string made for a text of a block
// lives as long as the block.
const std::string& Variant::StrRef() const {
  if (!IsString()) CastError(vt_, varUString);
  if (!counted_) return EmptyText();
  if (!v_.s->block) return static_cast<const StringRep::Own*>(v_.s)->text;
  // A text of a block gets its std::string once; racing threads keep the
  // first one made.
  auto* rep = static_cast<StringRep::InBlock*>(v_.s);
  using Made = StringRep::InBlock::Made;
  if (Made* made = rep->made.load(std::memory_order_acquire)) return made->text;
  auto* fresh = new Made{std::string(rep->View()), nullptr};
  Made* expected = nullptr;
  // On failure expected receives the winner's pointer, with acquire order, so its text is ready to
  // read.
  if (!rep->made.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return expected->text;
  }
  // Kept with the block, which frees it.
  TTextBlockRep* block = rep->block;
  // Pushes the node on the front of the block's list. A failed exchange puts the current head into
  // fresh->next, so the empty loop body is enough. next may be written after other threads can see
  // the node, as they read only its text.
  fresh->next = block->made.load(std::memory_order_relaxed);
  while (!block->made.compare_exchange_weak(fresh->next, fresh, std::memory_order_release,
                                            std::memory_order_relaxed)) {
  }
  return fresh->text;
}

// Reads the variable at the moment of the call, following a reference to a Variant until it
// reaches one that is not a reference. The variable must still exist and have exactly the C++ type
// that its case names.
Variant Variant::Deref() const {
  if (!IsByRef()) return *this;
  if (!v_.ref) throw EConvertError("Invalid variant reference");
  const void* p = v_.ref;
  switch (BaseType()) {
    case varShortInt:
      return Variant(*static_cast<const std::int8_t*>(p));
    case varByte:
      return Variant(*static_cast<const std::uint8_t*>(p));
    case varSmallint:
      return Variant(*static_cast<const std::int16_t*>(p));
    case varWord:
      return Variant(*static_cast<const std::uint16_t*>(p));
    case varInteger:
      return Variant(*static_cast<const std::int32_t*>(p));
    case varUInt32:
      return Variant(*static_cast<const std::uint32_t*>(p));
    case varInt64:
      return Variant(*static_cast<const std::int64_t*>(p));
    case varUInt64:
      return Variant(*static_cast<const std::uint64_t*>(p));
    case varSingle:
      return Variant(*static_cast<const float*>(p));
    case varDouble:
      return Variant(*static_cast<const double*>(p));
    case varDate:
      return Variant(*static_cast<const TDateTime*>(p));
    case varCurrency:
      return Variant(*static_cast<const Currency*>(p));
    case varBoolean:
      return Variant(*static_cast<const bool*>(p));
    case varUString:
      return Variant(*static_cast<const std::string*>(p));
    case varVariant:
      return static_cast<const Variant*>(p)->Deref();
    default:
      InvalidType(vt_);
  }
}

// ---------------------------------------------------------------------------
// Conversions

bool Variant::ToBool() const { return IsByRef() ? Deref().ToBool() : VariantAccess::ToBool(*this); }

std::int32_t Variant::ToInt32() const {
  if (IsByRef()) return Deref().ToInt32();
  // Rounding comes before the range check, so 2147483647.4 passes and 2147483647.6 raises.
  return CheckedNarrow<std::int32_t>(VariantAccess::ToInt64(*this, varInteger));
}

std::int64_t Variant::ToInt64() const {
  return IsByRef() ? Deref().ToInt64() : VariantAccess::ToInt64(*this, varInt64);
}

std::uint64_t Variant::ToUInt64() const {
  return IsByRef() ? Deref().ToUInt64() : VariantAccess::ToUInt64(*this, varUInt64);
}

double Variant::ToDouble() const {
  return IsByRef() ? Deref().ToDouble() : VariantAccess::ToDouble(*this, varDouble);
}

Currency Variant::ToCurrency() const {
  return IsByRef() ? Deref().ToCurrency() : VariantAccess::ToCurrency(*this);
}

TDateTime Variant::ToDateTime() const {
  return IsByRef() ? Deref().ToDateTime() : VariantAccess::ToDateTime(*this);
}

std::string Variant::ToString() const {
  return IsByRef() ? Deref().ToString() : VariantAccess::ToString(*this, varUString);
}

Variant Variant::AsType(TVarType code) const {
  return IsByRef() ? Deref().AsType(code) : VariantAccess::AsType(*this, code);
}

std::string VarToStr(const Variant& v) {
  // Resolved here so that a reference to Null also gives the empty string instead of raising in
  // ToString.
  if (v.IsByRef()) return VarToStr(v.Deref());
  return v.IsNull() ? std::string() : v.ToString();
}

// ---------------------------------------------------------------------------
// Arrays

Variant Variant::Array(TVarType elementType, std::int32_t lowBound, std::int32_t highBound) {
  const std::size_t size = VarTypeElementSize(elementType);
  const bool itemType = elementType == varVariant || VarTypeIsStr(elementType) ||
                        elementType == varUnknown || elementType == varDispatch;
  if (size == 0 && !itemType) InvalidType(static_cast<TVarType>(elementType | varArray));
  // Computed in 64 bits, since the bounds may span more than an int32: -2000000000 to 2000000000
  // gives 4000000001 and raises. A high bound one below the low bound gives an empty array.
  const std::int64_t count = static_cast<std::int64_t>(highBound) - lowBound + 1;
  if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
    throw EConvertError("Error creating variant or safe array");
  auto* rep = new ArrayRep;
  Variant v;
  v.vt_ = static_cast<TVarType>(elementType | varArray);
  v.v_.a = rep;
  v.counted_ = true;
  rep->elementType = elementType;
  rep->lowBound = lowBound;
  rep->count = static_cast<std::int32_t>(count);
  if (size) {
    // All-zero bytes stand for 0, 0.0, False or the zero date, depending on the type.
    rep->raw.assign(static_cast<std::size_t>(count) * size, 0);
  } else {
    Variant blank;
    blank.vt_ = elementType == varVariant ? varEmpty : elementType;  // "" or a nil interface
    rep->items.assign(static_cast<std::size_t>(count), blank);
  }
  return v;
}

Variant Variant::Bytes(std::span<const std::uint8_t> bytes) {
  // An empty span gives a high bound of -1 and so an array of no elements.
  Variant v = Array(varByte, 0, static_cast<std::int32_t>(bytes.size()) - 1);
  if (!bytes.empty()) std::memcpy(v.v_.a->raw.data(), bytes.data(), bytes.size());
  return v;
}

const Variant::ArrayRep& Variant::Arr() const {
  if (!IsArray() || IsByRef()) throw EConvertError("Variant is not an array");
  return *v_.a;
}

Variant::ArrayRep& Variant::MutableArr() {
  Arr();
  // Copy on write: with a count of 1 the array is changed in place. Otherwise the copy is made
  // before Release, so an allocation that fails leaves this variant on the old array.
  if (v_.a->refs.load(std::memory_order_acquire) > 1) {
    auto* copy = new ArrayRep(*v_.a);
    Release();
    v_.a = copy;
  }
  return *v_.a;
}

TVarType Variant::ArrayElementType() const { return Arr().elementType; }
std::int32_t Variant::ArrayLowBound() const { return Arr().lowBound; }
std::int32_t Variant::ArrayHighBound() const {
  const ArrayRep& a = Arr();
  // lowBound + count can pass the int32 range by one before the 1 is taken off, as with 1 and
  // 2147483647.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a.lowBound) + a.count - 1);
}
std::int32_t Variant::ArrayCount() const { return Arr().count; }

namespace {

std::size_t Slot(std::int32_t index, std::int32_t low, std::int32_t count) {
  // Widened because index - low can overflow an int32. With bounds 5 to 7, index 6 gives slot 1,
  // while index 8 gives 3, which is not below the count.
  const std::int64_t i = static_cast<std::int64_t>(index) - low;
  if (i < 0 || i >= count) throw EConvertError("Variant or safe array index out of bounds");
  return static_cast<std::size_t>(i);
}

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  // Copies bytes instead of casting the pointer, so alignment and aliasing rules do not matter for
  // the byte vector.
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

Variant Variant::GetElement(std::int32_t index) const {
  const ArrayRep& a = Arr();
  const std::size_t i = Slot(index, a.lowBound, a.count);
  const std::size_t size = VarTypeElementSize(a.elementType);
  if (size == 0) return a.items[i];
  const std::uint8_t* p = a.raw.data() + i * size;
  switch (a.elementType) {
    case varShortInt:
      return Variant(Load<std::int8_t>(p));
    case varByte:
      return Variant(Load<std::uint8_t>(p));
    case varSmallint:
      return Variant(Load<std::int16_t>(p));
    case varWord:
      return Variant(Load<std::uint16_t>(p));
    case varInteger:
      return Variant(Load<std::int32_t>(p));
    case varUInt32:
      return Variant(Load<std::uint32_t>(p));
    case varInt64:
      return Variant(Load<std::int64_t>(p));
    case varUInt64:
      return Variant(Load<std::uint64_t>(p));
    case varSingle:
      return Variant(Load<float>(p));
    case varDouble:
      return Variant(Load<double>(p));
    case varDate:
      return Variant(TDateTime(Load<double>(p)));
    case varCurrency:
      return Variant(Currency::FromScaled(Load<std::int64_t>(p)));
    case varBoolean:
      // Anything but 0 is True, so data written through MutableArrayData need not use -1.
      return Variant(Load<std::int16_t>(p) != 0);
    default:
      InvalidType(a.elementType);
  }
}

void Variant::PutElement(std::int32_t index, const Variant& value) {
  // A Variant array stores what a reference points to, not the reference; other arrays convert the
  // value to their element type.
  const TVarType element = Arr().elementType;
  // Convert before unsharing: a failed conversion leaves the array as it was.
  Variant converted = element == varVariant ? value.Deref() : value.AsType(element);
  // The index is checked after this, so a bad one may leave the variant with a copy of its own,
  // with the same contents.
  ArrayRep& a = MutableArr();
  const std::size_t i = Slot(index, a.lowBound, a.count);
  const std::size_t size = VarTypeElementSize(element);
  if (size == 0) {
    a.items[i] = std::move(converted);
    return;
  }
  std::uint8_t* p = a.raw.data() + i * size;
  // AsType has already checked the range, so the narrowing casts below lose nothing.
  const Payload& v = converted.v_;
  switch (element) {
    case varShortInt:
      Store(p, static_cast<std::int8_t>(v.i));
      break;
    case varByte:
      Store(p, static_cast<std::uint8_t>(v.u));
      break;
    case varSmallint:
      Store(p, static_cast<std::int16_t>(v.i));
      break;
    case varWord:
      Store(p, static_cast<std::uint16_t>(v.u));
      break;
    case varInteger:
      Store(p, static_cast<std::int32_t>(v.i));
      break;
    case varUInt32:
      Store(p, static_cast<std::uint32_t>(v.u));
      break;
    case varInt64:
    case varCurrency:
      Store(p, v.i);
      break;
    case varUInt64:
      Store(p, v.u);
      break;
    case varSingle:
      Store(p, v.f);
      break;
    case varDouble:
    case varDate:
      Store(p, v.d);
      break;
    case varBoolean:
      Store(p, static_cast<std::int16_t>(v.b ? -1 : 0));
      break;
    default:
      InvalidType(element);
  }
}

// Empty for arrays kept in items (texts, interfaces, variants), although ArrayCount still gives
// their length.
std::span<const std::uint8_t> Variant::ArrayData() const {
  const ArrayRep& a = Arr();
  return {a.raw.data(), a.raw.size()};
}

std::span<std::uint8_t> Variant::MutableArrayData() {
  // Unshares before giving out the address, so writes do not reach present holders. Variants that
  // come to share the array later do see writes through an old span.
  ArrayRep& a = MutableArr();
  return {a.raw.data(), a.raw.size()};
}

// ---------------------------------------------------------------------------
// Comparison

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  // Both sides are resolved even if only one is a reference; Deref returns a plain variant as it
  // is.
  if (a.IsByRef() || b.IsByRef()) return VarCompareValue(a.Deref(), b.Deref());
  using R = TVariantRelationship;
  // Empty and Null equal only themselves, not each other, 0 or an empty text. Settling them here
  // also keeps them out of Compare, where converting Null would raise.
  if (a.IsEmpty()) return b.IsEmpty() ? R::vrEqual : R::vrNotEqual;
  if (a.IsNull()) return b.IsNull() ? R::vrEqual : R::vrNotEqual;
  if (b.IsEmpty() || b.IsNull()) return R::vrNotEqual;
  return VariantAccess::Compare(a, b);
}

bool VarSameValue(const Variant& a, const Variant& b) {
  // Pairs that cannot be compared still raise here, and NaN is not the same value as itself.
  return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

bool operator==(const Variant& a, const Variant& b) {
  // Compare raises for a text that is no number against an Integer, for instance, or for two
  // arrays; an equality test answers false instead.
  try {
    return VarSameValue(a, b);
  } catch (const EConvertError&) {
    return false;  // not comparable: not the same value
  }
}

}  // namespace orv
