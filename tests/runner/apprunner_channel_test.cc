// The runner's end of the parent channel against real POSIX objects, with the
// parent played by a thread of the test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "common/process_communication.h"
#include "parent_channel.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ParentChannel;
using test::ScratchDir;
using TFlag = TSharedData::TFlag;
using TStatus = TSharedData::TStatus;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TCall {
  std::string command, args;
  bool result = false, meta = false, error = false;
};

class ApprunnerChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { listener_.Create(parent_.id()); }

  // Runs the loop on this thread while parent plays the parent on another;
  // the callback answers with what answer_ holds. True when "quit" ended it.
  bool Serve(const std::function<void()>& parent) {
    std::thread parentThread(parent);
    bool quit = false;
    try {
      quit = listener_.OnCommand([this](const std::string& command, const std::string& args,
                                        Variant* result, std::string* meta,
                                        std::string* error) {
        calls_.push_back({command, args, result != nullptr, meta != nullptr, error != nullptr});
        if (result != nullptr) *result = result_;
        if (meta != nullptr) *meta = meta_;
        if (error != nullptr) *error = error_;
      });
    } catch (...) {
      parentThread.join();
      throw;
    }
    parentThread.join();
    return quit;
  }

  // Sends a command, waits for its answer, then sends "quit".
  void Exchange(std::string_view command, std::uint8_t flags, std::string_view args = {}) {
    ASSERT_TRUE(Serve([&] {
      parent_.Send(command, flags, args);
      EXPECT_TRUE(parent_.WaitAnswer());
      status_ = parent_.Status();
      result_seen_ = parent_.Result();
      meta_seen_ = parent_.Meta();
      parent_.Send("quit", 0);
      EXPECT_TRUE(parent_.WaitAnswer());
    }));
  }

  ParentChannel parent_;
  TProcessCommunicatorListener listener_;
  std::vector<TCall> calls_;
  std::string result_, meta_, error_;  // what the callback answers
  TStatus status_ = TStatus::None;
  std::string result_seen_, meta_seen_;
};

TEST_F(ApprunnerChannelTest, QuitInAnyCaseTerminates) {
  EXPECT_TRUE(Serve([&] {
    parent_.Send("QUIT", 0);
    EXPECT_TRUE(parent_.WaitAnswer());
    EXPECT_EQ(parent_.Status(), TStatus::Terminate);
  }));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ApprunnerChannelTest, OutputsFollowTheFlags) {
  result_ = "abc";
  meta_ = "{\"Content-Type\":\"text/plain\"}";
  Exchange("APPID", ParentChannel::Flags({TFlag::NeedResult, TFlag::NeedMeta}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].command, "APPID");
  EXPECT_EQ(calls_[0].args, "");
  EXPECT_TRUE(calls_[0].result && calls_[0].meta);
  EXPECT_FALSE(calls_[0].error);
  EXPECT_EQ(status_, TStatus::ResultInMemory);
  EXPECT_EQ(result_seen_, "abc");
  EXPECT_EQ(meta_seen_, meta_);
}

TEST_F(ApprunnerChannelTest, ErrorsAnswerInMemoryOnlyWhenAsked) {
  error_ = "Boom \xE2\x82\xAC";
  result_ = "ignored";
  Exchange("APPID", ParentChannel::Flags({TFlag::NeedError, TFlag::NeedResult}));
  EXPECT_EQ(status_, TStatus::ErrorInMemory);
  EXPECT_EQ(result_seen_, error_);
  // Not asked for: the callback gets no error output, the answer is the result.
  calls_.clear();
  result_.clear();
  Exchange("APPID", 0);
  EXPECT_FALSE(calls_[0].error);
  EXPECT_EQ(status_, TStatus::ResultInMemory);
  EXPECT_EQ(result_seen_, "");
}

TEST_F(ApprunnerChannelTest, ArgumentsFromMemoryOrFile) {
  ScratchDir dir;
  const std::string kept = dir / "kept.json";
  std::ofstream(kept) << "{}";
  // Both bits: the area's text itself, and no file is deleted.
  Exchange("A", ParentChannel::Flags({TFlag::ArgsInMemory, TFlag::ArgsInFile}), kept);
  EXPECT_EQ(calls_.at(0).args, kept);
  EXPECT_TRUE(std::filesystem::exists(kept));

  const std::string file = dir / "args.json";
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF{\"x\":\"\xC3\xA9\"}";
  Exchange("A", ParentChannel::Flags({TFlag::ArgsInFile}), file);
  EXPECT_EQ(calls_.at(1).args, "{\"x\":\"\xC3\xA9\"}");
  EXPECT_FALSE(std::filesystem::exists(file));

  Exchange("A", ParentChannel::Flags({TFlag::ArgsInMemory}), "{\"n\":1}");
  EXPECT_EQ(calls_.at(2).args, "{\"n\":1}");
}

TEST_F(ApprunnerChannelTest, UnreadableArgumentsFileEndsTheLoop) {
  ScratchDir dir;
  std::ofstream(dir / "target.json") << "{}";
  std::filesystem::create_symlink(dir / "target.json", dir / "link.json");
  for (const std::string& path : {dir / "link.json", dir / "missing.json", dir.path()}) {
      EXPECT_THROW(
        Serve([&] { parent_.Send("A", ParentChannel::Flags({TFlag::ArgsInFile}), path); }),
        EProcessCommunicationError)
        << path;
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "target.json"));
}

