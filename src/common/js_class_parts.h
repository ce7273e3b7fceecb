#pragma once
// What the module text and the declarations of a data class share: the
// base classes a class's script classes extend, the members its script base
// class defines already, the checks of the names spliced into the code, the
// report of a class the session does not have, and the one-pass filling of
// placeholders.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/js.h"

namespace orv::jsclass {

// The record base: the base class's script name, else "__Record"; the
// application, grantee and change-log classes extend their own prelude or
// native classes instead.
std::string RecordBase(const TJsDataClassInfo& dataClass);

// The native class that registers the record and collection classes:
// "__record", "__app", "__grantee" or "__log".
std::string NativeBase(const TJsDataClassInfo& dataClass);

// The script names of the fields whose members the script base class
// already defines: the application class's own, and the document fields of
// a document class.
std::vector<std::string_view> BaseMembers(const TJsDataClassInfo& dataClass);

// The names of the members the script classes of a data class get from the
// generator itself (the record's class links, the class object's alias and
// localization, the constructor, ...), with "prototype", which no class may
// give a static member. A field under one of these names would make the
// module fail to evaluate or silently replace the generated member, so it is
// left out and reported.
std::vector<std::string_view> GeneratedMembers(const TJsDataClassInfo& dataClass);

bool Contains(const std::vector<std::string_view>& names, std::string_view name);

// The part of an application reference after its last "." (the whole
// reference without one): the name of the class that the module exports.
std::string_view AppClassName(std::string_view reference);

// A name that code binds or refers to (a class, an imported name) must be
// an identifier; a member name (field, detail) may be a reserved word.
// Anything else raises EArgumentException naming the data class and the
// name, so a name can never turn into code of its own.
void RequireIdentifier(const TJsDataClassInfo& dataClass, std::string_view name,
                       std::string_view what);
void RequireMemberName(const TJsDataClassInfo& dataClass, std::string_view name,
                       std::string_view what);

// Reports a lookup field or a detail whose class the session does not have.
void ReportMissingLookupClass(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                              const TJsDataClassInfo& dataClass, const TJsFieldInfo& field);
// Reports a field left out because its script name is a generated member.
void ReportClashingField(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                         const TJsDataClassInfo& dataClass, const TJsFieldInfo& field);
// Reports a detail left out because its script name is a generated member
// or a field's.
void ReportClashingDetail(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                          const TJsDataClassInfo& dataClass, const TJsDependencyInfo& dependency);
// Reports a detail left out because a record has no relation of its own
// for it.
void ReportUnreachableDetail(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                             const TJsDataClassInfo& dataClass,
                             const TJsDependencyInfo& dependency);
void ReportMissingDetailClass(const JSGenerate_ClassTypeDefines_ErrorCallback& onError,
                              const TJsDataClassInfo& dataClass,
                              const TJsDependencyInfo& dependency);

// The detail collections of a class with details, in the order of the
// classes that depend on it: master-detail dependencies with a script name,
// each name once (the first dependency of a name decides, whatever its
// type). A detail whose class the session does not have, whose name is a
// generated member or a field's, or whose relation name an earlier
// master-detail dependency has already (or which has none) is reported and
// left out. Each collection reaches the record's detail relation of its
// dependency's relation name. Names are checked as above.
struct TJsDetailCollection {
  const TJsDependencyInfo* dependency;
};
std::vector<TJsDetailCollection> DetailCollections(
    const TJsDataClassInfo& dataClass, const JSGenerate_ClassTypeDefines_ErrorCallback& onError);

using Placeholders = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The text with each placeholder replaced by its value, in one pass: a
// value is never searched for placeholders again, so a name holding
// "{CLASS}" comes out as written. Where two placeholders start at one
// position the first listed wins.
std::string Fill(std::string_view text, Placeholders placeholders);

// Each occurrence of from replaced by to.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace orv::jsclass
