#pragma once
// Class definitions for a stand-in seed: the stand-in builds a seeded class's
// table from "classes/<NAME>.def" of its seed folder but serves no metadata
// for it, so a test that needs the client to know the whole definition (its
// system columns, lookups and types) posts those files as the classes'
// metadata, as an administrator would, before its sessions read the class list.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/stub_data_class.h"
#include "communication/session_test_support.h"

namespace orv::test {

struct SeededClass {
  const char* name;
  const char* id;
  // The definition file; empty: "classes/<name>.def" of the seed folder.
  std::string file = {};
};

// The install data's definition of the grantee class, which the stand-in
// serves no more than a seed's.
inline SeededClass GranteeClass() {
  return {"SYS$GRANTEE", "00000000000000000000000000000004",
          ORV_SOURCE_DIR "/data/install/$grantee.def"};
}

inline void PostSeedDefinitions(SessionStandIn& server, const std::string& seed,
                                const std::vector<SeededClass>& classes, const char* rootPassword) {
  RefPtr<TClientSession> root = New<TClientSession>();
  if (root->GranteeLogin(server.System(), "root", CryptPassword(rootPassword), kComputer,
                         kComputerUID, "orvandel.cmd")
          .empty())
    throw std::runtime_error("login refused for root");
  for (const SeededClass& seeded : classes) {
    const std::string path =
        seeded.file.empty() ? seed + "/classes/" + seeded.name + ".def" : seeded.file;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("no definition file for ") + seeded.name);
    std::ostringstream text;
    text << file.rdbuf();
    RefPtr<StubDataClass> target = New<StubDataClass>(seeded.name);
    target->SetID(seeded.id);
    root->DataClassSetMetadata(nullptr, target.get(), text.str(), "", "");
  }
  root->GranteeLogOut();
}

// A stand-in with a seed whose class definitions are posted as soon as it
// runs; the server stops when the object goes.
class SeededStandIn : public SessionStandIn {
 public:
  SeededStandIn(const std::string& seed, const std::vector<SeededClass>& classes,
                const char* rootPassword)
      : SessionStandIn({}, seed) {
    PostSeedDefinitions(*this, seed, classes, rootPassword);
  }
};

}  // namespace orv::test
