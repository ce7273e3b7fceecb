// The one place that knows every format of the serializer.
#include "common/serializer.h"
#include "common/serializer_binary.h"
#include "common/serializer_json.h"
#include "common/serializer_xml.h"

namespace orv {

std::unique_ptr<TSerializationContext> TSerializationContext::Create(
    TSerializationOptions options) {
  switch (FormatOf(options)) {
    case TSerializationFormat::sfXML:
      return std::make_unique<TOmniXMLSerializationContext>(options);
    case TSerializationFormat::sfBinary:
      return std::make_unique<TBINSerializationContext>(options);
    case TSerializationFormat::sfJSON:
      break;
  }
  // JSON leaves the switch instead of returning inside it, so a format value that matches none of
  // the cases also ends here with a JSON context, and every path through the function returns one.
  return std::make_unique<TJSONSerializationContext>(options);
}

}  // namespace orv
