#pragma once
// The marks of working copies that a save in a transaction still open may
// change, with the marks they had before it. A rollback that goes through
// the client objects gives each copy its former mark back
// (TRecordTreeState); the rollback at the end of the process (a script's
// process.exit, a SIGTERM) tells no client object, and a copy would keep
// the mark of a save the server never kept. An edit written under the
// copy's former file time would then read as stored, unmodified, and the
// next retrieve would replace it. The end of the process puts the former
// marks back from what is noted here, plain paths and marks only.
#include <cstdint>
#include <optional>
#include <string>

#include "client/documents/copy_owner.h"

namespace orv::pending_copy_marks {

using TToken = std::uint64_t;

// Notes the copy at APath of the entry AEntryID and the mark it has now
// (none for an unmarked copy) until Forget. Any thread.
TToken Note(const std::string& APath, const std::string& AEntryID,
            const std::optional<TCopyOwner>& ABefore);

// The transaction ended through the client objects (committed, or rolled
// back and the marks given back): nothing to do at the end of the process.
void Forget(TToken AToken) noexcept;

// At the end of the process, once its transactions are rolled back: each
// noted copy still marked for its entry gets the mark it had before (an
// unmarked one loses its mark), and is forgotten. Never raises; failures
// are logged.
void RestoreAtProcessEnd() noexcept;

}  // namespace orv::pending_copy_marks
