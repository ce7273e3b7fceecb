#pragma once
// What the data-class, storage and service tests share: the records stand-in,
// classes that know their record ID, and the request texts a session sends.
#include <string>
#include <vector>

#include "communication/session_records_support.h"

namespace orv::test {

// The seed's class IDs.
inline constexpr const char* kNotesID = "00000000000000000000000000000101";
inline constexpr const char* kEventsID = "00000000000000000000000000000105";

// A data class that knows its name and record ID.
class IdentifiedDataClass : public NamedDataClass {
 public:
  IdentifiedDataClass(std::string name, std::string id)
      : NamedDataClass(std::move(name), false), id_(std::move(id)) {}
  std::string GetID() override { return id_; }

 private:
  std::string id_;
};

// Keeps the (masked) JSON text of every request sent.
class SentRequests : public TInterfacedObject, public ISessionDiagnostics {
 public:
  void Sent(std::string_view, std::string_view text) override { texts.emplace_back(text); }
  void Received(std::string_view, std::string_view) override {}
  std::vector<std::string> texts;
};

class MetadataTest : public RecordsTest {
 protected:
  RefPtr<IdentifiedDataClass> notesByID_ = New<IdentifiedDataClass>("NOTES", kNotesID);
  RefPtr<IdentifiedDataClass> eventsByID_ = New<IdentifiedDataClass>("EVENTS", kEventsID);
};

}  // namespace orv::test
