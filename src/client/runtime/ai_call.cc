/*
 * Prepares what a script's chat-completion call needs: the endpoint from a host setting, extra
 * certificates from the environment, the limits on time, size and nesting, and the JavaScript that
 * sends the request. The C++ functions only compute values and texts; the connection is opened by
 * the script function, which takes those values as its options. A host setting that cannot be
 * parsed raises EClientError, while an unusable certificate file is logged and left out. The
 * answer cap is process-wide state that UseAiLimitsOf sets and AiMaxAnswerBytes reads anew at each
 * call.
 */
#include "client/runtime/ai_call.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/exceptions.h"
#include "common/json.h"
#include "common/limit_settings.h"
#include "common/log.h"
#include "common/session_interface.h"

namespace orv {

namespace {

constexpr std::size_t kMaxCertificateBytes = std::size_t{1} << 20;

// The request: POST to the service's chat-completions path with the four
// headers, the token as data, and a body of the model, the messages and the
// fixed sampling settings, in that order. `ca` replaces node's roots, so
// extra authorities come together with them. The answer is counted as it
// arrives and the request destroyed past options.maxBytes; an answer that
// nests deeper than options.maxDepth is refused before it is parsed; the whole call
// has options.timeoutMs (none for 0); a redirect is not followed. The
// promise settles once, whatever comes after.
constexpr std::string_view kRequestFunction = R"js((model, messages, options) =>
  new Promise((resolve, reject) => {
    const https = require('node:https');
    const tls = require('node:tls');
    const body = JSON.stringify({
      model: model,
      messages: messages,
      temperature: 0,
      top_p: 1,
      frequency_penalty: 0,
      presence_penalty: 0,
    });
    let settled = false;
    let timer;
    const settle = (how, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      how(value);
    };
    const failed = (error) => settle(reject, error?.message ?? String(error));
    let request;
    const abandon = (message) => {
      failed(new Error(message));
      request.destroy();
    };
    const tooLarge = () => abandon('The answer of the AI service is larger than ' +
      options.maxBytes + ' bytes (MaxAiAnswerSize)');
    // The parser keeps some bytes for every open array or object, so a small
    // answer of nothing but "[" could take far more memory than its size:
    // the nesting is counted first, outside strings.
    const nestsTooDeep = (text) => {
      let depth = 0;
      let inString = false;
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        if (inString) {
          if (c === 0x5C) i++;
          else if (c === 0x22) inString = false;
        } else if (c === 0x22) {
          inString = true;
        } else if (c === 0x5B || c === 0x7B) {
          if (++depth > options.maxDepth) return true;
        } else if (c === 0x5D || c === 0x7D) {
          depth--;
        }
      }
      return false;
    };
    request = https.request({
      host: options.host,
      port: options.port,
      path: '/v1/chat/completions',
      method: 'POST',
      headers: {
        'Charset': 'utf-8',
        'Content-Type': 'application/json',
        'Accept': '*/*',
        'Authorization': 'Bearer ' + options.token,
      },
      ca: options.extraCa ? [...tls.rootCertificates, options.extraCa] : undefined,
    }, (response) => {
      const status = response.statusCode;
      if (status >= 300 && status < 400) {
        abandon('The AI service answered with the redirect status ' + status +
          ', which is not followed');
        return;
      }
      const declared = Number(response.headers['content-length']);
      if (declared > options.maxBytes) {
        tooLarge();
        return;
      }
      const chunks = [];
      let received = 0;
      response.on('data', (chunk) => {
        received += chunk.length;
        if (received > options.maxBytes) {
          tooLarge();
          return;
        }
        chunks.push(chunk);
      });
      response.on('error', failed);
      response.on('end', () => {
        if (settled) return;
        let answer;
        try {
          const text = Buffer.concat(chunks).toString('utf8');
          if (nestsTooDeep(text)) {
            failed(new Error('The answer of the AI service nests deeper than ' +
              options.maxDepth + ' levels (MaxJsonDepth)'));
            return;
          }
          answer = JSON.parse(text);
        } catch (error) {
          failed(error);
          return;
        }
        settle(resolve, answer);
      });
    });
    if (options.timeoutMs > 0)
      timer = setTimeout(() => abandon('The AI service did not answer within ' +
        options.timeoutMs + ' ms'), options.timeoutMs);
    request.on('error', failed);
    request.end(body);
  }))js";

