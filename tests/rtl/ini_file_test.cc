/*
 * Checks the INI classes by comparing whole file texts as well as single values. TIniFile is
 * written through and closed, while TMemIniFile holds its lines in memory until UpdateFile puts
 * them on disk. Most tests write or load a text, read keys back with a default to fall back on,
 * and then look at what the file holds. Lines that are not entries must survive a rewrite where
 * they stand.
 */
#include "rtl/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ScratchDir;

std::string FileText(const std::string& path) {
  // Binary mode keeps line ends as they are on disk, so the comparisons are byte for byte.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log's configuration file as the program creates it: two of its keys
// begin with ";" and so become comment lines that document the settings.
TEST(IniFile, WritesTheLogConfigurationFile) {
  ScratchDir dir;
  const std::string path = dir / "orvandel.command.log.cfg";
  {
    // No UpdateFile is called in this block: the text has to be on disk once ini goes out of
    // scope, which is why the file is read after the closing brace.
    TIniFile ini(path);
    ini.WriteString("Log", "LogLevel", "[Error]");
    ini.WriteString("Log", ";LogLevel", "[Error, Operation, Info]");
    ini.WriteInteger("Log", "LogHistoryLevel", 10);
    ini.WriteString("Log", ";Buffered",
                    "enable to increase server performance, but operations might not be logged "
                    "after a crash");
    ini.WriteInteger("Log", "Buffered", 0);
  }
  EXPECT_EQ(FileText(path),
            "[Log]\n"
            "LogLevel=[Error]\n"
            ";LogLevel=[Error, Operation, Info]\n"
            "LogHistoryLevel=10\n"
            ";Buffered=enable to increase server performance, but operations might not be "
            "logged after a crash\n"
            "Buffered=0\n");

  const TMemIniFile read(path);
  // Section and key names match without regard to case; the default "[x]" would show a failed
  // lookup.
  EXPECT_EQ(read.ReadString("log", "loglevel", "[x]"), "[Error]");
  EXPECT_EQ(read.ReadInteger("Log", "LogHistoryLevel", 0), 10);
  // The default is the opposite of the stored 0, so a false answer can only come from the file.
  EXPECT_FALSE(read.ReadBool("Log", "Buffered", true));
  // The commented keys are documentation, not settings.
  EXPECT_EQ(read.ReadString("Log", ";LogLevel", "none"), "none");
  TStringList keys;
  read.ReadSection("Log", keys);
  EXPECT_EQ(keys.Lines(), (std::vector<std::string>{"LogLevel", "LogHistoryLevel", "Buffered"}));
}

TEST(IniFile, RoundTripKeepsCommentsAndLayout) {
  ScratchDir dir;
  const std::string path = dir / "settings.ini";
  const std::string original =
      "; written by hand\n"
      "\n"
      "[General]\n"
      "# why the time is UTC\n"
      "ClassMetasTime = 45000.5\n"
      "Name=first = second\n"
      "not an entry\n"
      "\n"
      "[ Other ]\n"
      "x=1\n";
  std::ofstream(path, std::ios::binary) << original;

  TMemIniFile ini(path);
  EXPECT_EQ(ini.Text(), original);
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "first = second");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "ClassMetasTime", 0), 45000.5);
  // The header is "[ Other ]" and the key "x": spaces inside the brackets and letter case do not
  // count in a lookup.
  EXPECT_EQ(ini.ReadInteger("other", "X", 0), 1);

  // The rewritten line loses the spaces around its "=", while untouched lines keep theirs. Added
  // goes after the last non-blank line of General, ahead of the blank line that parts it from the
  // next section, and the new section gets a blank line before it.
  ini.WriteFloat("General", "ClassMetasTime", 45001.25);
  ini.WriteString("General", "Added", "yes");
  ini.WriteString("Other", ";note", "a");
  ini.WriteString("Other", ";note", "b");  // replaces its own comment line
  ini.WriteString("New", "k", "v");
  ini.UpdateFile();
  EXPECT_EQ(FileText(path),
            "; written by hand\n"
            "\n"
            "[General]\n"
            "# why the time is UTC\n"
            "ClassMetasTime=45001.25\n"
            "Name=first = second\n"
            "not an entry\n"
            "Added=yes\n"
            "\n"
            "[ Other ]\n"
            "x=1\n"
            ";note=b\n"
            "\n"
            "[New]\n"
            "k=v\n");

  const TMemIniFile again(path);
  EXPECT_EQ(again.Text(), FileText(path));
  TStringList sections;
  again.ReadSections(sections);
  EXPECT_EQ(sections.Lines(), (std::vector<std::string>{"General", "Other", "New"}));
}

TEST(IniFile, NumbersBooleansAndDefaults) {
  TMemIniFile ini("");
  ini.SetText(
      "[s]\nhex=0x1F\ndollar=$10\nneg=-7\nbad=12abc\nempty=\nbig=99999999999999999999\n"
      "float=1e3\nyes=1\nno=0\n");
  struct Case {
    const char* key;
    std::int64_t expected;
  };
  // hex is 0x1F = 31 and dollar is $10 = 16. The value 12abc is refused whole, not read as 12, and
  // big does not fit 64 bits, so both give the default 5.
  for (const Case& c : {Case{"hex", 31}, Case{"dollar", 16}, Case{"neg", -7}, Case{"bad", 5},
                        Case{"empty", 5}, Case{"big", 5}, Case{"missing", 5}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("s", c.key, 5), c.expected);
  }
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "float", 0), 1000);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "bad", 2.5), 2.5);
  EXPECT_TRUE(ini.ReadBool("s", "yes", false));
  EXPECT_FALSE(ini.ReadBool("s", "no", true));
  EXPECT_TRUE(ini.ReadBool("s", "missing", true));
  EXPECT_TRUE(ini.ValueExists("S", "EMPTY"));
  // A key with nothing after "=" exists, so ReadString gives its empty text and not the default,
  // although ReadInteger above falls back to 5 for the same key.
  EXPECT_EQ(ini.ReadString("s", "empty", "default"), "");

  ini.DeleteKey("s", "hex");
  EXPECT_FALSE(ini.ValueExists("s", "hex"));
  ini.EraseSection("S");
  EXPECT_FALSE(ini.SectionExists("s"));
}

TEST(IniFile, UnwritableFileRaises) {
  ScratchDir dir;
  TMemIniFile ini(dir / "missing-folder/x.ini");
  EXPECT_FALSE(ini.SectionExists("any"));  // a missing file reads as empty
  // This changes the lines in memory; the missing parent folder matters once UpdateFile tries to
  // write.
  ini.WriteString("a", "b", "c");
  EXPECT_THROW(ini.UpdateFile(), EStreamError);
}

}  // namespace
}  // namespace orv
