// Verification of a data class's structure in a storage, and the change
// lists that repair what it found.
//
// Verify compares the table the class expects (built from its definition
// with every kind) with the table the server reported, column by column,
// index by index and key by key, and checks the side tables; Difference
// turns its findings into entries of the create, alter and drop lists.
#include <string>
#include <string_view>
#include <vector>

#include "common/data/query_schema.h"
#include "common/exceptions.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace {

using DT = TDataClassField::DataType;

std::string Caption(DT type) { return TDataClassField::DataTypeToStr(type); }

// The column list of an index: its column names joined with "," (no blanks).
std::string ColumnList(const TSchemaIndex& index) {
  // Column order counts in every comparison made with this text: columns A and B give "A,B", which
  // is not the same list as "B,A".
  std::string text;
  for (const std::string& field : index.fFields) {
    if (!text.empty()) text += ',';
    text += field;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Pairing rules and ignore lists

// Two keys are the same key when they are of one kind on one column; foreign
// keys must reference the same table and column as well.
TSchemaConstraint* FindMatchingConstraint(const TSchemaConstraints& list,
                                          const TSchemaConstraint& c) {
  // Key names are not compared, so a key the server holds under another name still pairs.
  // Referential rules are not compared here either; ExpectedConstraints checks them on the pair.
  // The first match in list order is returned, or null if there is none.
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TSchemaConstraint* x = list.Item(i);
    const bool sameColumn = SameText(x->fFieldName, c.fFieldName);
    if (x->fIsPrimaryKey && c.fIsPrimaryKey && sameColumn) return x;
    if (x->fIsUniqueKey && c.fIsUniqueKey && sameColumn) return x;
    if (x->fIsForeignKey && c.fIsForeignKey && sameColumn &&
        SameText(x->fRefTableName, c.fRefTableName) && SameText(x->fRefFieldName, c.fRefFieldName))
      return x;
  }
  return nullptr;
}

// The key a storage keeps an index for: same name, on the index's single
// column.
TSchemaConstraint* FindMatchingConstraint(const TSchemaConstraints& list,
                                          const TSchemaIndex& index) {
  // A key records a single column name, so an index over two or more columns cannot stand for one.
  if (index.fFields.size() != 1) return nullptr;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TSchemaConstraint* x = list.Item(i);
    // The index must itself be unique to stand for a unique key. For a primary or foreign key its
    // uniqueness does not matter.
    const bool kind = (index.fIsUnique && x->fIsUniqueKey) || x->fIsPrimaryKey || x->fIsForeignKey;
    if (kind && SameText(x->fName, index.fName) && SameText(index.fFields[0], x->fFieldName))
      return x;
  }
  return nullptr;
}

// A unique index that stands for a unique key.
TSchemaIndex* FindUniqueIndex(const TSchemaIndices& list, const TSchemaConstraint& c) {
  // ActualConstraints uses this to accept a unique key on the server where the class defines a
  // unique index on the same column.
  if (!c.fIsUniqueKey) return nullptr;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TSchemaIndex* index = list.Item(i);
    if (index->fIsUnique && SameText(ColumnList(*index), c.fFieldName)) return index;
  }
  return nullptr;
}

// Consulted for columns the server has and the class does not. It silences the redundancy finding
// and so keeps the column off the drop list; it has no effect on a column the class expects.
bool IgnoreRedundantField(std::string_view table, std::string_view column) {
  return SameText(column, "PWD") && (SameText(table, "SYS$GRANTEE") || SameText(table, "SYS$DSGRANTEE"));
}

// Keys and indices of the system's own class links.
bool IgnoreRedundantName(std::string_view name) {
  // Names are compared whole, so a longer name that merely begins with one of these is still
  // reported as redundant.
  for (std::string_view kept : {"FK_CLASS", "FK_CLASS_BASE", "FK_APP", "FK_APP_BASE"})
    if (SameText(name, kept)) return true;
  return false;
}

// NoAction and Restrict agree with any rule.
bool RulesDiffer(int expected, int actual, int noAction, int restrict) {
  // A difference counts when both sides carry a strong rule. Cascade against SetNull differs,
  // while Cascade against Restrict does not. The two weak values are parameters so that one test
  // serves both the update and the delete rules.
  const auto strong = [&](int rule) { return rule != noAction && rule != restrict; };
  return expected != actual && strong(expected) && strong(actual);
}

