/*
 * Keeps a list of text lines that can be searched, sorted, read as name and value pairs, and
 * converted to and from plain or delimited text. While the list is marked sorted, Add uses the
 * binary search in Find to choose the place, and operations that would put a line at a caller's
 * index are refused. Replacing the contents or changing the case rule sorts again, since Find
 * depends on the order that Compare defines. Loading and saving go through the text form, with
 * streams supplying or taking the bytes.
 */
#include "rtl/string_list.h"

#include <algorithm>

#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The cast matters where char is signed: bytes of multi-byte UTF-8 characters, such as 0xC3, would
// be negative there and pass for blanks. NUL counts as one too, so callers that must keep it test
// for it separately.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

const std::string& TStringList::operator[](std::size_t index) const {
  CheckIndex(index);
  return items_[index];
}

void TStringList::CheckIndex(std::size_t index) const {
  if (index >= items_.size()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

// Guards the calls that place a line where the caller says, which could break the order that Find
// relies on.
void TStringList::CheckNotSorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

// The one ordering used by Find, Sort and the name lookup; they must keep agreeing, or binary
// search misses lines that are present.
int TStringList::Compare(std::string_view a, std::string_view b) const {
  if (case_sensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return CompareText(a, b);
}

void TStringList::Put(std::size_t index, std::string line) {
  CheckNotSorted();
  CheckIndex(index);
  items_[index] = std::move(line);
}

// Returns where the line now stands. Duplicates is consulted only on a sorted list; an unsorted
// one simply appends. With dupIgnore the result is the index of the line already there, and with
// dupAccept the new line goes in front of its equals, because Find reports the first of them.
std::size_t TStringList::Add(std::string line) {
  if (!sorted_) {
    items_.push_back(std::move(line));
    return items_.size() - 1;
  }
  std::size_t index = 0;
  if (Find(line, index)) {
    switch (Duplicates) {
      case TDuplicates::dupIgnore:
        return index;
      case TDuplicates::dupError:
        throw EStringListError("String list does not allow duplicates");
      case TDuplicates::dupAccept:
        break;
    }
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  // Copy first: other may be this list.
  const std::vector<std::string> lines = other.items_;
  // Going through Add applies the order and the duplicate rule to each line. If dupError raises
  // part way, the lines added before it stay.
  for (const std::string& line : lines) Add(line);
}

void TStringList::Insert(std::size_t index, std::string line) {
  CheckNotSorted();
  // An index equal to the size is valid here and appends; CheckIndex would reject it, so it is
  // called only for larger ones, where it raises.
  if (index > items_.size()) CheckIndex(index);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void TStringList::Delete(std::size_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TStringList::Exchange(std::size_t a, std::size_t b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[a], items_[b]);
}

// Returns the first match, or -1. Only a sorted list can use the binary search; otherwise every
// line may have to be compared.
std::ptrdiff_t TStringList::IndexOf(std::string_view line) const {
  if (sorted_) {
    std::size_t index = 0;
    return Find(line, index) ? static_cast<std::ptrdiff_t>(index) : -1;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (Compare(items_[i], line) == 0) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Needs the list sorted by the current Compare. In a, c, c, e a search for c narrows to index 1,
// the first of the two, and returns true. A search for d returns false with index 3, the place
// where it should be inserted; past the last line that is the size.
bool TStringList::Find(std::string_view line, std::size_t& index) const {
  // The first position whose line is not less than the one sought.
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (Compare(items_[mid], line) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  return lo < items_.size() && Compare(items_[lo], line) == 0;
}

// Splits at the first separator, so later ones belong to the value: if it is '=', "a=b=c" has the
// name "a" and the value "b=c". A line without a separator gives an empty name, and an empty value
// in ValueFromIndex.
std::string TStringList::Names(std::size_t index) const {
  const std::string& line = (*this)[index];
  const std::size_t at = line.find(NameValueSeparator);
  return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TStringList::ValueFromIndex(std::size_t index) const {
  const std::string& line = (*this)[index];
  const std::size_t at = line.find(NameValueSeparator);
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// Scans from the front even when the list is sorted, since the order is that of whole lines and
// not of names. Lines without a separator never match.
std::ptrdiff_t TStringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string& line = items_[i];
    const std::size_t at = line.find(NameValueSeparator);
    if (at != std::string::npos && Compare(std::string_view(line).substr(0, at), name) == 0) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

// A missing name and a name with nothing after its separator both give an empty string;
// IndexOfName tells them apart.
std::string TStringList::Values(std::string_view name) const {
  const std::ptrdiff_t index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(static_cast<std::size_t>(index));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const std::ptrdiff_t index = IndexOfName(name);
  // Setting an empty value removes the line, and does nothing if the name is absent.
  if (value.empty()) {
    if (index >= 0) Delete(static_cast<std::size_t>(index));
    return;
  }
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  if (index < 0) {
    Add(std::move(line));
  } else if (sorted_) {
    // The name is unchanged, so the line keeps its place in the order.
    items_[static_cast<std::size_t>(index)] = std::move(line);
  } else {
    Put(static_cast<std::size_t>(index), std::move(line));
  }
}

// Each line is followed by LineBreak, the last one too. The first pass adds up the exact size, so
// the string is allocated once.
std::string TStringList::Text() const {
  std::size_t size = 0;
  for (const std::string& line : items_) size += line.size() + LineBreak.size();
  std::string text;
  text.reserve(size);
  for (const std::string& line : items_) {
    text += line;
    text += LineBreak;
  }
  return text;
}

// Accepts CR, LF and CR LF, even mixed. "a", CR LF, CR LF, "b" gives three lines with an empty one
// in the middle, while a break at the very end adds no further line. The lines are collected apart
// and then swapped in, so text may point into this list.
void TStringList::SetText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;  // LF alone, or the LF of CR LF
    start = end;
  }
  items_ = std::move(lines);
  if (sorted_) Sort();
}

std::string TStringList::DelimitedText(char delimiter, char quote) const {
  // A single empty line would otherwise come out as empty text, the same as an empty list; the
  // pair of quotes keeps them distinct.
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, quote);
  std::string text;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text += delimiter;
    const std::string& line = items_[i];
    // Without StrictDelimiter blanks also separate fields when read back, so a line holding one
    // must be quoted. With ',' and '"' the lines a, b c and d"e become a,"b c","d""e".
    const bool needs_quotes = std::any_of(line.begin(), line.end(), [&](char c) {
      return c == delimiter || c == quote || c == '\0' || (!StrictDelimiter && IsBlankOrControl(c));
    });
    if (!needs_quotes) {
      text += line;
      continue;
    }
    text += quote;
    for (char c : line) {
      text += c;
      if (c == quote) text += quote;
    }
    text += quote;
  }
  return text;
}

void TStringList::SetDelimitedText(std::string_view text, char delimiter, char quote) {
  std::vector<std::string> fields;
  const bool strict = StrictDelimiter;
  // Skips nothing in strict mode, where blanks are part of the fields.
  auto skip_blanks = [&](std::size_t p) {
    while (!strict && p < text.size() && text[p] != '\0' && IsBlankOrControl(text[p])) ++p;
    return p;
  };
  std::size_t p = skip_blanks(0);
  // Each round takes one field and the delimiter after it, if there is one. With ',' and '"' the
  // text a, "b ""c""", gives a, then b "c", then an empty field for the last comma. Outside strict
  // mode a blank alone also separates, so a b gives two fields. A quoted field without a closing
  // quote runs to the end of the text.
  while (p < text.size()) {
    std::string field;
    if (text[p] == quote) {
      // A quoted field runs to the closing quote; a doubled quote is one.
      ++p;
      while (p < text.size()) {
        if (text[p] == quote) {
          if (p + 1 < text.size() && text[p + 1] == quote) {
            field += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field += text[p++];
      }
    } else {
      // A NUL belongs to the field: blanks end a field, but skip_blanks
      // stops at a NUL, so ending the field there would never move on.
      const std::size_t start = p;
      while (p < text.size() && text[p] != delimiter &&
             (strict || text[p] == '\0' || !IsBlankOrControl(text[p]))) {
        ++p;
      }
      field.assign(text.substr(start, p - start));
    }
    fields.push_back(std::move(field));
    p = skip_blanks(p);
    if (p < text.size() && text[p] == delimiter) {
      if (p + 1 == text.size()) fields.emplace_back();  // a trailing delimiter ends an empty field
      p = skip_blanks(p + 1);
    }
  }
  items_ = std::move(fields);
  if (sorted_) Sort();
}

std::string TStringList::DelimitedText() const { return DelimitedText(Delimiter, QuoteChar); }

void TStringList::SetDelimitedText(std::string_view text) {
  SetDelimitedText(text, Delimiter, QuoteChar);
}

std::string TStringList::CommaText() const { return DelimitedText(',', '"'); }

void TStringList::SetCommaText(std::string_view text) { SetDelimitedText(text, ',', '"'); }

void TStringList::Sort() {
  // The stable sort keeps lines that compare equal in their earlier order.
  std::stable_sort(
      items_.begin(), items_.end(),
      [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

// Switching on sorts once but keeps duplicates that are already present. Switching off leaves the
// lines as they stand and allows placing by index again.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  // The old order may be wrong under the new rule, and Find would then miss lines.
  if (sorted_) Sort();
}

void TStringList::LoadFromStream(TStream& stream) {
  // Reads from the stream's current position, not its start. The view below points into this
  // string, which must live until SetText has copied the lines.
  std::string bytes = stream.ReadToEnd();
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  SetText(text);
}

void TStringList::LoadFromFile(const std::string& file_name) {
  TBufferedFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteBuffer(Text()); }

void TStringList::SaveToFile(const std::string& file_name) const {
  TBufferedFileStream file(file_name, fmCreate);
  SaveToStream(file);
  // Flushed explicitly so that a failed write raises to the caller; the stream's destructor would
  // only send it to the debug output.
  file.FlushBuffer();
}

}  // namespace orv
