// Attachments, the readable text of a message, the file manifest and its
// attachments, and server messages: everything of the message layer that
// needs no connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/environment.h"
#include "common/file_transfer.h"
#include "common/server_message.h"
#include "communication/socket_request.h"

namespace orv {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A null pointer also gives false, since dynamic_cast passes it through as null.
bool IsMemory(TStream* stream) { return dynamic_cast<TMemoryStream*>(stream) != nullptr; }

// ------------------------------------------------------------ attachments

struct StreamChoice {
  // The type is what the sender gave, the size is what it announced, and inFile is where the
  // stream is expected to end up.
  const char* type;
  std::int64_t size;
  bool inFile;
};

// GoogleTest finds this function through the namespace of StreamChoice, so it must stay beside the
// type. Failures then show the case in words and not as raw bytes.
void PrintTo(const StreamChoice& c, std::ostream* out) {
  *out << "type '" << c.type << "' size " << c.size;
}

class AttachmentStream : public testing::TestWithParam<StreamChoice> {};

// Up to 256 KiB stays in memory; above that a temporary file, deleted with
// its item, whatever type the sender gave.
TEST_P(AttachmentStream, GoesToMemoryOrATemporaryFileByItsSize) {
  const StreamChoice& choice = GetParam();
  std::string path;
  {
    TLargeDataList list;
    TLargeData* item = list.Add(false, choice.type);
    // The size has to be announced before the first GetStream, because that call makes the stream
    // and so decides between memory and file.
    item->SetAnnouncedSize(std::int32_t(choice.size));
    TStream* stream = item->GetStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(item->GetStream(), stream) << "made once";
    EXPECT_EQ(IsMemory(stream), !choice.inFile);
    // The path is copied while the item lives; the check after the block needs it when the list
    // and its items are gone.
    path = item->GetFilePath();
    if (choice.inFile) {
      EXPECT_THAT(path, StartsWith(Environment().TemporaryDir()));
      EXPECT_TRUE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(path, "");
    }
  }
  if (!path.empty()) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
}

// 256 times 1024 is 262144, the last size kept in memory, and one byte more goes to a file. The
// type "memory" does not hold 300000 bytes in memory, while "file" puts even 10 bytes in a file.
INSTANTIATE_TEST_SUITE_P(Choices, AttachmentStream,
                         testing::Values(StreamChoice{"", 262144, false},
                                         StreamChoice{"", 262145, true},
                                         StreamChoice{"memory", 10, false},
                                         StreamChoice{"memory", 300000, true},
                                         StreamChoice{"file", 10, true}));

TEST(Attachment, OfAnUnknownTypeHasNoStream) {
  TLargeDataList list;
  // A type that is not known gives a null stream and no exception, so a caller has to test the
  // pointer.
  EXPECT_EQ(list.Add(false, "stream")->GetStream(), nullptr);
}

TEST(Attachment, ListGetsPastTheEndAppendOneItem) {
  TLargeDataList list;
  list.Add(false, "memory");
  list.Add(false, "memory");
  // Index 5 in a list of two does not fill the gap. One item is appended, at index 2, and Get
  // returns it, so asking for an item can make the list longer.
  TLargeData* third = list.Get(5);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(2), third);
  EXPECT_EQ(third->GetStreamType(), "");
}

TEST(Attachment, SetCopiesAnItemSharingItsStream) {
  TLargeDataList list;
  list.Add(false, "memory");
  {
    TLargeDataList other;
    // The second argument marks the item as encoded and the third makes it the owner of the
    // stream. This stream is therefore freed together with the other list at the end of the block.
    TLargeData* source = other.Add(new TMemoryStream("abc"), true, true, {}, {}, {}, false, "");
    // Set overwrites the item at the index, its type included: "memory" becomes the empty type of
    // the source. The stream itself is shared, not copied.
    list.Set(0, *source);
    EXPECT_EQ(list.Get(0)->GetStream(), source->GetStream());
    EXPECT_TRUE(list.Get(0)->GetEncoded());
    EXPECT_EQ(list.Get(0)->GetStreamType(), "");
    list.Get(0)->SetStream(nullptr);  // the copy lets go before the owner frees it
  }
  EXPECT_FALSE(list.Get(0)->IsStreamCreated());
}