// Never returns, so callers need no fallback value after it; the message quotes the whole setting,
// even when just the port is bad.
[[noreturn]] void RaiseInvalidHost(std::string_view setting) {
  throw EClientError("The setting " + std::string(kAiHostSetting) +
                     " names no valid host and port: " + std::string(setting));
}

std::int32_t PortOf(std::string_view text, std::string_view setting) {
  std::int32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars takes no leading blank or plus sign, and end must reach the end of the text: "443"
  // passes, "443x" stops early, "70000" fails the range, and a number too large for 32 bits sets
  // error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535)
    RaiseInvalidHost(setting);
  return port;
}

}  // namespace

TAiEndpoint AiEndpointOf(std::string_view setting) {
  TAiEndpoint endpoint;
  if (setting.empty()) {
    // Only the host is set; the port stays at the struct's default, as it does for every form
    // without a port.
    endpoint.host = kAiDefaultHost;
    return endpoint;
  }
  std::string_view host = setting;
  if (setting.front() == '[') {
    const std::size_t close = setting.find(']');
    if (close == std::string_view::npos) RaiseInvalidHost(setting);
    // "[::1]:8443" has its closing bracket at 4, so the host is substr(1, 3), "::1", and rest is
    // ":8443"; the brackets are not part of the host.
    host = setting.substr(1, close - 1);
    const std::string_view rest = setting.substr(close + 1);
    if (!rest.empty()) {
      // Text after the bracket must begin with a colon: "[::1]8443" is refused.
      if (rest.front() != ':') RaiseInvalidHost(setting);
      endpoint.port = PortOf(rest.substr(1), setting);
    }
  } else if (const std::size_t colon = setting.find(':'); colon != std::string_view::npos &&
                                                          colon == setting.rfind(':')) {
    // One colon separates the port; more make an address of IPv6 alone.
    host = setting.substr(0, colon);
    // "name:8443" splits at 4; "name:" is refused, since PortOf accepts no empty text. An address
    // such as "::1" has two colons and does not come here.
    endpoint.port = PortOf(setting.substr(colon + 1), setting);
  }
  // Catches "[]" and ":443", where the port is fine but the name is empty.
  if (host.empty()) RaiseInvalidHost(setting);
  endpoint.host = host;
  return endpoint;
}

std::string AiExtraCertificateAuthorities() {
  const char* path = std::getenv("SSL_CERT_FILE");
  if (path == nullptr || *path == '\0') return {};
  std::ifstream file(path, std::ios::binary);
  std::string text;
  if (file) {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) text.clear();
  }
  // An unreadable file, an empty one and an oversized one end alike; exactly 1,048,576 bytes still
  // pass.
  if (text.empty() || text.size() > kMaxCertificateBytes) {
    Log().LogError("The certificates of SSL_CERT_FILE are left out of the AI call", path);
    return {};
  }
  return text;
}

// The view refers to a constant of static storage, so callers may keep it. The text is an
// expression without a closing semicolon.
std::string_view AiRequestFunctionText() { return kRequestFunction; }

std::int32_t AiTimeoutMs(ISession* session) {
  auto* connected = dynamic_cast<IClientSession*>(session);
  const std::int32_t timeout = connected ? connected->ResponseTimeoutMs() : 0;
  // A time-out of 0 would leave the script function without a timer, so anything not positive
  // becomes the default and the call always has a limit.
  return timeout > 0 ? timeout : kAiDefaultTimeoutMs;
}

TAiLimits& AiLimits() {
  static TAiLimits limits;
  // One instance for the process, made at the first call; callers get a reference, so a change
  // shows to each later reader.
  return limits;
}

void UseAiLimitsOf(ISettingsStorage& limitsNode) {
  const TLimitSetting limits[] = {FieldLimit("MaxAiAnswerSize", AiLimits().MaxAnswerBytes)};
  UseLimitsOf(limitsNode, limits);
}

std::uint64_t AiMaxAnswerBytes() { return AiLimits().MaxAnswerBytes; }

// Taken from the JSON parser's own limits, so changing that depth changes this one too.
std::uint64_t AiMaxAnswerDepth() { return JSONParseLimits().MaxDepth; }

}  // namespace orv
