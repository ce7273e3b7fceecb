// Converters against the registries stand-in: the session's list (the
// children of the converters' folder application), lookups by input format,
// the declared output formats and a conversion by the seeded converter
// System.Converters.txt, whose `formats` the tests replace through
// globalThis.converterFormats and whose `convert` writes the text in upper
// case (and fails on a text holding "FAIL").
#include <fstream>

#include "client/apps/app_function_call.h"
#include "client/apps/converter.h"
#include "client/apps/registries/registries_session.h"
#include "client/records/data_class.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

// Follows converters from the session's list to a finished conversion. The converters' script side
// keeps its state in globalThis, so a test steers it by setting converterFormats and counts the
// requests through formatsAsked. Output formats are read at once and kept when known, whereas a
// conversion reports later through callbacks that have to be awaited. The last two tests make
// converters directly on the application class, to reach the cases without a main file and the
// text templates that carry an application's name into script.
class ConvertersTest : public RegistriesSessionTest {
 protected:
  // Gives the one seeded converter, or null after a recorded failure when the list is missing or
  // has another size. Callers therefore stop on null before they use it.
  TConverter* TextConverter() {
    TConverters* converters = session_->GetConverters();
    EXPECT_NE(converters, nullptr);
    if (!converters || converters->Count() != 1) return nullptr;
    return converters->Get(0);
  }
};

TEST_F(ConvertersTest, TheSessionListsTheConvertersFolderChildrenOnce) {
  TConverters* converters = session_->GetConverters();
  ASSERT_NE(converters, nullptr);
  EXPECT_EQ(session_->GetConverters(), converters) << "kept for the session";
  ASSERT_EQ(converters->Count(), 1);
  EXPECT_EQ(converters->Get(0)->GetName(), "System.Converters.txt");
  EXPECT_EQ(converters->Get(0)->InFormat(), "txt");
  EXPECT_TRUE(converters->ReadOnly());
}

TEST_F(ConvertersTest, LookupByInputFormatIgnoresDotsAndCase) {
  TConverters* converters = session_->GetConverters();
  ASSERT_NE(converters, nullptr);
  // Each spelling comes down to "txt": leading dots are dropped, however many, and case is
  // ignored.
  for (const char* format : {"txt", ".TXT", "..Txt"})
    EXPECT_EQ(converters->GetByInFormat(format).size(), 1u) << format;
  EXPECT_TRUE(converters->GetByInFormat("md").empty());
  // An empty format matches nothing; it does not act as a wildcard.
  EXPECT_TRUE(converters->GetByInFormat("").empty());
  // "txt" gives one, "pdf" none and ".TXT" one more, so the same converter is listed twice. A
  // caller that wants each one once has to remove the duplicates.
  EXPECT_EQ(converters->GetByInFormats({"txt", "pdf", ".TXT"}).size(), 2u)
      << "once per matching format";
}

TEST_F(ConvertersTest, DeclaredFormatsGiveOneEntryPerElement) {
  TConverter* converter = TextConverter();
  ASSERT_NE(converter, nullptr);
  const std::vector<TConverter::TFormat>& formats = converter->OutFormats();
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].Format, "md");
  EXPECT_EQ(formats[0].Label, "Markdown");
  // The element that is no object keeps its place, so the positions here still match those in the
  // script's array.
  EXPECT_EQ(formats[1].Format, "") << "a number leaves an empty entry";
  EXPECT_EQ(formats[1].Label, "");
  converter->OutFormats();
  EXPECT_EQ(Eval<int>("globalThis.formatsAsked"), 1) << "known formats are not asked again";
}

TEST_F(ConvertersTest, MissingFormatsAreAskedAgainAndOtherValuesRaise) {
  TConverter* converter = TextConverter();
  ASSERT_NE(converter, nullptr);
  Eval<void>("globalThis.converterFormats = undefined");
  // An undefined value gives an empty list that is not kept, so two calls make two requests.
  EXPECT_TRUE(converter->OutFormats().empty());
  EXPECT_TRUE(converter->OutFormats().empty());
  EXPECT_EQ(Eval<int>("globalThis.formatsAsked"), 2);

  // This change is seen only because no formats have been kept so far; known ones would be
  // returned without asking the script.
  Eval<void>("globalThis.converterFormats = 'md'");
  EXPECT_THROW(converter->OutFormats(), EClientError);
  // A single format object is refused as well: the value has to be an array even for one format.
  Eval<void>("globalThis.converterFormats = { format: 'md' }");
  EXPECT_THROW(converter->OutFormats(), EClientError);
}