// ---------------------------------------------------------------------------
// Column types

struct TypeFinding {
  // A default-built finding means "accepted", which is what the bare {} returns in CompareType
  // rely on.
  TSchemaVerifyError kind = mdvNone;
  std::string text;
};

bool OneOf(DT type, std::initializer_list<DT> types) {
  for (DT t : types)
    if (t == type) return true;
  return false;
}

// The finding for the type of actual column a where e is expected; kind
// mdvNone when a is accepted.
TypeFinding CompareType(const std::string& table, const TSchemaField& e, const TSchemaField& a) {
  // The rules are directional: e is what the class needs and a is what the server has, so a wider
  // actual type may pass where the reverse would not. Swapping the arguments changes the result.
  const DT et = e.fDataType;
  const DT at = a.fDataType;
  const auto m1 = [&] {
    return TypeFinding{mdvMismatchedFieldType,
                       Format("Table %s expected field %s type is %s, \r\nbut the actual type is %s",
                              {table, e.fName, Caption(et), Caption(at)})};
  };
  // Used by the integer cases alone. Difference can be told to skip this kind, unlike a plain
  // mismatch.
  const auto m2 = [&] {
    return TypeFinding{mdvCompatibleFieldType,
                       Format("Table %s expected field %s type is %s, \r\nbut the actual type is %s "
                              "(actual type is compatible, but might cause problems)",
                              {table, e.fName, Caption(et), Caption(at)})};
  };
  // Shows the sizes as well, for the types where an equal caption can hide a different length.
  const auto m4 = [&] {
    return TypeFinding{mdvMismatchedFieldType,
                       Format("Table %s expected field %s type is %s (%d), \r\nbut the actual type "
                              "is %s (%d)",
                              {table, e.fName, Caption(et), e.fSize, Caption(at), a.fSize})};
  };
  // The message builder is passed as a callable and runs only when ok is false, so accepted
  // columns cost no formatting.
  const auto accept = [](bool ok, auto otherwise) { return ok ? TypeFinding{} : otherwise(); };

  switch (et) {
    case DT::dtBoolean:
      // A one-character fixed string is accepted as the stored form of a boolean; any other length
      // is a mismatch.
      return accept(at == DT::dtBoolean || (at == DT::dtFixString && a.fSize == 1), m4);
    case DT::dtInteger:
    case DT::dtLargeint: {
      if (at == et) return {};
      // The decimal digits of the largest value: 2147483647 has 10 and 9223372036854775807 has 19.
      // For an expected dtInteger, a numeric of size 10 is reported as compatible and one of size
      // 9 as mismatched. An actual dtLargeint is also a mismatch, since it is neither the same
      // type nor numeric.
      const std::int32_t wide = et == DT::dtInteger ? 10 : 19;
      return at == DT::dtNumeric && a.fSize >= wide ? m2() : m1();
    }
    case DT::dtNumeric:
      // Size and scale must both be at least the expected ones. With size 10 and scale 2 expected,
      // size 18 and scale 4 passes, while size 18 and scale 1 fails on the scale.
      if (at == DT::dtNumeric && a.fScale >= e.fScale && a.fSize >= e.fSize) return {};
      return {mdvMismatchedFieldType,
              Format("Table %s expected field %s type is %s (scale %d), but the actual type is %s "
                     "(scale %d)",
                     {table, e.fName, Caption(et), e.fScale, Caption(at), a.fScale})};
    case DT::dtCurrency:
      // For a numeric column only the scale decides here; its size is not looked at.
      if (at == DT::dtCurrency || (at == DT::dtNumeric && a.fScale == 4)) return {};
      return {mdvMismatchedFieldType,
              Format("Table %s expected field %s type is %s (scale 4), \r\nbut the actual type is "
                     "%s (scale %d)",
                     {table, e.fName, Caption(et), Caption(at), a.fScale})};
    case DT::dtFloat:
      // Double can hold any float value, so it passes for an expected float. The next case does
      // not allow the reverse, which would lose precision.
      return accept(OneOf(at, {DT::dtFloat, DT::dtDouble}), m1);
    case DT::dtDouble:
      return accept(at == DT::dtDouble, m1);
    case DT::dtDate:
      // A date-time column can store a bare date or a bare time, so it passes here and for dtTime.
      // An expected dtDateTime accepts neither of the narrower types.
      return accept(OneOf(at, {DT::dtDate, DT::dtDateTime}), m1);
    case DT::dtTime:
      return accept(OneOf(at, {DT::dtTime, DT::dtDateTime}), m1);
    case DT::dtDateTime:
      return accept(at == DT::dtDateTime, m1);
    case DT::dtFixString:
      // The length must be equal: a longer actual column is reported just like a shorter one.
      return accept(at == DT::dtFixString && a.fSize == e.fSize, m4);
    case DT::dtVarString:
    case DT::dtPassword:
    case DT::dtHyperLink:
      // These three types are interchangeable as long as the lengths are equal; 50 against 60 is a
      // mismatch in either direction.
      return accept(
          OneOf(at, {DT::dtVarString, DT::dtPassword, DT::dtHyperLink}) && a.fSize == e.fSize, m4);
    case DT::dtMemo:
    case DT::dtRichText:
      // Text may live in a binary column, but the next case does not accept a text column where
      // binary data is expected.
      return accept(OneOf(at, {DT::dtMemo, DT::dtRichText, DT::dtBlob, DT::dtImage}), m1);
    case DT::dtBlob:
    case DT::dtImage:
      return accept(OneOf(at, {DT::dtBlob, DT::dtImage}), m1);
    case DT::dtSpec:
    case DT::dtFMTBcd:
    case DT::dtObject:
      break;
  }
  // Reached for an expected type with no comparison rule, even if the actual type is the same.
  // Nothing on the way up through Verify catches it, so the whole verification ends without
  // findings.
  throw Exception(Format("DB driver. Field %s data type is not supported.", {a.fName}));
}

