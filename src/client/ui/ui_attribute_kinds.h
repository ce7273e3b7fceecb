#pragma once
// The six kinds that make an attribute a layout element of an attribute
// panel: a panel grouping attributes under a header, a sheet whose
// attributes are pages, a space, a button, an image and a horizontal split.
// Each has its kind number, its interface and its own state; between
// objects of the same class Assign copies that state too.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/ui/ui_attribute.h"

namespace orv {

class IUIAttributePanel : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E5}";

 protected:
  ~IUIAttributePanel() = default;
};
class IUIAttributeSheet : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E6}";

 protected:
  ~IUIAttributeSheet() = default;
};
class IUIAttributeSpace : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E8}";

 protected:
  ~IUIAttributeSpace() = default;
};
class IUIAttributeButton : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E9}";

 protected:
  ~IUIAttributeButton() = default;
};
class IUIAttributeImage : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494EA}";

 protected:
  ~IUIAttributeImage() = default;
};
class IUIAttributeHorizontalSplit : public virtual IUIAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E7}";

 protected:
  ~IUIAttributeHorizontalSplit() = default;
};

// Image kinds (the script enumeration `ImageKind`).
enum TUIImageKind : std::int32_t { ikBinary = 0, ikBase64, ikFile, ikUrl, ikIcon };

class TUIAttributePanel : public TUIAttribute, public virtual IUIAttributePanel {
 public:
  // Header and border on; the caption is the label.
  explicit TUIAttributePanel(const std::string& ACaption = {});
  RefPtr<TAttribute> CreateNew() override;
  void Assign(IAttribute* source) override;

  bool GetBorder() const { return fBorder; }
  void SetBorder(bool value);
  const std::string& GetBorderColor() const { return fBorderColor; }
  void SetBorderColor(const std::string& value);
  bool GetHeader() const { return fHeader; }
  void SetHeader(bool value);
  const std::string& GetHeaderBackground() const { return fHeaderBackground; }
  void SetHeaderBackground(const std::string& value);

 private:
  bool fHeader = true;
  std::string fHeaderBackground;
  bool fBorder = true;
  std::string fBorderColor;
};

class TUIAttributeSheet : public TUIAttribute, public virtual IUIAttributeSheet {
 public:
  // The pages become the attributes list (the sheet its owner).
  explicit TUIAttributeSheet(TUIAttributes* APages = nullptr);
  RefPtr<TAttribute> CreateNew() override;
  void Assign(IAttribute* source) override;

  const std::string& GetBorderColor() const { return fBorderColor; }
  void SetBorderColor(const std::string& value);
  std::int32_t GetActivePage() const { return fActivePage; }
  // Any integer; no notification.
  void SetActivePage(std::int32_t value) { fActivePage = value; }

 private:
  std::int32_t fActivePage = 0;
  std::string fBorderColor;
};

class TUIAttributeSpace : public TUIAttribute, public virtual IUIAttributeSpace {
 public:
  explicit TUIAttributeSpace(const std::string& AName = {});
  RefPtr<TAttribute> CreateNew() override;
};

class TUIAttributeButton : public TUIAttribute, public virtual IUIAttributeButton {
 public:
  TUIAttributeButton();
  RefPtr<TAttribute> CreateNew() override;
  void Assign(IAttribute* source) override;

  const std::string& GetIcon() const { return fIcon; }
  void SetIcon(const std::string& value);

 private:
  std::string fIcon;
};

class TUIAttributeImage : public TUIAttribute, public virtual IUIAttributeImage {
 public:
  // The image is the value; image kind Icon.
  explicit TUIAttributeImage(const Variant& AImage = Variant());
  RefPtr<TAttribute> CreateNew() override;
  void Assign(IAttribute* source) override;

  std::int32_t GetImageKind() const { return fImageKind; }
  // Notifies code 4 when changed.
  void SetImageKind(std::int32_t value);
  bool GetProportional() const { return fProportional; }
  void SetProportional(bool value);
  bool GetStretch() const { return fStretch; }
  void SetStretch(bool value);
  bool GetTransparent() const { return fTransparent; }
  void SetTransparent(bool value);

 private:
  void SetImageFlag(bool& field, bool value);

  std::int32_t fImageKind = ikIcon;
  bool fProportional = false;
  bool fStretch = false;
  bool fTransparent = false;
};

class TUIAttributeHorizontalSplit : public TUIAttribute,
                                    public virtual IUIAttributeHorizontalSplit {
 public:
  // The attributes become the attributes list (the split its owner).
  explicit TUIAttributeHorizontalSplit(TUIAttributes* AAttributes = nullptr);
  RefPtr<TAttribute> CreateNew() override;
};

}  // namespace orv
