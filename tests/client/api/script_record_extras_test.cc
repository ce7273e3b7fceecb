// Result tables and rows, change logs, notes and grantees as scripts see
// them, over sessions logged in to the stand-in over TLS with the notes
// seed: TASKS logs its changes into LOG$DEFAULT, SECURED logs them too and
// secures its records; demo and viewer are members of the group Team; ldap
// is a directory user.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/seeded_definitions.h"
#include "client/session/session_records.h"
#include "common/data/data.h"
#include "common/js.h"
#include "common/variant_utils.h"

namespace orv::api_test {
namespace {

// Evaluates script text in a harness and checks the outcome from the script and, where it can,
// from the C++ objects or the server's request log. The table tests work on data built in memory
// and need no session. The fixture tests start with RunAs, which creates the session and the
// script context, so h() and Stored must not be used before it. Many of them count requests before
// and after a step, which shows what is kept, what is read late and what is refused without asking
// the server.
constexpr const char* kSeed = ORV_FIXTURES_DIR "/record_notes/seed";
constexpr const char* kPaintID = "000000000000000000000000000000E1";
constexpr const char* kVaultID = "000000000000000000000000000000F1";

// The elements of an array-like script object as an array (the harness
// evaluates no prelude: lists have no array methods here).
constexpr const char* kItems =
    "globalThis.items = (list) => { const all = []; "
    "for (let i = 0; i < list.length; i++) all.push(list[i]); return all; }";

class ScriptRecordExtrasTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestCertificates(); }

  // The definitions are posted in the constructor body, when the certificate variables and server_
  // already exist, and before RunAs logs anyone in. A test that needs a further class has to add
  // its name and ID here.
  ScriptRecordExtrasTest() {
    test::PostSeedDefinitions(server_, kSeed,
                              {test::GranteeClass(),
                               {"TASKS", "00000000000000000000000000000301"},
                               {"SECURED", "00000000000000000000000000000302"},
                               {"LOG$DEFAULT", "00000000000000000000000000000007"}},
                              "root-secret");
  }
  // The harness was built on the raw pointer of session_, so it has to go first. The explicit
  // reset keeps that true even if the members are reordered.
  ~ScriptRecordExtrasTest() override { harness_.reset(); }

  // A script context over a session of the user, with the stored task Paint
  // as paint.
  void RunAs(const char* name, const char* password) {
    // The old harness goes before session_ is assigned, because the assignment destroys the
    // session it points to. A second RunAs in one test therefore starts with an empty context:
    // globals given or set earlier are gone and must be given again.
    harness_.reset();
    session_ = test::LogInFacade(server_, name, password);
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    h().Give("paint", Stored("TASKS", kPaintID));
    h().Eval<void>(kItems);
  }
  // Throws when the session has no class of that name, so that a wrong name or a definition not
  // posted ends the test with the name in the message instead of passing a null class on to Get.
  RefPtr<TDataRecord> Stored(const char* className, const char* id) {
    TDataClass* dataClass = session_->GetDataClasses()->GetByName(className);
    if (!dataClass) throw std::runtime_error(std::string("no class ") + className);
    return session_->Get<TDataRecord>(dataClass, false, id);
  }
  // The count covers the server's whole life, including requests made by the constructor and by
  // logins. Tests take it just before a step and compare the difference, never the bare number.
  std::size_t Sent(const std::string& path) const { return test::RequestsTo(server_, path).size(); }
  std::size_t Sent() const { return server_.Requests().size(); }

  TScriptApiHarness& h() { return *harness_; }