// ---------------------------------------------------------------------------
// The table comparison

class TableComparison {
 public:
  // Keeps references, so the findings and both tables must outlive the object. Verify uses it as a
  // temporary within one statement.
  TableComparison(TSchemaVerifies& findings, TSchemaTable& expected, TSchemaTable& actual)
      : findings_(findings), e_(expected), a_(actual) {}

  // ExpectedConstraints has to run before ActualConstraints, because it fills paired_, which the
  // latter reads. Since paired_ is not cleared, an instance is meant for a single run.
  void Run() {
    ExpectedColumns();
    ActualColumns();
    ExpectedIndices();
    ActualIndices();
    ExpectedConstraints();
    ActualConstraints();
  }

 private:
  void Add(const std::string& name, TSchemaVerifyError kind, const std::string& text,
           IBaseInterface* object) {
    findings_.Add(name, kind, text, object);
  }

  void ExpectedColumns() {
    const std::string& table = e_.fTableName;
    TSchemaFields& columns = *e_.FieldList();
    for (std::int32_t i = 0; i < columns.Count(); ++i) {
      TSchemaField* e = columns.Item(i);
      // Columns pair by name; a different position in the table is not a finding.
      TSchemaField* a = a_.FieldList()->Find(e->fName);
      if (!a) {
        Add(e->fName, mdvMissingField,
            Format("Table %s expected field %s (%d) is missing", {table, e->fName, e->fSize}),
            e);
        // With no actual column there is nothing to compare nullability or type with.
        continue;
      }
      // Nullability and type are judged separately, so one column can yield two findings. Both
      // hold the expected column, because the alter list needs the definition from the class.
      if (!e->fIsMust && a->fIsMust)
        Add(e->fName, mdvMismatchedFieldMust,
            Format("Table %s expected field %s is nullable (can be without a value), \r\nbut the "
                   "actual field is not nullable (must have a value)!",
                   {table, e->fName}),
            e);
      else if (e->fIsMust && !a->fIsMust)
        Add(e->fName, mdvMismatchedFieldMust,
            Format("Table %s expected field %s is not nullable (must have a value), \r\nbut the "
                   "actual field is nullable (can be without a value)!",
                   {table, e->fName}),
            e);
      TypeFinding type = CompareType(table, *e, *a);
      if (type.kind != mdvNone) Add(e->fName, type.kind, type.text, e);
    }
  }

