#pragma once
// Converters: applications whose script class converts files from one
// format (the class name, the last part of the dotted NAME) into the
// formats its static `formats` declares, through its static
// `convert(fin, fout, format)`. The session keeps one list of them, the
// children of the converters' system folder application; document files
// use it to convert their working copies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/apps/application.h"

namespace orv {

class TConverter : public TApplication {
 public:
  struct TFormat {
    std::string Format;  // the output format, such as a file extension
    std::string Label;   // its display name
  };

  TConverter(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);

  RefPtr<TRecord> CreateRecord() override;

  // The input format: the application's class name.
  std::string InFormat() { return GetAppClassName(); }
  // The output formats, asked of the script while none are known (so a
  // class that declares none is asked again on every call). Empty without
  // main file; EClientError for a `formats` value that is neither empty nor
  // an array; script errors are raised.
  const std::vector<TFormat>& OutFormats();
  // Starts converting AFileIn into AFileOut in the format AFormat: the
  // value the script's conversion resolves with reaches on_success, a
  // failure on_error. Returns without waiting. Without main file it raises.
  void Convert(const std::string& AFileIn, const std::string& AFileOut, const std::string& AFormat,
               TSuccessCallback<Variant> on_success, TErrorCallback on_error);

 private:
  void LoadOutFormats();

  std::vector<TFormat> fOutFormats;
};

class TConverters : public TApplications {
 public:
  using TApplications::TApplications;

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;

  TConverter* Get(std::int32_t AIndex) const { return TRecords::Get<TConverter>(AIndex); }
  // The converters, in list order, whose input format is AInFormat (leading
  // dots removed from both, letter case ignored).
  std::vector<TConverter*> GetByInFormat(std::string_view AInFormat) const;
  // For every converter in list order and every format in order: the
  // converter once per matching format.
  std::vector<TConverter*> GetByInFormats(const std::vector<std::string>& AInFormats) const;
};

// Two formats are one when they are equal after their leading dots are
// removed, letter case ignored ("PDF", ".pdf").
bool SameFileFormat(std::string_view AFormat1, std::string_view AFormat2);
// The format without its leading dots.
std::string_view FormatWithoutDots(std::string_view AFormat);

}  // namespace orv