TEST(Attachment, TakesCallersStreamsAndFilesWithoutOwningThemUnlessTold) {
  const std::string callerFile = Environment().TemporaryFile(".caller");
  TMemoryStream(std::string("file bytes")).SaveToFile(callerFile);
  TMemoryStream kept("12345");
  {
    TLargeDataList list;
    // With false as its third argument the item only borrows the stream, so the caller must keep
    // it alive as long as the item uses it.
    TLargeData* borrowed =
        list.Add(&kept, false, false, "name.txt", ".txt", "text/plain", true, "");
    TLargeData* owned = list.Add(new TMemoryStream("abc"), true, true, {}, {}, {}, false, "memory");
    // Without a stream but with a path, the item takes the type "file" by itself, and GetStream
    // reads that file. The third argument is false, so the file stays the caller's.
    TLargeData* file = list.Add(nullptr, true, false, callerFile, {}, {}, false, "");
    EXPECT_EQ(borrowed->GetStream(), &kept);
    EXPECT_EQ(borrowed->GetFileMime(), "text/plain");
    EXPECT_TRUE(borrowed->GetFileServe());
    EXPECT_EQ(owned->GetStreamSize(), 3);
    EXPECT_EQ(file->GetStreamType(), "file");
    EXPECT_EQ(file->GetFilePath(), callerFile);
    EXPECT_EQ(file->GetStream()->ReadToEnd(), "file bytes");
    // The sum covers borrowed, owned and file items alike: "12345" is 5, "abc" is 3 and "file
    // bytes" is 10, together 18.
    EXPECT_EQ(list.Size(), 5 + 3 + 10);
  }
  EXPECT_EQ(kept.Size(), 5) << "a borrowed stream outlives the list";
  EXPECT_TRUE(std::filesystem::exists(callerFile)) << "the caller's file stays";
  // The item did not own this file, so the test has to delete it.
  std::filesystem::remove(callerFile);
}

TEST(Attachment, DeletesItsOwnFileEvenWhenTheStreamIsHandedOver) {
  TLargeDataList list;
  TLargeData* item = list.Add(false, "file");
  // The first GetStream makes the temporary file, so the path is asked for after it.
  item->GetStream()->WriteBuffer("spooled");
  const std::string path = item->GetFilePath();
  // The caller now owns the stream, but deleting the file remains the item's duty. It happens when
  // the item is given another stream below.
  std::unique_ptr<TStream> detached = item->DetachStream();
  ASSERT_NE(detached, nullptr);
  EXPECT_FALSE(item->IsStreamCreated());

  TMemoryStream other("x");
  item->SetStream(&other);  // lets go of the file it made
  EXPECT_FALSE(std::filesystem::exists(path));
  // Writing left the position at the end. On a POSIX system a deleted file stays readable through
  // a handle that is still open, so the bytes can be read although the path is gone.
  detached->SetPosition(0);
  EXPECT_EQ(detached->ReadToEnd(), "spooled") << "the open stream still reads";
  EXPECT_EQ(item->GetStream(), &other);
}

TEST(TransferError, IsRaisedFromAServerErrorTextNamingIt) {
  // Each field is a key, an equals sign and a value closed by three hash signs and a line end.
  // ExceptionClass picks the type that is thrown, and Description alone becomes its message.
  const std::string text =
      "ExceptionClass=ETransferError###\r\nModule=server###\r\nClass=TServer###\r\n"
      "Method=/document/add###\r\nErrorCode=-1###\r\nSeverity=esError###\r\n"
      "Description=The upload broke off###\r\n";
  EXPECT_THAT([&] { EBaseError::RaiseException(text); },
              testing::ThrowsMessage<ETransferError>("The upload broke off"));
}

// ------------------------------------------------------------ readable text

TEST(PrettyText, ListsParametersAndTheTransactionOneALine) {
  RefPtr<TParameters> params = New<TParameters>();
  params->Add("CLS", Variant(std::string("SYS$APP")));
  params->Add("say \"hi\"", Variant(std::int32_t(3)));
  // Quotes inside a name are doubled, not escaped with a backslash, so this text is for reading
  // and a JSON parser would refuse it. The transaction comes last and, with no attachment list,
  // there is no data line.
  EXPECT_EQ(TransferToPrettyJSON(7, *params, nullptr),
            "{\n"
            "  \"CLS\": \"SYS$APP\",\n"
            "  \"say \"\"hi\"\"\": 3,\n"
            "  \"transactionId\": 7\n"
            "}");
}