  void ActualColumns() {
    TSchemaFields& columns = *a_.FieldList();
    for (std::int32_t i = 0; i < columns.Count(); ++i) {
      TSchemaField* a = columns.Item(i);
      // The finding holds the actual column, as the class has no object for it and the drop entry
      // needs one.
      if (e_.FieldList()->Find(a->fName) || IgnoreRedundantField(e_.fTableName, a->fName)) continue;
      Add(a->fName, mdvRedundantField,
          Format("Table %s has redundant field %s", {e_.fTableName, a->fName}), a);
    }
  }

  // Returns the first index on exactly these columns in this order. Names play no part, so an
  // index that was merely renamed counts as present.
  static TSchemaIndex* FindByColumns(const TSchemaIndices& list, const std::string& columns) {
    for (std::int32_t i = 0; i < list.Count(); ++i)
      if (SameText(ColumnList(*list.Item(i)), columns)) return list.Item(i);
    return nullptr;
  }

  void ExpectedIndices() {
    TSchemaIndices& indices = *e_.IndexList();
    for (std::int32_t i = 0; i < indices.Count(); ++i) {
      TSchemaIndex* e = indices.Item(i);
      const std::string columns = ColumnList(*e);
      // If the server has several indices on the same columns, the first one is compared.
      // ActualIndices does not report the others, because their columns are found among the
      // expected indices.
      TSchemaIndex* a = FindByColumns(*a_.IndexList(), columns);
      if (!a) {
        Add(e->fName, mdvMissingIndex,
            Format("Table %s is missing index %s on field(s) %s", {e_.fTableName, e->fName, columns}),
            e);
      } else if (a->fIsUnique != e->fIsUnique) {
        // Indices pair by their columns: the finding names the actual index,
        // which the repair drops, and holds the expected one it creates.
        Add(a->fName, mdvMismatchedIndex,
            Format("Table's %s index %s on field(s) %s is mismatched. ",
                   {e_.fTableName, e->fName, columns}) +
                (e->fIsUnique ? "Expected unique index, while actual index is not-unique"
                              : "Expected not-unique index, while actual index is unique"),
            e);
      }
    }
  }

  void ActualIndices() {
    TSchemaIndices& indices = *a_.IndexList();
    for (std::int32_t i = 0; i < indices.Count(); ++i) {
      TSchemaIndex* a = indices.Item(i);
      const std::string columns = ColumnList(*a);
      // An unexpected index is tolerated when the class expects an index on the same columns, when
      // it bears the name and column of an expected key, or when it belongs to the system's class
      // links. Without the key test, an index the server keeps for a key would end up on the drop
      // list.
      if (FindByColumns(*e_.IndexList(), columns) ||
          FindMatchingConstraint(*e_.ConstraintList(), *a) || IgnoreRedundantName(a->fName))
        continue;
      Add(a->fName, mdvRedundantIndex,
          Format("Table %s has redundant index %s on field(s) %s", {a_.fTableName, a->fName, columns}),
          a);
    }
  }

  // Compares addresses, not names, so two keys that look alike stay distinct.
  bool Paired(const TSchemaConstraint* c) const {
    for (const TSchemaConstraint* p : paired_)
      if (p == c) return true;
    return false;
  }

  void ExpectedConstraints() {
    TSchemaConstraints& constraints = *e_.ConstraintList();
    for (std::int32_t i = 0; i < constraints.Count(); ++i) {
      TSchemaConstraint* e = constraints.Item(i);
      TSchemaConstraint* m = FindMatchingConstraint(*a_.ConstraintList(), *e);
      if (!m) {
        // An expected key of no kind matches nothing and also ends up here, where
        // SchemaConstraintSql throws for it.
        Add(e->fName, mdvMissingConstraint,
            Format("Table %s is missing expected %s.", {e_.fTableName, SchemaConstraintSql(*e)}), e);
        paired_.push_back(e);
        continue;
      }
      // Pairing guarantees one common kind, so the flag tests catch a key that has a further kind
      // on one side, such as primary and unique against primary alone. The rule tests follow
      // RulesDiffer, which lets weak rules pass.
      const bool mismatched =
          m->fIsPrimaryKey != e->fIsPrimaryKey || m->fIsForeignKey != e->fIsForeignKey ||
          m->fIsUniqueKey != e->fIsUniqueKey ||
          RulesDiffer(e->fUpdateRule, m->fUpdateRule, scrUpdateNoAction, scrUpdateRestrict) ||
          RulesDiffer(e->fDeleteRule, m->fDeleteRule, scrDeleteNoAction, scrDeleteRestrict);
      // Keys pair by kind and column: as for indices, the finding names the
      // actual key and holds the expected one.
      if (mismatched)
        Add(m->fName, mdvMismatchedConstraint,
            Format("Table %s constraint %s is mismatched.\r\nExpected constraint is %s\r\nActual "
                   "constraint is   %s",
                   {e_.fTableName, e->fName, SchemaConstraintSql(*e), SchemaConstraintSql(*m)}),
            e);
      // Marks the actual key as accounted for, so ActualConstraints does not report it a second
      // time as redundant.
      paired_.push_back(m);
      paired_.push_back(e);
    }
  }

