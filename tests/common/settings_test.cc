// The settings tree over the registry database, and the session settings.
#include "common/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cipher_keys.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/limit_settings.h"
#include "common/registry.h"
#include "rtl/exception.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using test::ScratchDir;

// No test of this program may reach the real user's config folder: the
// whole run sees a fake user whose folders lie in a scratch folder. Tests
// that want a registry of their own install another fake on top.
class FakeUserEnvironment : public testing::Environment {
 public:
  // The folder has to exist before its paths go into the variables, and the override is installed
  // last, once the fake is filled.
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDir>();
    fake_.Variables["HOME"] = scratch_->path();
    fake_.Variables["XDG_CONFIG_HOME"] = *scratch_ / "config";
    fake_.Variables["XDG_DATA_HOME"] = *scratch_ / "data";
    fake_.Variables["XDG_CACHE_HOME"] = *scratch_ / "cache";
    override_ = std::make_unique<TPlatformOverride>(fake_);
  }
  void TearDown() override {
    // The override goes before the folder, so the fake paths are out of use by the time the folder
    // is removed.
    override_.reset();
    scratch_.reset();
  }

 private:
  std::unique_ptr<ScratchDir> scratch_;
  TFakePlatform fake_;
  std::unique_ptr<TPlatformOverride> override_;
};

// Initialising this constant registers the environment before main runs, early enough for the test
// runner to call SetUp ahead of the first test. GoogleTest owns and deletes the object, so nothing
// here may delete it.
[[maybe_unused]] testing::Environment* const kFakeUser =
    testing::AddGlobalTestEnvironment(new FakeUserEnvironment);

// A root node named like the program, over a registry of its own.
class SettingsTest : public testing::Test {
 protected:
  // Members are initialised before this body runs, so root_ already exists when the variables are
  // set. The fixture therefore relies on the override seeing later changes to fake_ and on the
  // database path being looked up only when the registry is first used.
  SettingsTest() {
    fake_.Variables["HOME"] = scratch_.path();
    fake_.Variables["XDG_CONFIG_HOME"] = scratch_ / "config";
  }

  std::string DatabaseFile() const { return scratch_ / "config/Orvandel/registry.db"; }
  // What the registry holds for a value of the root, as text.
  std::optional<std::string> Stored(const std::string& name) {
    // Goes past the node to the registry, so the type prefix stays visible instead of being
    // decoded as GetValue would do.
    return root_->IniFile().ReadString(root_->KeyPath(), name);
  }

  // The order of these members matters. They are destroyed from the last to the first: the tree
  // lets go of its registry, then the override ends, then the fake goes, and the folder is removed
  // at the end.
  ScratchDir scratch_;
  TFakePlatform fake_;
  TPlatformOverride override_{fake_};
  RefPtr<TSettings> root_ = New<TSettings>("orvandel.command", nullptr);
};

