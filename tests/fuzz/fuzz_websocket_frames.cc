// A client's WebSocket frames, read as the DevTools server reads them: the
// input goes into one end of a socket pair, the reader takes messages from
// the other until the connection ends.
#include <sys/socket.h>

#include "client/devtools/websocket_io_handler_helper.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(websocket_frames) {
  // The input must fit the socket's buffer: nothing reads while it is written.
  if (size > 65536) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  orv::TSocket client(ends[0]);
  orv::TConnectionIO server{orv::TSocket(ends[1])};
  try {
    client.WriteAll(orv::fuzz::Text(data, size));
  } catch (const orv::ESocketError&) {
    return 0;
  }
  client.Shutdown(orv::TShutdownHow::Write);
  for (;;) {
    auto read = orv::TWebSocketIOHandlerHelper::ReadString(server, 1 << 20);
    if (!read.Received) break;
  }
  return 0;
}