  void ActualConstraints() {
    TSchemaConstraints& constraints = *a_.ConstraintList();
    for (std::int32_t i = 0; i < constraints.Count(); ++i) {
      TSchemaConstraint* a = constraints.Item(i);
      // A unique key on the server is also fine where the class defines a unique index on that
      // column, since both enforce the same thing.
      if (FindMatchingConstraint(*e_.ConstraintList(), *a) || FindUniqueIndex(*e_.IndexList(), *a) ||
          Paired(a) || IgnoreRedundantName(a->fName))
        continue;
      Add(a->fName, mdvRedundantConstraint,
          Format("Table %s has redundant %s.", {a_.fTableName, SchemaConstraintSql(*a)}), a);
      paired_.push_back(a);
    }
  }

  // The table e_ is built from the class and a_ is the one read from the storage. Findings refer
  // to objects from either of them.
  TSchemaVerifies& findings_;
  TSchemaTable& e_;
  TSchemaTable& a_;
  // Keys already accounted for, by identity.
  std::vector<const TSchemaConstraint*> paired_;
};

bool BaseClassIsDocumentClass(IDataClass& dataClass) {
  // The walk starts at the base, so the class itself is not considered, and it ends at the class
  // that has no base.
  for (RefPtr<IDataClass> base = dataClass.GetBaseClass(); base; base = base->GetBaseClass())
    if (base->IsDocumentClass()) return true;
  return false;
}

std::string MissingTableText(const std::string& table) {
  return Format("Expected table %s is missing", {table});
}

// ---------------------------------------------------------------------------
// Difference

template <class List, class Item>
void AppendOnce(List& list, Item* item) {
  // Sameness is by address. Passing the same findings to Difference again therefore does not add
  // the same object twice.
  for (std::int32_t i = 0; i < list.Count(); ++i)
    if (list.Item(i) == item) return;
  list.Append(item);
}

// Whether the list holds a table of that name with the same columns,
// indices and keys, by name and in order.
bool HoldsSameTable(const TSchemaTables& list, const TSchemaTable& table) {
  const auto sameNames = [](const auto& a, const auto& b) {
    // Equal counts are settled first, so the loop can index both lists with the same i.
    if (a.Count() != b.Count()) return false;
    for (std::int32_t i = 0; i < a.Count(); ++i)
      if (!SameText(a.Item(i)->fName, b.Item(i)->fName)) return false;
    return true;
  };
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TSchemaTable& item = *list.Item(i);
    if (SameText(item.fTableName, table.fTableName) &&
        sameNames(*item.FieldList(), *table.FieldList()) &&
        sameNames(*item.IndexList(), *table.IndexList()) &&
        sameNames(*item.ConstraintList(), *table.ConstraintList()))
      return true;
  }
  return false;
}

// A kind that is not listed here is taken to need an object, so a newly added kind is refused
// without one until it is given a case.
bool NeedsObject(TSchemaVerifyError kind) {
  switch (kind) {
    case mdvNone:
    case mdvMissingTable:
    case mdvMissingVersionTable:
    case mdvMissingAccessTable:
      return false;
    default:
      return true;
  }
}

// Gets from the interface a finding exposes to the concrete class the lists store. The result is
// null if there is no object or it is of another class. The pointer owns nothing and relies on the
// finding to keep the object alive.
template <class T, class I>
T* ObjectOf(const RefPtr<I>& object) {
  return object ? dynamic_cast<T*>(object->_obj()) : nullptr;
}