TEST_F(SettingsTest, TypedValuesRoundTrip) {
  // 45 milliseconds are stored as ".45", without a leading zero. The part after the point is a
  // count of milliseconds, not a decimal fraction, which would make it 450.
  const TDateTime moment = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  // The type read back can differ from the type written, because the text keeps only a number, not
  // its width. A std::uint8_t 7 is stored as "#N:7" and comes back as varInteger.
  struct Case {
    const char* name;
    Variant value;
    const char* stored;
    TVarType readType;
    Variant readValue;
  };
  // A whole number gets the narrowest of three types on reading: 42 is varInteger, 2 to the power
  // 40 needs varInt64, and UINT64_MAX fits only varUInt64. A date at midnight is stored without a
  // time.
  const Case cases[] = {
      {"bool", true, "#B:True", varBoolean, true},
      {"false", false, "#B:False", varBoolean, false},
      {"int", 42, "#N:42", varInteger, 42},
      {"byte", std::uint8_t{7}, "#N:7", varInteger, 7},
      {"negative", -5, "#N:-5", varInteger, -5},
      {"int64", std::int64_t{1} << 40, "#N:1099511627776", varInt64, std::int64_t{1} << 40},
      {"uint64", UINT64_MAX, "#N:18446744073709551615", varUInt64, UINT64_MAX},
      {"double", 2.5, "#F:2.5", varDouble, 2.5},
      {"big", 1e20, "#F:1E20", varDouble, 1e20},
      {"date", moment, "#D:5.3.2024 7:08:09.45", varDate, moment},
      {"midnight", midnight, "#D:5.3.2024", varDate, midnight},
      {"text", "abc", "abc", varUString, "abc"},
      {"empty", "", "", varUString, ""},
      // A text that looks typed comes back decoded.
      {"looksTyped", "#N:7", "#N:7", varInteger, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_->SetValue(c.name, c.value);
    // Three things are checked for each case: the stored text, the type after reading, and the
    // value. The type needs its own check, since comparing values alone might let a different
    // numeric type pass.
    EXPECT_EQ(Stored(c.name), c.stored);
    const Variant read = root_->GetValue(c.name);
    EXPECT_EQ(read.VarType(), c.readType);
    EXPECT_TRUE(read == c.readValue) << VarToStr(read);
  }
  // The date comes back to the millisecond.
  EXPECT_DOUBLE_EQ(root_->GetValue("date").ToDouble(), moment.fValue);
}

TEST_F(SettingsTest, TypedTextThatDoesNotParseGivesTheTypedDefault) {
  struct Case {
    const char* stored;
    Variant def;
    TVarType type;
    Variant expected;
  };
  // The prefix decides the type of the result even when the rest is unreadable, and the default is
  // converted to that type. For "#N:abc", 12.9 is cut to 12, "17" becomes 17 and "x" becomes 0.
  // For a boolean, the text "T" counts as true but the number 1 gives false, although the stored
  // text "#B:1" reads as true.
  const Case cases[] = {
      {"#N:abc", 5, varInteger, 5},
      {"#N:abc", std::int64_t{1} << 40, varInt64, std::int64_t{1} << 40},
      {"#N:abc", 12.9, varInteger, 12},
      {"#N:abc", "17", varInteger, 17},
      {"#N:abc", "x", varInteger, 0},
      {"#N:", Variant(), varInteger, 0},
      {"#F:x", "2.5", varDouble, 2.5},
      {"#F:x", Variant(), varDouble, 0.0},
      {"#B:maybe", "T", varBoolean, true},
      {"#B:maybe", 1, varBoolean, false},
      {"#B:1", Variant(), varBoolean, true},
      {"#B:false", Variant(), varBoolean, false},
      {"#D:not a date", Variant(), varDate, kEmptyDate},
      {"#n:5", Variant(), varUString, "#n:5"},  // prefixes are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Written straight to the registry, because SetValue would not produce most of these broken
    // texts from a typed value.
    root_->IniFile().WriteString(root_->KeyPath(), "v", c.stored);
    const Variant read = root_->ValueDefault("v", c.def);
    EXPECT_EQ(read.VarType(), c.type);
    EXPECT_TRUE(read == c.expected) << VarToStr(read);
  }
}

TEST_F(SettingsTest, MissingKeyAndMissingValue) {
  // Asking for a node does not create its key. Exists stays false until a value is written.
  TSettings* node = root_->GetSettings("Missing");
  EXPECT_FALSE(node->Exists());
  EXPECT_TRUE(node->GetValue("x").IsEmpty());
  // With the key missing, the default comes back unchanged and keeps its type.
  const Variant def = node->ValueDefault("x", 5);
  EXPECT_EQ(def.VarType(), varInteger);  // the default itself
  EXPECT_TRUE(def == 5);
  EXPECT_TRUE(node->Identifiers().empty());

  // From here on the root's key exists, and the rules change: a missing value reads as an empty
  // text, and a default goes through its text form, so 5 becomes "5".
  root_->SetValue("present", 1);
  const Variant missing = root_->GetValue("absent");
  EXPECT_EQ(missing.VarType(), varUString);
  EXPECT_EQ(missing.StrRef(), "");
  const Variant asText = root_->ValueDefault("absent", 5);
  EXPECT_EQ(asText.VarType(), varUString);  // the default's text
  EXPECT_EQ(asText.StrRef(), "5");
  // That text is decoded like a stored one, so a default with a type prefix gives a typed result.
  EXPECT_TRUE(root_->ValueDefault("absent", "#B:true") == true);
  // Null cannot be turned into text, so it is refused as a default once the key exists.
  EXPECT_THROW(root_->ValueDefault("absent", Variant::Null()), EConvertError);
}

TEST_F(SettingsTest, KeyWithOnlySubKeysDoesNotExist) {
  TSettings* parent = root_->GetSettings("Parent");
  // Writes a value only into the child. The parent's path is now part of a stored key, yet the
  // parent counts as missing because it holds no value of its own.
  parent->GetSettings("Child")->SetValue("x", 1);
  EXPECT_FALSE(parent->Exists());
  EXPECT_TRUE(parent->Identifiers().empty());
  EXPECT_TRUE(parent->GetValue("x").IsEmpty());
  EXPECT_TRUE(parent->GetSettings("Child")->Exists());
  EXPECT_EQ(parent->GetSettings("Child")->KeyPath(),
            "Software\\Orvandel\\orvandel.command\\Parent\\Child");
}

TEST_F(SettingsTest, IdentifiersListValuesOnlySortedWithoutRegardToCase) {
  // The names go in unsorted and in mixed case. "_under" comes first because the comparison folds
  // letters to lower case: the underscore is 0x5F, below "a" at 0x61 but above "Z" at 0x5A.
  // Folding to upper case would put it last.
  for (const char* name : {"beta", "Gamma", "alpha", "Delta", "_under"}) root_->SetValue(name, 1);
  root_->GetSettings("SubKey")->SetValue("inside", 1);
  const std::vector<std::string> expected = {"_under", "alpha", "beta", "Delta", "Gamma"};
  EXPECT_EQ(root_->Identifiers(), expected);
  EXPECT_TRUE(root_->ValueExists("ALPHA"));
  // A sub key shares the name space of paths but is no value, so it appears neither here nor in
  // the identifiers.
  EXPECT_FALSE(root_->ValueExists("SubKey"));
  // A name compares without regard to case: writing BETA replaces beta.
  root_->SetValue("BETA", 2);
  // The size is unchanged at five, so the second spelling took the place of the first instead of
  // standing beside it.
  EXPECT_EQ(root_->Identifiers().size(), expected.size());
  EXPECT_TRUE(root_->GetValue("beta") == 2);
}

TEST_F(SettingsTest, EmptyValuesDeleteAndArraysChangeNothing) {
  root_->SetValue("a", 1);
  root_->SetValue("b", 2);
  root_->SetValue("c", 3);
  // Both an empty variant and Null remove the value. An array has no stored form, so writing one
  // is ignored and the earlier 3 stays.
  root_->SetValue("a", Variant());
  root_->SetValue("b", Variant::Null());
  root_->SetValue("c", Variant::Vector(varInteger, 2));
  EXPECT_FALSE(root_->ValueExists("a"));
  EXPECT_FALSE(root_->ValueExists("b"));
  EXPECT_TRUE(root_->GetValue("c") == 3);
}

TEST_F(SettingsTest, DeleteValueAlsoRemovesTheChildKey) {
  root_->SetValue("x", 1);
  root_->SetValue("keep", 1);
  root_->GetSettings("x")->SetValue("inner", 1);
  root_->GetSettings("x")->GetSettings("deeper")->SetValue("inner", 1);
  root_->GetSettings("xy")->SetValue("inner", 1);  // shares the prefix only
  // One call removes the value x and the key x with its sub keys. The match must stop at a whole
  // path part, or xy would go too.
  root_->DeleteValue("x");
  EXPECT_FALSE(root_->ValueExists("x"));
  EXPECT_FALSE(root_->GetSettings("x")->Exists());
  EXPECT_FALSE(root_->GetSettings("x")->GetSettings("deeper")->Exists());
  EXPECT_TRUE(root_->GetSettings("xy")->Exists());
  EXPECT_TRUE(root_->ValueExists("keep"));
  // An empty name never takes the node's own key with it.
  root_->DeleteValue("");
  EXPECT_TRUE(root_->ValueExists("keep"));

  // Clear takes the node's own values and the keys below it, including xy, which the delete above
  // had spared.
  root_->Clear();
  EXPECT_FALSE(root_->Exists());
  EXPECT_FALSE(root_->GetSettings("xy")->Exists());
}

TEST_F(SettingsTest, ChildrenByExactNameShareKeysWithoutRegardToCase) {
  TSettings* upper = root_->GetSettings("A");
  // Nodes are kept by the parent, so a second request with the same spelling returns the same
  // object.
  EXPECT_EQ(root_->GetSettings("A"), upper);
  TSettings* lower = root_->GetSettings("a");
  EXPECT_NE(lower, upper);
  // Two spellings make two nodes, but both lead to one key in the registry. Neither node may
  // therefore hold values of its own, or the write through "A" would be missed when reading
  // through "a".
  EXPECT_EQ(root_->Children()->Count(), 2);
  upper->SetValue("v", "from A");
  EXPECT_TRUE(lower->GetValue("v") == "from A");
  EXPECT_EQ(upper->Parent(), root_.get());
}

TEST_F(SettingsTest, ChildOutlivesItsRoot) {
  // The RefPtr is needed here: GetSettings returns a plain pointer, and without a reference the
  // child would go with its parent.
  RefPtr<TSettings> child = root_->GetSettings("Kept");
  root_.reset();
  // The link to the parent is cleared instead of dangling, and the child can still reach the
  // registry and write.
  EXPECT_EQ(child->Parent(), nullptr);
  child->SetValue("v", 1);
  EXPECT_TRUE(child->GetValue("v") == 1);
}

TEST_F(SettingsTest, StreamAndDateValues) {
  // The length is given because the data starts with a zero byte, which would end a plain C string
  // at once.
  TMemoryStream bytes(std::string("\x00\x01\xFFzz", 5));
  bytes.SetPosition(3);  // written from its start whatever its position
  root_->SetStreamValue("blob", bytes);
  // The result is a reference to a buffer that belongs to the node and is used again by the next
  // call, so a caller must take what it needs before asking for another value.
  TMemoryStream& read = root_->GetStreamValue("blob");
  EXPECT_EQ(read.Position(), 0);
  EXPECT_EQ(read.ReadToEnd(), std::string("\x00\x01\xFFzz", 5));
  // A missing value gives an empty buffer, even after an earlier read.
  EXPECT_EQ(&root_->GetStreamValue("nothing"), &read);
  EXPECT_EQ(read.Size(), 0);

  const TDateTime when = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  // The last argument is the one stored, as the read below shows. Unlike SetValue, which writes a
  // date as text, this stores it as 8 bytes of binary data and so returns exactly the same number.
  root_->SetDateValue("when", TDateTime(), when);
  EXPECT_EQ(root_->GetDateValue("when", TDateTime()).fValue, when.fValue);
  EXPECT_EQ(root_->IniFile().ReadBinary(root_->KeyPath(), "when")->size(), 8u);
  // A value that was never written gives the default passed in.
  EXPECT_EQ(root_->GetDateValue("never", kEmptyDate).fValue, kEmptyDate.fValue);

  // Binary values are no typed text, and text is no date.
  try {
    root_->ValueDefault("blob", 0);
    ADD_FAILURE() << "a binary value read as text";
  } catch (const ERegistryException& e) {
    // The message names the value, so the exact text is part of what callers can rely on.
    EXPECT_STREQ(e.what(), "Invalid data type for 'blob'");
  }
  root_->SetValue("text", "abc");
  // The type check works in both directions: text is refused as a date and as a stream, not
  // converted.
  EXPECT_THROW(root_->GetDateValue("text", TDateTime()), ERegistryException);
  EXPECT_THROW(root_->GetStreamValue("text"), ERegistryException);
}

TEST_F(SettingsTest, DatabaseIsPrivateToItsUser) {
  // The write makes sure that the database file exists before its mode is read.
  root_->SetValue("v", 1);
  struct stat st {};
  ASSERT_EQ(::stat(DatabaseFile().c_str(), &st), 0);
  // The mask keeps the nine permission bits and drops the file type. 0600 lets only the owner read
  // and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, NamesAreDataNeverSql) {
  const std::string names[] = {"it's",
                               "a\"b",
                               "x'); DROP TABLE reg_values; --",
                               "100%",
                               "/home/u/Documents/Orvandel/rec 1/file.txt",
                               "ünïcode"};
  // The key's own name has quotes as well, so the path is put to the same test as the value names.
  TSettings* node = root_->GetSettings("odd 'key' \"name\"");
  for (const std::string& name : names) node->SetValue(name, name);
  for (const std::string& name : names) EXPECT_TRUE(node->GetValue(name) == name) << name;
  // The count shows that all six names were kept apart, and that a slash within a name does not
  // split it.
  EXPECT_EQ(node->Identifiers().size(), std::size(names));
}

TEST_F(SettingsTest, KeyPathsIgnoreStraySeparators) {
  TRegistry& registry = root_->IniFile();
  // Leading, doubled and trailing separators are dropped, so this path is the same as "A\B".
  registry.WriteString("\\A\\\\B\\", "v", "1");
  EXPECT_TRUE(registry.HasValues("A\\B"));
  EXPECT_TRUE(registry.HasValues("a\\b"));
  // Neighbours of "A" in the key order that lie outside it: "]" comes right
  // after "\", "[" right before it.
  for (const char* key : {"A]", "A[", "AB", "A"}) registry.WriteString(key, "v", "1");
  // Removes the values of "A" itself and what lies below it, here "A\B", whatever the case. A
  // range over the sorted keys has to start and stop at the separator to leave the neighbours
  // alone.
  registry.DeleteKey("a");
  EXPECT_FALSE(registry.HasValues("A\\B"));
  EXPECT_FALSE(registry.HasValues("A"));
  for (const char* key : {"A]", "A[", "AB"}) EXPECT_TRUE(registry.HasValues(key)) << key;
  // Without its separators this path is empty. Deleting it would mean the whole registry, so it is
  // refused.
  EXPECT_THROW(registry.DeleteKey("\\"), ERegistryException);
}

// Another process of the user sees a change as soon as it is written, in
// both directions, with connections that were open (and had read) before.
TEST_F(SettingsTest, AnotherProcessSeesWritesAtOnce) {
  root_->SetValue("Counter", 1);
  // This read ensures that the parent's connection has already seen the old value before the fork.
  ASSERT_TRUE(root_->GetValue("Counter") == 1);

  // The two pipes put the steps in order: the child reads 1 and reports, the parent writes 3 and
  // reports, then the child reads again and writes its answer. Without them either side might look
  // too early.
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child: its own connection, never the parent's.
    int code = 10;
    // No exception may leave the child, or it would go on running the parent's tests. It ends
    // through _exit, which skips destructors, so the connection copied from the parent is not
    // closed from here. The exit code tells which step failed: 11 the first read, 12 or 13 a pipe,
    // 14 the second read, 15 an exception.
    try {
      RefPtr<TSettings> other = New<TSettings>("orvandel.command", nullptr);
      code = other->GetValue("Counter") == 1 ? 0 : 11;
      char byte = 'r';
      if (::write(toParent[1], &byte, 1) != 1) code = 12;
      if (::read(toChild[0], &byte, 1) != 1) code = 13;
      // Tested only while the code is still 0, so that an earlier failure is not overwritten by
      // this one.
      if (code == 0 && !(other->GetValue("Counter") == 3)) code = 14;
      other->SetValue("FromChild", "yes");
    } catch (...) {
      code = 15;
    }
    ::_exit(code);
  }
  char byte = 0;
  // Blocks until the child has read the old value through its own connection. Writing 3 before
  // that would make the child's first check fail.
  ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
  root_->SetValue("Counter", 3);
  ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
  // A child killed by a signal has no exit code, so the normal exit is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The opposite direction: the parent's long-open connection sees what the child wrote.
  EXPECT_TRUE(root_->GetValue("FromChild") == "yes");
}

