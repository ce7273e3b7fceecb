#pragma once
// Index definitions of data classes: TClassIndex names an index, the fields
// it covers (kept as a comma text in the stored form) and whether it is
// unique; TClassIndices is the list of a class's indices.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/persistent.h"
#include "rtl/string_list.h"

namespace orv {

class TClassIndex : public TZRCollectionItem {
 public:
  ORV_PERSISTENT(TClassIndex, TZRCollectionItem)

  explicit TClassIndex(TCollection* collection);

  // Name, unique flag and field names of another TClassIndex (any other
  // source changes nothing); the table name is not copied.
  void Assign(const TPersistent& source) override;

  const std::string& GetName() const { return fName; }
  void SetName(std::string name) { fName = std::move(name); }
  bool GetUnique() const { return fUnique; }
  void SetUnique(bool unique) { fUnique = unique; }
  // The names joined by ","; a name holding a blank, a control character,
  // a comma or a double quote is quoted, inner quotes doubled.
  std::string GetFieldsText() const { return fFields.CommaText(); }
  // Splits at commas and unquoted blanks; replaces the whole list.
  void SetFieldsText(std::string text);
  const TStringList& GetFields() const { return fFields; }
  // Copies the names.
  void SetFields(const TStringList& fields);
  const std::string& TableName() const { return fTableName; }
  void SetTableName(std::string tableName) { fTableName = std::move(tableName); }

  // Raises Exception for an index without name or fields.
  virtual void Verify();

 private:
  std::string fName;
  bool fUnique = false;
  TStringList fFields;
  std::string fTableName;
};

class TClassIndices : public TZRCollection<TClassIndex> {
 public:
  explicit TClassIndices(TObject* owner = nullptr) : TZRCollection<TClassIndex>(owner) {}

  // A new index carrying the list's table name.
  TClassIndex* Add();
  // Removes the index GetByName finds, if any.
  void Delete(std::string_view name);
  using TCollection::Delete;
  // The first index of that name (case ignored), or null.
  TClassIndex* GetByName(std::string_view name) const;

  const std::string& TableName() const { return fTableName; }
  // Also gives the name to every index.
  void SetTableName(std::string tableName);

  // The items (whose table names stay empty), then the table name when the
  // source is a TClassIndices.
  void Assign(const TPersistent& source) override;
  // Stops at the first index that fails.
  virtual void Verify();

 private:
  std::string fTableName;
};

}  // namespace orv
