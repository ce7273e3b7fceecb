#pragma once
// The interface of a file viewer plug-in: what a native library in the
// install folder's "viewers" folder implements and hands out through its
// exported C function "CreateViewer". Plug-ins include this header alone.
#include <cstdint>
#include <string_view>

#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

// A viewer object of a plug-in. Plug-ins implement it (with a count of their
// own) and deliver it through "CreateViewer"; the vtable order below is the
// plug-in interface, so the base is a plain (non-virtual) IInterface.
// Texts are NUL-terminated UTF-16; a text a viewer returns stays valid until
// the next call on that viewer.
class IFileViewer : public IInterface {
 public:
  // {ED000000-0000-46C7-BFB7-4F732CEA14D6}
  static constexpr std::string_view IID = "{ED000000-0000-46C7-BFB7-4F732CEA14D6}";

  virtual const char16_t* GetSource() = 0;
  virtual void SetSource(const char16_t* ASource) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Focus() = 0;
  virtual void Resize(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                      std::int32_t AHeight) = 0;
  // Calls the viewer's method of that name with ACount arguments.
  virtual Variant Call(const char16_t* AMethod, const Variant* AArgs, std::int32_t ACount) = 0;

 protected:
  ~IFileViewer() = default;
};

}  // namespace orv
