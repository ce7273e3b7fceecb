#pragma once
// The fixed parts of the AI chat-completion call that scripts make through
// `Orvandel.openAI`: the server settings it reads, the message a missing
// token raises, the service's endpoint, the certificate authorities it
// trusts and the text of the script function that sends the request.
//
// The request function takes (model, messages, options) with options
// { host, port, token, extraCa, maxBytes, maxDepth, timeoutMs }: everything that
// varies is passed as data, nothing is spliced into the text. It returns a
// promise of the parsed answer, whatever the status, except a redirect,
// which rejects naming its status; a body that is no JSON rejects with the
// parse error's message and a failed request with the request's error. An
// answer past maxBytes (declared or received) and a call that takes longer
// than timeoutMs end the request and reject naming the cap; an answer that
// nests arrays and objects deeper than maxDepth rejects before it is parsed.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

class ISession;
class ISettingsStorage;

// The cap on the answer of the service: a chat answer is small, and the
// engine's parser needs many times the size of a text of deep nesting.
struct TAiLimits {
  std::uint64_t MaxAnswerBytes = std::uint64_t{4} << 20;
};
// The process-wide cap; "MaxAiAnswerSize" in the limits node sets it.
TAiLimits& AiLimits();
void UseAiLimitsOf(ISettingsStorage& limitsNode);

// The server settings: the access token (required) and the host of the
// service ("name" or "name:port"; the default host when empty).
inline constexpr std::string_view kAiTokenSetting = "openai-auth";
inline constexpr std::string_view kAiHostSetting = "openai-host";
inline constexpr std::string_view kAiDefaultHost = "api.openai.com";
inline constexpr std::int32_t kAiDefaultPort = 443;
// The time-out of a call whose session waits for its server without limit:
// the default response time-out of server sessions.
inline constexpr std::int32_t kAiDefaultTimeoutMs = 300000;

inline constexpr std::string_view kAiMissingTokenMessage =
    "Cannot call openAI() without OpenAI authorization token.\r\n"
    "Use System Management->Environment Variables app to specify `openai-auth` value.";

struct TAiEndpoint {
  std::string host;
  std::int32_t port = kAiDefaultPort;
};

// The endpoint a host setting names: "name", "name:port", "[v6]" or
// "[v6]:port"; the default host for an empty setting. EClientError for a
// port that is no number from 1 to 65535 or an empty name.
TAiEndpoint AiEndpointOf(std::string_view setting);

// The PEM text of the certificate authorities that SSL_CERT_FILE names,
// trusted beside the engine's own roots as the program's other TLS peers
// trust them; empty without the variable. A file that cannot be read (or
// is larger than a megabyte) is logged and left out.
std::string AiExtraCertificateAuthorities();

// The text of the request function (an expression).
std::string_view AiRequestFunctionText();

// How long the call may take: the session's server response time-out, or
// the default one where the session has none (a root session waits for its
// server without limit, never for a web service).
std::int32_t AiTimeoutMs(ISession* session);
// The largest answer read (MaxAiAnswerSize) and the deepest nesting of
// arrays and objects in it (the cap on JSON texts from peers).
std::uint64_t AiMaxAnswerBytes();
std::uint64_t AiMaxAnswerDepth();

}  // namespace orv
