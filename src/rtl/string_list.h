#pragma once
// A list of text lines with the platform's string-list services: whole text
// with line breaks, "name=value" lines, delimited (comma) text with quotes,
// an optional sorted mode with a duplicates rule, and loading and saving as
// UTF-8 files.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exception.h"
#include "rtl/object.h"

namespace orv {

class TStream;

// An index out of range, a change not allowed on a sorted list, a refused
// duplicate.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : items_(lines) {}

  std::size_t Count() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  // Raises EStringListError for an index out of range.
  const std::string& operator[](std::size_t index) const;
  const std::string& Get(std::size_t index) const { return (*this)[index]; }
  // Replaces a line; not allowed on a sorted list.
  void Put(std::size_t index, std::string line);

  // Appends (or, when sorted, inserts in order) and returns the index. On a
  // sorted list a duplicate follows Duplicates: ignored (the index of the
  // line already there is returned), accepted, or an error.
  std::size_t Add(std::string line);
  void AddStrings(const TStringList& other);
  // Inserts at an index; not allowed on a sorted list.
  void Insert(std::size_t index, std::string line);
  void Delete(std::size_t index);
  void Exchange(std::size_t a, std::size_t b);
  void Clear() { items_.clear(); }

  // The index of the first equal line (compared as CaseSensitive says), or -1.
  std::ptrdiff_t IndexOf(std::string_view line) const;
  // On a sorted list: whether the line is there and where it is or would go.
  bool Find(std::string_view line, std::size_t& index) const;

  // "name=value" lines (the separator is NameValueSeparator). A line without
  // the separator has an empty name.
  std::string Names(std::size_t index) const;
  std::string ValueFromIndex(std::size_t index) const;
  std::ptrdiff_t IndexOfName(std::string_view name) const;
  // The value of the first line with that name; empty when there is none.
  std::string Values(std::string_view name) const;
  // Sets the value of the first line with that name, adding a line when
  // there is none; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by LineBreak.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(std::string_view text);

  // Lines joined by Delimiter; a line holding the delimiter, the quote
  // character or (unless StrictDelimiter) a blank or control character is
  // quoted with QuoteChar, inner quotes doubled.
  std::string DelimitedText() const;
  // Replaces the lines with the fields of the text: quoted fields may hold
  // anything (doubled quotes stand for one); unless StrictDelimiter, blanks
  // and control characters also separate fields and are skipped around them.
  void SetDelimitedText(std::string_view text);
  // The delimited text with "," and '"'.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);

  TDuplicates Duplicates = TDuplicates::dupIgnore;
  bool StrictDelimiter = false;
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  std::string LineBreak = "\n";

  // UTF-8 text; a byte-order mark at the start is skipped. LoadFromStream
  // reads from the stream's position to its end.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& file_name);
  // Text() as UTF-8 without a byte-order mark, written at the stream's position.
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& file_name) const;

  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }
  const std::vector<std::string>& Lines() const { return items_; }

 private:
  int Compare(std::string_view a, std::string_view b) const;
  std::string DelimitedText(char delimiter, char quote) const;
  void SetDelimitedText(std::string_view text, char delimiter, char quote);
  void CheckIndex(std::size_t index) const;
  void CheckNotSorted() const;

  std::vector<std::string> items_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
};

}  // namespace orv
