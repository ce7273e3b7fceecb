// Zip as scripts see it, against a scratch folder: entries added to new and
// existing archives, extraction of one entry, of a prefix and of all,
// folders zipped, zlib buffers, password archives read and written by the
// zip and unzip tools, and archives whose entry names try to leave their
// target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "client/api/script_scratch_fixture.h"
#include "client/runtime/script_prelude.h"
#include "common/atomic_file_writer.h"
#include "common/stream_utils.h"
#include "rtl/main_thread_queue.h"
#include "rtl/scratch_dir.h"

namespace orv::api_test {
namespace {

namespace fs = std::filesystem;

// The standard output of a command, or "exit <n>" when it fails.
std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "no pipe";
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  const int status = pclose(pipe.release());
  return status == 0 ? text : "exit " + std::to_string(status);
}

class ScriptZip : public ScriptScratchTest {
 protected:
  ScriptZip() : ScriptScratchTest("index.js") {}
  void SetUp() override { api.Eval<void>("globalThis.root = " + Quoted(dir.path())); }

  std::string Path(const std::string& name) { return dir / name; }
  // An archive of a.txt and sub/b.txt made by the zip tool.
  void ToolArchive(const std::string& name, const std::string& password = "") {
    Put("src/a.txt", "alpha");
    Put("src/sub/b.txt", "beta");
    const std::string options = password.empty() ? "-qr" : "-qrP " + password;
    ASSERT_EQ(Output("cd " + Path("src") + " && zip " + options + " " + Path(name) +
                     " a.txt sub/b.txt"),
              "");
  }

};

TEST_F(ScriptZip, AddToAnArchiveOpenedForReadingKeepsItsEntries) {
  ToolArchive("tool.zip");
  Put("c.txt", "gamma");
  Run<void>("const z = new Zip(root + '/tool.zip'); z.open(); z.add('c.txt', root + '/c.txt');"
            "z.add('d.bin', new Uint8Array([1, 2, 3])); z.close();");
  EXPECT_EQ(Run<std::string>("new Zip(root + '/tool.zip').fileNames.join()"),
            "a.txt,sub/b.txt,c.txt,d.bin");
  EXPECT_EQ(Output("unzip -p " + Path("tool.zip") + " c.txt"), "gamma");
  EXPECT_EQ(Output("unzip -p " + Path("tool.zip") + " a.txt"), "alpha");
  // The same name again replaces the entry.
  Run<void>("const y = new Zip(root + '/tool.zip'); y.add('A.txt', new Uint8Array([65]));"
            "y.add('a.txt', new Uint8Array([66])); y.close();");
  EXPECT_EQ(Output("unzip -p " + Path("tool.zip") + " a.txt"), "B");
  EXPECT_EQ(Thrown("new Zip(root + '/tool.zip').add('x', 3)"),
            "Zip.add( fileName, pathDataOrFile ) is called with unsupported `pathDataOrFile` "
            "parameter type!");
  EXPECT_EQ(Thrown("new Zip(42)"),
            "new Zip( pathOrFile, [password] ) is called with unsupported `pathOrFile` parameter "
            "type!");
}

TEST_F(ScriptZip, ExtractAllOneEntryOrNothing) {
  ToolArchive("tool.zip");
  Run<void>("globalThis.z = new Zip(root + '/tool.zip'); z.extract('*', root + '/all');");
  EXPECT_EQ(Content("all/a.txt"), "alpha");
  EXPECT_EQ(Content("all/sub/b.txt"), "beta");

  // An exact name (letter case ignored) writes that file at the target itself.
  Run<void>("z.extract('SUB/B.TXT', root + '/one.txt')");
  EXPECT_EQ(Content("one.txt"), "beta");
  // A prefix writes the entries it starts, below the target.
  Run<void>("z.extract('sub/', root + '/prefix')");
  EXPECT_EQ(Content("prefix/sub/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(dir / "prefix/a.txt"));
  // A name that starts nothing writes nothing.
  Run<void>("z.extract('nothing', root + '/none')");
  EXPECT_FALSE(fs::exists(dir / "none"));
  // So does a name that starts nothing without a target.
  Run<void>("z.extract('nothing')");
  EXPECT_EQ(Settle("z.extractAsync('nothing', 7)"), "ok: undefined");
  EXPECT_EQ(Thrown("z.extract('a.txt')"),
            "Zip.extract( fileName, targetPathOrFile ) is called with unsupported "
            "`targetPathOrFile` parameter type!");
  EXPECT_EQ(Settle("z.extractAsync('a.txt', root + '/async.txt')"), "ok: undefined");
  EXPECT_EQ(Content("async.txt"), "alpha");
}

// Files and folders that cannot all stand, in the archive or against what
// the target holds, are refused naming both before anything is written:
// the user's files keep their bytes and no entry is left.
TEST_F(ScriptZip, ClashingFilesAndFoldersAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    const char* entries;   // Python list of (name, bytes)
    const char* prepare;   // what the target holds before: "file" a file "a", "folder" a folder "a"
    const char* error;
  };
  const Case cases[] = {
      {"file-last.zip", "[('b.txt', b'new'), ('a/x', b'x'), ('a', b'file')]", "",
       "the entry \"a\" is a file where the entry \"a/x\" needs a folder"},
      {"file-first.zip", "[('a', b'file'), ('b.txt', b'new'), ('a/x', b'x')]", "",
       "the entry \"a\" is a file where the entry \"a/x\" needs a folder"},
      {"folder-entry.zip", "[('b.txt', b'new'), ('a/', b''), ('a', b'file')]", "",
       "the entry \"a\" is a file where the entry \"a/\""},
      {"over-folder.zip", "[('b.txt', b'new'), ('a', b'file')]", "folder",
       "the entry \"a\" would replace the folder"},
      {"under-file.zip", "[('b.txt', b'new'), ('a/x', b'x')]", "file",
       "the entry \"a/x\" needs a folder at"},
      {"twice.zip", "[('b.txt', b'one'), ('b.txt', b'two')]", "",
       "the entries \"b.txt\" and \"b.txt\" both name the file"},
      {"dot-level.zip", "[('a/x', b'one'), ('a/./x', b'two')]", "",
       "the entries \"a/x\" and \"a/./x\" both name the file"},
      {"double-slash.zip", "[('a//x', b'one'), ('a/x', b'two')]", "",
       "the entries \"a//x\" and \"a/x\" both name the file"},
      {"long-name.zip", "[('b.txt', b'new'), ('n' * 256, b'x')]", "",
       "has a name level of 256 bytes, longer than a file name can be (255)"},
      {"long-letters.zip", "[('b.txt', b'new'), ('\u00e9' * 128, b'x')]", "",
       "has a name level of 256 bytes, longer than a file name can be (255)"},
      {"long-level.zip", "[('b.txt', b'new'), ('m' * 256 + '/x', b'x')]", "",
       "has a name level of 256 bytes"},
      {"long-path.zip", "[('b.txt', b'new'), ('/'.join(['p' * 200] * 21) + '/x', b'x')]", "",
       "bytes, longer than a path can be (4095)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Output("python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:"
                     "\n  for n, b in " + std::string(c.entries) + ": z.writestr(n, b)\" " +
                     Path(c.name)),
              "");
    const std::string target = std::string(c.name) + ".out";
    Put(target + "/b.txt", "mine");
    if (std::string(c.prepare) == "folder") Put(target + "/a/kept.txt", "kept");
    if (std::string(c.prepare) == "file") Put(target + "/a", "my a");
    for (const std::string& code :
         {"Zip.extractAll(root + '/" + std::string(c.name) + "', root + '/" + target + "')",
          "new Zip(root + '/" + std::string(c.name) + "').extract('*', root + '/" + target + "')"}) {
      SCOPED_TRACE(code);
      const std::string thrown = Thrown(code);
      EXPECT_NE(thrown.find(c.error), std::string::npos) << thrown;
      EXPECT_NE(thrown.find("nothing is written"), std::string::npos) << thrown;
      EXPECT_EQ(Content(target + "/b.txt"), "mine");
      std::size_t entries = 0;
      for (const auto& entry : fs::recursive_directory_iterator(dir / target)) {
        (void)entry;
        ++entries;
      }
      const std::size_t expected = std::string(c.prepare) == "folder" ? 3u
                                   : std::string(c.prepare) == "file" ? 2u
                                                                      : 1u;
      EXPECT_EQ(entries, expected) << "something was left below " << target;
    }
  }
}

// A file that cannot take its name after others took theirs (a busy mount
// point, a file the user may not replace) gives the names back: every file
// of the user is as it was and no new file or hidden copy is left.
TEST_F(ScriptZip, AFailedPlacingPutsBackWhatWasReplaced) {
  ASSERT_EQ(Output("python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:"
                   "\n  for n in ['b.txt', 'sub/c.txt', 'e.txt', 'd.txt']: z.writestr(n, 'new ' + n)\" " +
                   Path("busy.zip")),
            "");
  struct Unhook {
    ~Unhook() { TAtomicFileWriter::failPlacing = nullptr; }
  } unhook;
  TAtomicFileWriter::failPlacing = [](const std::string& path) {
    return fs::path(path).filename() == "d.txt";
  };
  const auto names = [&](const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir / folder))
      found.insert(fs::relative(entry.path(), dir / folder).string());
    return found;
  };
  const std::set<std::string> before = {"b.txt", "d.txt", "sub", "sub/c.txt"};
  for (const char* how : {"Zip.extractAll(root + '/busy.zip', root + '/' + t)",
                          "new Zip(root + '/busy.zip').extract('*', root + '/' + t)"}) {
    SCOPED_TRACE(how);
    const std::string target = std::string("busy-") + (how[0] == 'Z' ? "all" : "star");
    Put(target + "/b.txt", "mine b");
    Put(target + "/sub/c.txt", "mine c");
    Put(target + "/d.txt", "mine d");
    const std::string thrown =
        Thrown("const t = '" + target + "'; " + std::string(how));
    EXPECT_NE(thrown.find("d.txt\": Device or resource busy"), std::string::npos) << thrown;
    EXPECT_EQ(Content(target + "/b.txt"), "mine b");
    EXPECT_EQ(Content(target + "/sub/c.txt"), "mine c");
    EXPECT_EQ(Content(target + "/d.txt"), "mine d");
    EXPECT_EQ(names(target), before);
  }
  // Without the fault every file takes its name and no replaced copy stays.
  TAtomicFileWriter::failPlacing = nullptr;
  Run<void>("Zip.extractAll(root + '/busy.zip', root + '/busy-all')");
  EXPECT_EQ(Content("busy-all/b.txt"), "new b.txt");
  EXPECT_EQ(Content("busy-all/d.txt"), "new d.txt");
  EXPECT_EQ(Content("busy-all/e.txt"), "new e.txt");
  EXPECT_EQ(names("busy-all"), (std::set<std::string>{"b.txt", "d.txt", "e.txt", "sub", "sub/c.txt"}));
}

