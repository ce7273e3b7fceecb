#pragma once
// TSearchQuery and TSearchQueries: the queries of a saved search.
//
// A query searches one data class with a condition the user fills in, a
// sorting, a grouping and limits; it may own sub-queries, which makes a
// tree. The collection of a saved search travels as its definition: the
// serializer's JSON form of the collection. A change anywhere in the tree
// marks the top collection modified, except while a definition is read.
// Running a top-level query builds a record list of its class with the
// query's condition, sorting, limit and archive flag, and opens it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/collection.h"
#include "common/data/class_fields.h"
#include "common/data/condition.h"
#include "common/data/grouping.h"
#include "common/data/security.h"
#include "common/data/sorting.h"
#include "common/interfaces.h"
#include "common/property_table.h"
#include "rtl/stream.h"

namespace orv {

class TDataRecords;
class TSearch;
class TSearchQueries;
class TSession;

enum TSearchQueryType { qtNormal, qtSubqry, qtDetailSubqry };
ORV_ENUM_NAMES(TSearchQueryType, qtNormal, qtSubqry, qtDetailSubqry)

class TSearchQuery : public TCollectionItem, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSearchQuery, TObject)

  // An item of the collection (none for null), named "Query<n>".
  explicit TSearchQuery(TCollection* ACollection);
  // A query of the class outside any collection (asserts that one is given).
  explicit TSearchQuery(IDataClass* ADataClass);
  ~TSearchQuery() override;

  // Copies another query (see the .cc); any other source raises.
  void Assign(const TPersistent& ASource) override;

  // --- Properties
  TSearchQueryType GetType() const { return fType_; }
  void SetType(TSearchQueryType AType) { fType_ = AType; }
  const std::string& GetID() const { return fID; }
  const std::string& GetName() const { return fName; }
  void SetName(std::string AName);
  const std::string& GetLabel() const { return fLabel; }
  void SetLabel(std::string ALabel);
  const std::string& GetDataClassName() const { return fDataClassName; }
  void SetDataClassName(std::string AName);
  bool GetSearchArchive() const { return fSearchArchive; }
  void SetSearchArchive(bool AValue);
  // The record-list class the results use; empty: the search's choice.
  const std::string& GetDataRecordsClass() const { return fDataRecordsClass; }
  void SetDataRecordsClass(std::string AName);
  std::int32_t GetLimit() const { return fLimit; }
  void SetLimit(std::int32_t AValue);
  std::int32_t GetOffset() const { return fOffset; }
  void SetOffset(std::int32_t AValue);
  const std::string& GetHavingCondition() const { return fHavingCondition; }
  void SetHavingCondition(std::string AValue);
  bool GetDistinct() const { return fDistinct; }
  void SetDistinct(bool AValue);
  TCondition* Condition() const { return fQueryCondition.get(); }
  TSorting* Sorting() const { return fSorting.get(); }
  TGrouping* Grouping() const { return fGrouping.get(); }
  // Copy the given list into the query's own; always mark it modified.
  void SetSorting(ISorting* ASorting);
  void SetGrouping(IGrouping* AGrouping);

  // --- The tree
  // The sub-queries, made on first use.
  TSearchQueries* SubQueries();
  bool HasSubQueries() const;
  TSearchQueries* Queries() const;
  // The query that owns this one's collection; none at the top.
  TSearchQuery* ParentQuery() const;
  bool IsRoot() const { return ParentQuery() == nullptr; }
  // The collection's saved search, or none.
  TSearch* Search() const;
  bool Loading() const;
  // The label of a top-level query; below, the parent's path, "/", the label.
  std::string DisplayPath() const;
  TSession* Session() const { return fSession; }

  // --- The class
  // Resolved by name from the session's class list on first use.
  IDataClass* DataClass();
  // Clears the sub-queries; a new class clears the query, renames and
  // labels it after the class and builds the default condition.
  void SetDataClass(IDataClass* ADataClass);
  bool ReadOnly() { return DataClass() == nullptr; }
  TClassDefinition* DataClassDefinition();
  // Copies of the class's fields shown in searches or results, made once.
  TClassFields* QueryFields();

  // --- Running
  // The result list: none before the first run of a top-level query; a
  // sub-query without one raises.
  TDataRecords* Records() const;
  // Builds the result list, checks the required values, clears the list's
  // cache when asked and opens it. Only for top-level queries.
  void Execute(bool AClearCache);
  void Clear();
  void ClearResults();
  void CreateDefaultCondition();
  void InitQueryRecords();
  // EClientError when the condition, or a sub-query's, misses a required
  // value.
  void CheckMustConditionNeedsValue();
  bool ConditionNeedsValue();
  bool VisibleConditionNeedsValue();
  bool MustConditionNeedsValue();

  // Marks the query, and so its collection, modified.
  void SetModified();

 private:
  // A new result list of the record-list class (empty or "TDataRecords":
  // the class's own kind; another name must be that kind's) with the rights
  // to deny; EClientError for a class that does not fit.
  RefPtr<TDataRecords> NewQueryRecords(const std::string& AListClass, IDataClass* ADataClass,
                                       const TRights& ADenyRights);
  void Init();
  TCondition* ConditionObject() const { return fQueryCondition.get(); }
  TSearchQueries* ExistingSubQueries() const { return fSubQueries; }
  void FreeSubQueries();

  TSession* fSession = nullptr;
  std::string fID;
  std::string fName;
  std::string fLabel;
  std::string fDataClassName;
  bool fSearchArchive = false;
  TSearchQueryType fType_ = qtNormal;
  TSearchQueries* fSubQueries = nullptr;  // owned
  bool fExecuting = false;
  std::string fDataRecordsClass;
  bool fQueryRecordsInitialized = false;
  RefPtr<TCondition> fQueryCondition;
  RefPtr<TSorting> fSorting;
  RefPtr<TGrouping> fGrouping;
  std::string fHavingCondition;
  std::int32_t fOffset = 0;
  std::int32_t fLimit = 0;
  bool fDistinct = false;
  RefPtr<TDataRecords> fRecords;
  RefPtr<IDataClass> fDataClass;
  RefPtr<TClassFields> fQueryFields;
};

