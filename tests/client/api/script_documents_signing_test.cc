// DocumentFile.signAsync and DocumentFile.convert in a session's own script
// context, against the registries stand-in: the signer System.Signers.pdf
// (refuses a text holding "REFUSE"), the converter System.Converters.txt
// (upper case; fails on "FAIL") and demo's certificate "Demo signing".
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "client/documents/file_signing/signing_fixture.h"
#include "common/text_utils.h"

namespace orv::test {
namespace {

// Signs and converts files of data records from script, then checks both what the script gets back
// and what is on disk. A test takes a record, hands one of its files to the script with Give and
// runs the call; AwaitScript turns a promise into text, "ok: " with the value or "error: " with
// the message. signAsync reports its failures by rejecting. convert returns no promise: it throws
// when it cannot start, and a later failure arrives at the session's error callback, so the tests
// pump the session's messages until something shows up or 30 seconds pass.
constexpr const char* kDemoCertificate =
    "Environment.certificates.find(c => c.name === 'Demo signing')";

class ScriptSigningTest : public SigningTest {
 protected:
  // Pumps the engine until the file has content or a generous deadline
  // passed.
  std::string AwaitContent(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    // The file is read before each pump, so content that is already there returns at once. After
    // the deadline the empty text is returned, and the caller's comparison fails instead of the
    // test hanging.
    while ((text = ReadText(path)).empty() && std::chrono::steady_clock::now() < deadline)
      session_->JSContextProcessMessages(false);
    return text;
  }
  std::string Thrown(const std::string& code) {
    // Catches only what is thrown during the call; a promise that rejects later would give 'no
    // error'. That text also makes a missing exception readable in a failed comparison.
    return Eval<std::string>("(() => { try { " + code +
                             "; return 'no error'; } catch (e) { return e.message; } })()");
  }
};

TEST_F(ScriptSigningTest, SignAsyncResolvesWhenTheSignerIsDoneAndTheFileIsSigned) {
  RefPtr<TDataRecord> paper = CheckedOutPaper("report.pdf", "Terms\n");
  // A raw pointer into the record's file list; `paper` has to stay in scope for as long as it is
  // used.
  TDocumentFile* file = paper->Files()->GetByName("report.pdf", false);
  ASSERT_NE(file, nullptr);
  Give("file", RefPtr<Tv8Object>(file));
  // The certificate constant is a script expression, pasted in as the argument and evaluated
  // there. The promise resolves without a value, hence "undefined".
  EXPECT_EQ(AwaitScript(std::string("file.signAsync(") + kDemoCertificate + ")"), "ok: undefined");
  EXPECT_TRUE(file->IsSigned());
  // The signer's line follows the original text in the working copy itself, so the file keeps its
  // path.
  EXPECT_EQ(ReadText(file->Path()), "Terms\nsigned with Demo signing\n");
}

TEST_F(ScriptSigningTest, SignAsyncRejectsWithTheSignersTextOrTheStartError) {
  RefPtr<TDataRecord> refused = NewPaper("refused.pdf", "REFUSE\n");
  Give("refused", RefPtr<Tv8Object>(refused->Files()->GetByName("refused.pdf", false)));
  const std::string outcome =
      AwaitScript(std::string("refused.signAsync(") + kDemoCertificate + ")");
  // rfind with position 0 can match only at the start, which makes this a test for the prefix. The
  // signer's own text is then searched for, as the message may hold more than that.
  EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("The signer refused the file"), std::string::npos) << outcome;

  // The signer is chosen by the file's extension, and none exists for .txt, so this fails before
  // any signing starts.
  RefPtr<TDataRecord> notes = NewPaper("notes.txt", "plain\n");
  Give("notes", RefPtr<Tv8Object>(notes->Files()->GetByName("notes.txt", false)));
  EXPECT_EQ(AwaitScript(std::string("notes.signAsync(") + kDemoCertificate + ")"),
            "error: Signing module .txt does not exist in the system");

