// The one place that knows every format of the serializer.
#include "common/serializer.h"
#include "common/serializer_json.h"

namespace orv {

std::unique_ptr<TSerializationContext> TSerializationContext::Create(
    TSerializationOptions options) {
  switch (FormatOf(options)) {
    case TSerializationFormat::sfXML:
      throw ESerializationError("Serialization: the XML format is not available");
    case TSerializationFormat::sfBinary:
      throw ESerializationError("Serialization: the binary format is not available");
    case TSerializationFormat::sfJSON:
      break;
  }
  return std::make_unique<TJSONSerializationContext>(options);
}

}  // namespace orv
