#include "client/documents/document_workflow/workflow_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"
#include "rtl/guid.h"

namespace orv::test {

namespace fs = std::filesystem;

namespace {

// Adds owner write permission to the folder and what lies below it. A missing folder is left alone
// and errors of single entries are ignored, since this runs during teardown.
void MakeWritable(const std::string& folder) {
  std::error_code ignored;
  if (!fs::exists(folder, ignored)) return;
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
}

}  // namespace

SessionStandIn& WorkflowServer() {
  // Built on the first call and kept until the process ends, so documents saved by one test remain
  // for the next.
  static SeededStandIn server(ORV_FIXTURES_DIR "/document_workflow/seed",
                              {{"WF_DOCS", "00000000000000000000000000000501"},
                               {"WF_NOTES", "00000000000000000000000000000502"},
                               {"WF_TAGS", "00000000000000000000000000000503"},
                               {"SYS$VERSION", "00000000000000000000000000005E51",
                                std::string(kMainRoadSeed) + "/classes/SYS$VERSION.def"}},
                              "root-secret");
  return server;
}

OtherCache::OtherCache() : saved_(Environment().CacheRootDir()) {
  // saved_ already holds the previous root here, as the initializer list runs before this body.
  Environment().SetCacheRootDir(root_.path() + "/");
}

OtherCache::~OtherCache() { Environment().SetCacheRootDir(saved_); }

std::string WorkflowTest::Source(const std::string& text) {
  // The counter makes each path new (source1, source2), so an earlier source is not overwritten.
  const std::string path = scratch_.path() + "/source" + std::to_string(++count_);
  WriteText(path, text);
  return path;
}

void WorkflowTest::EditCopy(TDocumentFile& file, const std::string& text) {
  WriteText(file.Path(), text);
  SetPathLastWriteTimeUTC(file.Path(), NowUTC());
}

RefPtr<TDataRecord> WorkflowTest::CheckedOutWith(const std::string& name,
                                                 const std::map<std::string, std::string>& others) {
  // "a.txt" comes from here, so the map names only the further files.
  RefPtr<TDataRecord> created = NewDocument(name, "A0");
  for (const auto& [file, text] : others) created->Files()->Add(file, Source(text));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  for (TDocumentFile* file : doc->Files()->AllFiles())
    if (!file->GetIsFolder()) file->Retrieve();
  return doc;
}

TDocumentFile& WorkflowTest::File(TDataRecord& doc, const std::string& name) {
  TDocumentFile* file = doc.Files()->GetByName(name, true);
  if (file == nullptr) throw std::runtime_error("no file " + name);
  return *file;
}

WorkflowTest::WorkflowTest() : savedRoot_(Environment().CacheRootDir()) {
  Environment().SetCacheRootDir(root_.path() + "/");
  demo_ = LogInFacade(WorkflowServer(), "demo", "demo");
  ann_ = LogInFacade(WorkflowServer(), "ann", "ann");
}

WorkflowTest::~WorkflowTest() {
  // The body runs before the members are destroyed, so the folder is writable by the time root_
  // goes.
  MakeWritable(root_.path());
  Environment().SetCacheRootDir(savedRoot_);
}

TDataClass* WorkflowTest::Docs(TSession& session) {
  TDataClass* docs = session.GetDataClasses()->GetByName("WF_DOCS");
  if (!docs) throw std::runtime_error("no WF_DOCS class");
  return docs;
}

RefPtr<TDataRecord> WorkflowTest::NewDocument(const std::string& name,
                                              const std::string& content) {
  RefPtr<TDataRecord> doc = demo_->New<TDataRecord>(Docs(*demo_));
  doc->SetValueByName("NAME", Variant::UString(name));
  TDocumentFiles* files = doc->Files();
  if (!files) throw std::runtime_error("no file list");
  TDocumentFile* file = dynamic_cast<TDocumentFile*>(files->Add());
  file->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
  file->SetValueByName("NAME", Variant::UString("a.txt"));
  file->SetValueByName("FLAG", Variant(0));
  // The path is made from the entry's name, so NAME has to be set before Path() is asked for. The
  // document is not saved yet.
  WriteText(file->Path(), content);
  return doc;
}

RefPtr<TDataRecord> WorkflowTest::Read(TSession& session, const std::string& id) {
  RefPtr<TDataRecord> doc = session.Get<TDataRecord>(Docs(session), false, id);
  if (!doc) throw std::runtime_error("no document " + id);
  return doc;
}

RefPtr<TDataRecord> WorkflowTest::StoredAt(std::int32_t major, std::int32_t minor) {
  RefPtr<TDataRecord> doc = NewDocument("Versioned");
  doc->Save();
  doc = Read(*demo_, doc->GetID());
  doc->CheckOut();
  doc->CheckIn(major, minor, "set up");
  return Read(*demo_, doc->GetID());
}

// Takes an earlier request count as the start: with 5 then and 8 requests now, it returns the
// paths at 5, 6 and 7. A start at or past the end gives an empty list.
std::vector<std::string> WorkflowTest::PathsSince(std::size_t from) const {
  std::vector<std::string> paths;
  const std::vector<LoggedRequest> requests = WorkflowServer().Requests();
  for (std::size_t i = from; i < requests.size(); ++i) paths.push_back(requests[i].path);
  return paths;
}

std::map<std::string, std::string> WorkflowTest::StoredElsewhere(const std::string& id) {
  // Declared before the document, so the other root is in place for the read and outlives the
  // record.
  const OtherCache fresh;
  std::map<std::string, std::string> content;
  RefPtr<TDataRecord> doc = Read(*ann_, id);
  for (TDocumentFile* file : doc->Files()->AllFiles()) {
    if (file->GetIsFolder()) continue;
    file->Retrieve();
    content[file->GetName()] = ReadText(file->Path());
  }
  return content;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string WorkflowTest::ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WorkflowTest::WriteText(const std::string& path, const std::string& text) {
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  // An existing read-only copy would refuse the write; for a new file this fails and the error is
  // ignored.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace orv::test
