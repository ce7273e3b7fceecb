#pragma once
// Texts that several layers share: the captions of the system's standard
// columns and the messages of the password-protected archive streams. The
// key material of the document cipher is read through cipher_keys.h.
#include <string_view>

namespace orv {

// Captions of the standard columns of data classes and document files.
inline constexpr std::string_view kCaptionId = "Id";
inline constexpr std::string_view kCaptionName = "Name";
inline constexpr std::string_view kCaptionJavascriptName = "Javascript Name";
inline constexpr std::string_view kCaptionLabel = "Label";
inline constexpr std::string_view kCaptionDescription = "Description";
inline constexpr std::string_view kCaptionVisible = "Visible";
inline constexpr std::string_view kCaptionSort = "Sort";
inline constexpr std::string_view kCaptionUrl = "Url";
inline constexpr std::string_view kCaptionVersion = "Version";
inline constexpr std::string_view kCaptionAccessUser = "Access User";               // ACSUSR
inline constexpr std::string_view kCaptionAccessTime = "Access Time";               // ACSDAT
inline constexpr std::string_view kCaptionAccessStatus = "Access Status";           // ACSSTAT
inline constexpr std::string_view kCaptionVersionCreatorId = "Version Creator Id";  // VERC
inline constexpr std::string_view kCaptionVersionCreated = "Version created";       // VERD
inline constexpr std::string_view kCaptionWorkingVersion = "Working Version";
inline constexpr std::string_view kCaptionWorkingVersionId = "Working Version Id";  // WVER
inline constexpr std::string_view kCaptionWorkingVersionCreatorId =
    "Working Version Creator Id";  // WVERC
inline constexpr std::string_view kCaptionWorkingVersionCreated =
    "Working Version Created";                                       // WVERD
inline constexpr std::string_view kCaptionVersionId = "Version Id";  // VER
inline constexpr std::string_view kCaptionDataClasses = "Data Classes";
inline constexpr std::string_view kCaptionType = "Type";
inline constexpr std::string_view kCaptionReadOnly = "Read Only";
inline constexpr std::string_view kCaptionVersionCreator = "Version Creator";  // file VERC
inline constexpr std::string_view kCaptionVersionMajor = "Version Major";      // MAJOR
inline constexpr std::string_view kCaptionVersionMinor = "Version Minor";      // MINOR
inline constexpr std::string_view kCaptionVersionBuild = "Version Build";      // file BUILD
inline constexpr std::string_view kCaptionComment = "Comment";

// Messages of the password-protected archive streams.
// The check byte of an entry's encryption header does not match the password.
inline constexpr std::string_view kZipInvalidPasswordMessage = "Invalid archive password!";
// An encrypting or decrypting entry stream was made with an empty password.
inline constexpr std::string_view kZipNoPasswordMessage = "Archive requires password!";

}  // namespace orv
