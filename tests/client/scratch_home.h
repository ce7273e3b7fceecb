#pragma once
// A test process's own system: a fake platform whose home and temporary
// folders lie in a scratch folder, overriding the real one while the object
// lives, with the log folder made. The install data files are looked up
// beside the test program.
#include <filesystem>

#include "common/environment.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

class ScratchHome {
 public:
  ScratchHome() : override_(Filled(platform_, scratch_)) {
    std::filesystem::create_directories(Environment().LogDir());
  }

 private:
  static TFakePlatform& Filled(TFakePlatform& platform, const ScratchDir& scratch) {
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::create_directories(scratch / "tmp");
    platform.Variables["HOME"] = scratch / "home";
    platform.Variables["TMPDIR"] = scratch / "tmp";
    platform.HomeDirValue = scratch / "home";
    platform.ExecutablePathValue = std::filesystem::read_symlink("/proc/self/exe");
    return platform;
  }

  ScratchDir scratch_;
  TFakePlatform platform_;
  TPlatformOverride override_;
};

}  // namespace orv::test
