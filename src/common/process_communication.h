#pragma once
// The channel through which a parent process drives the runner: one block of
// shared memory and two named semaphores, all made by the parent, named after
// an identifier AID that the parent hands over with -apprunner:
//
//   /AID          the block (TSharedData), 573456 bytes
//   /AIDCommand   posted by the parent when a command is in the block
//   /AIDResult    posted by the runner when its answer is in the block
//
// The parent writes command, flags and args, then posts the command
// semaphore once; the runner answers with status, result and meta and posts
// the result semaphore. One command is in flight at a time. Texts are
// UTF-16LE, ended by a zero unit inside their area.
//
// The runner only opens these objects. Each must belong to the runner's user
// and grant nothing to group or others; the semaphores are checked through
// their /dev/shm entries ("sem." + name), which the sticky /dev/shm keeps
// others from replacing.
#include <semaphore.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/exceptions.h"
#include "rtl/variant.h"

namespace orv {

struct TSharedData {
  // Bits of flags, written by the parent with each command.
  enum class TFlag : std::uint8_t {
    ArgsInMemory = 0,  // args holds the arguments JSON text
    ArgsInFile = 1,    // args holds the path of a UTF-8 file with it (deleted once read)
    NeedMeta = 2,
    NeedResult = 3,
    NeedError = 4,
  };
  // Values of status, written by the runner with each answer.
  enum class TStatus : std::uint8_t {
    None = 0,
    ResultInMemory = 1,  // result holds the result text, meta the meta text
    ResultInFile = 2,    // result holds the path of a temporary file with the result text
    ErrorInMemory = 3,   // result holds the error text
    Restart = 4,         // for the parent; the runner never writes it
    Terminate = 5,       // the runner serves no more commands
  };

  static constexpr std::size_t kCommandLength = 16385;
  static constexpr std::size_t kArgsLength = 131073;
  static constexpr std::size_t kResultLength = 131073;
  static constexpr std::size_t kMetaLength = 8194;
  // The longest result answered in memory; a longer one goes to a file.
  static constexpr std::size_t kMaxResultInMemory = kResultLength - 1;

  std::int32_t pid;    // the runner's process id; the runner writes 0 when it closes
  std::uint8_t flags;  // set of TFlag
  std::uint8_t status;
  char16_t command[kCommandLength];  // an application ID, or "quit"
  char16_t args[kArgsLength];
  char16_t result[kResultLength];
  char16_t meta[kMetaLength];

