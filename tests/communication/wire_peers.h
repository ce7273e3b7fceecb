#pragma once
// The real peers of the transport tests: a throw-away certificate authority
// with server certificates made by the openssl command, the scripted peer
// wire_peer.py (TLS or plain), and the stand-in server.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "communication/child_process.h"
#include "rtl/scratch_dir.h"
#include "rtl/socket.h"

namespace orv::test {

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kOpenSsl = "/usr/bin/openssl";

// A CA and three server certificates signed by it: one for "localhost" and
// 127.0.0.1, one for "other.example" and 192.0.2.1, one that names
// "localhost" only in its common name. Made once per process;
// the keys live only in a scratch folder.
struct Certificates {
  ScratchDir dir;
  std::string ca = dir / "ca.pem";
  std::string localhostCert = dir / "localhost.pem";
  std::string localhostKey = dir / "localhost.key";
  std::string otherCert = dir / "other.pem";
  std::string otherKey = dir / "other.key";
  // Common name "localhost" but no subject alternative name.
  std::string cnOnlyCert = dir / "cnonly.pem";
  std::string cnOnlyKey = dir / "cnonly.key";
};

inline void RunOpenSsl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kOpenSsl};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  if (!ChildProcess::Run(argv, output)) throw std::runtime_error("openssl failed: " + output);
}

inline const Certificates& TestCertificates() {
  static const std::unique_ptr<Certificates> made = [] {
    auto certs = std::make_unique<Certificates>();
    const std::string config = certs->dir / "openssl.cnf";
    std::ofstream(config) << "[req]\ndistinguished_name = dn\n[dn]\n"
                             "[ca]\nbasicConstraints = critical, CA:TRUE\n"
                             "keyUsage = critical, keyCertSign, cRLSign\n"
                             "subjectKeyIdentifier = hash\n"
                             "[localhost]\nbasicConstraints = CA:FALSE\n"
                             "keyUsage = critical, digitalSignature\n"
                             "extendedKeyUsage = serverAuth\n"
                             "subjectAltName = DNS:localhost, IP:127.0.0.1\n"
                             "authorityKeyIdentifier = keyid\n"
                             "[other]\nbasicConstraints = CA:FALSE\n"
                             "keyUsage = critical, digitalSignature\n"
                             "extendedKeyUsage = serverAuth\n"
                             "subjectAltName = DNS:other.example, IP:192.0.2.1\n"
                             "authorityKeyIdentifier = keyid\n"
                             "[cnonly]\nbasicConstraints = CA:FALSE\n"
                             "keyUsage = critical, digitalSignature\n"
                             "extendedKeyUsage = serverAuth\n"
                             "authorityKeyIdentifier = keyid\n";
    const std::vector<std::string> newKey{"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [&newKey](std::vector<std::string> args) {
      args.insert(args.begin() + 2, newKey.begin(), newKey.end());
      return args;
    };
    RunOpenSsl(
        with({"req", "-x509", "-config", config, "-keyout", certs->ca + ".key", "-out", certs->ca,
              "-days", "2", "-subj", "/CN=Wire transport test CA", "-extensions", "ca"}));
    for (const std::string name : {"localhost", "other", "cnonly"}) {
      const std::string base = certs->dir / name;
      const std::string commonName = name == "cnonly" ? "localhost" : name;
      RunOpenSsl(with({"req", "-new", "-config", config, "-keyout", base + ".key", "-out",
                       base + ".csr", "-subj", "/CN=" + commonName}));
      RunOpenSsl({"x509", "-req", "-in", base + ".csr", "-CA", certs->ca, "-CAkey",
                  certs->ca + ".key", "-CAcreateserial", "-out", base + ".pem", "-days", "2",
                  "-extfile", config, "-extensions", name});
    }
    return certs;
  }();
  return *made;
}