TEST(PrettyText, MasksPasswordLikeValues) {
  RefPtr<TParameters> params = New<TParameters>();
  // The names cover both cases of letters and PWD as the ending of a longer name. Each value
  // contains its own name, so a failure shows which one got through.
  for (const char* name : {"password", "PWD", "pwd", "OLD_PWD", "DSPWD", "FSPWD"})
    params->Add(name, Variant(std::string("secret-" + std::string(name))));
  params->Add("NAME", Variant(std::string("root")));
  const std::string text = TransferToPrettyJSON(0, *params, nullptr);
  EXPECT_THAT(text, Not(HasSubstr("secret")));
  EXPECT_THAT(text, HasSubstr("\"OLD_PWD\": \"***\""));
  EXPECT_THAT(text, HasSubstr("\"NAME\": \"root\""));
}

TEST(PrettyText, ShowsAttachmentsAsTextOrBase64) {
  RefPtr<TParameters> params = New<TParameters>();
  TLargeDataList list;
  list.Add(new TMemoryStream(R"({"a":1})"), false, true, {}, {}, {}, false, "");
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  list.Add(new TMemoryStream(std::string("\x00\xff", 2)), true, true, {}, {}, {}, false, "");
  // An attachment that is not encoded appears as its own text, an encoded one as base64: the bytes
  // 00 and FF become "AP8=". Two items are put in brackets. A transaction of 0 is not shown at
  // all.
  EXPECT_EQ(TransferToPrettyJSON(0, *params, &list), "{\n  \"data\": [ {\"a\":1},\n\"AP8=\" ]\n}");

  TLargeDataList one;
  one.Add(new TMemoryStream("plain"), false, true, {}, {}, {}, false, "");
  params->Add("x", Variant(true));
  // A single attachment has no brackets, and its text is put in without quotes even when it is not
  // JSON.
  EXPECT_EQ(TransferToPrettyJSON(0, *params, &one), "{\n  \"x\": true,\n  \"data\": plain\n}");
}

// ------------------------------------------------------------ file manifest

RefPtr<TFileTransfer> Manifest() {
  // Only the second item has a local path and nearly every value set. The other two carry no
  // bytes. The tests below rely on this order for the indexes 0, 1 and 2.
  RefPtr<TFileTransfer> files = New<TFileTransfer>();
  files->AddFile("F1", "gone.txt", "", "", TDateTime(), TDateTime(), "", 0, 0, "delete", "", {}, "",
                 "");
  files->AddFile("F2", "new.txt", "HASH", "", TDateTime(45000.5), TDateTime(), "A1", 10, 2,
                 "insert", "/local/new.txt", {ffCompressed, ffEncrypted}, "LINKCLS", "LINKID");
  files->AddFile("F3", "same.txt", "", "", TDateTime(), TDateTime(), "", 0, 0, "update", "", {}, "",
                 "");
  return files;
}

TEST(FileTransfer, WritesABareArrayWithoutEmptyValues) {
  // Empty texts, zero numbers, unset times and empty flags are left out, which reduces the first
  // item to three keys. The local path is not written either. The time 45000.5 counts days, and
  // its half day shows as 12:00.
  EXPECT_EQ(Manifest()->ToString(),
            R"([{"fileID":"F1","fileName":"gone.txt","action":"delete"},)"
            R"({"fileID":"F2","fileName":"new.txt","linkClass":"LINKCLS","linkID":"LINKID",)"
            R"("size":10,"archiveID":"A1","build":2,"hash":"HASH",)"
            R"("lastWriteTime":"2023-03-15T12:00:00.000Z","action":"insert",)"
            R"("flags":"[ffCompressed,ffEncrypted]"},)"
            R"({"fileID":"F3","fileName":"same.txt","action":"update"}])");
}

TEST(FileTransfer, ReloadsFromTextReplacingEveryItem) {
  RefPtr<TFileTransfer> files = Manifest();
  // The items are built anew, not matched by their ID: the old F2 was named new.txt, but this text
  // gives no name, so the name is empty afterwards.
  files->FromString(
      R"([{"fileID":"F2","size":11,"largeDataIndex":0,"flags":"[ffSigned]","data":"d"}])");
  ASSERT_EQ(files->Count(), 1);
  TFileTransferItem* item = files->Get(0);
  EXPECT_EQ(item->fSize, 11u);
  EXPECT_EQ(item->fLargeDataIndex, 0);
  EXPECT_EQ(item->fFlags, TDocumentFileFlags{ffSigned});
  EXPECT_EQ(item->fData, "d");
  EXPECT_EQ(item->fFileName, "");

  // The text is parsed before the old items are given up, so the one item from the last good read
  // is still there.
  EXPECT_THROW(files->FromString("[{"), Exception);
  EXPECT_EQ(files->Count(), 1) << "a text that does not parse changes nothing";
  files->FromString("[]");
  EXPECT_EQ(files->Count(), 0);
}

