#include "common/process_communication.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/arguments_file.h"
#include "common/atomic_file_writer.h"
#include "common/environment.h"
#include "common/log.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// Owned by this process's user, no access for group or others.
bool IsPrivate(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

bool IsValidChannelId(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  for (char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

TSharedData* OpenSharedMemory(const std::string& id, int& handle) {
  handle = -1;
  const int fd = ::shm_open(("/" + id).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || !IsPrivate(info)) {
    error = EACCES;
  } else if (info.st_size < static_cast<off_t>(sizeof(TSharedData))) {
    error = EINVAL;  // mapping past its end would fault on first touch
  }
  void* view = error != 0 ? MAP_FAILED
                          : ::mmap(nullptr, sizeof(TSharedData), PROT_READ | PROT_WRITE,
                                   MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    if (error == 0) error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  handle = fd;
  return static_cast<TSharedData*>(view);
}

void CloseSharedMemory(TSharedData*& data, int& handle) {
  if (data != nullptr) ::munmap(data, sizeof(TSharedData));
  if (handle >= 0) ::close(handle);
  data = nullptr;
  handle = -1;
}

sem_t* OpenSync(const std::string& name) {
  struct stat info {};
  if (::lstat(("/dev/shm/sem." + name).c_str(), &info) != 0) return nullptr;
  if (!S_ISREG(info.st_mode) || !IsPrivate(info)) {
    errno = EACCES;
    return nullptr;
  }
  sem_t* sync = ::sem_open(("/" + name).c_str(), 0);
  return sync == SEM_FAILED ? nullptr : sync;
}

int WaitSync(sem_t* sync, std::optional<std::chrono::milliseconds> timeout) {
  if (sync == nullptr) return 1;
  if (!timeout) {
    while (::sem_wait(sync) != 0) {
      if (errno != EINTR) return 1;
    }
    return 0;
  }
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  const auto ms = timeout->count();
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (::sem_timedwait(sync, &deadline) != 0) {
    if (errno == ETIMEDOUT) return 2;
    if (errno != EINTR) return 1;
  }
  return 0;
}

void ResetSync(sem_t* sync) {
  if (sync == nullptr) return;
  while (::sem_trywait(sync) == 0 || errno == EINTR) {
  }
}

bool SignalSync(sem_t* sync) { return sync != nullptr && ::sem_post(sync) == 0; }

void CloseSync(sem_t*& sync) {
  if (sync != nullptr) ::sem_close(sync);
  sync = nullptr;
}

std::string ReadSharedText(const char16_t* area, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity && area[length] != u'\0') ++length;
  return Utf16ToUtf8(std::u16string_view(area, length));
}

void WriteSharedText(char16_t* area, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  const std::u16string units = Utf8ToUtf16(text);
  std::size_t length = units.size();
  if (length > capacity - 1) {
    length = capacity - 1;
    if (length > 0 && IsHighSurrogate(units[length - 1])) --length;
  }
  units.copy(area, length);
  area[length] = u'\0';
}

void TProcessCommunicatorListener::Create(const std::string& id) {
  Destroy();
  serving_ = false;
  ended_ = false;
  fID = id;
  if (!IsValidChannelId(id)) {
    throw EProcessCommunicationError("Failed to create shared memory at \"%s\". Error: %d",
                                     {id, EINVAL});
  }
  fSharedData = OpenSharedMemory(id, fSharedDataHandle);
  if (fSharedData == nullptr) {
    const int error = errno;
    Destroy();
    throw EProcessCommunicationError("Failed to create shared memory at \"%s\". Error: %d",
                                     {id, error});
  }
  fCmdSync = OpenSync(id + "Command");
  if (fCmdSync != nullptr) fResultSync = OpenSync(id + "Result");
  if (fCmdSync == nullptr || fResultSync == nullptr) {
    const int error = errno;
    Destroy();
    throw EProcessCommunicationError(
        "Failed to create named events/semaphores for \"%s\". Error: %d", {id, error});
  }
}

bool TProcessCommunicatorListener::OnCommand(const TCommandCallback& onCommand) {
  using TFlag = TSharedData::TFlag;
  for (;;) {
    if (WaitSync(fCmdSync) != 0) return false;
    // Several posts for one command wake the loop once.
    ResetSync(fCmdSync);
    {
      std::lock_guard lock(answerSync_);
      if (ended_) return false;  // a signal is ending the runner
      serving_ = true;
    }
    const std::string command = ReadSharedText(fSharedData->command, TSharedData::kCommandLength);
    Log().LogOperation("Processing Command: " + command);
    if (SameText(command, "quit")) {
      std::lock_guard lock(answerSync_);
      serving_ = false;
      if (ended_) return false;
      fSharedData->status = std::uint8_t(TSharedData::TStatus::Terminate);
      SignalSync(fResultSync);
      return true;
    }
    const std::string args = ReadArguments();
    Variant result;
    std::string meta, error;
    onCommand(command, args, fSharedData->Has(TFlag::NeedResult) ? &result : nullptr,
              fSharedData->Has(TFlag::NeedMeta) ? &meta : nullptr,
              fSharedData->Has(TFlag::NeedError) ? &error : nullptr);
    std::lock_guard lock(answerSync_);
    serving_ = false;
    if (ended_) return false;
    Answer(result.IsString() ? std::string_view(result.StrRef()) : std::string_view(), meta,
           error);
    SignalSync(fResultSync);
  }
}

std::string TProcessCommunicatorListener::ReadArguments() const {
  using TFlag = TSharedData::TFlag;
  if (fSharedData->Has(TFlag::ArgsInMemory)) {
    return ReadSharedText(fSharedData->args, TSharedData::kArgsLength);
  }
  if (!fSharedData->Has(TFlag::ArgsInFile)) return {};
  const std::string path = ReadSharedText(fSharedData->args, TSharedData::kArgsLength);
  std::string text;
  try {
    text = ReadArgumentsFile(path, {.FollowLink = false, .OwnerOnly = true});
  } catch (const EArgumentsFileError& e) {
    throw EProcessCommunicationError(e.what());
  }
  ::unlink(path.c_str());  // a file that stays is the parent's to clean up
  return text;
}

void TProcessCommunicatorListener::Answer(std::string_view result, const std::string& meta,
                                          const std::string& error) {
  using TStatus = TSharedData::TStatus;
  TStatus status;
  if (!error.empty()) {
    status = TStatus::ErrorInMemory;
    WriteSharedText(fSharedData->result, TSharedData::kResultLength, error);
  } else if (result.find('\0') == std::string_view::npos &&
             Utf16Length(result) <= TSharedData::kMaxResultInMemory) {
    // The block holds zero-terminated text: a result holding U+0000 goes
    // whole as a file, as a long one does.
    status = TStatus::ResultInMemory;
    WriteSharedText(fSharedData->result, TSharedData::kResultLength, result);
  } else {
    status = TStatus::ResultInFile;
    const std::string file = Environment().TemporaryFile("");
    TAtomicFileWriter written(file);
    written.Write(result);
    written.Commit();
    WriteSharedText(fSharedData->result, TSharedData::kResultLength, file);
  }
  WriteSharedText(fSharedData->meta, TSharedData::kMetaLength, meta);
  fSharedData->status = std::uint8_t(status);
}

void TProcessCommunicatorListener::SendError(std::string_view error) {
  std::lock_guard lock(answerSync_);
  if (fSharedData == nullptr || ended_) return;
  WriteSharedText(fSharedData->result, TSharedData::kResultLength, error);
  fSharedData->status = std::uint8_t(TSharedData::TStatus::ErrorInMemory);
  fSharedData->pid = 0;
  postedAtFinalAnswer_ = PostedCommands();
  serving_ = false;
  SignalSync(fResultSync);
}

void TProcessCommunicatorListener::AnswerAtTermination(std::string_view error) {
  std::lock_guard lock(answerSync_);
  if (fSharedData == nullptr || ended_) return;
  ended_ = true;
  const bool answering = serving_ || PostedCommands() > 0;
  // An answer the parent has not taken yet (its post still waits) stays
  // what it reads: only pid 0 is added, telling it that no command will be
  // served after it. The post is held meanwhile, so that the parent cannot
  // take it half-way.
  if (!answering && TakeResultPost()) {
    fSharedData->pid = 0;
    SignalSync(fResultSync);
    return;
  }
  // Between commands the parent has read the last answer already: a command
  // it posts next wakes to Terminate alone, never to that answer's text.
  WriteSharedText(fSharedData->result, TSharedData::kResultLength, answering ? error : "");
  WriteSharedText(fSharedData->meta, TSharedData::kMetaLength, "");
  fSharedData->status = std::uint8_t(answering ? TSharedData::TStatus::ErrorInMemory
                                               : TSharedData::TStatus::Terminate);
  fSharedData->pid = 0;
  SignalSync(fResultSync);
}

bool TProcessCommunicatorListener::TakeResultPost() const {
  if (fResultSync == nullptr) return false;
  for (;;) {
    if (::sem_trywait(fResultSync) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int TProcessCommunicatorListener::PostedCommands() const {
  // Counted by taking the posts and giving them back: the loop that takes
  // them does not run here, and the parent only adds to them. (The sanitizers'
  // sem_getvalue cannot be relied on.)
  if (fCmdSync == nullptr) return 0;
  int posted = 0;
  for (;;) {
    if (::sem_trywait(fCmdSync) == 0) {
      ++posted;
    } else if (errno != EINTR) {
      break;
    }
  }
  for (int i = 0; i < posted; ++i) ::sem_post(fCmdSync);
  return posted;
}

void TProcessCommunicatorListener::Destroy() {
  std::lock_guard lock(answerSync_);
  const int posted = ended_ ? 0 : PostedCommands();
  // A failure that answers a command posted before it (a parent that posts
  // its first command at once) stays that command's answer: the parent may
  // read it only now, and must not find Terminate and nothing instead.
  const bool failureAnswers =
      postedAtFinalAnswer_ && *postedAtFinalAnswer_ > 0 && posted <= *postedAtFinalAnswer_;
  if (fSharedData != nullptr && !failureAnswers && !ended_) {
    fSharedData->pid = 0;
    fSharedData->status = std::uint8_t(TSharedData::TStatus::Terminate);
    // A command the parent posted that will never be served wakes to
    // Terminate alone, not to the text of an earlier answer.
    if (posted > 0) {
      WriteSharedText(fSharedData->result, TSharedData::kResultLength, "");
      WriteSharedText(fSharedData->meta, TSharedData::kMetaLength, "");
    }
  }
  postedAtFinalAnswer_.reset();
  CloseSharedMemory(fSharedData, fSharedDataHandle);
  if (fResultSync != nullptr && !ended_) SignalSync(fResultSync);
  CloseSync(fResultSync);
  CloseSync(fCmdSync);
}

}  // namespace orv
