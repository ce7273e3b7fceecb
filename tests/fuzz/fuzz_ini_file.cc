// An INI text, read and written again.
#include "fuzz/fuzz_target.h"
#include "rtl/ini_file.h"

ORV_FUZZ_TARGET(ini_file) {
  orv::TMemIniFile ini("");
  try {
    ini.SetText(orv::fuzz::Text(data, size));
    ini.ReadString("a", "b", "");
    ini.Text();
  } catch (const orv::Exception&) {
  }
  return 0;
}