// Runners of one user start and end at once: each opens the registry while
// others make it (a new file turns to WAL and gets its table) or close it,
// and none of them is refused as "locked".
TEST_F(SettingsTest, ProcessesOpeningANewRegistryAtOnceAllGetIt) {
  // Each round has 6 processes opening the database 2 times each, which makes 480 openings over 40
  // rounds. The race depends on timing, so many rounds are needed to give it a chance to show.
  constexpr int kRounds = 40;
  constexpr int kProcesses = 6;
  constexpr int kTurns = 2;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh name for each round, so that creating the file is part of the race each time and not
    // only in the first round.
    const std::string file = scratch_ / ("config/Orvandel/race" + std::to_string(round) + ".db");
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        // The child must have closed its own copy of the write end before reading. While any
        // process holds that end open, the read blocks instead of reporting the end of the pipe.
        char byte = 0;
        // Every child waits until the parent closes the gate: they start together.
        const bool started = ::read(gate[0], &byte, 1) == 0;
        int code = started ? 0 : 12;
        try {
          // Each opens, writes and closes again and again: the last to close
          // a database folds its log back while others open it.
          for (int turn = 0; turn < kTurns; ++turn) {
            // Declared inside the loop on purpose: its destructor closes the database at the end
            // of each turn.
            TRegistry registry(file);
            registry.WriteString("Race", "P" + std::to_string(i), std::to_string(turn));
          }
        } catch (...) {
          // A refusal because the database is locked would arrive here as an exception and be
          // reported as code 11.
          code = 11;
        }
        ::_exit(code);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Waits for the children one after the other, so the registry is opened below only when the
    // writers have finished.
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
    TRegistry registry(file);
    // Each child writes under its own name, P0 to P5, and its second turn replaces its first. Six
    // names therefore mean that no process lost its write.
    EXPECT_EQ(registry.ValueNames("Race").size(), size_t(kProcesses)) << "round " << round;
  }
}