// wire_peer.py on a free loopback port.
class ScriptedPeer {
 public:
  // TLS with the certificate and key; plain TCP when they are empty, with
  // the given way of refusing a TLS greeting ("close" or "garbage").
  ScriptedPeer(const std::string& cert, const std::string& key,
               const std::string& refusal = "close")
      : process_(Arguments(cert, key, refusal), true) {
    auto line = process_.ReadLine();
    if (!line || !line->starts_with("port "))
      throw std::runtime_error("wire_peer.py did not start: " + line.value_or("(nothing)"));
    port_ = std::uint16_t(std::stoi(line->substr(5)));
  }

  std::uint16_t Port() const { return port_; }

  // How many of the lines the peer printed until it fell quiet for a second
  // are the line.
  int Count(const std::string& line) {
    int count = 0;
    while (auto got = process_.ReadLine(1000))
      if (*got == line) ++count;
    return count;
  }

  // Waits until the peer reports that the writes of the named command are
  // out; false when it did not within a few seconds.
  bool WaitDone(const std::string& name) {
    while (auto line = process_.ReadLine(5000))
      if (*line == "done " + name) return true;
    return false;
  }

 private:
  static std::vector<std::string> Arguments(const std::string& cert, const std::string& key,
                                            const std::string& refusal) {
    std::vector<std::string> args{kPython, ORV_SOURCE_DIR "/tests/communication/wire_peer.py"};
    if (cert.empty()) {
      args.insert(args.end(), {"--refusal", refusal});
    } else {
      args.insert(args.end(), {"--cert", cert, "--key", key});
    }
    return args;
  }

  ChildProcess process_;
  std::uint16_t port_ = 0;
};

// The stand-in server (tools/standin), TLS with the localhost certificate
// or plain, with further switches of its command line (--seed, ...).
class StandIn {
 public:
  explicit StandIn(bool tls, const std::vector<std::string>& switches = {})
      : process_(Arguments(tls, ready_, switches), false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(ready_)) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("the stand-in did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream file(ready_);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto at = text.find("\"port\":");
    if (at == std::string::npos) throw std::runtime_error("no port in " + text);
    port_ = std::uint16_t(std::stoi(text.substr(at + 7)));
    at = text.find("\"control_port\":");
    if (at == std::string::npos) throw std::runtime_error("no control port in " + text);
    controlPort_ = std::uint16_t(std::stoi(text.substr(at + 15)));
  }

  std::uint16_t Port() const { return port_; }

  // How many of the lines the peer printed until it fell quiet for a second
  // are the line.
  int Count(const std::string& line) {
    int count = 0;
    while (auto got = process_.ReadLine(1000))
      if (*got == line) ++count;
    return count;
  }
  std::uint16_t ControlPort() const { return controlPort_; }

  // Sends one command line (a JSON object, see tools/standin/README.md) to
  // the control port and returns the answer line.
  std::string Control(const std::string& command) const {
    constexpr int kWaitMs = 10000;
    TSocket control = TSocket::Connect(kLoopbackIPv4, controlPort_, kWaitMs);
    control.WriteAll(command + "\n");
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      if (!control.WaitReadable(kWaitMs)) throw std::runtime_error("no answer to " + command);
      if (!control.ReadBuffered(answer)) break;
    }
    if (answer.find("\"ok\": true") == std::string::npos)
      throw std::runtime_error(command + " failed: " + answer);
    return answer;
  }

 private:
  static std::vector<std::string> Arguments(bool tls, const std::string& ready,
                                            const std::vector<std::string>& switches) {
    // The stand-in ends by itself once this process is gone, whatever way it ends.
    std::vector<std::string> args{kPython, ORV_SOURCE_DIR "/tools/standin/standin.py", "--port",
                                  "0", "--ready-file", ready, "--parent-pid",
                                  std::to_string(::getpid())};
    args.insert(args.end(), switches.begin(), switches.end());
    if (tls) {
      const Certificates& certs = TestCertificates();
      args.insert(args.end(), {"--tls-cert", certs.localhostCert, "--tls-key", certs.localhostKey});
    } else {
      args.push_back("--plain");
    }
    return args;
  }

  ScratchDir dir_;
  std::string ready_ = dir_ / "ready.json";
  ChildProcess process_;
  std::uint16_t port_ = 0;
  std::uint16_t controlPort_ = 0;
};

}  // namespace orv::test