TEST(FileTransfer, FindsItemsByExactFileID) {
  RefPtr<TFileTransfer> files = Manifest();
  EXPECT_EQ(files->GetByFileID("F2"), files->Get(1));
  EXPECT_EQ(files->GetByFileID("f2"), nullptr);
  // -1 means that no attachment belongs to the item; 0 is already a valid index.
  EXPECT_EQ(files->Get(2)->fLargeDataIndex, -1);
}

TEST(FileTransfer, AttachesOnlyTheFilesThatCarryBytes) {
  RefPtr<TFileTransfer> files = Manifest();
  TSocketRequest request(nullptr);
  request.SetRequest("/document/add");
  // The call adds an attachment to the request for the item with a local path and writes that
  // attachment's index back into the manifest. F2 is second in the manifest but first among the
  // attachments, so it gets 0.
  AttachFileTransfer(request, *files);

  ASSERT_EQ(request.GetData()->Count(), 1);
  TLargeData* attachment = request.GetData()->Get(0);
  EXPECT_EQ(attachment->GetStreamType(), "file");
  // Only the path is checked here. The stream is not asked for, so the file does not have to
  // exist.
  EXPECT_EQ(attachment->GetFilePath(), "/local/new.txt");
  EXPECT_TRUE(attachment->GetEncoded());
  EXPECT_EQ(files->Get(1)->fLargeDataIndex, 0);
  EXPECT_EQ(files->Get(0)->fLargeDataIndex, -1);

  // The manifest travels as a nested array under "files"; -1 is not written.
  const std::string json = ObjectToString(request, kWriteOptions);
  EXPECT_THAT(json, HasSubstr(R"({"name":"files","value":[{"fileID":"F1")"));
  EXPECT_THAT(json, HasSubstr(R"("flags":"[ffCompressed,ffEncrypted]","largeDataIndex":0})"));
  EXPECT_THAT(json, Not(HasSubstr("\"largeDataIndex\":-1")));
}

// ------------------------------------------------------------ server messages

TEST(ServerMessage, WritesItsThreeKeysWithoutEmptyValues) {
  RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageText, "Hello");
  EXPECT_EQ(message->ToString(), R"({"_type":100002,"_message":"Hello"})");
  // Params gives the message's own list, so what is added here shows in the next text. While the
  // list was empty its key was left out.
  message->Params()->Add("from", Variant(std::string("root")));
  EXPECT_EQ(message->ToString(),
            R"({"_type":100002,"_message":"Hello","_params":[{"name":"from","value":"root"}]})");
  // A new message has nothing but default values, and its type is left out as well.
  EXPECT_EQ(New<TServerMessage>()->ToString(), "{}");
}

TEST(ServerMessage, ReadingKeepsWhatTheTextLeavesOut) {
  RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageSessionEnded, "");
  // Only the keys found in the text are set, so the type given at construction stays.
  message->FromString(R"({"_message":"Ended by the administrator"})");
  EXPECT_EQ(message->Type(), kServerMessageSessionEnded);
  EXPECT_EQ(message->Message(), "Ended by the administrator");
  EXPECT_EQ(message->Params()->Count(), 0);

  RefPtr<TServerMessage> pushed = New<TServerMessage>();
  pushed->FromString(R"({"_type":100002,"_message":"hi","_params":[{"name":"n","value":2}]})");
  EXPECT_EQ(pushed->Type(), kServerMessageText);
  EXPECT_EQ(pushed->Params()->Value("n").ToInt32(), 2);
  // Neither the message nor the parameters are reset by a text without them, and the parameter
  // read before is not added twice.
  pushed->FromString(R"({"_type":100001})");
  EXPECT_EQ(pushed->Message(), "hi");
  EXPECT_EQ(pushed->Params()->Count(), 1);

  // The text breaks off after the key and must throw. The complete text after it then has to read
  // normally on the same object.
  EXPECT_THROW(pushed->FromString("{\"_type\":"), Exception);
  pushed->FromString(R"({"_type":100002})");
  EXPECT_EQ(pushed->Type(), kServerMessageText) << "reading works again after a failure";
}

}  // namespace
}  // namespace orv