TEST(ProgramSettings, RootIsNamedAfterTheProgramAndLivesInTheFakeConfigFolder) {
  // No fixture is used here, so only the fake user of the global environment keeps this
  // program-wide tree out of the real config folder.
  TSettings* root = Settings();
  EXPECT_EQ(root, Settings());
  EXPECT_EQ(root->Name(), Environment().ApplicationName());
  EXPECT_EQ(root->KeyPath(), "Software\\Orvandel\\" + Environment().ApplicationName());
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(TRegistry::DefaultFileName(), Platform().ConfigDir() + "/Orvandel/registry.db");
  root->SetValue("System.Dashboard.recentApps", "a#_#b");
  EXPECT_TRUE(root->GetValue("System.Dashboard.recentApps") == "a#_#b");
}

TEST_F(SettingsTest, CipherKeysComeFromTheSecurityNodeWithTheBuiltInOnesAsDefaults) {
  // The provider is shared by the whole program. The old one is kept and put back at the end, or
  // later tests would read keys from this registry.
  const TCipherKeyProvider previous = SetCipherKeyProvider({});
  UseCipherKeysOf(*root_);
  const TCipherKey builtIn = DefaultCipherKey(TCipherKeyKind::ckDocument);
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Key, builtIn.Key);

  // Values of the root itself are not keys.
  const std::string key(32, 'k');
  // The letter r marks the key stored in the wrong place and k the one in the right place, so a
  // wrong lookup is recognised by its result.
  root_->IniFile().WriteString(root_->KeyPath(), "DocumentCipherKey", std::string(32, 'r'));
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Key, builtIn.Key);

  const std::string security = root_->KeyPath() + "\\" + std::string(kSecuritySettingsName);
  // The provider was installed before this write and still finds the new key, so values are looked
  // up on request and not copied at the start.
  root_->IniFile().WriteString(security, "DocumentCipherKey", key);
  root_->IniFile().WriteString(security, "PasswordCipherVector", "");
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Key, key);
  // Key and vector fall back separately: the stored key is used although no vector was stored with
  // it.
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Vector, builtIn.Vector);
  // An empty value keeps the built-in one.
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckPassword).Vector,
            DefaultCipherKey(TCipherKeyKind::ckPassword).Vector);

  // The provider keeps the registry alive after the tree has gone.
  root_.reset();
  // Dropping the root must not cut the provider off, so the stored key is still returned and not
  // the built-in one.
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Key, key);
  SetCipherKeyProvider(previous);
}

