// What adding files to one document costs: a new document of the class
// WF_DOCS (files zipped, enciphered and hashed) gets n files named
// "n:i.txt" (each a name whose local form had to change) from one local
// file, then is saved to the stand-in over TLS on loopback. For n = 250, 500
// and 1,000 it prints the time of the adds, of the save and of both per
// file: the cost of one add does not grow with the files already there
// (goal: 1,000 files in under 2 s in all).
//
//   bench_document_files [--smoke]
//
// --smoke adds 20 files once and gives no verdict.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/documents/files.h"
#include "client/main_road_standin.h"
#include "client/records/data_record.h"
#include "client/seeded_definitions.h"
#include "common/environment.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

int Run(bool smoke) {
  test::ScratchDir root;
  Environment().SetCacheRootDir(root.path() + "/");
  // The stand-in's certificate comes from the test authority.
  const test::ScopedEnv certFile{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::SeededStandIn server(ORV_FIXTURES_DIR "/document_workflow/seed",
                             {{"WF_DOCS", "00000000000000000000000000000501"},
                              {"WF_NOTES", "00000000000000000000000000000502"},
                              {"WF_TAGS", "00000000000000000000000000000503"},
                              {"SYS$VERSION", "00000000000000000000000000005E51",
                               std::string(test::kMainRoadSeed) + "/classes/SYS$VERSION.def"}},
                             "root-secret");
  std::unique_ptr<TSession> demo = test::LogInFacade(server, "demo", "demo");
  TDataClass* docs = demo->GetDataClasses()->GetByName("WF_DOCS");
  if (docs == nullptr) {
    std::fprintf(stderr, "no WF_DOCS class\n");
    return 1;
  }
  const std::string source = root.path() + "/source.txt";
  std::ofstream(source) << "a few bytes of text\n";

  const std::vector<int> counts = smoke ? std::vector<int>{1, 20} : std::vector<int>{250, 500, 1000};
  std::printf("%8s %10s %10s %14s\n", "files", "adds (s)", "save (s)", "per file (ms)");
  double last = 0;
  for (int count : counts) {
    RefPtr<TDataRecord> doc = demo->New<TDataRecord>(docs);
    doc->SetValueByName("NAME", Variant::UString("Bench " + std::to_string(count)));
    TDocumentFiles* files = doc->Files();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) files->Add("n:" + std::to_string(i) + ".txt", source);
    const double adds = Seconds(start);
    const Clock::time_point saving = Clock::now();
    doc->Save();
    const double save = Seconds(saving);
    last = adds + save;
    std::printf("%8d %10.3f %10.3f %14.3f\n", count, adds, save, 1000.0 * last / count);
  }
  if (!smoke)
    std::printf("1,000 files in %.2f s: %s\n", last, last < 2.0 ? "within the goal" : "OVER the goal");
  return 0;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  return orv::Run(smoke);
}
