// The server session: construction, its connection, login, re-login after a
// reconnect, logout, the dispatcher of pushed messages and the operations
// that concern the session and the server as a whole.
#include "communication/session_socket.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>

#include "common/data/data.h"
#include "common/data/named_properties.h"
#include "common/exceptions.h"
#include "common/limit_settings.h"
#include "common/log.h"
#include "common/server_message.h"
#include "common/settings.h"
#include "common/variant_utils.h"
#include "communication/open_transactions.h"
#include "communication/session_exchange.h"
#include "communication/wire_transport.h"
#include "rtl/text.h"

namespace orv {
namespace {

constexpr std::int32_t kLogin = 201;
constexpr std::int32_t kLogout = 202;
constexpr std::int32_t kSessionsRead = 219;
constexpr std::int32_t kServerInfo = 1303;
constexpr std::int32_t kServerRestart = 11000;
constexpr std::int32_t kSchedulerCheck = 14001;
constexpr std::int32_t kTransactionRollback = 2003;

std::int64_t TickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The port of a server address "host:port"; 8090 without one.
std::uint16_t PortOf(std::string_view system, std::size_t colon) {
  if (colon == std::string_view::npos) return TSocketClientConnection::kDefaultPort;
  const std::string_view text = system.substr(colon + 1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 ||
      port > 65535)
    throw EConvertError("'" + std::string(text) + "' of the server address '" +
                        std::string(system) + "' is not a port number from 1 to 65535");
  return std::uint16_t(port);
}

bool IsRoot(std::string_view userName) { return SameText(userName, "root"); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the connection

TClientSession::TClientSession()
    : fCreatedAt(TickCountMs()),
      fEventDispatcher(New<TEventDispatcher>(this)),
      fTransactions(New<TTransactions>()) {
  static std::once_flag limitsApplied;
  std::call_once(limitsApplied,
                 [] { UseTransferLimitsOf(*Settings()->GetSettings(kLimitsSettingsName)); });
  CreateSocketClientConnection();
}

TClientSession::~TClientSession() {
  {
    // A rollback at the end of the process may be reading the session: it
    // ends before the session goes.
    const std::lock_guard hold(open_transactions::Lock());
    open_transactions::SessionGone(*this);
  }
  // Transactions that outlive the session find it gone from here on.
  selfLink_.reset();
  // The connection goes first: its timers and handlers point here.
  fSocketConnection.reset();
  fEventDispatcher->Detach();
  WipePassword();
}

void TClientSession::CreateSocketClientConnection() {
  auto connection = std::make_unique<TSocketClientConnection>();
  connection->SetOnReconnect([this](TSocketClientConnection& sender) { OnReconnect(sender); });
  connection->SetOnServerMessage([this](TSocketClientConnection& sender, IServerMessage& message) {
    OnServerMessage(sender, message);
  });
  if (fSocketConnection) {
    connection->SetDiagnostics(fSocketConnection->GetDiagnostics());
    connection->SetEnableServerMessages(fSocketConnection->GetEnableServerMessages());
    connection->SetKeepAlive(fSocketConnection->GetKeepAlive());
  }
  {
    // Not while the end of the process reads the old one's server for a
    // rollback of its own.
    const std::lock_guard hold(open_transactions::Lock());
    std::swap(fSocketConnection, connection);
  }
}

void TClientSession::ConnectSocketClientConnection() {
  const std::size_t colon = fSystem.find(':');
  const std::uint16_t port = PortOf(fSystem, colon);
  {
    // The end of the process may read them for a rollback of its own.
    const std::lock_guard hold(open_transactions::Lock());
    fSocketConnection->SetHost(fSystem.substr(0, colon));
    fSocketConnection->SetPort(port);
  }
  fSocketConnection->SetApplicationType(fGranteeApplicationType);
  fSocketConnection->Connect();
  fSocketConnection->SetKeepAlive(fGranteeApplicationType == kKeepAliveApplicationType);
}

void TClientSession::OpenConnection() {
  // The TLS handshake has one deadline, however many attempts it takes: a
  // server that drips its handshake must not get it once per attempt.
  using TClock = std::chrono::steady_clock;
  const TClock::time_point handshakeDeadline =
      TClock::now() + std::chrono::milliseconds(WireTimeLimits().TlsHandshakeTimeoutMs);
  std::exception_ptr first;
  try {
    ConnectSocketClientConnection();
    return;
  } catch (const EConvertError&) {
    throw;  // a bad address stays bad
  } catch (const std::exception&) {
    first = std::current_exception();
    CreateSocketClientConnection();
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(handshakeDeadline - TClock::now()).count();
  if (left <= 0) std::rethrow_exception(first);
  fSocketConnection->SetTlsHandshakeTimeout(int(std::min<std::int64_t>(left, INT32_MAX)));
  try {
    ConnectSocketClientConnection();
  } catch (...) {
    CreateSocketClientConnection();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Login, re-login, logout

IDataArray TClientSession::GranteeLogin(const std::string& ASystem, const std::string& AUserName,
                                        const std::string& APassword, const std::string& AComputer,
                                        const std::string& AComputerUID,
                                        const std::string& AApplicationType) {
  return Login(ASystem, AUserName, APassword, AComputer, AComputerUID, AApplicationType, 0);
}

IDataArray TClientSession::Login(const std::string& ASystem, const std::string& AUserName,
                                 const std::string& APassword, const std::string& AComputer,
                                 const std::string& AComputerUID,
                                 const std::string& AApplicationType, int redirects) {
  if (!fSocketConnection->GetConnected()) {
    {
      // The end of the process may read them for a rollback of its own.
      const std::lock_guard hold(open_transactions::Lock());
      fSystem = ASystem;
      fGranteeApplicationType = AApplicationType;
    }
    OpenConnection();
  }

  TSocketRequest request(&fSocketConnection->GetTCPSocket(), fSocketConnection->GetDiagnostics());
  TSocketResponse response(&fSocketConnection->GetTCPSocket(), fSocketConnection->GetDiagnostics());
  request.SetRequestID(kLogin);
  request.AddParam("serverHost", ASystem);
  request.AddParam("username", AUserName);
  request.AddParam("password", APassword);
  request.AddParam("NAME", AUserName);
  request.AddParam("PWD", APassword);
  request.AddParam("COMPUTER_NAME", AComputer);
  request.AddParam("COMPUTER_UID", AComputerUID);
  request.AddParam("APP_TYP", AApplicationType);
  fSocketConnection->PostRequest(request, response, true, false);

  const std::string redirect = V2Str(response.Result("loginRedirect", ""));
  if (!redirect.empty()) {
    fSocketConnection->Disconnect();
    if (redirects >= kMaxLoginRedirects)
      throw EClientError("TClientSession", "GranteeLogin", -1, TErrorSeverity::esError,
                         "Too many login redirects: the server %s sent the login on to %s "
                         "after %d redirects",
                         {fSystem, redirect, redirects});
    return Login(redirect, AUserName, APassword, AComputer, AComputerUID, AApplicationType,
                 redirects + 1);
  }

  if (!V2Bool(response.Result("loginSuccess"), false)) return {};

  IDataArray tables;
  if (response.IsDataStored()) {
    TLargeDataList& attachments = *response.GetData();
    for (std::int32_t i = 0; i < attachments.Count(); ++i) {
      RefPtr<TData> table = New<TData>();
      TLargeData* item = attachments.Get(i);
      if (item->GetStreamSize() > 0) {
        TStream* stream = item->GetStream();
        stream->SetPosition(0);
        table->LoadFromStream(*stream, dsfBinary);
      }
      tables.emplace_back(table);
    }
  }
  if (tables.empty() || tables.front()->GetRecordsCount() == 0) {
    // The server opened a session this client cannot use: it is closed at
    // once, and the login counts as refused.
    try {
      GranteeLogOut();
    } catch (const std::exception& e) {
      Log().LogError("The logout after a login reply without user data failed", e.what());
      if (fSocketConnection->GetConnected()) fSocketConnection->Disconnect();
    }
    return {};
  }

  {
    // The end of the process may read them for a rollback of its own.
    const std::lock_guard hold(open_transactions::Lock());
    fID = V2Int64(response.Result("sid", 0), 0);
    TakeGrantee(tables.front().get());
    WipePassword();
    fGranteePassword = APassword;
    fGranteeComputer = AComputer;
    fGranteeComputerUID = AComputerUID;
    fGranteeApplicationType = AApplicationType;
    fGranteeLastLoginAt = NowUTC();
  }
  // The session of "root" waits for replies without limit (long server
  // work); only its own connection does.
  fSocketConnection->SetResponseTimeout(
      IsRoot(fGranteeName) ? 0 : TSocketClientConnection::kDefaultResponseTimeoutMs);
  return tables;
}

void TClientSession::TakeGrantee(IData* table) {
  fGranteeID = V2Str(table->GetValueByName(0, "ID"));
  fGranteeName = V2Str(table->GetValueByName(0, "NAME"));
  fGranteeDistinguishedName = V2Str(table->GetValueByName(0, "DSDN"));
  fGranteeLabel = V2Str(table->GetValueByName(0, "LABEL"));
  fGranteeDescription = V2Str(table->GetValueByName(0, "DESCRIPTION"));
  fGranteeEmail = V2Str(table->GetValueByName(0, "EMAIL"));
}

void TClientSession::OnReconnect(TSocketClientConnection& sender) { PostReLogin(sender, false); }

void TClientSession::PostReLogin(TSocketClientConnection& connection, bool lock) {
  RefPtr<TParameters> params = New<TParameters>();
  RefPtr<TParameters> results = New<TParameters>();
  params->Add("sid", fID);
  params->Add("username", fGranteeName);
  params->Add("password", fGranteePassword);
  params->Add("NAME", fGranteeName);
  params->Add("PWD", fGranteePassword);
  params->Add("COMPUTER_NAME", fGranteeComputer);
  params->Add("COMPUTER_UID", fGranteeComputerUID);
  params->Add("APP_TYP", fGranteeApplicationType);
  params->Add("loginReason", std::int32_t{1});
  connection.PostRequest(kLogin, params.get(), results.get(), nullptr, false, 0, lock);
  if (!V2Bool(results->Value("loginSuccess"), false))
    throw EClientError("TClientSession", "OnReconnect", -1, TErrorSeverity::esError,
                       "User '%s' does not egsist in the system or is deactivated", {fGranteeName});
}

void TClientSession::RollBackOverConnectionOfItsOwn(
    const std::vector<std::int64_t>& transactionIds,
    std::chrono::steady_clock::time_point deadline) {
  TSocketClientConnection own;
  own.SetHost(fSocketConnection->GetHost());
  own.SetPort(fSocketConnection->GetPort());
  own.SetApplicationType(fGranteeApplicationType);
  // The server knows the session by the id its connections present; one
  // that lost it in a failed reconnect presents the login's.
  const std::int64_t presented = fSocketConnection->GetServerConnectionID();
  own.Join(presented != 0 ? presented : fID, fSocketConnection->IsSecureConnection(), deadline);
  PostReLogin(own, true);
  for (const std::int64_t id : transactionIds) {
    try {
      own.PostRequest(kTransactionRollback, nullptr, nullptr, nullptr, false, id);
    } catch (const EBaseError& error) {
      // The server has it open no more: the commit or rollback the run had
      // on its way when the end came (its reply still held back) ended it
      // there. Nothing of it is kept open.
      const std::string notOpen = "Transaction " + std::to_string(id) + " is not open";
      if (error.Description().find(notOpen) == std::string::npos) throw;
      Log().Log("Warning: transaction " + std::to_string(id) +
                " was no longer open on the server: the request under way at the end of the "
                "process ended it");
    }
  }
}

void TClientSession::GranteeLogOut() {
  Post(kLogout);
  {
    // The server has rolled back what the session had open: nothing of it
    // is left for the end of the process, which reads these fields.
    const std::lock_guard hold(open_transactions::Lock());
    open_transactions::SessionGone(*this);
    fGranteeID.clear();
    fGranteeName.clear();
    fGranteeDistinguishedName.clear();
    fGranteeLabel.clear();
    fGranteeComputer.clear();
    fGranteeComputerUID.clear();
    fGranteeEmail.clear();
    WipePassword();
  }
  if (fSocketConnection->GetConnected()) fSocketConnection->Disconnect();
}

void TClientSession::WipePassword() {
  volatile char* bytes = fGranteePassword.data();
  for (std::size_t i = 0; i < fGranteePassword.size(); ++i) bytes[i] = 0;
  fGranteePassword.clear();
}

// ---------------------------------------------------------------------------
// The session and the server as a whole

RefPtr<ITransaction> TClientSession::AcquireTransaction() {
  return RefPtr<ITransaction>(New<TTransaction>(this));
}

RefPtr<INamedProperties> TClientSession::ServerInfo() {
  RefPtr<TParameters> results = New<TParameters>();
  Post(kServerInfo, nullptr, results.get());
  RefPtr<TNamedProperties> info = New<TNamedProperties>();
  info->FromString(V2Str(results->Value("systemInfo")));
  return RefPtr<INamedProperties>(info);
}

std::string TClientSession::CheckForOpenedSessions() {
  RefPtr<TParameters> results = New<TParameters>();
  Post(kSessionsRead, nullptr, results.get());
  return V2Str(results->Value("openedSessions", ""));
}

void TClientSession::EndSession(std::int64_t ASessionID) {
  RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageSessionEnded, "");
  PostServerMessage(ASessionID, "", "", message.get(), false);
}

void TClientSession::ServerRestart() { Post(kServerRestart); }

void TClientSession::SchedulerRecheck() { Post(kSchedulerCheck); }

RefPtr<ISessionEventDispatcher> TClientSession::GetEventDispatcher() {
  return RefPtr<ISessionEventDispatcher>(fEventDispatcher.get());
}

Variant TClientSession::GetStorageNames(const IStorageArray& storages) {
  Variant names = Variant::Array(varOleStr, 0, std::int32_t(storages.size()) - 1);
  for (std::size_t i = 0; i < storages.size(); ++i)
    names.PutElement(std::int32_t(i), Variant::OleStr(storages[i]->GetName()));
  return names;
}

// ---------------------------------------------------------------------------
// Exchanges

void TClientSession::Post(std::int32_t code, IParameters* params, IParameters* results) {
  fSocketConnection->PostRequest(code, params, results);
}

RefPtr<IData> TClientSession::PostForTable(std::int32_t code, IParameters* params) {
  TSessionExchange exchange(*fSocketConnection, code);
  if (params) exchange.Request().Params().Append(params);
  exchange.Post();
  return exchange.Table();
}

// ---------------------------------------------------------------------------
// Pushed messages

void TClientSession::OnServerMessage(TSocketClientConnection&, IServerMessage& message) {
  fEventDispatcher->DoServerMessage(&message);
}

void TClientSession::TEventDispatcher::Subscribe(IInterface* subscriber) {
  if (subscriber && !fEventList.Exists(subscriber)) fEventList.Add(RefPtr<IInterface>(subscriber));
}

void TClientSession::TEventDispatcher::DoServerMessage(IServerMessage* message) {
  TClientSession* session = fSession.load();
  if (!session) return;
  // Subscribers may come and go while one of them runs: walk a copy.
  std::vector<RefPtr<IInterface>> subscribers;
  for (std::int32_t i = 0, count = fEventList.GetCount(); i < count; ++i)
    subscribers.push_back(fEventList.Get(i));
  for (const RefPtr<IInterface>& subscriber : subscribers)
    if (auto* listener = dynamic_cast<IOnServerMessage*>(subscriber.get()))
      listener->OnServerMessage(session, message);
}

}  // namespace orv
