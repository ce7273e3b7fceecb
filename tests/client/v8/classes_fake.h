// A small native class hierarchy published to scripts the way the script
// API publishes its classes, for the class template tests:
//
//   Shape     label, read-only kind, hidden __secret, failing corners,
//             static created, constants SIDES and UNIT; `new Shape('last')`
//             answers the last shape made, `new Shape('circle')` a new circle
//   Circle    extends Shape: radius, neighbour (a Shape)
//   Bag       elements by index (with delete) and fields by name
//   Box       elements by index without setter or delete, no names listed
//   Registry  static members only: refuses construction
//   Gallery   any number of text arguments
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/v8/v8_engine.h"

namespace orv::engine_test {

// An interface the shapes implement.
class ILabelled : public virtual IInterface {
 public:
  virtual std::string Label() const = 0;

 protected:
  ~ILabelled() = default;
};

class TShape : public Tv8Object, public ILabelled {
 public:
  TShape() { ++alive; }
  ~TShape() override { --alive; }
  std::string Label() const override { return label; }

  std::string label;
  std::string secret = "hidden";
  // The class name the script instantiated, for objects made by scripts.
  std::string made_as;

  static inline int alive = 0;
  static inline std::int32_t created = 0;
  // The object the last script construction made.
  static inline TShape* last_made = nullptr;
};

class TCircle : public TShape {
 public:
  double radius = 0;
  RefPtr<TShape> neighbour;
  // Scripts see it as an instance of the script subclass "Disc".
  bool as_disc = false;
};

class TBag : public Tv8Object {
 public:
  std::vector<Variant> items;
  std::map<std::string, Variant> fields;
  std::vector<std::int32_t> deleted;
  // What each value assigned by name lost on its way in: "type|text|why",
  // empty when it arrived as it was.
  std::map<std::string, std::string> losses;
  // What the name of each property assigned lost on its way in, alike.
  std::map<std::string, std::string> nameLosses;
};

class TBox : public Tv8Object {
 public:
  std::vector<Variant> items{Variant(1), Variant(2)};
};

class TRegistry : public Tv8Object {
 public:
  static inline std::string version = "1.0";
};

class TGallery : public Tv8Object {
 public:
  std::vector<std::string> names;
};

// Registers the classes above (in this order) on the engine.
void RegisterFakeClasses(Tv8Engine& engine);

}  // namespace orv::engine_test
