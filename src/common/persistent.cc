/*
 * Loads and saves persistent objects and collections through streams, files and strings, and lets
 * them and their items tell whether they are being loaded, saved or destroyed. The stream and
 * string methods raise a counter on the object for the length of the call; the file methods go
 * through the stream ones. A state question climbs from a node through its parents until one says
 * yes or the chain ends, so a nested object sees the load of its holder.
 */
#include "common/persistent.h"

namespace orv {

void TZRPersistent::DeclareProperties(TPropertyTableBuilder<TZRPersistent>&) {}
void TZRCollectionBase::DeclareProperties(TPropertyTableBuilder<TZRCollectionBase>&) {}
void TZRCollectionItem::DeclareProperties(TPropertyTableBuilder<TZRCollectionItem>&) {}

// Loading, saving and destroying answer by the same rule, each from its own
// field: a node's own state, else that of the persistent object, collection
// or item above it.
struct TZRState {
  enum Kind { ksLoading, ksSaving, ksDestroying };

  template <class C>
  static bool Own(const C& c, Kind kind) {
    switch (kind) {
      case ksLoading:
        return c.fLoading > 0;
      case ksSaving:
        return c.fSaving > 0;
      default:
        return c.fDestroying;
    }
  }

  // Of and Above climb one level per round, and the first yes ends the climb. The parent links
  // must not form a ring, or a no would recurse without end.
  static bool Of(const TZRPersistent& p, Kind kind) { return Own(p, kind) || Above(p.fParent, kind); }
  static bool Of(const TZRCollectionBase& c, Kind kind) {
    return Own(c, kind) || Above(c.fParent, kind);
  }
  // An item answers entirely from above, and fParent counts only when it has no collection. Say
  // the object above the collection is loading: the item asks the collection, whose fLoading is 0,
  // then that object, whose fLoading is 1, and the answer is true.
  static bool Of(const TZRCollectionItem& item, Kind kind) {
    if (TCollection* collection = item.Collection()) {
      const auto* owner = dynamic_cast<const TZRCollectionBase*>(collection);
      return owner && Of(*owner, kind);
    }
    if (const auto* p = dynamic_cast<const TZRPersistent*>(item.fParent)) return Of(*p, kind);
    if (const auto* i = dynamic_cast<const TZRCollectionItem*>(item.fParent)) return Of(*i, kind);
    return false;
  }

  static bool Above(const TObject* parent, Kind kind) {
    if (!parent) return false;
    if (const auto* p = dynamic_cast<const TZRPersistent*>(parent)) return Of(*p, kind);
    if (const auto* c = dynamic_cast<const TZRCollectionBase*>(parent)) return Of(*c, kind);
    if (const auto* i = dynamic_cast<const TZRCollectionItem*>(parent)) return Of(*i, kind);
    return false;
  }
};

namespace {

// One load or save in progress for as long as it lives.
class TCounting {
 public:
  // A count, unlike a flag, survives nesting: a second load inside the first takes it from 1 to 2
  // and back to 1, so the object still reads as loading. The destructor lowers it when an
  // exception ends the call, too.
  explicit TCounting(std::int32_t& counter) : counter_(counter) { ++counter_; }
  ~TCounting() { --counter_; }
  TCounting(const TCounting&) = delete;
  TCounting& operator=(const TCounting&) = delete;