// A copy of an index or key under another name.
RefPtr<TSchemaIndex> Renamed(const TSchemaIndex& item, const std::string& name) {
  // A new object is needed because the expected index goes to the alter list under its own name;
  // renaming it in place would change that entry too.
  RefPtr<TSchemaIndex> copy = New<TSchemaIndex>();
  copy->fName = name;
  copy->fIsUnique = item.fIsUnique;
  copy->fFields = item.fFields;
  return copy;
}

// Copies field by field, so a field added to the key type must be added here as well or the drop
// entry will lack it.
RefPtr<TSchemaConstraint> Renamed(const TSchemaConstraint& item, const std::string& name) {
  RefPtr<TSchemaConstraint> copy = New<TSchemaConstraint>();
  copy->fName = name;
  copy->fTableName = item.fTableName;
  copy->fFieldName = item.fFieldName;
  copy->fRefTableName = item.fRefTableName;
  copy->fRefFieldName = item.fRefFieldName;
  copy->fUpdateRule = item.fUpdateRule;
  copy->fDeleteRule = item.fDeleteRule;
  copy->fIsPrimaryKey = item.fIsPrimaryKey;
  copy->fIsForeignKey = item.fIsForeignKey;
  copy->fIsUniqueKey = item.fIsUniqueKey;
  return copy;
}

// What the drop of a mismatched index or key names: the actual object,
// which the finding names; a drop goes by name, so where that differs from
// the expected object's, a copy of the expected object under that name.
template <class T>
RefPtr<T> NamedAs(T& expected, const std::string& actualName) {
  // With IX_NEW expected and IX_OLD found, the result is a copy called IX_OLD for the drop list,
  // while the caller puts IX_NEW on the alter list. If the names agree, the expected object itself
  // serves both lists.
  if (actualName.empty() || SameText(actualName, expected.fName)) return RefPtr<T>(&expected);
  return Renamed(expected, actualName);
}

bool ConstraintKindAsked(const TSchemaConstraint& c, TSchemaKinds kinds) {
  // sdkConstraints asks for keys of any kind. Otherwise a key passes if at least one of its own
  // kinds is asked for.
  return kinds.Contains(sdkConstraints) || (c.fIsPrimaryKey && kinds.Contains(sdkPrimaryKeys)) ||
         (c.fIsForeignKey && kinds.Contains(sdkForeignKeys)) ||
         (c.fIsUniqueKey && kinds.Contains(sdkUniqueKeys));
}

}  // namespace

std::string SchemaConstraintSql(ISchemaConstraintReader& AConstraint) {
  std::string name = AConstraint.Name();
  // This must come before the replacement below, which would turn "SYS$" into "SYS_" and hide it
  // from the search. For example FK_SYS$APP$V becomes FK_APP_V. Just the local copy of the key's
  // name changes; table and column names are written as they are.
  for (std::size_t at; (at = name.find("SYS$")) != std::string::npos;) name.erase(at, 4);
  for (char& c : name)
    if (c == '$') c = '_';

  // The first kind that applies wins, in the order primary, foreign, unique. A key of no kind
  // throws, and the message gives its unedited name.
  std::string text;
  if (AConstraint.IsPrimaryKey())
    text = Format("CONSTRAINT %s PRIMARY KEY (%s)", {name, AConstraint.FieldName()});
  else if (AConstraint.IsForeignKey())
    text = Format("CONSTRAINT %s FOREIGN KEY (%s) REFERENCES %s (%s)",
                  {name, AConstraint.FieldName(), AConstraint.RefTableName(),
                   AConstraint.RefFieldName()});
  else if (AConstraint.IsUniqueKey())
    text = Format("CONSTRAINT %s UNIQUE KEY (%s)", {name, AConstraint.FieldName()});
  else
    throw Exception(Format("Constraint %s is of unsupported type", {AConstraint.Name()}));

  // NoAction adds no text, here and for the delete rule below, so a key without rules ends after
  // its column list.
  switch (AConstraint.UpdateRule()) {
    case scrUpdateCascade: text += " ON UPDATE CASCADE"; break;
    case scrUpdateSetNull: text += " ON UPDATE SET NULL"; break;
    case scrUpdateSetDefault: text += " ON UPDATE SET DEFAULT"; break;
    case scrUpdateRestrict: text += " ON UPDATE RESTRICT"; break;
    case scrUpdateNoAction: break;
  }
  switch (AConstraint.DeleteRule()) {
    case scrDeleteCascade: text += " ON DELETE CASCADE"; break;
    case scrDeleteSetNull: text += " ON DELETE SET NULL"; break;
    case scrDeleteSetDefault: text += " ON DELETE SET DEFAULT"; break;
    case scrDeleteRestrict: text += " ON DELETE RESTRICT"; break;
    case scrDeleteNoAction: break;
  }
  return text;
}

