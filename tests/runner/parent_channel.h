#pragma once
// The parent's end of the runner's command channel, for tests: makes the
// block (O_EXCL, mode 0600) and both semaphores (0600, value 0) under an
// identifier, writes commands, waits for answers, and unlinks everything
// when it goes.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/process_communication.h"
#include "rtl/unicode.h"

namespace orv::test {

class ParentChannel {
 public:
  using TFlag = TSharedData::TFlag;
  using TStatus = TSharedData::TStatus;

  // A random identifier of the allowed characters.
  static std::string NewId() {
    std::random_device random;
    std::string id = "orvtest";
    for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[random() % 16];
    return id;
  }

  explicit ParentChannel(std::string id = NewId()) : id_(std::move(id)) {
    fd_ = ::shm_open(("/" + id_).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("shm_open " + id_);
    if (::fchmod(fd_, 0600) != 0 || ::ftruncate(fd_, sizeof(TSharedData)) != 0) {
      throw std::runtime_error("ftruncate");
    }
    void* view =
        ::mmap(nullptr, sizeof(TSharedData), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) throw std::runtime_error("mmap");
    data_ = static_cast<TSharedData*>(view);
    command_ = ::sem_open(("/" + id_ + "Command").c_str(), O_CREAT | O_EXCL, 0600, 0);
    result_ = ::sem_open(("/" + id_ + "Result").c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (command_ == SEM_FAILED || result_ == SEM_FAILED) throw std::runtime_error("sem_open");
  }
  ParentChannel(const ParentChannel&) = delete;
  ParentChannel& operator=(const ParentChannel&) = delete;
  ~ParentChannel() {
    if (data_ != nullptr) ::munmap(data_, sizeof(TSharedData));
    if (fd_ >= 0) ::close(fd_);
    if (command_ != SEM_FAILED) ::sem_close(command_);
    if (result_ != SEM_FAILED) ::sem_close(result_);
    ::shm_unlink(("/" + id_).c_str());
    ::sem_unlink(("/" + id_ + "Command").c_str());
    ::sem_unlink(("/" + id_ + "Result").c_str());
  }

  const std::string& id() const { return id_; }
  TSharedData& data() { return *data_; }
  sem_t* commandSync() { return command_; }
  sem_t* resultSync() { return result_; }

  static std::uint8_t Flags(std::initializer_list<TFlag> flags) {
    std::uint8_t bits = 0;
    for (TFlag flag : flags) bits |= TSharedData::Bit(flag);
    return bits;
  }

  // Writes a command into the block and posts it once.
  void Send(std::string_view command, std::uint8_t flags, std::string_view args = {}) {
    WriteSharedText(data_->command, TSharedData::kCommandLength, command);
    WriteSharedText(data_->args, TSharedData::kArgsLength, args);
    data_->flags = flags;
    data_->status = std::uint8_t(TStatus::None);
    ::sem_post(command_);
  }

  // Waits for the runner's answer; false when none came in time.
  bool WaitAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return WaitSync(result_, timeout) == 0;
  }

  TStatus Status() const { return TStatus(data_->status); }
  std::string Result() const { return ReadSharedText(data_->result, TSharedData::kResultLength); }
  std::string Meta() const { return ReadSharedText(data_->meta, TSharedData::kMetaLength); }

 private:
  std::string id_;
  int fd_ = -1;
  TSharedData* data_ = nullptr;
  sem_t* command_ = SEM_FAILED;
  sem_t* result_ = SEM_FAILED;
};

}  // namespace orv::test
