// A result table in its xml form, loaded and written again.
#include "common/data/data.h"
#include "fuzz/fuzz_target.h"
#include "rtl/stream.h"

ORV_FUZZ_TARGET(tdata_xml) {
  orv::TStringStream stream(std::string(orv::fuzz::Text(data, size)));
  orv::RefPtr<orv::TData> table = orv::New<orv::TData>();
  try {
    table->LoadFromStream(stream, orv::dsfXML);
    orv::TStringStream out;
    table->SaveToStream(out, orv::dsfXML);
  } catch (const orv::Exception&) {
  }
  return 0;
}
