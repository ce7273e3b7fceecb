// Certificates against the registries stand-in: "SYS$CERT" holds demo's
// certificate "Demo signing" (files cert and key, a password), "Group
// signing" of demo's group Signers (no key) and root's "Root signing".
#include <algorithm>

#include "client/documents/file_signing/signing_fixture.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

// ORV_FIXTURES_DIR and the folder are string literals that the compiler joins, so the name must be
// a bare file name such as "demo.cert". The text returned is what a downloaded file is compared
// with.
std::string SeedText(const char* name) {
  return ReadText(std::string(ORV_FIXTURES_DIR "/registries/seed/files/certs/") + name);
}

// Sorted, so that the result does not hang on the order in which the server lists the
// certificates. Two certificates of the same name would both stay in it.
std::vector<std::string> Names(TCertificates& certificates) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < certificates.Count(); ++i)
    names.push_back(certificates.Get(i)->GetName());
  std::sort(names.begin(), names.end());
  return names;
}

class CertificatesTest : public RegistriesSessionTest {
 protected:
  TDataClass* CertificateClass() { return session_->GetDataClasses()->GetByName("SYS$CERT"); }
  // Every certificate the server lets the user read now, in a list of its
  // own.
  RefPtr<TCertificates> ReadAll() {
    // A new list is opened instead of asking the session, because session_->GetCertificates()
    // hands out the same object again and could still show the state before a save.
    RefPtr<TCertificates> all = New<TCertificates>(session_.get());
    all->Open();
    return all;
  }
};

TEST_F(CertificatesTest, TheUserSeesOwnAndGroupCertificatesOnly) {
  TCertificates* certificates = session_->GetCertificates();
  ASSERT_NE(certificates, nullptr);
  EXPECT_EQ(session_->GetCertificates(), certificates) << "kept for the session";
  const std::vector<std::string> names = Names(*certificates);
  // Presence is checked, not the exact list, so a further certificate such as "Uploaded" from
  // another test would not break this one.
  EXPECT_NE(std::find(names.begin(), names.end(), "Demo signing"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Group signing"), names.end());
  EXPECT_EQ(certificates->GetByName("Root signing"), nullptr) << "another user's";
  EXPECT_EQ(certificates->GetByName("demo signing"), nullptr) << "names compare exactly";

  // The same list as a script sees it. The names arrive as JSON text, so a search that includes
  // the quotation marks matches a whole name.
  const std::string listed =
      Eval<std::string>("JSON.stringify(Environment.certificates.map(c => c.name).sort())");
  EXPECT_NE(listed.find("\"Demo signing\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"Group signing\""), std::string::npos) << listed;
  // Searched without quotation marks, which is the wider net: a longer name that contains these
  // words would be caught too.
  EXPECT_EQ(listed.find("Root signing"), std::string::npos) << listed;
}

TEST_F(CertificatesTest, FilesAreDownloadedOrTheirAbsenceIsTold) {
  TCertificates* certificates = session_->GetCertificates();
  ASSERT_NE(certificates, nullptr);
  TCertificate* demo = certificates->GetByName("Demo signing");
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->GetPassword(), "demo-secret");
  EXPECT_EQ(ReadText(demo->GetCert()), SeedText("demo.cert"));
  EXPECT_EQ(ReadText(demo->GetCertKey()), SeedText("demo.key"));

  TCertificate* group = certificates->GetByName("Group signing");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(ReadText(group->GetCert()), SeedText("group.cert"));
  // FAIL returns from the test body at once, and just EClientError is caught, so neither a quiet
  // return nor an exception of another type can pass for the expected error.
  try {
    group->GetCertKey();
    FAIL() << "no key file";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Certificate file Group signing does not exist in the system!");
    EXPECT_EQ(e.Method(), "GetCertKey");
  }

  // Made in memory and not saved, so it has neither file. The name is set because the error
  // message quotes it.
  RefPtr<TCertificate> fresh =
      session_->New<TCertificate>(static_cast<IDataClass*>(CertificateClass()));
  fresh->SetName("Fresh");
  try {
    fresh->GetCert();
    FAIL() << "no cert file";
  } catch (const EClientError& e) {
    // The wording differs from that for the key, which says "Certificate file" before the name.
    // Both texts are compared in full, so a change to either shows up here.
    EXPECT_STREQ(e.what(), "Certificate Fresh does not exist in the system!");
    EXPECT_EQ(e.Method(), "GetCert");
  }
}

TEST_F(CertificatesTest, SetCertAddsOrReplacesTheFileAndTheSaveUploadsIt) {
  const std::string first = cache_.path() + "/first.pem";
  const std::string key = cache_.path() + "/first.key";
  const std::string renewed = cache_.path() + "/renewed.pem";
  // The temporary stream is destroyed at the end of the statement, which writes out and closes the
  // file before SetCert is given its path.
  std::ofstream(first, std::ios::binary) << "first certificate\n";
  std::ofstream(key, std::ios::binary) << "first key\n";
  std::ofstream(renewed, std::ios::binary) << "renewed certificate\n";

  RefPtr<TCertificate> made =
      session_->New<TCertificate>(static_cast<IDataClass*>(CertificateClass()));
  made->SetName("Uploaded");
  made->SetCert(first);
  made->SetCertKey(key);
  made->Save();
  RefPtr<TCertificates> all = ReadAll();
  TCertificate* stored = all->GetByName("Uploaded");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(ReadText(stored->GetCert()), "first certificate\n");
  EXPECT_EQ(ReadText(stored->GetCertKey()), "first key\n");

  // The stored certificate is checked out before its file is changed; the new one above could take
  // its files without that.
  stored->CheckOut();
  stored->SetCert(renewed);
  // The entry is still found as "cert", not as "renewed.pem". With the key beside it the count
  // stays 2, so the file was replaced and not added.
  TDocumentFile* cert = stored->Files()->GetByName("cert", false);
  ASSERT_NE(cert, nullptr) << "the entry keeps its name";
  EXPECT_EQ(stored->Files()->Count(), 2);
  stored->Save();
  RefPtr<TCertificates> again = ReadAll();
  ASSERT_NE(again->GetByName("Uploaded"), nullptr);
  EXPECT_EQ(ReadText(again->GetByName("Uploaded")->GetCert()), "renewed certificate\n");
}

TEST_F(CertificatesTest, WithoutTheCertificateClassThereIsNoListAndNoFailure) {
  session_.reset();  // one script engine at a time
  SessionStandIn mainRoad({}, kMainRoadSeed);
  std::unique_ptr<TSession> session = LogInFacade(mainRoad, "demo", "demo");
  // This session does not come from the fixture, so the script side is set up by hand: engine,
  // then classes, then context. The JSEval at the end needs it.
  session->JSEngineCreate();
  session->JSExportClasses();
  session->JSContextCreate(false);
  // The class list is fetched before the requests are counted, so the comparison below covers just
  // what GetCertificates itself sends.
  session->GetDataClasses();
  const std::size_t before = mainRoad.Requests().size();
  EXPECT_EQ(session->GetCertificates(), nullptr);
  EXPECT_EQ(mainRoad.Requests().size(), before) << "no request";
  // Where C++ gets a null pointer, a script gets an empty array, so it can go through
  // Environment.certificates without a check of its own.
  EXPECT_EQ(
      session->JSEval<std::string>("/test/env.js", "JSON.stringify(Environment.certificates)"),
      "[]");
}

}  // namespace
}  // namespace orv::test