RefPtr<ISchemaVerifies> TSchema::Verify() {
  // Reads the storage only when no tables are loaded. A later call compares against the tables
  // already held, not against a fresh reading.
  if (fTables->Count() == 0) Read();
  // The result is null here, unlike the empty list that means nothing was found. Difference
  // accepts both and changes nothing.
  if (!fSupported) return {};
  IDataClass& dataClass = RequireDataClass();
  RefPtr<TSchemaVerifies> findings = New<TSchemaVerifies>(fSession.get(), fStorage.get(), fDataClass.get());
  const std::string className = dataClass.GetName();

  TSchemaTable* actual = fTables->Find(className);
  if (!actual) {
    // This finding stands alone: with no actual table, the columns, indices, keys and side tables
    // are not examined.
    findings->Add(className, mdvMissingTable, MissingTableText(className), nullptr);
    return RefPtr<ISchemaVerifies>(findings.get());
  }

  // The expected table belongs to no list: the findings alone keep its
  // objects.
  RefPtr<TSchemaTable> expected = New<TSchemaTable>(this);
  SchemaFromDataClass(*expected, kAllSchemaKinds);
  // Runs before the side tables are checked, so findings about the table itself come first in the
  // list.
  TableComparison(*findings, *expected, *actual).Run();

  const auto requireTable = [&](const std::string& table, TSchemaVerifyError kind) {
    if (!fTables->Find(table)) findings->Add(table, kind, MissingTableText(table), nullptr);
  };
  // The version tables are required for the topmost document class of a chain; a class derived
  // from a document class gets no such check. For a class DOC the names are DOC$V and DOC$F.
  if (dataClass.IsDocumentClass() && !BaseClassIsDocumentClass(dataClass)) {
    requireTable(className + "$V", mdvMissingVersionTable);
    requireTable(className + "$F", mdvMissingVersionTable);
  }
  if (dataClass.IsMonitoredUserAccess()) {
    RefPtr<IDataClass> root = dataClass.GetRootClass();
    // The access table carries the root class's name, so derived classes share one. A class that
    // reports no root uses its own name.
    requireTable((root ? root->GetName() : className) + "$A", mdvMissingAccessTable);
  }
  return RefPtr<ISchemaVerifies>(findings.get());
}

