#pragma once
// A notice the server pushes to a client between exchanges, or that the
// client makes itself when a reply says its session has ended; also what one
// client posts through the server to other sessions.
//
// Its text form is a JSON object with the keys "_type", "_message" and
// "_params", written without empty values. Reading a text changes only the
// keys it holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/data/parameters.h"
#include "common/property_table.h"

namespace orv {

// The session was ended from elsewhere; the message holds the text to show.
inline constexpr std::uint32_t kServerMessageSessionEnded = 100001;
// A text message for a user.
inline constexpr std::uint32_t kServerMessageText = 100002;

class IServerMessage : public virtual IInterface {
 public:
  virtual std::uint32_t Type() const = 0;
  virtual std::string Message() const = 0;
  virtual IParameters* Params() = 0;
  // Loads the keys the JSON text holds; the others keep their values.
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() = 0;

 protected:
  ~IServerMessage() = default;
};

class TServerMessage : public TInterfacedObject,
                       public IServerMessage,
                       public IPersistentProperties {
 public:
  ORV_PERSISTENT(TServerMessage, TObject)

  TServerMessage() = default;
  TServerMessage(std::uint32_t type, std::string message)
      : fType(type), fMessage(std::move(message)) {}

  std::uint32_t Type() const override { return fType; }
  std::string Message() const override { return fMessage; }
  IParameters* Params() override { return fParams.get(); }
  void FromString(std::string_view text) override;
  std::string ToString() override;

 private:
  TParameters* ParamsForSerializer() const { return fParams.get(); }
  // Every key is written; while a text is read, keys it leaves out are not
  // reset.
  bool IsKeyStored() const { return !fReading; }

  std::uint32_t fType = 0;
  std::string fMessage;
  RefPtr<TParameters> fParams = New<TParameters>();
  bool fReading = false;
};

}  // namespace orv