 private:
  std::int32_t& counter_;
};

// The file streams of loading and saving: 32 KiB buffers, reading shared
// with others, writing exclusive.
constexpr std::int64_t kFileBuffer = 32 * 1024;

}  // namespace

// ---------------------------------------------------------------------------

TZRPersistent::~TZRPersistent() { fDestroying = true; }

bool TZRPersistent::IsLoading() const { return TZRState::Of(*this, TZRState::ksLoading); }
bool TZRPersistent::IsSaving() const { return TZRState::Of(*this, TZRState::ksSaving); }
bool TZRPersistent::IsDestroying() const { return TZRState::Of(*this, TZRState::ksDestroying); }

void TZRPersistent::LoadFromStream(TStream& stream, TSerializationOptions options) {
  TCounting loading(fLoading);
  StreamToObject(stream, *this, options);
}

void TZRPersistent::SaveToStream(TStream& stream, TSerializationOptions options) {
  TCounting saving(fSaving);
  ObjectToStream(*this, stream, options);
}

void TZRPersistent::LoadFromFile(const std::string& fileName, TSerializationOptions options) {
  TBufferedFileStream stream(fileName, fmOpenRead | fmShareDenyNone, kFileBuffer);
  LoadFromStream(stream, options);
}

void TZRPersistent::SaveToFile(const std::string& fileName, TSerializationOptions options) {
  TBufferedFileStream stream(fileName, fmCreate | fmShareExclusive, kFileBuffer);
  SaveToStream(stream, options);
  stream.FlushBuffer();  // a failed write raises here, not lost in the destructor
}

void TZRPersistent::FromString(std::string_view text, TSerializationOptions options) {
  TCounting loading(fLoading);
  StringToObject(text, *this, options);
}

std::string TZRPersistent::ToString(TSerializationOptions options) {
  TCounting saving(fSaving);
  return ObjectToString(*this, options);
}

// ---------------------------------------------------------------------------

TZRCollectionBase::TZRCollectionBase(TItemClass itemClass, TObject* parent)
    : TCollection(itemClass), fParent(parent) {}

TZRCollectionBase::~TZRCollectionBase() {
  // The flag must be up before Clear, so that items can see the destruction through their
  // collection. Clear must also run here: once the TCollection destructor has taken over, the
  // dynamic_cast to TZRCollectionBase in TZRState gives null and items would answer no.
  fDestroying = true;
  Clear();
}

bool TZRCollectionBase::IsLoading() const { return TZRState::Of(*this, TZRState::ksLoading); }
bool TZRCollectionBase::IsSaving() const { return TZRState::Of(*this, TZRState::ksSaving); }
bool TZRCollectionBase::IsDestroying() const {
  return TZRState::Of(*this, TZRState::ksDestroying);
}

void TZRCollectionBase::LoadFromStream(TStream& stream, TSerializationOptions options) {
  // A stream of size zero leaves the present items alone; any other size replaces them. The test
  // is on the whole size, not on what follows the current position.
  if (stream.Size() == 0) return;
  TCounting loading(fLoading);
  Clear();
  StreamToObject(stream, *this, options);
}

void TZRCollectionBase::SaveToStream(TStream& stream, TSerializationOptions options) {
  TCounting saving(fSaving);
  ObjectToStream(*this, stream, options);
}

void TZRCollectionBase::FromString(std::string_view text, TSerializationOptions options) {
  TCounting loading(fLoading);
  StringToObject(text, *this, options);
}

std::string TZRCollectionBase::ToString(TSerializationOptions options) {
  TCounting saving(fSaving);
  return ObjectToString(*this, options);
}

void TZRCollectionBase::LoadFromFile(const std::string& fileName, TSerializationOptions options) {
  TBufferedFileStream stream(fileName, fmOpenRead | fmShareDenyNone, kFileBuffer);
  LoadFromStream(stream, options);
}

void TZRCollectionBase::SaveToFile(const std::string& fileName, TSerializationOptions options) {
  TBufferedFileStream stream(fileName, fmCreate | fmShareExclusive, kFileBuffer);
  SaveToStream(stream, options);
  stream.FlushBuffer();
}

// ---------------------------------------------------------------------------

bool TZRCollectionItem::IsLoading() const { return TZRState::Of(*this, TZRState::ksLoading); }
bool TZRCollectionItem::IsSaving() const { return TZRState::Of(*this, TZRState::ksSaving); }
bool TZRCollectionItem::IsDestroying() const {
  return TZRState::Of(*this, TZRState::ksDestroying);
}

// TZRState looks in the opposite order: with both set, this returns fParent while the state
// questions follow the collection. The result is null when the item has neither.
TObject* TZRCollectionItem::Parent() const { return fParent ? fParent : Collection(); }

}  // namespace orv