  // This record is only read, not checked out, which is enough for signAsync to refuse even though
  // a signer for .pdf exists.
  RefPtr<TDataRecord> contract = Read(kContractID);
  Give("stored", RefPtr<Tv8Object>(contract->Files()->GetByName("report.pdf", false)));
  EXPECT_EQ(AwaitScript(std::string("stored.signAsync(") + kDemoCertificate + ")"),
            "error: Check out the document before signing!");
}

// signAsync takes a certificate record only and names what it got instead;
// nothing reaches the signer then. A signer that takes the working copy away
// signed nothing: the promise rejects, and the file is not flagged signed.
TEST_F(ScriptSigningTest, SignAsyncRefusesWhatIsNoCertificateAndAFileTheSignerTookAway) {
  RefPtr<TDataRecord> paper = CheckedOutPaper("plain.pdf", "Terms\n");
  TDocumentFile* file = paper->Files()->GetByName("plain.pdf", false);
  ASSERT_NE(file, nullptr);
  Give("file", RefPtr<Tv8Object>(file));
  const std::string refusal =
      "error: DocumentFile.signAsync needs a certificate record (of SYS$CERT) as its argument, "
      "not ";
  // The first text is pasted between the parentheses, so the empty one calls signAsync with no
  // argument. An object with a fitting name is still no certificate record, and neither is a
  // native object of another class, such as the file itself.
  const std::pair<std::string, std::string> cases[] = {
      {"'demo-cert'", "'demo-cert'"},
      {"", "undefined (or null)"},
      {"null", "undefined (or null)"},
      {"5", "5"},
      {"{ name: 'Demo signing' }", "a script object"},
      {"file", "an object of another class"},
  };
  for (const auto& [argument, named] : cases) {
    EXPECT_EQ(AwaitScript("file.signAsync(" + argument + ")"), refusal + named) << argument;
    EXPECT_FALSE(file->IsSigned()) << argument;
  }
  // Read once after the rows: the working copy still holds just its first text, so none of the
  // refused calls changed it.
  EXPECT_EQ(ReadText(file->Path()), "Terms\n");

  RefPtr<TDataRecord> gone = CheckedOutPaper("gone.pdf", "VANISH\n");
  TDocumentFile* vanished = gone->Files()->GetByName("gone.pdf", false);
  ASSERT_NE(vanished, nullptr);
  Give("vanished", RefPtr<Tv8Object>(vanished));
  // The message quotes the path of the working copy, so the expected text is built from Path() and
  // not written out.
  EXPECT_EQ(AwaitScript(std::string("vanished.signAsync(") + kDemoCertificate + ")"),
            "error: The signer left no working copy at \"" + vanished->Path() +
                "\": the file was not signed");
  EXPECT_FALSE(vanished->IsSigned());
  EXPECT_FALSE(vanished->IsModified());
}

TEST_F(ScriptSigningTest, ConvertWritesTheOutputAndReportsFailuresWhereTheyArise) {
  std::vector<std::string> reported;
  // Set before the first conversion, so a failure reported while messages are pumped is not
  // missed.
  session_->SetErrorCallback(
      [&reported](TErrorData* error) { reported.push_back(BridgeText(error->_error)); });
  // The same record whose PDF signAsync refuses for not being checked out; convert accepts its
  // file, since the output goes to a path of its own.
  RefPtr<TDataRecord> contract = Read(kContractID);
  Give("notes", RefPtr<Tv8Object>(contract->Files()->GetByName("notes.txt", false)));
  const std::string out = cache_.path() + "/notes.md";
  // String() makes the missing return value visible as text. With no promise to wait for, the
  // finished conversion shows only in the output file.
  EXPECT_EQ(Eval<std::string>("String(notes.convert('md', " + QuotedJsString(out) + "))"),
            "undefined");
  EXPECT_EQ(AwaitContent(out), "PLAIN NOTES\n");

  // That no converter leads from txt to pdf is known at the start, so the error is thrown from the
  // call itself.
  EXPECT_EQ(Thrown("notes.convert('pdf', " + QuotedJsString(out) + ")"),
            "No matching converter found to convert txt to pdf.")
      << "a start failure reaches the script";

  RefPtr<TDataRecord> broken = NewPaper("broken.txt", "FAIL\n");
  Give("broken", RefPtr<Tv8Object>(broken->Files()->GetByName("broken.txt", false)));
  // This call does not throw: a converter for txt to md exists, and its failure on this content
  // comes only later, while the loop below pumps messages.
  Eval<void>("broken.convert('md', " + QuotedJsString(cache_.path() + "/broken.md") + ")");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reported.empty() && std::chrono::steady_clock::now() < deadline)
    session_->JSContextProcessMessages(false);
  ASSERT_FALSE(reported.empty()) << "a later failure reaches the session's error callback";
  EXPECT_NE(reported.back().find("The converter failed on md"), std::string::npos)
      << reported.back();
}

}  // namespace
}  // namespace orv::test