  static constexpr std::uint8_t Bit(TFlag flag) { return std::uint8_t(1u << unsigned(flag)); }
  bool Has(TFlag flag) const { return (flags & Bit(flag)) != 0; }
};

static_assert(offsetof(TSharedData, pid) == 0);
static_assert(offsetof(TSharedData, flags) == 4);
static_assert(offsetof(TSharedData, status) == 5);
static_assert(offsetof(TSharedData, command) == 6);
static_assert(offsetof(TSharedData, args) == 32776);
static_assert(offsetof(TSharedData, result) == 294922);
static_assert(offsetof(TSharedData, meta) == 557068);
static_assert(sizeof(TSharedData) == 573456);

// The channel's objects could not be opened.
class EProcessCommunicationError : public EBaseError {
 public:
  using EBaseError::EBaseError;
};

// --- Helpers over the POSIX objects -----------------------------------------
// Failures leave the reason in errno.

// Whether the identifier is 1 to 200 characters of [A-Za-z0-9._-].
bool IsValidChannelId(std::string_view id);

// Opens the block "/" + id read-write and maps it; null when that fails or
// the block is not a regular object of the runner's user without group or
// other access bits, or is too small.
TSharedData* OpenSharedMemory(const std::string& id, int& handle);
void CloseSharedMemory(TSharedData*& data, int& handle);

// Opens the named semaphore "/" + name after the same ownership check; null
// when that fails.
sem_t* OpenSync(const std::string& name);
// 0 when the semaphore was posted, 2 when timeout passed first, 1 for any
// other outcome. Interrupted waits are resumed.
int WaitSync(sem_t* sync,
             std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// Takes the posts that are still counted, so that several posts wake one wait.
void ResetSync(sem_t* sync);
bool SignalSync(sem_t* sync);
void CloseSync(sem_t*& sync);

// --- Texts in the block -------------------------------------------------------

// The text of an area up to its first zero unit (or the whole area).
std::string ReadSharedText(const char16_t* area, std::size_t capacity);
// Writes the text and a zero unit into the area. A text too long for it is
// cut to capacity - 1 units, never between the two units of a surrogate
// pair. Nothing beyond the area is touched.
void WriteSharedText(char16_t* area, std::size_t capacity, std::string_view text);

// The runner's end of the channel.
class TProcessCommunicatorListener {
 public:
  // Called once per command with the command, the arguments text and the
  // outputs the parent asked for (null when not asked): result, meta, error.
  // The result is a variant so that a large text can be handed over shared,
  // without a copy; anything but a text answers as the empty text.
  using TCommandCallback =
      std::function<void(const std::string& command, const std::string& args, Variant* result,
                         std::string* meta, std::string* error)>;

  TProcessCommunicatorListener() = default;
  TProcessCommunicatorListener(const TProcessCommunicatorListener&) = delete;
  TProcessCommunicatorListener& operator=(const TProcessCommunicatorListener&) = delete;
  ~TProcessCommunicatorListener() { Destroy(); }

  // Opens the block and both semaphores. Raises EProcessCommunicationError
  // ("Failed to create shared memory at "%s". Error: %d" or "Failed to create
  // named events/semaphores for "%s". Error: %d"), having closed what it had
  // opened.
  void Create(const std::string& id);

  // Serves commands on the calling thread until the parent sends "quit"
  // (letter case ignored; true) or a wait fails (false). An arguments file
  // that cannot be read, and an exception of the callback, leave as
  // exceptions without an answer.
  bool OnCommand(const TCommandCallback& onCommand);

  // Answers with an error outside the loop: the last answer of a runner
  // that is about to end (a start-up failure, a failure that ended the
  // loop). It writes pid 0 with it, so that the parent can tell at once
  // that no further command will be served.
  void SendError(std::string_view error);

  // The runner's last answer when a signal ends it, from any thread: a
  // command taken and not answered yet (or posted and not taken) is
  // answered with the error text; an answer the parent has not taken yet
  // stays as it is; otherwise the block reads Terminate with an empty
  // result. pid 0 in every case, and the result semaphore is posted once
  // for the parent to take, as at a normal end.
  // Nothing more is written into the block after it.
  void AnswerAtTermination(std::string_view error);

  // Writes pid 0 and Terminate, unmaps the block, posts the result semaphore
  // (a parent still waiting wakes up to Terminate) and closes both. When the
  // parent has posted a command that was not taken, result and meta are
  // emptied: that command has no answer. Otherwise they keep the last
  // answer, which the parent may still be reading.
  // After a SendError that answered a command the parent had posted (and
  // the loop not taken), the block stays as that answer wrote it, so that
  // the parent reads the failure however late it looks; a command posted
  // after it wakes to Terminate alone.
  void Destroy();

  bool IsOpen() const { return fSharedData != nullptr; }
  // Whether the command being served came with its arguments in the block
  // (not in a file); for the command callback.
  bool ArgumentsInBlock() const {
    return fSharedData != nullptr && fSharedData->Has(TSharedData::TFlag::ArgsInMemory);
  }
  const std::string& ID() const { return fID; }

 private:
  // The arguments text the flags select.
  std::string ReadArguments() const;
  // The commands the parent has posted and the loop has not taken.
  // Takes the post of an answer the parent has not taken yet; false when
  // there is none.
  bool TakeResultPost() const;
  int PostedCommands() const;
  void Answer(std::string_view result, const std::string& meta, const std::string& error);

  std::string fID;
  TSharedData* fSharedData = nullptr;
  int fSharedDataHandle = -1;
  sem_t* fCmdSync = nullptr;
  sem_t* fResultSync = nullptr;
  // Set by SendError: the commands the parent had posted by then, which its
  // answer covers.
  std::optional<int> postedAtFinalAnswer_;
  // Answers come from the command loop and, at a signal, from the thread
  // that watches for it: one at a time, and none after the one at the signal.
  std::mutex answerSync_;
  bool serving_ = false;  // a command is taken and not answered yet
  bool ended_ = false;    // AnswerAtTermination has answered
};

}  // namespace orv
