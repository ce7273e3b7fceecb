/*
 * Holds an INI text as its raw lines, grouped into a preamble and sections, with the parsed key
 * and value beside each entry. SetText builds this model and Text joins the raw lines again, so
 * lines that no write touches keep their spelling. Lookups walk the vectors in file order and stop
 * at the first match. The typed readers and writers convert to and from text around ReadString and
 * the virtual WriteString, which is how a TIniFile also saves after WriteInteger, WriteBool or
 * WriteFloat.
 */
#include "rtl/ini_file.h"

#include <unistd.h>

#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Looks at the first character alone, so callers pass text that is already trimmed. It serves both
// for whole lines and for keys.
bool IsCommentKey(std::string_view key) { return !key.empty() && (key[0] == ';' || key[0] == '#'); }

// Where a new line goes in a section: after its last line that is not blank,
// so blank lines that separate it from the next section stay last.
template <class Lines>
typename Lines::iterator InsertionPoint(Lines& lines) {
  // With the lines "a=1" and "", the result points at the blank line, so the new entry lands right
  // after "a=1". A section of blank lines only gives begin().
  auto it = lines.end();
  while (it != lines.begin() && Trim(std::prev(it)->raw).empty()) --it;
  return it;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  // The sign comes off before the prefix, so "-0x10" is -16. A second sign fails, because
  // from_chars takes no sign for an unsigned type.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The whole text has to be used up: "12px" stops early, and "-" or "0x" alone leaves nothing to
  // read. A magnitude beyond 64 bits sets error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // The negative range reaches one further than the positive, so a magnitude of 2^63 passes
    // here. Subtracting from 0 in unsigned arithmetic wraps without overflow: 5 becomes 2^64 - 5,
    // which converts to -5.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  // Hexadecimal texts may spell the bit pattern of a negative number.
  if (base == 10 && magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  // "0xFFFFFFFFFFFFFFFF" becomes -1 here, while the same magnitude in decimal has been refused
  // above.
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string file_name) : file_name_(std::move(file_name)) {
  if (::access(file_name_.c_str(), F_OK) == 0) {
    TStringList lines;
    lines.LoadFromFile(file_name_);
    SetText(lines.Text());
  }
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::SetText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  preamble_.clear();
  sections_.clear();
  std::vector<Line>* target = &preamble_;
  for (const std::string& raw : lines) {
    const std::string_view trimmed = Trim(raw);
    // This test comes before the search for "=", so "[a=b]" is a header and not an entry. The size
    // check also keeps front() and back() off an empty line.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      // A repeated header makes a second section of the same name. Text writes both, but
      // FindSection reaches only the first.
      sections_.push_back(
          Section{raw, std::string(Trim(trimmed.substr(1, trimmed.size() - 2))), {}, false});
      // push_back may have moved the sections, so the pointer is taken afresh after each header.
      target = &sections_.back().lines;
      continue;
    }
    Line line{raw, {}, {}};
    // The first "=" divides the line: "a=b=c" has the key "a" and the value "b=c". A line "=x"
    // gets an empty key and so counts as no entry.
    const std::size_t at = trimmed.find('=');
    if (!trimmed.empty() && !IsCommentKey(trimmed) && at != std::string_view::npos) {
      line.key = Trim(trimmed.substr(0, at));
      line.value = Trim(trimmed.substr(at + 1));
    }
    target->push_back(std::move(line));
  }
}

std::string TMemIniFile::Text() const {
  std::string text;
  auto append = [&](const std::vector<Line>& lines) {
    for (const Line& line : lines) text.append(line.raw).append("\n");
  };
  append(preamble_);
  for (const Section& section : sections_) {
    // A section made here gets a blank line between it and what precedes it.
    if (section.added && !text.empty() && !text.ends_with("\n\n")) text += "\n";
    text.append(section.header).append("\n");
    append(section.lines);
  }
  return text;
}

