/*
 * Checks the texts given for system error codes, with an empty text for unknown ones, and that
 * each thread keeps its own last error.
 */
#include "rtl/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace orv {
namespace {

TEST(SystemError, MessagesHaveNoTrailingStopAndUnknownCodesNone) {
  EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorMessage(EACCES), "Permission denied");
  EXPECT_EQ(SystemErrorMessage(987654), "");
  EXPECT_EQ(SystemErrorMessage(-1), "");
}

TEST(SystemError, TheLastErrorBelongsToItsThread) {
  SetLastSystemError(ENOENT);
  std::int32_t seen = -1;
  std::thread([&seen] {
    seen = LastSystemError();
    SetLastSystemError(EACCES);
  }).join();
  // A new thread starts at 0, whatever its creator had set.
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(LastSystemError(), ENOENT);
}

}  // namespace
}  // namespace orv