RefPtr<ISchema> TSchema::Difference(ISchemaVerifies* AVerifies, TSchemaKinds AKindsToVerify,
                                    bool AIgnoreCompatibleMismatch) {
  // The same schema is returned on every path that does not throw; the result of the work is in
  // its create, alter and drop lists.
  const RefPtr<ISchema> self(this);
  if (!AVerifies || AVerifies->Count() == 0) return self;

  // Findings read from a text name their object but do not hold it.
  for (std::int32_t i = 0; i < AVerifies->Count(); ++i) {
    // This check goes through all findings before any list is touched, so a refused set leaves the
    // schema as it was.
    RefPtr<ISchemaVerify> finding = AVerifies->ByIndex(i);
    if (NeedsObject(finding->Kind()) && !finding->Field() && !finding->Index() &&
        !finding->Constraint())
      throw EClientError("TSchema", "Difference", -1, TErrorSeverity::esError,
                         Format("The finding %s carries no schema object: take the findings of "
                                "TSchema.Verify",
                                {finding->Name()}));
  }

  const std::string className = RequireDataClass().GetName();
  // Called only once a finding has passed its tests, so a class with nothing to alter or drop gets
  // no table entry in that list.
  const auto alter = [&] { return fTablesAlter->AddTable(className); };
  const auto drop = [&] { return fTablesDrop->AddTable(className); };
  const bool columns = AKindsToVerify.Contains(sdkTable);
  const bool indices = AKindsToVerify.Contains(sdkIndices);

  for (std::int32_t i = 0; i < AVerifies->Count(); ++i) {
    RefPtr<ISchemaVerify> finding = AVerifies->ByIndex(i);
    // Any of these three may be null, which is why the cases below test the object as well as the
    // requested kind.
    auto* field = ObjectOf<TSchemaField>(finding->Field());
    auto* index = ObjectOf<TSchemaIndex>(finding->Index());
    auto* constraint = ObjectOf<TSchemaConstraint>(finding->Constraint());
    // False for a finding without a key, so the key cases can use constraint without a null test.
    const bool keys = constraint && ConstraintKindAsked(*constraint, AKindsToVerify);
    switch (finding->Kind()) {
      case mdvMissingTable: {
        // Once per class: a second call finds its table already there, by
        // name when it holds the columns, else by what it holds.
        if (columns && fTablesCreate->Find(className)) break;
        // Without the columns, a table of that name may already be there from a call for other
        // kinds. The new one is appended unless its column, index and key names all equal those of
        // an existing entry.
        RefPtr<TSchemaTable> built = New<TSchemaTable>(this);
        SchemaFromDataClass(*built, AKindsToVerify);
        if (!HoldsSameTable(*fTablesCreate, *built)) fTablesCreate->Append(built.get());
        break;
      }
      case mdvMissingField:
      case mdvMismatchedFieldMust:
        // Adding a column and changing its nullability both need just the expected definition, so
        // there is no drop entry.
        if (columns && field) AppendOnce(*alter()->FieldList(), field);
        break;
      case mdvRedundantField:
        if (columns && field) AppendOnce(*drop()->FieldList(), field);
        break;
      case mdvCompatibleFieldType:
        // When ignored, the column stays as it is. Otherwise it is handled as a full mismatch and
        // replaced.
        if (AIgnoreCompatibleMismatch) break;
        [[fallthrough]];
      case mdvMismatchedFieldType:
        if (columns && field) {
          // The expected column can stand in both lists: columns pair by name, so its name also
          // identifies the actual column to drop.
          AppendOnce(*drop()->FieldList(), field);
          AppendOnce(*alter()->FieldList(), field);
        }
        break;
      case mdvMissingIndex:
        if (indices && index) AppendOnce(*alter()->IndexList(), index);
        break;
      case mdvRedundantIndex:
        if (indices && index) AppendOnce(*drop()->IndexList(), index);
        break;
      case mdvMismatchedIndex:
        if (indices && index) {
          // Drop and create may need different names here, because indices pair by columns.
          // NamedAs supplies the actual name for the drop.
          AppendOnce(*drop()->IndexList(), NamedAs(*index, finding->Name()).get());
          AppendOnce(*alter()->IndexList(), index);
        }
        break;
      case mdvMissingConstraint:
        if (keys) AppendOnce(*alter()->ConstraintList(), constraint);
        break;
      case mdvRedundantConstraint:
        if (keys) AppendOnce(*drop()->ConstraintList(), constraint);
        break;
      case mdvMismatchedConstraint:
        if (keys) {
          // Works as for indices: the drop carries the name of the key on the server, and the
          // alter entry carries the key as the class defines it.
          AppendOnce(*drop()->ConstraintList(), NamedAs(*constraint, finding->Name()).get());
          AppendOnce(*alter()->ConstraintList(), constraint);
        }
        break;
      // These kinds add nothing to the lists, whatever kinds were asked for.
      case mdvNone:
      case mdvMissingVersionTable:
      case mdvMissingAccessTable:
        break;
    }
  }
  return self;
}

void TSchemaVerifies::Difference(ISchema* ADifference, TSchemaKinds AKindsToVerify,
                                 bool AIgnoreCompatibleMismatch) {
  // Checked here because the call below goes through this pointer. The lists filled are those of
  // the schema passed in, under the name of that schema's own class.
  if (!ADifference)
    throw EClientError("TSchemaVerifies", "Difference", -1, TErrorSeverity::esError,
                       "The findings need a schema to fill");
  ADifference->Difference(this, AKindsToVerify, AIgnoreCompatibleMismatch);
}

}  // namespace orv
