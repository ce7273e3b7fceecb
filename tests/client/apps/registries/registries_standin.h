#pragma once
// The stand-in with the seed tests/fixtures/registries, shared by a test
// process's tests: icons ("SYS$ICON"), two plain classes that name icons,
// and applications ("SYS$APP") among them the script context's container;
// link destinations, new-file templates and file viewers;
// certificates ("SYS$CERT": demo's, demo's group's and root's), the signer
// System.Signers.pdf, the converter System.Converters.txt and the document
// class PAPERS with the document "Contract".
#include "client/seeded_definitions.h"

namespace orv::test {

inline SessionStandIn& RegistriesServer() {
  static SeededStandIn server(ORV_FIXTURES_DIR "/registries/seed",
                              {{"SYS$ICON", "00000000000000000000000000000009"},
                               {"FOLDERS", "0000000000000000000000000000D001"},
                               {"SYS$APP", "00000000000000000000000000000006"},
                               {"PLAIN", "0000000000000000000000000000D002"},
                               {"SYS$LINKDEST", "00000000000000000000000000000A71"},
                               {"SYS$NEWFILE", "00000000000000000000000000000A72"},
                               {"SYS$VIEWER", "00000000000000000000000000000A73"},
                               {"SYS$CERT", "0000000000000000000000000000C301"},
                               {"PAPERS", "0000000000000000000000000000D301"}},
                              "root");
  return server;
}

}  // namespace orv::test
