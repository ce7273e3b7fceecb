// The request table: unique codes and paths, exact lookups both ways, and
// the error of a request whose code has no path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "communication/socket_request.h"

namespace orv {
namespace {

using testing::HasSubstr;

// insert().second is false when the value was already in the set, so a repeat is reported at its
// second row, with the code or path named. The checks are EXPECTs, so one run shows every bad row.
TEST(RequestTable, HasNoRepeatedCodeOrPath) {
  std::set<std::int32_t> codes;
  std::set<std::string_view> paths;
  for (const TRequestMapping& row : RequestTable()) {
    EXPECT_TRUE(codes.insert(row.ID).second) << "code " << row.ID << " twice";
    EXPECT_TRUE(paths.insert(row.Name).second) << row.Name << " twice";
    EXPECT_TRUE(row.Name.starts_with("/")) << row.Name;
    // Only the patterns the client never sends decode no body.
    EXPECT_EQ(row.Options.Contains(rmoDecodeBodyToParams), !row.Name.ends_with("/*")) << row.Name;
  }
  // The exact count makes an added or dropped row fail here, so it has to change together with the
  // table.
  EXPECT_EQ(RequestTable().size(), 114u);
}

// Lookups compare letter case and a trailing slash. A miss differs by direction: CodeOf gives -1,
// PathOf gives nullopt.
TEST(RequestTable, LooksUpCodesAndPathsExactly) {
  const TRequestMappings& mappings = RequestMappings();
  EXPECT_EQ(mappings.PathOf(220), "/keepalive");
  EXPECT_EQ(mappings.CodeOf("/keepalive"), 220);
  EXPECT_EQ(mappings.CodeOf("/KeepAlive"), -1);
  EXPECT_EQ(mappings.CodeOf("/keepalive/"), -1);
  EXPECT_EQ(mappings.PathOf(1014), "/classstorage/alterddl");
  EXPECT_EQ(mappings.PathOf(1018), "/classstorage/alter");
  EXPECT_EQ(mappings.PathOf(0), std::nullopt);
  ASSERT_NE(mappings.RowOf("/*"), nullptr);
  EXPECT_TRUE(mappings.RowOf("/*")->Options.IsEmpty());
  EXPECT_EQ(mappings.RowOf(201)->Name, "/login");
}

TEST(RequestTable, GivesTheSavedSearchOperationsTheirPaths) {
  const std::pair<std::int32_t, const char*> searches[] = {
      {1101, "/search/add"},  {1102, "/search/edit"},       {1103, "/search/delete"},
      {1104, "/search/read"}, {1105, "/search/definition"}, {1106, "/search/definition/set"}};
  for (auto [code, path] : searches) {
    EXPECT_EQ(RequestMappings().PathOf(code), path);
    EXPECT_EQ(RequestMappings().CodeOf(path), code);
  }
}

// Each table repeats only one of the two values, so both refusals of the constructor are tested
// separately.
TEST(RequestTable, RefusesATableWithARepeatedCodeOrPath) {
  const TRequestMapping sameCode[] = {{1, "/a", {}}, {1, "/b", {}}};
  const TRequestMapping samePath[] = {{1, "/a", {}}, {2, "/a", {}}};
  EXPECT_THROW(TRequestMappings{sameCode}, EListError);
  EXPECT_THROW(TRequestMappings{samePath}, EListError);
}

// An unknown path leaves the code at -1 but the request is not empty, so -1 must not be taken for
// "no request set".
TEST(RequestTable, RequestCodesMapToPathsAndUnknownOnesFail) {
  TSocketRequest request(nullptr);
  EXPECT_TRUE(request.IsEmpty());
  request.SetRequest("/keepalive");
  EXPECT_EQ(request.GetRequestID(), 220);
  EXPECT_EQ(request.GetRequest(), "/keepalive");

  request.SetRequest("/no/such/request");
  EXPECT_EQ(request.GetRequestID(), -1);
  EXPECT_FALSE(request.IsEmpty());
  for (std::int32_t code : {-1, 0}) {
    request.SetRequestID(code);
    try {
      request.GetRequest();
      FAIL() << "code " << code << " has a path";
    } catch (const Exception& error) {
      // The message is compared whole, letter for letter, so changing its text means changing it
      // here too.
      EXPECT_EQ(error.Message(), "Unrecoginzed TSocketRequest.Request");
    }
  }
}

}  // namespace
}  // namespace orv