TEST_F(ApprunnerChannelTest, LongResultsGoToAFile) {
  result_.assign(TSharedData::kMaxResultInMemory, 'x');
  Exchange("A", ParentChannel::Flags({TFlag::NeedResult}));
  EXPECT_EQ(status_, TStatus::ResultInMemory);
  EXPECT_EQ(result_seen_, result_);

  // One unit more, counted in UTF-16 units: the last character takes two.
  result_.assign(TSharedData::kMaxResultInMemory - 1, 'x');
  result_ += "\xF0\x9F\x98\x80";
  Exchange("A", ParentChannel::Flags({TFlag::NeedResult}));
  EXPECT_EQ(status_, TStatus::ResultInFile);
  ASSERT_TRUE(result_seen_.ends_with(".~tmp")) << result_seen_;
  EXPECT_EQ(ReadFile(result_seen_), result_);  // UTF-8 without byte-order mark, kept
  // Written whole under a new name and renamed: readable by its user only,
  // and no temporary file beside it.
  struct stat info {};
  ASSERT_EQ(::lstat(result_seen_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u);
  const std::filesystem::path written(result_seen_);
  for (const auto& entry : std::filesystem::directory_iterator(written.parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("." + written.filename().string()))
        << entry.path();
  }
  std::filesystem::remove(result_seen_);
}

TEST_F(ApprunnerChannelTest, OverlongErrorAndMetaAreCutInsideTheirAreas) {
  TSharedData& data = parent_.data();
  data.result[TSharedData::kResultLength - 1] = u'R';
  // The error's last character is a pair whose first unit would be the last
  // that fits: the pair goes as a whole.
  error_.assign(TSharedData::kResultLength - 2, 'e');
  error_ += "\xF0\x9F\x98\x80";
  meta_.assign(TSharedData::kMetaLength + 100, 'm');
  Exchange("A", ParentChannel::Flags({TFlag::NeedError, TFlag::NeedMeta}));
  EXPECT_EQ(status_, TStatus::ErrorInMemory);
  EXPECT_EQ(result_seen_, std::string(TSharedData::kResultLength - 2, 'e'));
  EXPECT_EQ(data.result[TSharedData::kResultLength - 2], u'\0');
  EXPECT_EQ(data.result[TSharedData::kResultLength - 1], u'R');
  EXPECT_EQ(meta_seen_, std::string(TSharedData::kMetaLength - 1, 'm'));
  EXPECT_EQ(data.meta[TSharedData::kMetaLength - 1], u'\0');

  // Cut without a pair: the whole area but its terminator.
  error_.assign(TSharedData::kResultLength + 5, 'f');
  meta_.clear();
  Exchange("A", ParentChannel::Flags({TFlag::NeedError}));
  EXPECT_EQ(result_seen_, std::string(TSharedData::kResultLength - 1, 'f'));
}

TEST_F(ApprunnerChannelTest, TwoPostsWakeOnce) {
  result_ = "once";
  parent_.Send("A", ParentChannel::Flags({TFlag::NeedResult}));
  ::sem_post(parent_.commandSync());
  EXPECT_TRUE(Serve([&] {
    EXPECT_TRUE(parent_.WaitAnswer());
    EXPECT_EQ(parent_.Result(), "once");
    parent_.Send("quit", 0);
    EXPECT_TRUE(parent_.WaitAnswer());
  }));
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(ApprunnerChannelTest, DestroyAndSendErrorWakeTheParent) {
  parent_.data().pid = 4242;
  listener_.SendError("Failed login to :8090 with demo/****");
  ASSERT_TRUE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
  EXPECT_EQ(parent_.Status(), TStatus::ErrorInMemory);
  EXPECT_EQ(parent_.Result(), "Failed login to :8090 with demo/****");
  // The runner's last answer: the parent knows at once that it ends.
  EXPECT_EQ(parent_.data().pid, 0);
  listener_.Destroy();
  ASSERT_TRUE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
  EXPECT_EQ(parent_.data().pid, 0);
  EXPECT_EQ(parent_.Status(), TStatus::Terminate);
  EXPECT_EQ(parent_.Result(), "Failed login to :8090 with demo/****");
  EXPECT_FALSE(listener_.IsOpen());
  listener_.SendError("after the end");  // nothing open: nothing happens
}

// A parent that posts a command after the last answer, while the runner
// ends, wakes to Terminate without that earlier answer's text.
TEST_F(ApprunnerChannelTest, ACommandPostedAfterTheLastAnswerWakesToTerminateAlone) {
  parent_.data().pid = 4242;
  listener_.SendError("Server 'localhost' is not available!");
  ASSERT_TRUE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
  parent_.Send("00000000000000000000000000810101", ParentChannel::Flags({TFlag::NeedResult}));
  listener_.Destroy();
  ASSERT_TRUE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
  EXPECT_EQ(parent_.data().pid, 0);
  EXPECT_EQ(parent_.Status(), TStatus::Terminate);
  EXPECT_EQ(parent_.Result(), "");
  EXPECT_EQ(parent_.Meta(), "");
}

// A parent that posts its first command at once, before the runner fails
// to start, reads the failure, also when it reads only after the runner
// has closed the channel: the worst order of the two, taken on purpose.
TEST_F(ApprunnerChannelTest, ACommandPostedBeforeTheFailureReadsTheFailure) {
  parent_.data().pid = 4242;
  parent_.Send("00000000000000000000000000810101", ParentChannel::Flags({TFlag::NeedResult}));
  listener_.SendError("Failed login to localhost:8090 with demo/****");
  listener_.Destroy();
  ASSERT_TRUE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
  EXPECT_EQ(parent_.data().pid, 0);
  EXPECT_EQ(parent_.Status(), TStatus::ErrorInMemory);
  EXPECT_EQ(parent_.Result(), "Failed login to localhost:8090 with demo/****");
}

// A signal that ends the runner after it answered: an answer the parent
// has not taken yet stays what it reads, with pid 0 (no command is served
// after it), and wakes it once; one it has taken gives way to Terminate
// with an empty result, so that a command it posts next does not read it.
class ApprunnerChannelEndTest : public ApprunnerChannelTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(ApprunnerChannelEndTest, TheEndLeavesAnAnswerTheParentHasNotTaken) {
  const bool taken = GetParam();
  parent_.data().pid = 4242;
  result_ = "the result";
  const bool quit = Serve([&] {
    parent_.Send("APPID", ParentChannel::Flags({TFlag::NeedResult}));
    if (taken) {
      ASSERT_TRUE(parent_.WaitAnswer());
    } else {
      // The status is written before the answer's post, under the lock the
      // end takes too.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (parent_.Status() == TStatus::None && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    }
    listener_.AnswerAtTermination("The run was ended by the signal SIGTERM");
    ASSERT_TRUE(parent_.WaitAnswer());
    EXPECT_EQ(parent_.Status(), taken ? TStatus::Terminate : TStatus::ResultInMemory);
    EXPECT_EQ(parent_.Result(), taken ? "" : "the result");
    EXPECT_EQ(parent_.data().pid, 0);
    EXPECT_FALSE(parent_.WaitAnswer(std::chrono::milliseconds(0)));
    // Ends the loop; nothing is answered after the end.
    parent_.Send("quit", 0);
  });
  EXPECT_FALSE(quit);
}

INSTANTIATE_TEST_SUITE_P(TakenOrNot, ApprunnerChannelEndTest, ::testing::Bool());

std::string CreateError(const std::string& id) {
  TProcessCommunicatorListener listener;
  try {
    listener.Create(id);
  } catch (const EProcessCommunicationError& e) {
    return e.what();
  }
  return "opened";
}

TEST(ApprunnerChannelRefusals, ForeignAccessOrMissingObjects) {
  // A block that others may read.
  {
    const std::string id = ParentChannel::NewId();
    const int fd = ::shm_open(("/" + id).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, sizeof(TSharedData)), 0);
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    EXPECT_EQ(CreateError(id), "Failed to create shared memory at \"" + id + "\". Error: 13");
    ::close(fd);
    ::shm_unlink(("/" + id).c_str());
  }
  // A missing block, a malformed identifier.
  EXPECT_EQ(CreateError("orvtestmissing"),
            "Failed to create shared memory at \"orvtestmissing\". Error: 2");
  EXPECT_EQ(CreateError("a/b"), "Failed to create shared memory at \"a/b\". Error: 22");
  EXPECT_EQ(CreateError(""), "Failed to create shared memory at \"\". Error: 22");
  // A missing semaphore; one that others may use.
  {
    ParentChannel parent;
    ::sem_unlink(("/" + parent.id() + "Result").c_str());
    EXPECT_EQ(CreateError(parent.id()),
              "Failed to create named events/semaphores for \"" + parent.id() + "\". Error: 2");
  }
  {
    ParentChannel parent;
    ASSERT_EQ(::chmod(("/dev/shm/sem." + parent.id() + "Command").c_str(), 0660), 0);
    EXPECT_EQ(CreateError(parent.id()),
              "Failed to create named events/semaphores for \"" + parent.id() + "\". Error: 13");
  }
  // A block too small for the layout.
  {
    ParentChannel parent;
    const int fd = ::shm_open(("/" + parent.id()).c_str(), O_RDWR, 0);
    ASSERT_EQ(::ftruncate(fd, 100), 0);
    ::close(fd);
    EXPECT_EQ(CreateError(parent.id()),
              "Failed to create shared memory at \"" + parent.id() + "\". Error: 22");
  }
}

}  // namespace
}  // namespace orv