class TSearchQueries : public TCollection {
 public:
  using TQueryEvent = std::function<void(TSearchQuery* query)>;
  using TQueriesEvent = std::function<void(TSearchQueries* queries)>;

  // The queries of a saved search (or none).
  TSearchQueries(TSession* ASession, TSearch* ASearch);
  // The sub-queries of a query.
  explicit TSearchQueries(TSearchQuery* AParentQuery);
  ~TSearchQueries() override;

  TSearchQuery* Add(IDataClass* ADataClass, IStorage* AStorage = nullptr);
  TSearchQuery* Add(std::string_view ADataClassName, IStorage* AStorage = nullptr);
  TSearchQuery* Get(std::int32_t AIndex) const;
  TSearchQuery* GetByDataClassName(std::string_view AName) const;
  TSearchQuery* GetByDataClassName(IDataClass* ADataClass) const;
  TSearchQuery* GetByID(std::string_view AID) const;
  TSearchQuery* GetByName(std::string_view AName) const;

  // Checks every query's required values, then runs each in order between
  // the two events; not re-entrant.
  void Execute();
  void CheckMustConditionNeedsValue();
  // Calls the clear event first.
  void Clear();
  void ClearResults();

  bool IsModified() const { return fIsModified; }
  // A mark is ignored while this collection or one above it loads; it goes
  // on to the parent query.
  void SetModified(bool AValue);
  bool Loading() const;
  bool Executing() const { return fExecuting; }

  // The definition: the serializer's JSON form. Loading leaves the
  // collection unmodified.
  void LoadFromStream(TStream& AStream);
  void SaveToStream(TStream& AStream);
  std::string ToString();
  // Clears the collection and takes copies of the source's queries.
  void Assign(const TPersistent& ASource) override;

  TSession* Session() const { return fSession; }
  TSearch* Search() const { return fSearch; }
  TSearchQuery* ParentQuery() const { return fParentQuery; }

  TQueryEvent OnBeforeQueryExecute;
  TQueryEvent OnAfterQueryExecute;
  TQueriesEvent OnDestroy;
  TQueriesEvent OnClear;

 private:
  static TCollectionItem* NewItem(TCollection* ACollection);

  TSearchQuery* fParentQuery = nullptr;  // not owned
  TSearch* fSearch = nullptr;            // not owned
  TSession* fSession = nullptr;
  bool fIsModified = false;
  std::int32_t fLoading = 0;
  bool fExecuting = false;
};

}  // namespace orv
