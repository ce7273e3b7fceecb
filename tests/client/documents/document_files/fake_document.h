/*
 * Answers a file list's questions about its document from public fields, so a test sets up a state
 * by plain assignment. Fields are read at each call, so a change between two calls shows in the
 * next answer. What the list reports back is collected in events.
 */
#pragma once
// A document as the file list sees it: the few answers IDocumentFilesOwner
// gives, settable by each test.
#include <map>
#include <set>
#include <string>

#include "client/documents/files.h"
#include "common/interfaces.h"

namespace orv::test {

class FakeDocument final : public IDocumentFilesOwner {
 public:
  // Not owned: the test keeps the session alive while the list uses it.
  ISession* session = nullptr;
  RefPtr<IDataClass> dataClass;
  RefPtr<IStorage> storage;
  std::map<std::string, RefPtr<IDataClass>> classes;  // by name, for links
  bool integrity = true;
  std::string cacheDir;
  std::string version;
  bool isVersion = false;
  bool isNew = false;
  bool checkedOut = false;
  // Counts only together with checkedOut: alone it leaves both check-out answers false. wasByMe is
  // separate and has to be set by itself.
  bool byMe = false;
  bool wasByMe = false;
  std::set<std::string> rights{"fa"};
  std::int32_t major = 1, minor = 0;
  std::string creator = "00000000000000000000000000000002";
  // A multiset, so a test can count repeats of an event; the order of different events is lost.
  std::multiset<TFilesEvent> events;

  bool IsDocumentVersion() override { return isVersion; }
  ISession* FilesSession() override { return session; }
  ITransaction* FilesTransaction() override { return nullptr; }
  IDataClass* FilesDataClass() override { return dataClass.get(); }
  RefPtr<IStorage> FilesStorage() override { return storage; }
  bool FilesHaveIntegrity() override { return integrity; }
  RefPtr<IDataClass> FindDataClass(const std::string& AName) override {
    auto found = classes.find(AName);
    // An unknown name gives a null pointer, not an error.
    return found == classes.end() ? RefPtr<IDataClass>() : found->second;
  }
  // The class is ignored, so a linked class shares the document's storage.
  RefPtr<IStorage> StorageOf(IDataClass*) override { return storage; }
  std::string FilesCacheDir() override { return cacheDir; }
  std::string FilesVersionID() override { return version; }
  bool IsDocumentNew() override { return isNew; }
  bool IsDocumentCheckedOut() override { return checkedOut; }
  bool IsDocumentCheckedOutByMe() override { return checkedOut && byMe; }
  bool IsDocumentCheckedOutNOTByMe() override { return checkedOut && !byMe; }
  bool WasCheckedOutByMe() override { return wasByMe; }
  bool CheckRightSilent(std::string_view ARight) override {
    // Exact match of the whole right name; the set needs a std::string to look up.
    return rights.count(std::string(ARight)) > 0;
  }
  std::int32_t VersionMajor() override { return major; }
  std::int32_t VersionMinor() override { return minor; }
  std::string VersionCreatorID() override { return creator; }
  void FilesChanged(TFilesEvent AEvent, TDocumentFiles*, TDocumentFile*) override {
    events.insert(AEvent);
  }
};

}  // namespace orv::test