  // Members are initialised in the order they are declared, so both certificate variables are set
  // before server_ starts and before a session connects, and they are destroyed after both.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  // A fixture object is made for each test, so a note added or a password changed by one test does
  // not reach the server object of the next.
  test::SessionStandIn server_{{}, kSeed};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

// --- Result tables and rows

RefPtr<TData> Fruits() {
  // No row is added explicitly: SetValue takes row and field index, and writing to rows 0 and 1 is
  // enough to give a table that scripts see with length 2.
  RefPtr<TData> data = New<TData>();
  data->GetFields().Add("NAME");
  data->GetFields().Add("QTY");
  data->SetValue(0, 0, Variant(std::string("Apples")));
  data->SetValue(0, 1, Variant(3));
  data->SetValue(1, 0, Variant(std::string("Pears")));
  data->SetValue(1, 1, Variant(5));
  return data;
}

TEST(ScriptRecordExtrasTable, RowsAreFreshViewsOfOneTable) {
  TScriptApiHarness h;
  RefPtr<TData> data = Fruits();
  h.Give("table", data);
  h.Eval<void>(kItems);
  EXPECT_EQ(h.Eval<std::int32_t>("table.length"), 2);
  EXPECT_TRUE(h.Eval<bool>("table[0] !== table[0] && table[0] instanceof __record_row"));
  // Two separate views of row 1 are written through, one by position and the other by name. Each
  // must then show the other's write, which holds only if the rows keep no copy of the values.
  h.Eval<void>("globalThis.a = table[1]; globalThis.b = table[1]; a[1] = 7; b.NAME = 'Plums'");
  EXPECT_EQ(h.Eval<std::string>("[b[1], a.NAME, a.length, b[0]].join(',')"), "7,Plums,2,Plums");
  EXPECT_EQ(V2Int(data->GetValue(1, 1)), 7);
  EXPECT_EQ(V2Str(data->GetValue(1, 0)), "Plums");
  // The table has rows 0 and 1 and each row has fields 0 and 1, so these reads cover a position
  // past the end, a negative one and an unknown name. Reading outside gives undefined and does not
  // throw.
  EXPECT_EQ(h.Eval<std::string>("[typeof table[2], typeof table[-1], typeof a[5], "
                                "typeof a.MISSING].join(',')"),
            "undefined,undefined,undefined,undefined");
  h.Eval<void>("a.MISSING = 1");
  EXPECT_EQ(data->GetFieldsCount(), 2) << "an unknown name writes nothing";
  EXPECT_FALSE(h.Thrown("a[9] = 1").empty()) << "a field index outside raises";
  EXPECT_EQ(h.Eval<std::string>("items(table).map(r => items(r).join(':')).join(';')"),
            "Apples:3;Plums:7");
  // The prelude's iterators make both iterable.
  h.Eval<void>(JSGenerate_ClassIterator("__record_data") +
               JSGenerate_ClassIterator("__record_row"));
  // The outer loop needs the iterator of the table class and the spread needs that of the row
  // class, so this line fails if either generated text is missing.
  EXPECT_EQ(h.Eval<std::string>(
                "const rows = []; for (const row of table) rows.push([...row].join(':'));"
                "rows.join(';')"),
            "Apples:3;Plums:7");
  EXPECT_EQ(h.Thrown("new __record_row()"), "Cannot create DataRow in javascript..");
}

TEST(ScriptRecordExtrasTable, AKeptRowOutlivesItsTable) {
  TScriptApiHarness h;
  {
    RefPtr<TData> data = Fruits();
    h.Give("table", data);
  }
  // The C++ reference ended with the block above and this drops the script's own reference to the
  // table, so from here on the row alone has to keep the data alive.
  h.Eval<void>("globalThis.kept = table[0]; table = undefined");
  // The gc function exists only when the engine was started with it exposed. Without it the test
  // still runs, but no collection is forced before the row is read.
  h.Eval<void>("if (typeof gc === 'function') gc()");
  EXPECT_EQ(h.Eval<std::string>("kept.NAME + kept[1]"), "Apples3");
}

// --- Change logs

TEST_F(ScriptRecordExtrasTest, AScriptWritesALogEntryOfItsOwn) {
  RunAs("demo", "demo");
  const std::size_t adds = Sent("/record/add");
  // Constructing the entry is enough to store it: one add request is expected although the script
  // calls no save.
  h().Eval<void>(
      "globalThis.entry = new __log('check', 'Checked', 'TASKS', paint.getField('ID').value, "
      "[{name: 'QTY', value: 2, oldValue: 1}])");
  ASSERT_EQ(Sent("/record/add"), adds + 1);
  EXPECT_EQ(server_.Last().outcome, "ok");
  const std::string id = h().Eval<std::string>("entry.getField('ID').value");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(h().Eval<std::string>("entry.getField('USR').value"), "demo");
  // The attributes are kept as JSON text, with the keys in the order in which the script gave
  // them.
  EXPECT_EQ(h().Eval<std::string>("entry.getField('RATTRS').value"),
            R"([{"name":"QTY","value":2,"oldValue":1}])");
  // getTime counts milliseconds from 1970, and 86400000 of them make a day. Adding 25569 moves the
  // result to the day count of NowUTC, in which 1970-01-01 is day 25569. The tolerance 1/24/60 of
  // a day is one minute, so a local time in a zone apart from UTC would fail.
  const double dat = h().Eval<double>("entry.getField('DAT').value.getTime()");
  EXPECT_NEAR(dat / 86400000.0 + 25569.0, static_cast<double>(NowUTC()), 1.0 / 24 / 60)
      << "DAT is UTC";
  for (const char* none : {"null", "undefined"}) {
    h().Eval<void>(std::string("globalThis.bare = new __log('x', 'y', 'TASKS', 'z', ") + none +
                   ")");
    EXPECT_TRUE(h().Eval<bool>("bare.getField('RATTRS').value == null")) << none;
  }
  EXPECT_EQ(h().Thrown("new __logs()"),
            "Cannot create __logs in javascript! Use record.changes property.");
}

TEST_F(ScriptRecordExtrasTest, ChangesOfALoggedRecordGiveAttributesAndDetails) {
  RunAs("demo", "demo");
  // A record made here has a known history: the first Save logs an add and the Save after Edit
  // logs an edit, which gives exactly two entries. A seeded record could bring entries of its own.
  RefPtr<TDataRecord> task = session_->New<TDataRecord>(
      session_->GetDataClasses()->GetByName("TASKS"));
  task->SetValueByName("NAME", Variant(std::string("Script")));
  task->SetValueByName("QTY", Variant(1));
  task->Save();
  task->Edit();
  task->SetValueByName("QTY", Variant(4));
  task->Save();
  h().Give("task", task);
  EXPECT_EQ(h().Eval<std::int32_t>("task.changes.length"), 2);
  // The newest entry comes first, so index 0 is the edit. It lists QTY with new value 4 and old
  // value 1, and leaves out NAME, which the edit did not touch.
  EXPECT_EQ(h().Eval<std::string>("task.changes[0].attributes.map(a => "
                                  "[a.name, String(a.value), String(a.oldValue)].join(':'))"
                                  ".join()"),
            "QTY:4:1");
  EXPECT_EQ(h().Eval<std::string>("Object.keys(task.changes[0].attributes[0]).join(',')"),
            "name,value,oldValue");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(task.changes[0].details)"), "[]");
  EXPECT_TRUE(h().Eval<bool>("task.changes !== task.changes && "
                             "task.changes[0] instanceof __log"));
  EXPECT_EQ(h().Eval<std::string>("task.changes.map(c => c.getField('ACTION').value).join()"),
            "edit,add");

  RefPtr<TLogChanges> list(task->LogChanges());
  h().Give("log", list);
  // join writes null and undefined as empty text, so the two reads outside the list show as the
  // empty places in "2,,,true".
  EXPECT_EQ(h().Eval<std::string>("[log.length, log[log.length], log[-1], "
                                  "log[0] instanceof __log].join(',')"),
            "2,,,true");
  // Past the length the engine answers without asking the list.
  EXPECT_TRUE(h().Eval<bool>("log[log.length] == null"));
}

TEST_F(ScriptRecordExtrasTest, AGrantMakesChangesReadAgain) {
  RunAs("root", "root-secret");
  h().Give("vault", Stored("SECURED", kVaultID));
  h().Give("demo", RefPtr<Tv8Object>(session_->GetUsers()->GetByName("demo")));
  const std::size_t reads = Sent("/record/read");
  h().Eval<void>("vault.changes; vault.changes");
  EXPECT_EQ(Sent("/record/read"), reads + 1) << "kept between reads";
  // Granting a right has to drop the kept changes. Otherwise the next read would return the old
  // list and the count of record reads would stay at one.
  h().Eval<void>("vault.grantRights(demo, ['w'], [])");
  EXPECT_EQ(server_.Last().path, "/right/grant");
  h().Eval<void>("vault.changes");
  EXPECT_EQ(Sent("/record/read"), reads + 2);
}

// --- Notes

TEST_F(ScriptRecordExtrasTest, NotesFromScript) {
  RunAs("demo", "demo");
  const std::size_t adds = Sent("/record/remark/add");
  h().Eval<void>("globalThis.note = paint.notes.add('Gr\\u00fc\\u00dfe \\u2713')");
  ASSERT_EQ(Sent("/record/remark/add"), adds + 1);
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("note.text"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
  EXPECT_EQ(h().Eval<std::string>("note.creator.getField('NAME').value"), "demo");
  EXPECT_TRUE(h().Eval<bool>("note.remarkDate instanceof Date"));
  EXPECT_TRUE(h().Eval<bool>("note instanceof Note && paint.notes instanceof Notes"));

  // A fresh record reads its notes when the script first uses them: a copy
  // of the record, which reads each of its members, reads none.
  h().Give("again", Stored("TASKS", kPaintID));
  const std::size_t reads = Sent("/record/remark/read");
  h().Eval<void>("({...again}); Object.getOwnPropertyDescriptors(again); again.notes");
  EXPECT_EQ(Sent("/record/remark/read"), reads) << "copies and the list itself read no notes";
  // Saving a note read so sends nothing.
  const std::size_t sent = Sent();
  // Indexing the list is the first use that needs its content, so it causes the one request. The
  // save that follows finds an unchanged note and adds none.
  h().Eval<void>("again.notes[0].save()");
  EXPECT_EQ(Sent(), sent + 1) << "only the notes' read";
  EXPECT_EQ(h().Eval<std::string>("items(again.notes).map(n => n.text).join('|')"),
            h().Eval<std::string>("note.text"));
  const std::size_t before = Sent();
  // Positions just outside the list, at its length and at -1, are ignored by delete: no request
  // goes out and the one note stays.
  h().Eval<void>("delete again.notes[again.notes.length]; delete again.notes[-1]");
  EXPECT_EQ(Sent(), before);
  EXPECT_EQ(h().Eval<std::int32_t>("again.notes.length"), 1);
  h().Eval<void>("delete again.notes[0]");
  EXPECT_EQ(server_.Last().path, "/record/remark/delete");
  EXPECT_EQ(h().Eval<std::int32_t>("again.notes.length"), 0);
  EXPECT_EQ(h().Thrown("new Notes()"), "Cannot create Remarks on its own. Use record.remarks instead.");
}

TEST_F(ScriptRecordExtrasTest, AnotherAuthorsNoteIsNotDeleted) {
  RunAs("root", "root-secret");
  h().Eval<void>("paint.notes.add('by root')");
  RunAs("demo", "demo");
  // Taken after the second RunAs, so the login and the reading of paint are not counted. The one
  // request allowed below is the read of the notes, which means the refusal is decided without
  // asking the server to delete.
  const std::size_t sent = Sent();
  EXPECT_EQ(h().Thrown("items(paint.notes).find(n => n.text === 'by root').delete()"),
            "You can delete only the notes you created!");
  EXPECT_EQ(Sent(), sent + 1) << "only the notes' read";
  EXPECT_TRUE(h().Eval<bool>("items(paint.notes).some(n => n.text === 'by root')"));
}

// --- Grantees

TEST_F(ScriptRecordExtrasTest, GranteesAndTheirGroups) {
  RunAs("root", "root-secret");
  TUsers* users = session_->GetUsers();
  h().Give("root", RefPtr<Tv8Object>(users->GetByName("root")));
  h().Give("demo", RefPtr<Tv8Object>(users->GetByName("demo")));
  TGroups* groups = session_->GetGroups();
  h().Give("team", RefPtr<Tv8Object>(groups->GetByName("Team")));
  // A group that carries the name root is built in memory to show that the name alone does not
  // make a grantee root: isRoot stays false for it while isGroup is true.
  RefPtr<TGroup> rootGroup = New<TGroup>(session_.get(),
      static_cast<IDataClass*>(groups->DataClass()), nullptr);
  rootGroup->SetName("root");
  rootGroup->SetGranteeType(2);
  h().Give("rootGroup", RefPtr<Tv8Object>(rootGroup.get()));
  EXPECT_EQ(h().Eval<std::string>("[root.isRoot, rootGroup.isRoot, rootGroup.isGroup, "
                                  "demo.isGroup].join()"),
            "true,false,true,false");
  const std::size_t members = Sent("/grantee/members");
  const std::size_t memberOf = Sent("/grantee/memberof");
  EXPECT_EQ(h().Eval<std::string>("items(team.members).map(m => m.getField('NAME').value).sort()"
                                  ".join()"),
            "demo,viewer");
  // These repeat reads already made, with memberOf read twice. The counters were taken before the
  // first read of members, so one request for each link proves that the lists are kept.
  h().Eval<void>("team.members; demo.memberOf; demo.memberOf");
  EXPECT_EQ(Sent("/grantee/members"), members + 1);
  EXPECT_EQ(Sent("/grantee/memberof"), memberOf + 1);
  // The group may be given by name or as an object. A name that matches no group answers false,
  // while an argument of another kind, such as the number 5 below, throws.
  EXPECT_EQ(h().Eval<std::string>("[demo.isMemberOf('Team'), demo.isMemberOf(team), "
                                  "demo.isMemberOf('Nobody')].join()"),
            "true,true,false");
  EXPECT_EQ(h().Thrown("demo.isMemberOf(5)"),
            "When calling method isMemberOf(group), group parameter can be only a group name or "
            "Grantee object.");
}

TEST_F(ScriptRecordExtrasTest, PasswordResets) {
  RunAs("demo", "demo");
  h().Give("viewer", RefPtr<Tv8Object>(session_->GetUsers()->GetByName("viewer")));
  // The same server serves both logins of this test, so this one baseline covers the refusal to
  // demo, the refusal for the directory user and the call on a group.
  std::size_t resets = Sent("/grantee/password/reset");
  EXPECT_EQ(h().Thrown("viewer.resetPassword('x')"),
            "User password reset is reserved for administrators only!");
  RunAs("root", "root-secret");
  TUsers* users = session_->GetUsers();
  h().Give("ldap", RefPtr<Tv8Object>(users->GetByName("ldap")));
  h().Give("team", RefPtr<Tv8Object>(session_->GetGroups()->GetByName("Team")));
  EXPECT_EQ(h().Thrown("ldap.resetPassword('x')"), "Cannot reset pasword of a domain user!");
  // Unlike the two refusals, a reset on a group throws nothing and has no effect, so the request
  // count is the only sign that it was skipped.
  h().Eval<void>("team.resetPassword('x')");
  EXPECT_EQ(Sent("/grantee/password/reset"), resets) << "nothing for a group or a refusal";
  // The global viewer went away with demo's context, so the user is found again through the
  // members of Team.
  h().Eval<void>("items(team.members).find(m => m.getField('NAME').value === 'viewer')"
                 ".resetPassword('fresh')");
  EXPECT_EQ(Sent("/grantee/password/reset"), resets + 1);
  EXPECT_EQ(server_.Last().outcome, "ok");
  // Logging in with the new password shows that the server really changed it, beyond having
  // answered ok.
  EXPECT_NO_THROW(test::LogInFacade(server_, "viewer", "fresh"));
}

TEST_F(ScriptRecordExtrasTest, WellKnownGroupsLivePerContext) {
  RunAs("demo", "demo");
  EXPECT_TRUE(h().Eval<bool>("__grantee.admin === __grantee.admin"));
  EXPECT_EQ(h().Eval<std::string>("[__grantee.admin.getField('ID').value, "
                                  "__grantee.admin.getField('NAME').value, "
                                  "__grantee.admin.getField('LABEL').value, "
                                  "__grantee.everyone.getField('NAME').value, "
                                  "__grantee.dev.getField('NAME').value].join()"),
            "0000000000000000000000000000000A,admin,Adiministrators,all,dev");
  const std::size_t sent = Sent();
  h().Eval<void>("__grantee.admin; __grantee.dev");
  EXPECT_EQ(Sent(), sent) << "read once per context";
  // A later context of another session makes its own.
  RunAs("root", "root-secret");
  EXPECT_EQ(h().Eval<std::string>("__grantee.admin.getField('NAME').value"), "admin");
  EXPECT_TRUE(h().Eval<bool>("__grantee.admin === __grantee.admin"));
}

TEST_F(ScriptRecordExtrasTest, GranteeLists) {
  RunAs("root", "root-secret");
  h().Give("users", RefPtr<Tv8Object>(session_->GetUsers()));
  h().Give("team", RefPtr<Tv8Object>(session_->GetGroups()->GetByName("Team")));
  const std::size_t sent = Sent();
  // Adding by name makes a new grantee in memory and sends nothing. Adding an existing grantee to
  // a member list, further down, does send requests at once.
  h().Eval<void>("globalThis.x = users.add('x')");
  EXPECT_EQ(Sent(), sent);
  EXPECT_EQ(h().Eval<std::string>("[x.isNew, JSON.stringify(x.getField('LABEL').value ?? '')]"
                                  ".join()"),
            "true,\"\"");
  // A clone starts empty although the list it was made from has entries. Records get into it by
  // append, which returns the very object it was given.
  EXPECT_EQ(h().Eval<std::int32_t>("users.__clone().length"), 0);
  EXPECT_GT(h().Eval<std::int32_t>("users.length"), 0);
  h().Eval<void>("globalThis.copy = users.__clone(); globalThis.root = items(users).find(u => "
                 "u.getField('NAME').value === 'root')");
  EXPECT_TRUE(h().Eval<bool>("copy.append(root) === root && copy.length === 1"));
  const std::int32_t before = h().Eval<std::int32_t>("team.members.length");
  // The delete method and the delete operator must refuse alike. The length is compared afterwards
  // to show that no member left the list before the error was raised.
  EXPECT_EQ(h().Thrown("team.members.delete(0)"), "Cannot delete Grantee. Use Grantee Management App.");
  EXPECT_EQ(h().Thrown("delete team.members[0]"), "Cannot delete Grantee. Use Grantee Management App.");
  EXPECT_EQ(h().Eval<std::int32_t>("team.members.length"), before);
  const std::size_t relations = Sent();
  h().Eval<void>("team.members.add(root)");
  EXPECT_GT(Sent(), relations) << "a member added with a grantee is saved";
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::int32_t>("team.members.length"), before + 1);
  EXPECT_EQ(h().Thrown("team.members.add(5)"),
            "Cannot call Grantees.add() with these arguments. Can be called as add( name, label ) "
            "or add( grantee )");
}

}  // namespace
}  // namespace orv::api_test
