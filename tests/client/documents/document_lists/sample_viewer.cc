// A viewer plug-in for the tests: its viewers keep what they are given and
// answer it through Call, so a test sees every argument arrive.
//   Call("fileType") and Call("parent"): what "CreateViewer" received;
//   Call("shown"), Call("focused"), Call("bounds"): the state the other
//   operations left; Call("sum", a, b, ...): the sum of the arguments.
#include <cstdint>
#include <string>

#include "client/documents/file_viewer_plugin.h"

namespace {

using orv::IFileViewer;
using orv::Variant;

// The tests speak ASCII only.
std::string Narrow(const std::u16string& AText) { return std::string(AText.begin(), AText.end()); }

class TSampleViewer final : public IFileViewer {
 public:
  TSampleViewer(const char16_t* AFileType, std::uint64_t AParent)
      : fileType_(AFileType ? AFileType : u""), parent_(AParent) {}

  std::int32_t _AddRef() noexcept override { return ++count_; }
  std::int32_t _Release() noexcept override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

  const char16_t* GetSource() override { return source_.c_str(); }
  void SetSource(const char16_t* ASource) override { source_ = ASource ? ASource : u""; }
  void Show() override { shown_ = true; }
  void Hide() override { shown_ = false; }
  void Focus() override { ++focused_; }
  void Resize(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
              std::int32_t AHeight) override {
    bounds_ = std::to_string(ALeft) + "," + std::to_string(ATop) + "," + std::to_string(AWidth) +
              "," + std::to_string(AHeight);
  }

  Variant Call(const char16_t* AMethod, const Variant* AArgs, std::int32_t ACount) override {
    const std::string method = Narrow(AMethod ? AMethod : u"");
    if (method == "fileType") return Variant(Narrow(fileType_));
    if (method == "parent") return Variant(parent_);
    if (method == "shown") return Variant(shown_);
    if (method == "focused") return Variant(focused_);
    if (method == "bounds") return Variant(bounds_);
    if (method == "sum") {
      std::int64_t sum = 0;
      for (std::int32_t i = 0; i < ACount; ++i) sum += AArgs[i].ToInt64();
      return Variant(sum);
    }
    return Variant();
  }

 private:
  std::int32_t count_ = 0;
  std::u16string fileType_;
  std::uint64_t parent_;
  std::u16string source_;
  bool shown_ = false;
  std::int32_t focused_ = 0;
  std::string bounds_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void CreateViewer(IFileViewer** AResult,
                                                                    const char16_t* AFileType,
                                                                    std::uint64_t AParent) {
  *AResult = nullptr;
  // "none" asks for no viewer, as a plug-in may answer.
  if (std::u16string(AFileType ? AFileType : u"") == u"none") return;
  IFileViewer* viewer = new TSampleViewer(AFileType, AParent);
  viewer->_AddRef();
  *AResult = viewer;
}