TEST_F(ScriptZip, AddTakesTheFileAsItIsWhenAdded) {
  Put("grows.txt", "short");
  Put("shrinks.txt", "a rather long first content");
  Put("goes.txt", "gone later");
  Run<void>("globalThis.z = new Zip(root + '/taken.zip');"
            "for (const n of ['grows.txt', 'shrinks.txt', 'goes.txt']) z.add(n, root + '/' + n);");
  Put("grows.txt", "a much longer second content");
  Put("shrinks.txt", "cut");
  fs::remove(dir / "goes.txt");
  Run<void>("z.close()");
  EXPECT_EQ(Output("unzip -p " + Path("taken.zip") + " grows.txt"), "short");
  EXPECT_EQ(Output("unzip -p " + Path("taken.zip") + " shrinks.txt"), "a rather long first content");
  EXPECT_EQ(Output("unzip -p " + Path("taken.zip") + " goes.txt"), "gone later");
  EXPECT_NE(Thrown("new Zip(root + '/taken.zip').add('x', root + '/missing.txt')"), "");
  EXPECT_EQ(Output("unzip -Z1 " + Path("taken.zip")), "grows.txt\nshrinks.txt\ngoes.txt\n");
}

TEST_F(ScriptZip, ExtractionStopsAtTheInflatedSizeCapAndLeavesNoPart) {
  // 5000 bytes each, more than the cap below once inflated.
  Put("src/big.txt", std::string(5000, 'x'));
  Put("src/sub/big2.txt", std::string(5000, 'y'));
  ASSERT_EQ(Output("cd " + Path("src") + " && zip -qr " + Path("big.zip") + " big.txt sub"), "");
  const TCompressionLimits saved = CompressionLimits();
  CompressionLimits().MaxInflatedSize = 4096;
  struct Restore {
    TCompressionLimits saved;
    ~Restore() { CompressionLimits() = saved; }
  } restore{saved};
  for (const char* code : {"new Zip(root + '/big.zip').extract('big.txt', root + '/one.txt')",
                           "new Zip(root + '/big.zip').extract('*', root + '/all')",
                           "Zip.extractAll(root + '/big.zip', root + '/every')"}) {
    SCOPED_TRACE(code);
    const std::string thrown = Thrown(code);
    EXPECT_NE(thrown.find("unpacks to more than 4096 bytes (MaxInflatedSize)"), std::string::npos)
        << thrown;
  }
  EXPECT_FALSE(fs::exists(dir / "one.txt"));
  for (const char* folder : {"all", "every"}) {
    if (!fs::exists(dir / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir / folder))
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
  // The cap counts the whole extraction: both entries, 10000 bytes in all.
  CompressionLimits().MaxInflatedSize = 9999;
  EXPECT_NE(Thrown("Zip.extractAll(root + '/big.zip', root + '/whole')").find("9999 bytes"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "whole/big.txt"));
  CompressionLimits().MaxInflatedSize = 10000;
  Run<void>("Zip.extractAll(root + '/big.zip', root + '/whole')");
  EXPECT_EQ(Content("whole/big.txt"), std::string(5000, 'x'));
}

// Archives a hostile peer would send, made by hostile_zip.py: their entries
// count together against the cap, and entries that share stored bytes are
// refused; either way the error names the archive and nothing of it stays.
TEST_F(ScriptZip, HostileArchivesAreRefusedWholeNamingTheArchive) {
  const TCompressionLimits saved = CompressionLimits();
  struct Restore {
    TCompressionLimits saved;
    ~Restore() { CompressionLimits() = saved; }
  } restore{saved};
  CompressionLimits().MaxInflatedSize = 8192;
  struct Case {
    const char* name;
    const char* make;   // hostile_zip.py's kind and numbers
    const char* error;  // part of the message; empty when the archive is extracted
  };
  const Case cases[] = {
      // Each entry far under the cap, together over it.
      {"many.zip", "many 60 1000", "unpacks to more than 8192 bytes (MaxInflatedSize)"},
      // One 3000-byte kernel under 40 records: 120000 bytes from a small archive.
      {"kernel.zip", "kernel 40 3000", "entries whose data overlap"},
      {"overlap.zip", "overlap 100", "entries whose data overlap"},
      // Readers differ in which of two zip64 fields of a record they take.
      {"zip64twice.zip", "zip64twice 3000", "has a central directory that cannot be checked"},
      // Many small entries within the cap together.
      {"fits.zip", "many 60 100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_EQ(Output(std::string("python3 " ORV_SOURCE_DIR "/tests/client/api/hostile_zip.py ") +
                     Path(c.name) + " " + c.make),
              "");
    const std::string archive = "root + '/" + std::string(c.name) + "'";
    const std::string folder = std::string(c.name) + ".out";
    for (const std::string& code :
         {"new Zip(" + archive + ").extract('*', root + '/" + folder + "/one')",
          "Zip.extractAll(" + archive + ", root + '/" + folder + "/all')"}) {
      SCOPED_TRACE(code);
      if (*c.error == '\0') {
        Run<void>(code);
        continue;
      }
      const std::string thrown = Thrown(code);
      EXPECT_NE(thrown.find(c.error), std::string::npos) << thrown;
      EXPECT_NE(thrown.find(Path(c.name)), std::string::npos) << thrown;
    }
    std::size_t files = 0;
    if (fs::exists(dir / folder))
      for (const auto& entry : fs::recursive_directory_iterator(dir / folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, *c.error == '\0' ? 120u : 0u) << "files left below " << folder;
  }
  EXPECT_EQ(Content("fits.zip.out/all/e59.txt"), std::string(100, 'm'));
}

TEST_F(ScriptZip, ExtractionNeverWritesThroughALinkBelowTheTarget) {
  ToolArchive("tool.zip");
  fs::create_directories(dir / "elsewhere");
  for (const char* target : {"t1", "t2"}) {
    fs::create_directories(dir / target);
    fs::create_directory_symlink(dir / "elsewhere", fs::path(dir / target) / "sub");
  }
  for (const char* code : {"new Zip(root + '/tool.zip').extract('*', root + '/t1')",
                           "Zip.extractAll(root + '/tool.zip', root + '/t2')"}) {
    SCOPED_TRACE(code);
    EXPECT_NE(Thrown(code).find("is a link"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // A target that is itself a link is the caller's choice and is used.
  fs::create_directory_symlink(dir / "elsewhere", dir / "via");
  Run<void>("Zip.extractAll(root + '/tool.zip', root + '/via')");
  EXPECT_EQ(Content("elsewhere/sub/b.txt"), "beta");
}

TEST_F(ScriptZip, ExtractAllAndItsFailures) {
  ToolArchive("tool.zip");
  Run<void>("Zip.extractAll(root + '/tool.zip', root + '/out')");
  EXPECT_EQ(Content("out/a.txt"), "alpha");
  EXPECT_EQ(Content("out/sub/b.txt"), "beta");
  EXPECT_EQ(Thrown("Zip.extractAll(root + '/missing.zip', root + '/out')"),
            "Cannot Zip.extractAll, specified zip file does not exist.");
  Run<void>("const e = new Zip(root + '/empty.zip'); e.open(true); e.close();");
  EXPECT_EQ(Thrown("Zip.extractAll(root + '/empty.zip', root + '/out2')"),
            "Cannot Zip.extractAll, the zip file has no entries.");
  EXPECT_EQ(Settle("Zip.extractAllAsync(root + '/tool.zip', root + '/out3')"), "ok: undefined");
  EXPECT_EQ(Content("out3/sub/b.txt"), "beta");
}

TEST_F(ScriptZip, ZipDirNamesEntriesBelowTheFolder) {
  Put("folder/a.txt", "alpha");
  Put("folder/sub/b.txt", "beta");
  Run<void>("Zip.zipDir(root + '/folder', root + '/dir.zip')");
  EXPECT_EQ(Run<std::string>("new Zip(root + '/dir.zip').fileNames.join()"), "a.txt,sub/b.txt");
  EXPECT_EQ(Output("unzip -p " + Path("dir.zip") + " sub/b.txt"), "beta");
  EXPECT_EQ(Settle("Zip.zipDirAsync(root + '/folder/', root + '/dir2.zip')"), "ok: undefined");
  EXPECT_EQ(Output("unzip -Z1 " + Path("dir2.zip")), "a.txt\nsub/b.txt\n");
  EXPECT_NE(Thrown("Zip.zipDir(root + '/nowhere', root + '/dir3.zip')"), "");
}

// "/" is the only separator: a file named with a "\" keeps its name, as
// unzip reads it back. Folders that hold no file are kept as folder
// entries. A link to a file inside the folder is read through; one that
// leads outside refuses the whole archive, naming the link, and leaves an
// archive already at the target as it was.
TEST_F(ScriptZip, ZipDirKeepsNamesAndEmptyFoldersAndNoLinkLeadsOutside) {
  Put("folder/back\\slash.txt", "B");
  Put("folder/a.txt", "alpha");
  fs::create_directories(dir / "folder/empty");
  fs::create_directories(dir / "folder/deep/er");
  fs::create_symlink("a.txt", dir / "folder/inner-link.txt");
  Run<void>("Zip.zipDir(root + '/folder', root + '/dir.zip')");
  EXPECT_EQ(Output("unzip -Z1 " + Path("dir.zip")),
            "a.txt\nback\\slash.txt\ndeep/er/\nempty/\ninner-link.txt\n");
  ASSERT_EQ(Output("unzip -q " + Path("dir.zip") + " -d " + Path("unzipped")), "");
  EXPECT_EQ(Content("unzipped/back\\slash.txt"), "B");
  EXPECT_FALSE(fs::exists(dir / "unzipped/back"));
  EXPECT_TRUE(fs::is_directory(dir / "unzipped/empty"));
  EXPECT_TRUE(fs::is_directory(dir / "unzipped/deep/er"));
  EXPECT_EQ(Content("unzipped/inner-link.txt"), "alpha");
  // Read back here the same way, also by an extraction of one prefix.
  Run<void>("Zip.extractAll(root + '/dir.zip', root + '/extracted')");
  EXPECT_EQ(Content("extracted/back\\slash.txt"), "B");
  EXPECT_FALSE(fs::exists(dir / "extracted/back"));
  EXPECT_TRUE(fs::is_directory(dir / "extracted/deep/er"));
  Run<void>("new Zip(root + '/dir.zip').extract('back', root + '/prefix')");
  EXPECT_EQ(Content("prefix/back\\slash.txt"), "B");

  Put("secret.txt", "not for the archive");
  struct Case {
    const char* name;
    fs::path target;  // of the link, planted below folder/deep
  };
  const Case cases[] = {
      {"file", dir / "secret.txt"},
      {"through", "../../folder/../secret.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir / "folder/deep/outside.txt";
    fs::create_symlink(c.target, link);
    const std::string error = Thrown("Zip.zipDir(root + '/folder', root + '/dir.zip')");
    EXPECT_NE(error.find("the link \"" + link.string() + "\" leads to \"" +
                         fs::canonical(dir / "secret.txt").string() + "\", outside it"),
              std::string::npos)
        << error;
    EXPECT_EQ(Settle("Zip.zipDirAsync(root + '/folder', root + '/dir.zip')").rfind("error: ", 0),
              0u);
    EXPECT_EQ(Output("unzip -Z1 " + Path("dir.zip")),
              "a.txt\nback\\slash.txt\ndeep/er/\nempty/\ninner-link.txt\n");
    fs::remove(link);
  }
}

// An entry name that cannot be stored as it is (a NUL would end it) or
// that would be extracted outside the target folder (a leading "/", a ".."
// level) is refused naming it, with bytes, a file or a password; the
// archive keeps the entries added beside it. Names that merely hold dots
// are entries like any other.
TEST_F(ScriptZip, AddRefusesNamesThatCannotStayInTheTarget) {
  Put("c.txt", "gamma");
  struct Case {
    const char* name;  // a script string literal
    const char* shown;
    const char* why;
  };
  const Case cases[] = {
      {R"('a\0b.txt')", "a\\0b.txt", "a name cannot hold a NUL character"},
      {"'../up.txt'", "../up.txt", "a \"..\" level would be extracted outside the target folder"},
      {"'a/../../b.txt'", "a/../../b.txt",
       "a \"..\" level would be extracted outside the target folder"},
      {"'sub/..'", "sub/..", "a \"..\" level would be extracted outside the target folder"},
      {"'/abs.txt'", "/abs.txt",
       "a name that begins with \"/\" would be extracted outside the target folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string refusal = "Cannot add the entry \"" + std::string(c.shown) +
                                "\" to the zip archive \"" + Path("names.zip") + "\": " + c.why;
    for (const std::string source : {"new Uint8Array([1])", "root + '/c.txt'"}) {
      EXPECT_EQ(Thrown("const z = new Zip(root + '/names.zip'); try { z.add(" +
                       std::string(c.name) + ", " + source + "); } finally { z.close(); }"),
                refusal);
    }
    EXPECT_EQ(Settle("new Zip(root + '/names.zip').addAsync(" + std::string(c.name) +
                     ", new Uint8Array([1]))"),
              "error: " + refusal);
    const std::string secret = "Cannot add the entry \"" + std::string(c.shown) +
                               "\" to the zip archive \"" + Path("secret.zip") + "\": " + c.why;
    EXPECT_EQ(Thrown("const s = new Zip(root + '/secret.zip', 'pw'); try { s.add(" +
                     std::string(c.name) + ", root + '/c.txt'); } finally { s.close(); }"),
              secret);
  }
  Run<void>("const z = new Zip(root + '/names.zip'); z.add('a..b.txt', root + '/c.txt');"
            "z.add('..hidden', new Uint8Array([65])); z.add('sub/.../x', new Uint8Array([66]));"
            "z.close();");
  EXPECT_EQ(Output("unzip -Z1 " + Path("names.zip")), "a..b.txt\n..hidden\nsub/.../x\n");
  EXPECT_EQ(Output("unzip -p " + Path("names.zip") + " a..b.txt"), "gamma");
}

TEST_F(ScriptZip, DeflateAndInflate) {
  Run<void>("globalThis.z = new Zip(root + '/unused.zip');"
            "globalThis.input = new TextEncoder().encode('hello hello hello');"
            "globalThis.packed = z.deflate(input);");
  EXPECT_EQ(Run<std::string>("packed[0].toString(16) + ' ' + packed[1].toString(16)"), "78 1");
  EXPECT_EQ(Run<std::string>("new TextDecoder().decode(z.inflate(packed))"), "hello hello hello");
  EXPECT_TRUE(Run<bool>("z.deflate(new Uint8Array(0)) instanceof Uint8Array && "
                        "z.deflate(new Uint8Array(0)).length === 0 && "
                        "z.inflate(new Uint8Array(0)).length === 0"));
  EXPECT_EQ(Thrown("z.deflate('x')"), "File.deflate(buffer) buffer is of invalid type.");
  EXPECT_EQ(Thrown("z.inflate(7)"), "File.inflate(buffer) buffer is of invalid type.");
  EXPECT_NE(Thrown("z.inflate(new Uint8Array([1, 2, 3]))"), "");
  EXPECT_EQ(Settle("z.inflateAsync(z.deflate(input)).then(b => new TextDecoder().decode(b))"),
            "ok: hello hello hello");
  EXPECT_EQ(Settle("z.deflateAsync(input).then(b => b[0])"), "ok: 120");
  EXPECT_FALSE(fs::exists(dir / "unused.zip")) << "the archive is not involved";
}

// What inflates in memory for a script has a cap of its own, named in the
// error, well below what an extraction to files may unpack.
TEST_F(ScriptZip, InflateInMemoryStopsAtItsCapNamingIt) {
  const TCompressionLimits saved = CompressionLimits();
  struct Restore {
    TCompressionLimits saved;
    ~Restore() { CompressionLimits() = saved; }
  } restore{saved};
  EXPECT_LT(CompressionLimits().MaxInflatedInMemory, CompressionLimits().MaxInflatedSize);
  CompressionLimits().MaxInflatedInMemory = 4096;
  Run<void>("globalThis.z = new Zip(root + '/unused.zip');"
            "globalThis.big = z.deflate(new Uint8Array(5000));"
            "globalThis.fits = z.deflate(new Uint8Array(4096));");
  const std::string thrown = Thrown("z.inflate(big)");
  EXPECT_NE(thrown.find("4096 bytes (MaxInflatedInMemory)"), std::string::npos) << thrown;
  EXPECT_EQ(Run<double>("z.inflate(fits).length"), 4096);
}

TEST_F(ScriptZip, PasswordArchivesSpeakTheZipTools) {
  Run<void>("const z = new Zip(root + '/secret.zip', 's3cret');"
            "z.add('note.txt', new TextEncoder().encode('hidden words')); z.close();");
  EXPECT_EQ(Output("unzip -P s3cret -p " + Path("secret.zip") + " note.txt"), "hidden words");
  EXPECT_NE(Output("unzip -P wrong -p " + Path("secret.zip") + " note.txt 2>/dev/null"),
            "hidden words");

  // A file added by path is taken as it is at the add, whatever its size,
  // and read back by unzip and by us.
  std::string large;
  for (int line = 0; large.size() < (12u << 20); ++line)
    large += std::to_string(line * 2654435761u) + " is a line of a large report\n";
  Put("large.txt", large);
  Run<void>("globalThis.s = new Zip(root + '/secret.zip', 's3cret');"
            "s.add('large.txt', root + '/large.txt');");
  Put("large.txt", "changed after the add");
  Run<void>("s.close()");
  EXPECT_TRUE(Output("unzip -P s3cret -p " + Path("secret.zip") + " large.txt") == large);
  EXPECT_EQ(Output("unzip -P s3cret -p " + Path("secret.zip") + " note.txt"), "hidden words");
  Run<void>("new Zip(root + '/secret.zip', 's3cret').extract('large.txt', root + '/back.txt')");
  EXPECT_TRUE(Content("back.txt") == large);

  ToolArchive("tool-secret.zip", "t00l");
  Run<void>("new Zip(root + '/tool-secret.zip', 't00l').extract('*', root + '/plain')");
  EXPECT_EQ(Content("plain/sub/b.txt"), "beta");
  EXPECT_EQ(Thrown("new Zip(root + '/tool-secret.zip', 'nope').extract('a.txt', root + '/x')"),
            "Invalid archive password!");
  EXPECT_FALSE(fs::exists(dir / "x") && Content("x") == "alpha");

}

// A lone surrogate would reach the archive as U+FFFD: a password that
// others open too, or another file. The runtime's script additions refuse
// it, the password not shown; the class stays what scripts construct and
// test against.
TEST_F(ScriptZip, APathOrPasswordHoldingALoneSurrogateIsRefused) {
  api.Eval<void>(ScriptPrelude(false));
  EXPECT_EQ(Thrown("new Zip(root + '/sur.zip', 'pw\\ud800')"),
            "new Zip(): the archive's password cannot hold a lone surrogate: no file name or "
            "password carries one.");
  EXPECT_EQ(Thrown("new Zip(root + '/\\udc00.zip')"),
            "new Zip(): the archive's path cannot hold a lone surrogate (it holds the lone "
            "surrogate U+DC00 at " + std::to_string(dir.path().size() + 1) +
            ", which no stored text can carry): no file name or password carries one.");
  EXPECT_FALSE(fs::exists(dir / "sur.zip"));
  Run<void>("const z = new Zip(root + '/plain.zip', 'pw'); z.add('a.txt', new TextEncoder().encode('a')); z.close();");
  EXPECT_TRUE(Run<bool>("new Zip(root + '/plain.zip', 'pw') instanceof Zip"));
  EXPECT_EQ(Run<std::string>("new Zip(root + '/plain.zip', 'pw').fileNames.join()"), "a.txt");
  // So are the names and paths its members take; nothing is written.
  for (const char* call : {"new Zip(root + '/plain.zip', 'pw').add('b\\ud800.txt', new Uint8Array([1]))",
                           "new Zip(root + '/plain.zip', 'pw').extract('a.txt', root + '/x\\udc00')",
                           "Zip.zipDir(root + '/d\\ud800.zip', root)",
                           "Zip.extractAll(root + '/plain.zip', root + '/t\\udfff')"})
    EXPECT_NE(Thrown(call).find("cannot be a file or entry name (it holds the lone surrogate"),
              std::string::npos)
        << call;
  EXPECT_EQ(Settle("Zip.zipDirAsync(root + '/e\\ud800.zip', root)").rfind("error: Zip.zipDirAsync(): ", 0),
            0u);
  EXPECT_EQ(Run<std::string>("new Zip(root + '/plain.zip', 'pw').fileNames.join()"), "a.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "only plain.zip";
}

// An entry made on a Unix host keeps a "\\" in its file's name; one made
// elsewhere uses it between levels, as unzip reads both.
TEST_F(ScriptZip, ABackslashSeparatesLevelsOnlyInArchivesMadeElsewhere) {
  const std::string archive = Path("hosts.zip");
  ASSERT_EQ(Output("python3 - " + archive + R"( <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, host in (('unix\\name.txt', 3), ('dos\\sub.txt', 0)):
        entry = zipfile.ZipInfo(name)
        entry.create_system = host
        z.writestr(entry, name)
EOF)"),
            "");
  // unzip warns of the backslashes it reads as separators.
  Output("unzip -qq " + archive + " -d " + Path("unzipped") + " 2>/dev/null");
  Run<void>("Zip.extractAll(root + '/hosts.zip', root + '/extracted')");
  for (const char* top : {"unzipped", "extracted"}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(Content(std::string(top) + "/unix\\name.txt"), "unix\\name.txt");
    EXPECT_EQ(Content(std::string(top) + "/dos/sub.txt"), "dos\\sub.txt");
  }
}

TEST_F(ScriptZip, EntryNamesNeverLeaveTheTargetNorMakeLinks) {
  const std::string archive = Path("evil.zip");
  ASSERT_EQ(Output("python3 - " + archive + R"( <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ('../evil.txt', '/abs.txt', 'a/../../b.txt', '..\\c.txt', 'ok.txt'):
        z.writestr(zipfile.ZipInfo(name), 'bad' if name != 'ok.txt' else 'good')
    link = zipfile.ZipInfo('link')
    link.external_attr = (0o120777 << 16)
    link.create_system = 3
    z.writestr(link, '/etc/passwd')
EOF)"),
            "");
  for (const char* code : {"new Zip(root + '/evil.zip').extract('*', root + '/t1/in')",
                           "Zip.extractAll(root + '/evil.zip', root + '/t2/in')"}) {
    Run<void>(code);
  }
  for (const char* target : {"t1", "t2"}) {
    const fs::path top = dir / target;
    std::size_t outside = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
      const std::string relative = fs::relative(entry.path(), top).string();
      if (!relative.starts_with("in")) ++outside;
    }
    EXPECT_EQ(outside, 0u) << target;
    EXPECT_EQ(Content(std::string(target) + "/in/ok.txt"), "good");
    EXPECT_EQ(Content(std::string(target) + "/in/link"), "/etc/passwd") << "a regular file";
  }
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
}

}  // namespace
}  // namespace orv::api_test
