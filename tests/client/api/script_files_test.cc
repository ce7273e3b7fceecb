// io.path and io.file as scripts see them: every test runs script code that
// is stored, as far as the engine knows, as <scratch>/app/index.js, so that
// relative paths resolve into the scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/api/script_scratch_fixture.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/main_thread_queue.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"

namespace orv::api_test {
namespace {

namespace fs = std::filesystem;

// Runs short pieces of script against __path and __file and compares what they return, the errors
// they raise and the files they leave on disk. The fixture first makes the app folder and stores
// the scratch path in the script global root, which the test scripts rely on. Files are prepared
// and checked from C++, so a result is not judged by the script objects alone. A relative name in
// a script, such as 'f.txt', is app/f.txt on the C++ side, while root + '/...' gives a full path.
// Script globals such as f live on between the Run calls of one test.
class ScriptFiles : public ScriptScratchTest {
 protected:
  ScriptFiles() : ScriptScratchTest("app/index.js") {}
  void SetUp() override {
    // Nothing here writes index.js itself, so the folder that the script is said to run in has to
    // be made by hand.
    fs::create_directories(dir / "app");
    // The path goes in as a quoted script literal. It is set on globalThis because each Run is a
    // separate piece of code that must still find it.
    api.Eval<void>("globalThis.root = " + Quoted(dir.path()));
  }
};

// ---- __path ---------------------------------------------------------------------------

TEST_F(ScriptFiles, PathTexts) {
  // The code is a script expression that has to yield text; hence the String(...) around the rows
  // that give a boolean.
  struct Case {
    const char* code;
    const char* expected;
  };
  // The results are pure text work, as none of these paths is created. In join an absolute part
  // drops what stood before it, so 'a' and '/b' give "/b". The four backslashes are two in the
  // script source and so one in the string, which join turns into a slash. Only the last extension
  // counts: "c.tar.gz" loses ".gz" and keeps ".tar".
  const Case cases[] = {
      {"__path.dir('a/b/c.txt')", "a/b"},
      {"__path.dir('c.txt')", ""},
      {"__path.dir('/c.txt')", "/"},
      {"__path.fileName('a/b/c.tar.gz')", "c.tar.gz"},
      {"__path.fileName('a/b/c.tar.gz', true)", "c.tar"},
      {"__path.fileName('a/b/')", ""},
      {"__path.root('/x/y')", "/"},
      {"__path.root('x/y')", ""},
      {"__path.ext('archive.tar.gz')", ".gz"},
      {"__path.ext('a.d/b')", ""},
      {"__path.changeext('a.txt', '')", "a"},
      {"__path.changeext('a/b', '.md')", "a/b.md"},
      {"__path.changeext('a.txt', '.json')", "a.json"},
      {"__path.join()", ""},
      {"__path.join('a')", "a"},
      {"__path.join('a', '/b')", "/b"},
      {"__path.join('a/b', 'c\\\\d')", "a/b/c/d"},
      {"__path.join('a/', 'b', 'c')", "a/b/c"},
      {"String(__path.isAbsolute('/a'))", "true"},
      {"String(__path.isAbsolute('a'))", "false"},
      {"String(__path.isRelative('a'))", "true"},
      {"__path.delimiter", ":"},
      {"__path.separator", "/"},
  };
  // The code is printed on failure, since otherwise all rows would report the same source line.
  for (const Case& c : cases) EXPECT_EQ(Run<std::string>(c.code), c.expected) << c.code;
  EXPECT_EQ(Thrown("new __path()"), "Cannot create Path object. Use Path's static members instead.");
  // The script receives the escape \0, a NUL character, which would end the path early in any C
  // call that took it.
  EXPECT_EQ(Thrown("__path.join('a', 'b\\0c')"), "Invalid characters in path");
}

TEST_F(ScriptFiles, ResolveIsRelativeToTheRunningScript) {
  // The base is the folder of the running script, app, and not index.js or the working directory
  // of the process.
  EXPECT_EQ(Run<std::string>("__path.resolve('data/x.json')"), dir / "app/data/x.json");
  // From app, ".." goes up to the scratch folder and "." is dropped, which leaves up/x. The folder
  // up is never created, so resolving does not need the target to exist.
  EXPECT_EQ(Run<std::string>("__path.resolve('../up/./x')"), dir / "up/x");
  EXPECT_EQ(Run<std::string>("__path.resolve('/t/../u')"), "/u");
  EXPECT_EQ(Thrown("__path.resolve('')"), "The path is empty");
}

TEST_F(ScriptFiles, ReadDirListsTheFilesThatMatch) {
  Put("list/a.txt", "a");
  Put("list/b.txt", "b");
  Put("list/c.json", "c");
  Put("list/sub/d.txt", "d");
  // A link to a folder has to count as a folder. The lists expected below leave it out, just as
  // they leave out sub.
  fs::create_symlink(dir / "list/sub", dir / "list/link-to-sub");
  // The order in which a folder is read is not fixed, so the names are sorted before they are
  // joined. The parameter is script text and is pasted between the parentheses as it stands.
  auto listed = [&](const std::string& args) {
    return Run<std::string>("__path.readdir(" + args + ").sort().join(',')");
  };
  const std::string list = dir / "list";
  // Entries come back as full paths, and sub is not searched: d.txt is missing from the result.
  EXPECT_EQ(listed("root + '/list'"), list + "/a.txt," + list + "/b.txt," + list + "/c.json");
  EXPECT_EQ(listed("root + '/list', '*.txt'"), list + "/a.txt," + list + "/b.txt");
  EXPECT_EQ(listed("root + '/list', '?.json'"), list + "/c.json");
  EXPECT_EQ(listed("root + '/list', ''"), listed("root + '/list', '*.*'"));
  // readDir is a second spelling of readdir. The slash at the end of the folder is not doubled in
  // the result.
  EXPECT_EQ(Run<std::string>("__path.readDir(root + '/list/', 'a*').join()"), list + "/a.txt");
  // The current folder, with and without the pattern.
  EXPECT_EQ(listed("'.'"), listed("'.', '*'"));
  // The operator / binds tighter than +, so the path is complete before the texts around it are
  // added.
  EXPECT_EQ(Thrown("__path.readdir(root + '/none')"),
            "Cannot list the folder \"" + dir / "none" + "\". No such file or directory");
  // The pattern is matched against names within one folder, so a slash in it is refused instead of
  // being taken as a subfolder.
  EXPECT_EQ(Thrown("__path.readdir(root, 'a/b')"), "Invalid characters in the search pattern");
}

TEST_F(ScriptFiles, TestsAttributesAndTimes) {
  Put("t/file.txt", "x");
  const std::string file = dir / "t/file.txt";
  EXPECT_TRUE(Run<bool>("__path.isFile(root + '/t/file.txt') && !__path.isDir(root + '/t/file.txt')"));
  EXPECT_TRUE(Run<bool>("__path.isDir(root + '/t') && !__path.isFile(root + '/t')"));
  EXPECT_TRUE(Run<bool>("__path.exists(root + '/t') && __path.exists(root + '/t/file.txt')"));
  // A missing path is neither.
  EXPECT_TRUE(Run<bool>("!__path.isFile(root + '/no') && !__path.isDir(root + '/no') && "
                        "!__path.exists(root + '/no') && !__path.exists('')"));

  // Read-only (0) among the numbers sets it; 99 is no attribute; without it
  // the file is writable again.
  Run<void>("__path.chmod(root + '/t/file.txt', [0, 99])");
  // The flag is read with the native helper, independent of the script members under test.
  EXPECT_TRUE(GetPathReadOnly(file));
  // Only the lowest 8 bits of a number count: 260 is 256 + 4 and stands for 4. No 0 is in the
  // list, so the read-only state is cleared.
  Run<void>("__path.chmod(root + '/t/file.txt', [256 + 4])");
  EXPECT_FALSE(GetPathReadOnly(file));
  Run<void>("__path.chmod(root + '/t/file.txt', [256])");  // 256 is 0 in its lowest 8 bits
  EXPECT_TRUE(GetPathReadOnly(file));
  // The list is the complete new state and not an addition to the old one, so a list without 0
  // makes the file writable.
  Run<void>("__path.chmod(root + '/t/file.txt', [])");
  EXPECT_FALSE(GetPathReadOnly(file));
  EXPECT_EQ(Thrown("__path.chmod(root + '/no', [0])"), "");
  // A misspelt member (undefined) is no attribute, nor is a lone number;
  // neither changes the file.
  Run<void>("__path.chmod(root + '/t/file.txt', [0])");
  // Items and arguments are counted from 1 in the message: undefined is at index 1 and is reported
  // as item 2. The valid 4 before it does not save the call.
  EXPECT_EQ(Thrown("__path.chmod(root + '/t/file.txt', [4, undefined])"),
            "undefined is not a FileAttribute (item 2 of argument 2 of chmod)");
  EXPECT_EQ(Thrown("__path.chmod(root + '/t/file.txt', 4)"),
            "The attributes are not an array of FileAttribute members (argument 2 of chmod)");
  // The file was made read-only just before the two refused calls. Had either of them applied its
  // 4, the flag would now be cleared.
  EXPECT_TRUE(GetPathReadOnly(file));
  Run<void>("__path.chmod(root + '/t/file.txt', [])");

  // The time ends in 123 milliseconds, so a conversion that rounds to whole seconds would show up
  // in the next check.
  SetPathLastWriteTimeUTC(file, UnixMsToDateTime(1700000000123));
  EXPECT_EQ(Run<double>("__path.mtime(root + '/t/file.txt').getTime()"), 1700000000123);
  // Reading the file may or may not move the access time, depending on how the file system is
  // mounted, so only the type is checked.
  EXPECT_TRUE(Run<bool>("__path.atime(root + '/t/file.txt') instanceof Date"));
  // The test does not set this time, so it can only ask for one later than 1970.
  EXPECT_GT(Run<double>("__path.ctime(root + '/t/file.txt').getTime()"), 0);
  // A missing file has the zero date-time.
  EXPECT_EQ(Run<double>("__path.mtime(root + '/no').getTime()"), 0);
  // In the script the zero date-time is a valid Date with getTime() 0. A missing file therefore
  // raises no error here and cannot be told from a file dated at the epoch.
  EXPECT_EQ(Run<double>("__path.ctime(root + '/no').getTime()"), 0);
  EXPECT_EQ(Thrown("__path.atime('')"), "The path is empty");
}

TEST_F(ScriptFiles, TemporaryNamesAndUserFolders) {
  const std::string tmp = Environment().TemporaryDir();
  EXPECT_EQ(Run<std::string>("__path.tmpdir"), tmp);
  EXPECT_EQ(Run<std::string>("__path.tempDirectory"), tmp);
  // The extension may be given with or without its dot: 'txt' and '.txt' both have to end in a
  // single ".txt".
  for (const char* call : {"__path.getTmpFile('txt')", "__path.getTmpFile('.txt')",
                           "__path.tmpfile('txt')", "__path.getTempFile('.txt')"}) {
    // The arrow function evaluates the call once and tests that one name twice, as a second call
    // would give another name. What follows tmpdir must begin with the 32 hex digits, so tmpdir
    // itself has to end with its separator.
    EXPECT_TRUE(Run<bool>(std::string("(n => n.startsWith(__path.tmpdir) && "
                                      "/^[0-9A-Fa-f]{32}\\.txt$/.test(n.slice(__path.tmpdir.length)))(") +
                          call + ")"))
        << call;
  }
  // Without an argument the extension is ".~tmp". The pattern has no ^ because the whole path is
  // tested here.
  EXPECT_TRUE(Run<bool>("/[0-9A-Fa-f]{32}\\.~tmp$/.test(__path.getTmpFile())"));
  EXPECT_TRUE(Run<bool>("__path.getTmpFile() !== __path.getTmpFile()"));
  // Only a name is handed out. The file is not created, so the caller has to do that.
  EXPECT_FALSE(fs::exists(Run<std::string>("__path.getTmpFile()")));

  const std::string home = Platform().HomeDir();
  // The documents folder is compared with what the platform reports, while the four below are
  // fixed names under the home folder.
  EXPECT_EQ(Run<std::string>("__path.documentsDirectory"), Platform().DocumentsDir());
  EXPECT_EQ(Run<std::string>("__path.picturesDirectory"), home + "/Pictures");
  EXPECT_EQ(Run<std::string>("__path.musicDirectory"), home + "/Music");
  EXPECT_EQ(Run<std::string>("__path.videosDirectory"), home + "/Videos");
  EXPECT_EQ(Run<std::string>("__path.downloadsDirectory"), home + "/Downloads");
}

// ---- __file: an open file ------------------------------------------------------------

TEST_F(ScriptFiles, ConstructorWritesTheDataAndTheObjectReadsIt) {
  // The data comes first and the path second. The folder app/out does not exist yet, so the
  // constructor has to create it. The object is kept in a global for the calls that follow.
  Run<void>("globalThis.f = new __file('hello world!', 'out/first.txt')");
  // The file is still open here, so the data must reach the disk without waiting for close().
  EXPECT_EQ(Content("app/out/first.txt"), "hello world!");
  EXPECT_EQ(Run<std::string>("f.path"), dir / "app/out/first.txt");
  EXPECT_EQ(Run<std::string>("f.name"), "first.txt");
  EXPECT_EQ(Run<double>("f.size"), 12);
  // Positioned reads.
  EXPECT_EQ(Run<std::string>("f.readText(6)"), "world!");
  // Four bytes are asked for at position 10 but only two are left, 'd' (100) and '!' (33), so a
  // read may return fewer than requested.
  EXPECT_EQ(Run<std::string>("Array.from(f.read(10, 4)).join()"), "100,33");
  // A read that finds nothing gives undefined and not an empty array, so scripts must check before
  // they use length.
  EXPECT_TRUE(Run<bool>("f.read(100) === undefined"));
  EXPECT_TRUE(Run<bool>("f.read(1, 2) instanceof Uint8Array"));
  // Without a position the read goes on from where the file stands.
  EXPECT_EQ(Run<std::string>("f.readText(1, 4) + '|' + f.readText(0, 3) + '|' + f.readText()"),
            "ello| wo|rld!");
  // Closing twice is allowed; the second call does nothing.
  Run<void>("f.close(); f.close()");
  // On a closed object the properties still answer, with -1 or empty text, while the reading and
  // writing methods raise an error.
  EXPECT_EQ(Run<double>("f.size"), -1);
  EXPECT_EQ(Run<std::string>("f.path + '|' + f.name"), "|");
  EXPECT_EQ(Thrown("f.read()"), "The file is closed");
  EXPECT_EQ(Thrown("f.write('x')"), "The file is closed");
  EXPECT_EQ(Thrown("f.readLine()"), "The file is closed");
}

TEST_F(ScriptFiles, FlagsDecideTheAccess) {
  Put("app/f.txt", "abcdef");
  // Read only: reading works, writing fails.
  EXPECT_EQ(Run<std::string>("new __file(null, 'f.txt', {flags: 'r'}).readText()"), "abcdef");
  // Without options the file is opened for reading.
  EXPECT_EQ(Run<std::string>("new __file(null, 'f.txt').readText()"), "abcdef");
  EXPECT_EQ(Run<std::string>("new __file(null, 'f.txt', {flags: ''}).readText()"), "abcdef");
  // The object does not check its flags before writing. The refusal comes from the system, as the
  // descriptor was opened for reading only.
  EXPECT_EQ(Thrown("new __file(null, 'f.txt', {flags: 'r'}).write('x')"),
            "Stream write error: Bad file descriptor");
  // "w" without overwrite or data keeps the content: a shorter write leaves
  // the tail.
  Run<void>("new __file(null, 'f.txt', {flags: 'W'}).write('XY')");
  // Flags are accepted in either case. XY replaces the bytes 0 and 1, and "cdef" stays.
  EXPECT_EQ(Content("app/f.txt"), "XYcdef");
  // Read and write.
  EXPECT_EQ(Run<std::string>("(() => { const f = new __file(null, 'f.txt', {flags: 'rw'});"
                             " f.write('12', 4); return f.readText(1); })()"),
            "Ycd12");
  // "a" places the file at its end; with data the content stays.
  Run<void>("new __file(null, 'f.txt', {flags: 'a'}).write('+')");
  Run<void>("new __file('!', 'f.txt', {flags: 'a'})");
  // The steps build on each other: "XYcdef" takes 12 at position 4 and becomes "XYcd12", then the
  // two appending calls add + and !. Changing one step changes each expected text after it.
  EXPECT_EQ(Content("app/f.txt"), "XYcd12+!");
  // overwrite empties it.
  Run<void>("new __file(null, 'f.txt', {flags: 'w', overwrite: true})");
  EXPECT_EQ(Content("app/f.txt"), "");

  const std::string missing = dir / "app/missing.txt";
  // Flag "w" alone does not create a file when no data is given; compare the exclusive creation
  // with data at the end of this test.
  EXPECT_EQ(Thrown("new __file(null, 'missing.txt', {flags: 'w'})"),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(Thrown("new __file(null, 'missing.txt')"),
            "Cannot open file \"" + missing + "\". No such file or directory");
  // The flags appear in lower case in the message although the script wrote WX. The x makes an
  // existing file an error.
  EXPECT_EQ(Thrown("new __file(null, 'f.txt', {flags: 'WX'})"),
            "File " + dir / "app/f.txt" + " already exists and cannot be opened with flags wx");
  // shareAll already covers reading, and giving both is refused before the read-only open that
  // would otherwise succeed.
  EXPECT_EQ(Thrown("new __file(null, 'f.txt', {shareRead: true, shareAll: true})"),
            "The file share options cannot be combined");
  // Exclusive creation of a new file.
  EXPECT_EQ(Thrown("new __file('new', 'fresh/n.txt', {flags: 'wx'})"), "");
  // As above, the missing folder is created along with the file.
  EXPECT_EQ(Content("app/fresh/n.txt"), "new");
}

TEST_F(ScriptFiles, DataOfAnInvalidTypeTouchesNoFile) {
  Put("app/keep.txt", "keep");
  // Each entry is script source for one value that is neither text nor bytes: a number, a boolean,
  // a plain object and a date.
  for (const char* data : {"5", "true", "{}", "new Date()"}) {
    // The type has to be checked before the file is opened for writing, or a refused call could
    // already have emptied it.
    EXPECT_EQ(Thrown(std::string("new __file(") + data + ", 'keep.txt')"),
              "File.write(data, pos, length) data is of invalid type.")
        << data;
    EXPECT_EQ(Thrown(std::string("__file.write('keep.txt', ") + data + ")"),
              "File.write(data, pos, length) data is of invalid type.")
        << data;
  }
  // Eight calls were refused by now, two for each value, and the content has to be untouched.
  EXPECT_EQ(Content("app/keep.txt"), "keep");
  EXPECT_EQ(Thrown("new __file(null, 'keep.txt', {flags: 'rw'}).write({})"),
            "File.write(data, pos, length) data is of invalid type.");
  // Bytes from typed and plain arrays.
  Run<void>("new __file(new Uint8Array([65, 66, 67]), 'bytes.bin')");
  EXPECT_EQ(Content("app/bytes.bin"), "ABC");
  // The arguments after the data are the position in the file and the number of bytes to take. The
  // first two bytes, 97 and 98, go to position 1 and turn "ABC" into "Aab"; 99 and 100 are not
  // used.
  Run<void>("new __file(null, 'bytes.bin', {flags: 'rw'}).write([97, 98, 99, 100], 1, 2)");
  EXPECT_EQ(Content("app/bytes.bin"), "Aab");
}

TEST_F(ScriptFiles, EncodingsAndLines) {
  // Texts in the object's encoding; lines always in UTF-8 with CR LF.
  Run<void>("globalThis.f = new __file('\\u00e9a', 'enc.txt', {encoding: 'utf-16', flags: 'rw'});"
            "f.writeLine('abc')");
  // The length 9 is given because the text contains zero bytes, at which a plain literal would
  // end. Two UTF-16 characters take 4 bytes, low byte first and with no byte order mark, and "abc"
  // with CR LF takes 5.
  EXPECT_EQ(Content("app/enc.txt"), std::string("\xE9\0a\0abc\r\n", 9));
  // The length counts bytes, not characters: 4 bytes of UTF-16 give two characters. The expected
  // literal is split because the a would otherwise be read as part of the hex escape.
  EXPECT_EQ(Run<std::string>("new __file(null, 'enc.txt', {encoding: 'utf-16'}).readText(0, 4)"),
            "\xC3\xA9" "a");
  // The byte E9 is é in windows-1252 but not valid UTF-8 on its own, so the text comes out right
  // only if the encoding option is used.
  Put("app/latin.txt", "caf\xE9");
  EXPECT_EQ(Run<std::string>("__file.readText('latin.txt', {encoding: 'windows-1252'})"),
            "caf\xC3\xA9");
  // An unknown encoding is UTF-8.
  EXPECT_EQ(Run<std::string>("__file.readText('enc.txt', {encoding: 'no-such', position: 4})"),
            "abc\r\n");

  Put("app/lines.txt", "\xEF\xBB\xBFone\r\ntwo\nthree\r\rfour");
  // CR LF, LF and a lone CR each end a line, so the two CRs after "three" enclose an empty one.
  // The byte order mark is not part of the first line. The sixth read is past the end and adds an
  // empty item, hence the final bar.
  EXPECT_EQ(Run<std::string>("(() => { const f = new __file(null, 'lines.txt'); const l = [];"
                             " for (let i = 0; i < 6; i++) l.push(f.readLine()); return l.join('|');"
                             " })()"),
            "one|two|three||four|");
  // Positions count the byte order mark too: 3 bytes for it, 3 for "one" and 2 for CR LF make 8,
  // the start of "two".
  EXPECT_EQ(Run<std::string>("new __file(null, 'lines.txt').readLine(8)"), "two");
  Put("app/wide.txt", std::string("\xFF\xFEh\0i\0\n\0x\0", 10));
  // The mark FF FE makes readLine decode UTF-16. It must leave the file just behind the line end
  // at byte 8, so that read() returns the 2 bytes of the x and not less because of reading ahead.
  EXPECT_EQ(Run<std::string>("(() => { const f = new __file(null, 'wide.txt');"
                             " return f.readLine() + '|' + f.read().length; })()"),
            "hi|2");
}

// ---- __file: whole files and names ----------------------------------------------------

TEST_F(ScriptFiles, WholeFilesAndNames) {
  Run<void>("__file.write('w/one.txt', 'first')");
  EXPECT_EQ(Content("app/w/one.txt"), "first");
  Run<void>("__file.write('w/one.txt', 'new')");  // overwritten
  // "new" is shorter than "first", so a write that did not empty the file would leave "newst".
  EXPECT_EQ(Run<std::string>("__file.readText('w/one.txt')"), "new");
  Run<void>("__file.write('w/one.txt', ' more', {flags: 'a'})");
  // The 3 bytes of "new" and the 5 of " more" make 8. Adding '' turns the number into the text
  // that Run asks for.
  EXPECT_EQ(Run<std::string>("Array.from(__file.read('w/one.txt')).length + ''"), "8");
  EXPECT_EQ(Run<std::string>("__file.readText(root + '/app/w/one.txt', {position: 4})"), "more");
  EXPECT_TRUE(Run<bool>("__file.write('w/empty.txt', ''); __file.read('w/empty.txt') === undefined"));
  EXPECT_EQ(Run<double>("__file.size(root + '/app/w/one.txt')"), 8);
  // A missing file gives -1 instead of an error, the same value as a closed file object.
  EXPECT_EQ(Run<double>("__file.size(root + '/none')"), -1);
  EXPECT_TRUE(Run<bool>("__file.exists(root + '/app/w') && !__file.exists(root + '/none')"));

  const std::string w = dir / "app/w";
  Run<void>("__file.copy(root + '/app/w/one.txt', root + '/app/w/two.txt')");
  EXPECT_EQ(Content("app/w/two.txt"), "new more");
  // An existing target is not replaced, and the message carries both full paths.
  EXPECT_EQ(Thrown("__file.copy(root + '/app/w/one.txt', root + '/app/w/two.txt')"),
            "Cannot copy \"" + w + "/one.txt\" to \"" + w + "/two.txt\". File exists");
  // The new name is taken within the folder of the file, w, and not relative to the script's
  // folder app.
  Run<void>("__file.rename(root + '/app/w/two.txt', 'three.txt')");
  EXPECT_TRUE(fs::exists(w + "/three.txt"));
  EXPECT_FALSE(fs::exists(w + "/two.txt"));
  Run<void>("__file.move(root + '/app/w/three.txt', root + '/moved.txt')");
  EXPECT_EQ(Content("moved.txt"), "new more");
  // The plain rename call of POSIX would replace the target silently; move has to refuse it as
  // copy does.
  EXPECT_EQ(Thrown("__file.move(root + '/moved.txt', root + '/app/w/one.txt')"),
            "Cannot move \"" + dir / "moved.txt" + "\" to \"" + w + "/one.txt\". File exists");
  EXPECT_EQ(Thrown("__file.move(root + '/none', root + '/x')"),
            "Cannot move \"" + dir / "none" + "\" to \"" + dir / "x" +
                "\". No such file or directory");
  Run<void>("__file.delete(root + '/moved.txt')");
  EXPECT_FALSE(fs::exists(dir / "moved.txt"));
  EXPECT_EQ(Thrown("__file.delete(root + '/moved.txt')"),
            "Cannot delete file \"" + dir / "moved.txt" + "\". No such file or directory");
  // The message shows the resolved path and not the relative one that the script gave.
  EXPECT_EQ(Thrown("__file.readText('none.txt')"),
            "Cannot open file \"" + dir / "app/none.txt" + "\". No such file or directory");
  EXPECT_EQ(Thrown("__file.readText('')"), "The path is empty");
}

// ---- The asynchronous twins -----------------------------------------------------------

TEST_F(ScriptFiles, AsynchronousMembersSettleTheirPromises) {
  // Relative paths and the options object are read when the call is made.
  EXPECT_EQ(Settle("__file.writeAsync('async/a.txt', 'caf\\u00e9', {flags: 'w', overwrite: true,"
                   " encoding: 'latin1'})"),
            "ok: undefined");
  // In latin1 the é is the single byte E9, so the file has 4 bytes; the read below returns it to
  // C++ as UTF-8.
  EXPECT_EQ(Content("app/async/a.txt"), "caf\xE9");
  EXPECT_EQ(Settle("__file.readTextAsync('async/a.txt', {encoding: 'latin1'})"), "ok: caf\xC3\xA9");
  EXPECT_EQ(Settle("__file.readAsync('async/a.txt').then(b => b instanceof Uint8Array && b.length)"),
            "ok: 4");
  EXPECT_EQ(Settle("__file.copyAsync(root + '/app/async/a.txt', root + '/app/async/b.txt')"),
            "ok: undefined");
  EXPECT_EQ(Settle("__file.moveAsync(root + '/app/async/b.txt', root + '/app/async/c.txt')"),
            "ok: undefined");
  EXPECT_EQ(Content("app/async/c.txt"), "caf\xE9");
  EXPECT_EQ(Settle("__file.deleteAsync(root + '/app/async/c.txt')"), "ok: undefined");
  EXPECT_FALSE(fs::exists(dir / "app/async/c.txt"));

  // An open file: reads and writes queue on the object.
  Run<void>("globalThis.f = new __file('0123456789', 'async/n.txt', {flags: 'rw'})");
  // The write turns the file into "01ab456789". Three bytes from 2 are "ab4", and from 8 to the
  // end are '8' and '9', with the codes 56 and 57.
  EXPECT_EQ(Settle("f.writeAsync('ab', 2).then(() => f.readTextAsync(2, 3))"
                   ".then(t => f.readAsync(8).then(b => t + ',' + Array.from(b).join('-')))"),
            "ok: ab4,56-57");

  // Failures reject: of the work, and of the preparation.
  EXPECT_EQ(Settle("__file.readTextAsync('none.txt')"),
            "error: Cannot open file \"" + dir / "app/none.txt" + "\". No such file or directory");
  // The wrong type is found before any work starts, yet it must arrive as a rejected promise and
  // not as an error thrown by the call.
  EXPECT_EQ(Settle("__file.writeAsync('async/x.txt', 42)"),
            "error: File.write(data, pos, length) data is of invalid type.");
  EXPECT_EQ(Settle("f.writeAsync({})"),
            "error: File.write(data, pos, length) data is of invalid type.");
  EXPECT_EQ(Settle("__file.deleteAsync(root + '/none')"),
            "error: Cannot delete file \"" + dir / "none" + "\". No such file or directory");
  Run<void>("f.close()");
  // The synchronous read throws this text; its twin has to reject with it.
  EXPECT_EQ(Settle("f.readAsync()"), "error: The file is closed");
  // The refused write above must not have created its file.
  EXPECT_FALSE(fs::exists(dir / "app/async/x.txt"));
}

}  // namespace
}  // namespace orv::api_test
