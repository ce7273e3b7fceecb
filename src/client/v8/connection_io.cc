/*
 * Reads use up a string behind an offset before touching the socket; Take and ReadExact advance
 * that offset, and the next Fill erases what they passed.
 */
#include "client/v8/connection_io.h"

#include <algorithm>
#include <cstring>

namespace orv {

bool TConnectionIO::Fill(std::size_t maxBytes) {
  // Drop what was consumed, so the buffer holds only unread bytes.
  fInput.erase(0, fInputPos);
  fInputPos = 0;
  std::size_t before = fInput.size();
  for (;;) {
    fSocket.WaitReadable(kInfiniteTimeout);
    bool open = fSocket.ReadBuffered(fInput, maxBytes);
    // Bytes appended by the final read still count as success.
    if (!open) return fInput.size() > before;
    if (fInput.size() > before) return true;
  }
}

std::string TConnectionIO::Take(std::size_t count) {
  // substr caps count at what is buffered, so the result may be shorter.
  std::string taken(Buffered().substr(0, count));
  fInputPos += taken.size();
  return taken;
}

void TConnectionIO::ReadExact(void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t fromBuffer = std::min(size, Buffered().size());
  if (fromBuffer > 0) {
    std::memcpy(bytes, fInput.data() + fInputPos, fromBuffer);
    fInputPos += fromBuffer;
  }
  // For size 10 with 4 bytes buffered, the socket supplies 6.
  if (fromBuffer < size) fSocket.ReadExact(bytes + fromBuffer, size - fromBuffer);
}

void TConnectionIO::Write(std::string_view data) {
  std::lock_guard lock(fWriteLock);
  fSocket.WriteAll(data);
}

}  // namespace orv