TEST(SessionSettings, KeepsValuesAsTheyAre) {
  RefPtr<TSessionSettings> settings = New<TSessionSettings>();
  EXPECT_TRUE(settings->GetValue("x").IsEmpty());
  // The default is returned as it was given, prefix included, unlike in the registry tree, where
  // it would become the number 5.
  EXPECT_TRUE(settings->ValueDefault("x", "#N:5") == "#N:5");  // no typed decoding
  settings->SetValue("b", "#N:5");
  settings->SetValue("a", 2.5);
  // A second write to the same name replaces the first, so only 3.5 is left.
  settings->SetValue("a", 3.5);
  EXPECT_EQ(settings->GetValue("b").VarType(), varUString);
  EXPECT_TRUE(settings->ValueDefault("a", 0) == 3.5);
  EXPECT_FALSE(settings->ValueExists("A"));  // names compare exactly
  // The names come back sorted, although b was written before a.
  EXPECT_EQ(settings->Identifiers(), (std::vector<std::string>{"a", "b"}));
  settings->DeleteValue("a");
  // Deleting a name that is not there does nothing and raises no error.
  settings->DeleteValue("missing");
  EXPECT_EQ(settings->Identifiers(), (std::vector<std::string>{"b"}));
  settings->Clear();
  EXPECT_TRUE(settings->Identifiers().empty());

  // Both stores answer through the one interface.
  RefPtr<ISettingsStorage> storage(static_cast<ISettingsStorage*>(settings.get()));
  // The pointer refers to the same object as settings, so this write goes into the store that was
  // just cleared.
  storage->SetValue("k", 1);
  EXPECT_TRUE(storage->ValueExists("k"));
}

