// The commands that a record's script object declares: "commands" for the
// record itself, "fileCommands" for each of its document files. Each
// command's functions receive the record, resp. the file, as `this`.
#include <string_view>

#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/records/data_record.h"
#include "client/records/script_conversions.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"

namespace orv {

namespace {

std::vector<RefPtr<TCommand>> CommandsOf(Tv8Object& holder, std::string_view property,
                                         TSessionBase* session, Tv8Object* subject) {
  return TCommand::FromArray(session, subject, Tv8ObjectHelper::Get<Variant>(holder, property));
}

}  // namespace

std::vector<RefPtr<TCommand>> TDataRecord::Commands() {
  return CommandsOf(*this, "commands", Session(), this);
}

std::vector<RefPtr<TCommand>> TDataRecord::FileCommands() {
  return CommandsOf(*this, "fileCommands", Session(), this);
}

std::vector<RefPtr<TCommand>> TDocumentFile::Commands() {
  // The files of a version take the commands of the version's document.
  TDataRecord* document = TDocumentFileHelper::Document(*this);
  if (document == nullptr) return {};
  return CommandsOf(*document, "fileCommands", Session(), this);
}

}  // namespace orv