void TMemIniFile::Clear() {
  preamble_.clear();
  sections_.clear();
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  for (const Section& section : sections_) {
    if (SameText(section.name, name)) return &section;
  }
  return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  // Casting const away is valid because this overload runs on a non-const object.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

// The reference points into sections_ and holds only until a section is added or erased.
TMemIniFile::Section& TMemIniFile::EnsureSection(std::string_view name) {
  if (Section* section = FindSection(name)) return *section;
  std::string header;
  header.append("[").append(name).append("]");
  sections_.push_back(Section{std::move(header), std::string(name), {}, true});
  return sections_.back();
}

// Comment and blank lines have empty keys and are passed over, so an empty key finds nothing.
const TMemIniFile::Line* TMemIniFile::FindEntry(const Section& section, std::string_view key) {
  for (const Line& line : section.lines) {
    if (line.IsEntry() && SameText(line.key, key)) return &line;
  }
  return nullptr;
}

// An entry that is present with an empty value, such as "a=", returns that empty value and not the
// default.
std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section)) {
    if (const Line* line = FindEntry(*s, key)) return line->value;
  }
  return std::string(default_value);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  const std::string_view name = Trim(key);
  // Thrown before EnsureSection, so a refused key does not leave a new empty section behind.
  if (name.empty()) throw Exception("An INI entry needs a key");
  Section& s = EnsureSection(section);
  // An overwritten line takes this plain form: "a = 1" set to 2 becomes "a=2".
  const std::string raw = std::string(name) + "=" + std::string(value);
  Line* existing = nullptr;
  // For the key ";Buffered" the text compared is ";Buffered=", with the "=", so a line
  // ";BufferedIO=1" is not taken for it.
  for (Line& line : s.lines) {
    // A key that makes a comment line is matched against comment lines.
    const bool match =
        IsCommentKey(name)
            ? !line.IsEntry() && StartsText(raw.substr(0, name.size() + 1), Trim(line.raw))
            : line.IsEntry() && SameText(line.key, name);
    if (match) {
      existing = &line;
      break;
    }
  }
  Line line{raw, IsCommentKey(name) ? std::string() : std::string(name),
            IsCommentKey(name) ? std::string() : std::string(Trim(value))};
  // Replacing in place keeps the entry's position among its neighbours and comments.
  if (existing) {
    *existing = std::move(line);
  } else {
    s.lines.insert(InsertionPoint(s.lines), std::move(line));
  }
}

std::int64_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                                      std::int64_t default_value) const {
  const std::string text = ReadString(section, key, "");
  return ParseInteger(text).value_or(default_value);
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

// The value must be a number: a word such as "true" does not parse and gives the default.
bool TMemIniFile::ReadBool(std::string_view section, std::string_view key,
                           bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view key,
                              double default_value) const {
  // The string needs a name of its own, since trimmed is a view into it.
  const std::string text = ReadString(section, key, "");
  const std::string_view trimmed = Trim(text);
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // "1.5x" stops early and gives the default. So does "+1.5", because from_chars accepts no plus
  // sign, unlike ReadInteger.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) {
    return default_value;
  }
  return value;
}

void TMemIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the length comes from end.
  WriteString(section, key, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  static_cast<void>(error);  // 64 bytes always hold the shortest form of a double
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && FindEntry(*s, key) != nullptr;
}

void TMemIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const Section& section : sections_) sections.Add(section.name);
}

// Clearing comes before the lookup, so a missing section leaves an empty list and no old keys.
void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const {
  keys.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Line& line : s->lines) {
      if (line.IsEntry()) keys.Add(line.key);
    }
  }
}

// The lines are put together from the trimmed parts, so "a = 1" is listed as "a=1".
void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& values) const {
  values.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Line& line : s->lines) {
      if (line.IsEntry()) values.Add(line.key + "=" + line.value);
    }
  }
}

// Removes every section of that name, with its comments; taking only the first would bring a later
// duplicate into view.
void TMemIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); });
}

// Drops all duplicates of the key within the first matching section, so none of them surfaces on
// the next read.
void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (Section* s = FindSection(section)) {
    std::erase_if(s->lines,
                  [&](const Line& line) { return line.IsEntry() && SameText(line.key, key); });
  }
}

// The added marks stay set after saving: the blank line before a new section is not among the
// stored lines, so Text has to supply it each time.
void TMemIniFile::UpdateFile() const {
  TFileStream file(file_name_, fmCreate);
  file.WriteBuffer(Text());
}

// Memory changes first. If the base call throws, the file is not written; if the write throws, the
// change stays in memory.
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TMemIniFile::WriteString(section, key, value);
  UpdateFile();
}

void TIniFile::EraseSection(std::string_view section) {
  TMemIniFile::EraseSection(section);
  UpdateFile();
}

// The file is rewritten even when no key matched.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TMemIniFile::DeleteKey(section, key);
  UpdateFile();
}

}  // namespace orv