TEST_F(SettingsTest, CapsComeFromTheLimitsNodeAndBrokenValuesKeepTheDefault) {
  // The lambdas below capture this variable by reference, so applying a limit changes it directly,
  // and its value at that moment serves as the default.
  std::int64_t cap = 1000;
  const TLimitSetting limits[] = {
      {"MaxThings", [&] { return cap; }, [&](std::int64_t value) { cap = value; }}};
  TSettings* node = root_->GetSettings(kLimitsSettingsName);
  struct Case {
    const char* label;
    std::optional<Variant> stored;  // nothing: the value is missing
    std::int64_t expected;
  };
  // Only a number above zero is taken over: 50 becomes the cap, while 0, -4 and "lots" leave it at
  // 1000.
  const Case cases[] = {
      {"missing", std::nullopt, 1000},
      {"a number", Variant(std::int64_t{50}), 50},
      {"zero", Variant(0), 1000},
      {"negative", Variant(-4), 1000},
      {"not a number", Variant("lots"), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both the cap and the stored value are reset, since otherwise the 50 from one case would be
    // the starting point of the next.
    cap = 1000;
    node->DeleteValue("MaxThings");
    if (c.stored) node->SetValue("MaxThings", *c.stored);
    UseLimitsOf(*node, limits);
    EXPECT_EQ(cap, c.expected);
  }
}

TEST_F(SettingsTest, FoundationCapsReachTheParsers) {
  // This is a copy, while JSONParseLimits() refers to the limits the parsers really use. They are
  // shared by the program, so they have to be put back below.
  const TJSONParseLimits saved = JSONParseLimits();
  TSettings* node = root_->GetSettings(kLimitsSettingsName);
  // Three nested arrays are still accepted and a fourth is refused. The number inside does not
  // count as a level of its own.
  node->SetValue("MaxJsonDepth", 3);
  UseFoundationLimitsOf(*node);
  EXPECT_EQ(JSONParseLimits().MaxDepth, 3u);
  TJSONDocument shallow, deep;
  EXPECT_NO_THROW(shallow.Parse("[[[1]]]"));
  EXPECT_THROW(deep.Parse("[[[[1]]]]"), EJSONError);
  // The checks above are EXPECT and not ASSERT, so a failed one does not leave the test before
  // this line restores the limits.
  JSONParseLimits() = saved;
}

}  // namespace
}  // namespace orv