TEST_F(ConvertersTest, TheSeededConverterWritesItsOutput) {
  TConverter* converter = TextConverter();
  ASSERT_NE(converter, nullptr);
  const std::string in = cache_.path() + "/in.txt";
  const std::string out = cache_.path() + "/out.md";
  std::ofstream(in, std::ios::binary) << "Some text\n";
  // The results live in shared objects that the callbacks capture by value, so they do not depend
  // on this function's locals.
  auto outcome = std::make_shared<CallOutcome>();
  auto delivered = std::make_shared<std::string>();
  converter->Convert(
      in, out, "md",
      [outcome, delivered](const Variant& value) {
        *delivered = V2Str(value);
        ++outcome->successes;
      },
      Noted(outcome));
  Await(*outcome);
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_TRUE(outcome->errors.empty()) << outcome->errors.front();
  EXPECT_EQ(*delivered, out) << "the value the conversion resolves with";
  EXPECT_EQ(ReadText(out), "SOME TEXT\n");

  // The same input file is overwritten with the text that makes the converter fail.
  std::ofstream(in, std::ios::binary | std::ios::trunc) << "FAIL here\n";
  // A fresh outcome keeps the success counted in the first run out of this one.
  auto failed = std::make_shared<CallOutcome>();
  converter->Convert(
      in, out, "md", [failed](const Variant&) { ++failed->successes; }, Noted(failed));
  Await(*failed);
  EXPECT_EQ(failed->successes, 0);
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_NE(failed->errors[0].find("The converter failed on md"), std::string::npos)
      << failed->errors[0];
}

TEST_F(ConvertersTest, AConverterWithoutMainFileHasNoFormatsAndCannotConvert) {
  // Made in memory with only a name, so there is no index.mjs to load.
  RefPtr<TConverter> bare = New<TConverter>(session_.get(), session_->GetAppDataClass(), nullptr);
  bare->SetValueByName("NAME", Variant::UString("Tests.Bare.txt"));
  EXPECT_TRUE(bare->OutFormats().empty());
  try {
    // Convert raises at once here and does not go through the error callback, which is why empty
    // callbacks will do.
    bare->Convert("/a", "/b", "md", {}, {});
    FAIL() << "no main file";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Converter Tests.Bare.txt either does not have index.mjs file, or user has "
                 "insufficient rights to access it.");
  }
}

TEST_F(ConvertersTest, TemplatesNameTheClassAndEscapeTheName) {
  RefPtr<TConverter> app = New<TConverter>(session_.get(), session_->GetAppDataClass(), nullptr);
  app->SetValueByName("NAME", Variant::UString("System.Converters.txt"));
  // {APPCLASS} becomes the part of the name after its last dot, here txt. In the doubled braces
  // only the inner pair belongs to the placeholder; the outer pair stays as the script's
  // destructuring.
  EXPECT_EQ(AppScriptText("const {{APPCLASS}} = await import(`orvandel:{APP}`); {APPCLASS}.x", *app,
                          "Convert"),
            "const {txt} = await import(`orvandel:System.Converters.txt`); txt.x");
  // The name lands inside a template literal, where a backtick would end the text and ${ would
  // start an expression. Both get a backslash, and a backslash in the name is doubled.
  app->SetValueByName("NAME", Variant::UString("Odd`${name}\\.txt"));
  EXPECT_EQ(AppScriptText("`orvandel:{APP}`", *app, "Convert"),
            "`orvandel:Odd\\`\\${name}\\\\.txt`");
  // The last part is used as a script identifier, so 1st, which starts with a digit, and a-b,
  // which holds a hyphen, raise before any script text is made.
  app->SetValueByName("NAME", Variant::UString("Bad.1st"));
  EXPECT_THROW(AppScriptText("{APPCLASS}", *app, "Convert"), EClientError);
  app->SetValueByName("NAME", Variant::UString("Worse.a-b"));
  EXPECT_THROW(AppScriptText("{APPCLASS}", *app, "Convert"), EClientError);
}

}  // namespace
}  // namespace orv::test
