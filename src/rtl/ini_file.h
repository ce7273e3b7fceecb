#pragma once
// INI files: "[Section]" headers followed by "key=value" lines.
//
// Section and key names are compared without regard to ASCII case. Lines
// that begin with ";" or "#", blank lines and any other line that is not an
// entry are kept where they are, so a file written by hand keeps its
// comments. A key that begins with ";" is written as such a comment line:
// writing ";Buffered" with a text leaves the line ";Buffered=text", which
// documents a setting without being one (reading it gives the default).
//
// Both read the file once, when they are created. TMemIniFile then works in
// memory and writes the file on UpdateFile; TIniFile writes the file after
// every change, as the system's INI functions do.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/string_list.h"

namespace orv {

class TMemIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty one. An
  // unreadable file raises the stream error.
  explicit TMemIniFile(std::string file_name);
  virtual ~TMemIniFile();

  const std::string& FileName() const { return file_name_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  virtual void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Decimal, or hexadecimal with "0x" or "$"; the default for a missing key
  // or a value that does not parse.
  std::int64_t ReadInteger(std::string_view section, std::string_view key,
                           std::int64_t default_value) const;
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  // A number other than 0 is true; written as "1" or "0".
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // With "." as the decimal separator whatever the locale; written in the
  // shortest form that reads back the same value.
  double ReadFloat(std::string_view section, std::string_view key, double default_value) const;
  void WriteFloat(std::string_view section, std::string_view key, double value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The section names, in file order.
  void ReadSections(TStringList& sections) const;
  // The key names of a section, in file order.
  void ReadSection(std::string_view section, TStringList& keys) const;
  // The "key=value" lines of a section.
  void ReadSectionValues(std::string_view section, TStringList& values) const;
  virtual void EraseSection(std::string_view section);
  virtual void DeleteKey(std::string_view section, std::string_view key);
  void Clear();

  // The file's text as it would be written; SetText replaces the contents.
  std::string Text() const;
  void SetText(std::string_view text);

  // Writes the contents to the file (UTF-8, LF line ends). Raises the stream
  // error when the file cannot be written.
  void UpdateFile() const;

 private:
  struct Line {
    std::string raw;    // the line as it stands in the file
    std::string key;    // empty for a comment, a blank or any other kept line
    std::string value;  // the entry's value, trimmed
    bool IsEntry() const { return !key.empty(); }
  };
  struct Section {
    std::string header;  // the "[name]" line as it stands in the file
    std::string name;
    std::vector<Line> lines;
    bool added = false;  // made in memory rather than read from the file
  };

  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  Section& EnsureSection(std::string_view name);
  static const Line* FindEntry(const Section& section, std::string_view key);

  std::string file_name_;
  std::vector<Line> preamble_;  // lines before the first section header
  std::vector<Section> sections_;
};

class TIniFile : public TMemIniFile {
 public:
  using TMemIniFile::TMemIniFile;

  void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view key) override;
};

}  // namespace orv
