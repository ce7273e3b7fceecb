// The head of a request to the DevTools server, checked as the server checks it.
#include "client/devtools/websocket_server.h"
#include "fuzz/fuzz_target.h"

ORV_FUZZ_TARGET(http_head) {
  orv::TWebSocketServer::THeaders headers;
  orv::TWebSocketServer::HeadersParse(orv::fuzz::Text(data, size), headers);
  if (auto host = headers.find("Host"); host != headers.end())
    orv::TWebSocketServer::CheckForHostAndPort(host->second);
  if (auto origin = headers.find("Origin"); origin != headers.end())
    orv::TWebSocketServer::IsAllowedOrigin(origin->second);
  if (orv::TWebSocketServer::IfWebSocketRequest(headers))
    orv::TWebSocketServer::IsValidWebSocketKey(headers.at("Sec-WebSocket-Key"));
  return 0;
}
