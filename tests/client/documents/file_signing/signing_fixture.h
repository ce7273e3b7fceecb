#pragma once
// Documents of the class PAPERS (file hashes kept) and demo's certificate on
// the registries stand-in, for the tests of signing and conversion. The
// stored document "Contract" holds report.pdf, notes.txt and a link; tests
// that change a document make one of their own.
#include <string>

#include "client/apps/registries/registries_session.h"
#include "client/documents/certificate.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/session/session_records.h"

namespace orv::test {

inline constexpr const char* kContractID = "0000000000000000000000000000D311";

class SigningTest : public RegistriesSessionTest {
 protected:
  TDataClass* Papers() { return session_->GetDataClasses()->GetByName("PAPERS"); }
  RefPtr<TDataRecord> Read(const std::string& id) {
    return session_->Get<TDataRecord>(Papers(), false, id);
  }
  // A new document with one file of that name and text.
  RefPtr<TDataRecord> NewPaper(const std::string& fileName, const std::string& text) {
    const std::string local = cache_.path() + "/" + fileName;
    WriteText(local, text);
    RefPtr<TDataRecord> doc = session_->New<TDataRecord>(Papers());
    doc->SetValueByName("NAME", Variant::UString("Paper " + fileName));
    doc->Files()->Add(fileName, local);
    return doc;
  }
  // The same, saved, read again and checked out by demo.
  RefPtr<TDataRecord> CheckedOutPaper(const std::string& fileName, const std::string& text) {
    RefPtr<TDataRecord> paper = NewPaper(fileName, text);
    paper->Save();
    RefPtr<TDataRecord> stored = Read(paper->GetID());
    stored->CheckOut();
    return stored;
  }
  TCertificate* DemoCertificate() {
    TCertificates* certificates = session_->GetCertificates();
    return certificates ? certificates->GetByName("Demo signing") : nullptr;
  }
};

}  // namespace orv::test
