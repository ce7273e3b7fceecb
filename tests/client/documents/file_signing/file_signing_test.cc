// Signing and converting document files against the registries stand-in:
// the document class PAPERS (file hashes kept) with the stored document
// "Contract" (report.pdf, notes.txt and a link), the signer
// System.Signers.pdf (appends "signed with <certificate>", refuses a text
// holding "REFUSE") and the converter System.Converters.txt (upper case,
// fails on "FAIL"). Documents that a test changes are its own.
#include <algorithm>
#include <functional>

#include "client/apps/converter.h"
#include "client/documents/file_signing/signing_fixture.h"
#include "common/exceptions.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

// The message of what the call raises; empty when it raises nothing.
std::string Raised(const std::function<void()>& call) {
  // Anything derived from std::exception is turned into its message; an object of another type
  // would pass through and fail the test. A call that throws with an empty message looks the same
  // as one that does not throw.
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Whole paths are compared, so "/document/file" does not match a longer path that begins with it.
bool Contains(const std::vector<std::string>& paths, std::string_view path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

class FileSigningTest : public SigningTest {
 protected:
  // Signs and waits for the outcome.
  CallOutcome Sign(TDocumentFile& file) {
    // Both callbacks are given the shared pointer, so they can keep the outcome alive after this
    // function has returned. The caller gets a copy of it.
    auto outcome = std::make_shared<CallOutcome>();
    file.Sign(DemoCertificate(), Counted(outcome), Noted(outcome));
    // The outcome may arrive after file.Sign has returned, so the counts can be read once the wait
    // is over and not before.
    Await(*outcome);
    return *outcome;
  }
};

TEST_F(FileSigningTest, LinksDocumentsNotCheckedOutAndTypesWithoutSignerAreRefused) {
  RefPtr<TDataRecord> contract = Read(kContractID);
  ASSERT_TRUE(contract);
  TDocumentFiles* files = contract->Files();
  ASSERT_NE(files, nullptr);
  TDocumentFile* link = files->GetByName("linked.pdf", false);
  TDocumentFile* report = files->GetByName("report.pdf", false);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(report, nullptr);

  // Taken before the refused calls, so that PathsSince lists just the requests they caused.
  const std::size_t before = Sent();
  // These refusals are thrown from Sign itself and do not go through the error callback, which is
  // why empty callbacks will do here.
  EXPECT_EQ(Raised([&] { link->Sign(DemoCertificate(), {}, {}); }), "Cannot sign link to a file!");
  EXPECT_EQ(Raised([&] { report->Sign(DemoCertificate(), {}, {}); }),
            "Check out the document before signing!");
  EXPECT_FALSE(Contains(PathsSince(before), "/document/file")) << "nothing was downloaded";
  EXPECT_FALSE(link->CanSign());
  // CanSign looks at the file type and not at the check-out: it is true for the very report that
  // Sign has just refused.
  EXPECT_TRUE(report->CanSign()) << "a signer exists for .pdf";

  RefPtr<TDataRecord> paper = NewPaper("notes.txt", "plain\n");
  TDocumentFile* notes = paper->Files()->GetByName("notes.txt", false);
  EXPECT_FALSE(notes->CanSign());
  EXPECT_EQ(notes->GetSigner(), nullptr);
  // A new document is not refused for want of a check-out, so this call gets as far as looking for
  // the signer of .txt.
  EXPECT_EQ(Raised([&] { notes->Sign(DemoCertificate(), {}, {}); }),
            "Signing module .txt does not exist in the system");
}

TEST_F(FileSigningTest, SignersAreFoundByFileTypeWithoutRegardToDotsOrCase) {
  TSigners* signers = session_->GetSigners();
  ASSERT_NE(signers, nullptr);
  EXPECT_EQ(session_->GetSigners(), signers);
  // With exactly one signer in the list, Get(0) can stand for the pdf signer in the comparisons
  // below.
  ASSERT_EQ(signers->Count(), 1);
  EXPECT_EQ(signers->Get(0)->FileType(), "pdf");
  // One leading dot, two leading dots and capitals all come down to "pdf", the form in which
  // FileType gives it.
  for (const char* type : {"pdf", ".PDF", "..Pdf"})
    EXPECT_EQ(signers->GetByFileType(type), signers->Get(0)) << type;
  EXPECT_EQ(signers->GetByFileType("txt"), nullptr);
}

TEST_F(FileSigningTest, ASignedCopyKeepsItsFlagThroughTheSaveUntilItIsEdited) {
  // The document is saved, read again and checked out first, because Sign refuses a stored
  // document that is not checked out.
  RefPtr<TDataRecord> stored = CheckedOutPaper("report.pdf", "Terms\n");
  TDocumentFile* file = stored->Files()->GetByName("report.pdf", false);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(DemoCertificate(), nullptr);

  const CallOutcome outcome = Sign(*file);
  ASSERT_EQ(outcome.successes, 1) << (outcome.errors.empty() ? "" : outcome.errors.front());
  // The signer notes its calls in globalThis.signerCalls, and the single entry shows that it ran
  // once. The path is put into the expected JSON as it is, so the cache folder's path must hold no
  // quotation mark or backslash.
  EXPECT_EQ(Eval<std::string>("JSON.stringify(globalThis.signerCalls)"),
            "[{\"fin\":\"" + file->Path() + "\",\"fout\":\"" + file->Path() +
                "\",\"cert\":\"Demo signing\"}]")
      << "input and output are the working copy";
  EXPECT_EQ(ReadText(file->Path()), "Terms\nsigned with Demo signing\n");
  EXPECT_TRUE(file->IsSigned());
  EXPECT_TRUE(file->IsModified());
  // After signing, the sign time equals the write time of the file to the millisecond. A later
  // write time is what gives an edit away, as the second half of the test uses.
  EXPECT_EQ(DateTimeToUnixMs(file->SignTime()), DateTimeToUnixMs(file->PathLastWriteTime()));

  stored->Save();
  RefPtr<TDataRecord> saved = Read(stored->GetID());
  TDocumentFile* kept = saved->Files()->GetByName("report.pdf", false);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->IsSigned());
  // PAPERS keeps file hashes, so the hash must be there; without this check the next line could
  // pass by comparing two empty strings.
  EXPECT_FALSE(kept->Hash().empty());
  EXPECT_EQ(kept->LastSignedHash(), kept->Hash());

  // Signed again, then edited before the save: the signature is gone.
  ASSERT_EQ(Sign(*file).successes, 1);
  WriteText(file->Path(), "Edited terms\n");
  // Moves the write time 5000 ms past the sign time. An edit made right after signing could
  // otherwise carry the same time as the signature and go unnoticed.
  file->SetPathLastWriteTime(UnixMsToDateTime(DateTimeToUnixMs(file->SignTime()) + 5000));
  stored->Save();
  RefPtr<TDataRecord> reread = Read(stored->GetID());
  TDocumentFile* edited = reread->Files()->GetByName("report.pdf", false);
  ASSERT_NE(edited, nullptr);
  EXPECT_FALSE(edited->IsSigned());
}

TEST_F(FileSigningTest, ASignerFailureReachesTheErrorCallbackAndLeavesTheFileUnsigned) {
  // The document is new and unsaved, so signing needs no save first. Its text holds the word on
  // which the signer fails.
  RefPtr<TDataRecord> paper = NewPaper("refused.pdf", "REFUSE this\n");
  TDocumentFile* file = paper->Files()->GetByName("refused.pdf", false);
  const CallOutcome outcome = Sign(*file);
  EXPECT_EQ(outcome.successes, 0);
  ASSERT_EQ(outcome.errors.size(), 1u);
  // The signer's text is searched for and not compared whole, so words put around it on the way to
  // the callback do not matter. The size check above keeps the index valid.
  EXPECT_NE(outcome.errors[0].find("The signer refused the file"), std::string::npos)
      << outcome.errors[0];
  EXPECT_FALSE(file->IsSigned());
}

TEST_F(FileSigningTest, ConvertingToTheOwnFormatCopiesAndSucceeds) {
  RefPtr<TDataRecord> contract = Read(kContractID);
  TDocumentFile* notes = contract->Files()->GetByName("notes.txt", false);
  ASSERT_NE(notes, nullptr);

  const std::size_t before = Sent();
  auto itself = std::make_shared<CallOutcome>();
  notes->Convert(".txt", notes->Path(), Counted(itself), Noted(itself));
  // Read without an Await: for the file's own format the callback has run by the time Convert
  // returns.
  EXPECT_EQ(itself->successes, 1);
  EXPECT_FALSE(Contains(PathsSince(before), "/document/file")) << "no copy to the copy itself";

  const std::string out = cache_.path() + "/copy.txt";
  // At 21 characters this is longer than the 12 of "plain notes" with its line feed, so a copy
  // that did not cut the old file short would leave a tail behind.
  WriteText(out, "old content that goes");
  auto copied = std::make_shared<CallOutcome>();
  // "TXT" without a dot names the same format as ".txt" above, so this is again a copy and not a
  // conversion.
  notes->Convert("TXT", out, Counted(copied), Noted(copied));
  EXPECT_EQ(copied->successes, 1);
  EXPECT_EQ(ReadText(out), "plain notes\n");
}

TEST_F(FileSigningTest, ConvertingThroughTheConverterWritesItsOutput) {
  RefPtr<TDataRecord> contract = Read(kContractID);
  TDocumentFile* notes = contract->Files()->GetByName("notes.txt", false);
  TDocumentFile* report = contract->Files()->GetByName("report.pdf", false);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->GetConvereters().size(), 1u);
  EXPECT_TRUE(report->GetConvereters().empty());
  EXPECT_TRUE(notes->CanConvert(".MD"));
  EXPECT_FALSE(notes->CanConvert("pdf"));

  const std::string out = cache_.path() + "/notes.md";
  auto outcome = std::make_shared<CallOutcome>();
  notes->Convert("md", out, Counted(outcome), Noted(outcome));
  // Unlike the plain copy, a run of the converter has to be waited for before its result and
  // output file can be checked.
  Await(*outcome);
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_EQ(ReadText(out), "PLAIN NOTES\n");

  EXPECT_EQ(Raised([&] { notes->Convert("pdf", out, {}, {}); }),
            "No matching converter found to convert txt to pdf.");
  // The message gives both types without their dots: ".md" is reported as md.
  EXPECT_EQ(Raised([&] { report->Convert(".md", out, {}, {}); }),
            "No matching converter found to convert pdf to md.");

  // A converter that exists but fails reports through the error callback, while a pair of formats
  // without a converter is thrown from Convert, as above.
  RefPtr<TDataRecord> paper = NewPaper("broken.txt", "FAIL\n");
  auto failed = std::make_shared<CallOutcome>();
  paper->Files()
      ->GetByName("broken.txt", false)
      ->Convert("md", out, Counted(failed), Noted(failed));
  Await(*failed);
  EXPECT_EQ(failed->successes, 0);
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_NE(failed->errors[0].find("The converter failed on md"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
