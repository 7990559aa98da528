// Signing a panel in to its session's server: the TLS library, trust in the
// server's certificate, the token certificate, the password, the user's
// configuration, the second factor, adopting the session, and the access
// code with its expiry (see arv_panel.h).
#include <algorithm>

#include "common/local_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "engine/arv_panel.h"

namespace arcavel {
namespace {

// The session as the store holds it now, as a detached copy: the store's own
// objects are rebuilt whenever the list reloads, so none is held across a prompt.
std::unique_ptr<TArvSession> StoredSession(TArvSessionManager& store, std::u16string_view name) {
  const int index = store.FindByName(name);
  if (index < 0) return nullptr;
  return TArvSession::Clone(store.Sessions().At(index));
}

}  // namespace

void TPluginARVPanel::InstallCallbacks(TArvClient& client) {
  client.OnGetCertificate = [this](TSecureBytes& certificate) {
    TGrivnService token(Platform());
    return token.RequestGrivnCertificate(&certificate, FGrivnInfo, FGrivnStatus, false) && !certificate.empty();
  };
  client.OnUserLogin = [this](const std::u16string& baseUrl, const std::u16string& domain,
                              const std::u16string& userName, TSecureText& password) {
    std::u16string d = domain;
    std::u16string u = userName;
    return ReloginDialog(baseUrl, d, u, password);
  };
  client.OnGetAccessCode = [this](TSecureText& code, bool invalid) { return AccessCodeDialog(code, invalid); };
  client.OnCheckSecondFactor = [this](TArvClient& c) {
    // The dialog must not start a nested sign-in, code or second-factor request.
    auto login = std::move(c.OnUserLogin);
    auto code = std::move(c.OnGetAccessCode);
    auto second = std::move(c.OnCheckSecondFactor);
    c.OnUserLogin = nullptr;
    c.OnGetAccessCode = nullptr;
    c.OnCheckSecondFactor = nullptr;
    TScopeExit restore([&] {
      c.OnUserLogin = std::move(login);
      c.OnGetAccessCode = std::move(code);
      c.OnCheckSecondFactor = std::move(second);
    });
    return PassSecondFactor(c);
  };
  // The access code goes once its time has come, checked before every request.
  client.OnBeforeRequest = [this] { ExpireAccessCodeIfDue(); };
}

std::unique_ptr<TArvClient> TPluginARVPanel::NewClient(const TArvSession& session, std::u16string_view password) {
  auto client = std::make_unique<TArvClient>(Plugin().Clients(), session.URL(), session.Username(), password, u"",
                                             session.Domain(), arvlngEnglish);
  // The server's certificate is checked against the system's trust store
  // and its host name; a pinned certificate stands for itself.
  client->SetVerifyCertificate(true);
  if (const auto pin = FingerprintBytes(session.CertificatePin())) client->SetImprint(*pin);
  InstallCallbacks(*client);
  return client;
}

bool TPluginARVPanel::EnsureServerTrusted(TArvSession& session, bool silent) {
  DropClient();
  FARV = NewClient(session, u"");
  if (FARV->Handshake()) return true;
  const std::string presented = FARV->ServerCertificateSha1();
  const bool tlsRefused = FARV->ErrorCode() == kSocketTlsError && !presented.empty();
  if (!tlsRefused) {
    if (!silent) ShowServerError(u"Connection", /*askContinue=*/false, /*silent=*/false);
    DropClient();
    return false;
  }
  const std::u16string fingerprint = FingerprintText(presented);
  if (SameText(fingerprint, session.CertificatePin())) {
    // The trusted certificate itself was refused (it does not name this
    // host, or it expired): the TLS library's reason says which.
    if (!silent) ShowServerError(u"Connection", /*askContinue=*/false, /*silent=*/false);
    DropClient();
    return false;
  }
  if (!session.CertificatePin().empty()) {
    // The certificate trusted before is not the one the server shows now.
    if (!silent)
      ShowMessage(u"Certificate",
                  u"The certificate of " + session.URL() + u" has changed.\nTrusted for this session: SHA-1 " +
                      session.CertificatePin() + u"\nShown by the server now: SHA-1 " + fingerprint +
                      u"\nThe connection was refused. To trust the new certificate, press \"Forget certificate\" in "
                      u"the session's configuration (Alt+Enter on the session's entry; with arvfs: arvfs "
                      u"forget-certificate " + session.Name() + u") and sign in again.",
                  kMsgError);
    DropClient();
    return false;
  }
  // Never asked in a silent listing: it fails.
  if (silent || !TrustCertificateDialog(session, fingerprint)) {
    DropClient();
    return false;
  }
  // The decision is kept with the stored session at once (unless the store
  // is the machine's, read-only), whatever becomes of the sign-in.
  session.MutableSettings().CertificatePin = fingerprint;
  TArvSessionManager& store = Plugin().Cfg().SessionManager();
  if (const int index = store.FindByName(session.Name()); index >= 0 && !store.ReadOnly()) {
    TArvSession& stored = store.Sessions().At(index);
    stored.MutableSettings().CertificatePin = fingerprint;
    stored.Save(&store.Lock());
  }
  FARV->SetImprint(presented);
  if (FARV->Handshake()) return true;
  ShowServerError(u"Connection", /*askContinue=*/false, /*silent=*/false);
  DropClient();
  return false;
}

bool TPluginARVPanel::SignInByCertificate(const TArvSession& session) {
  TSecureBytes certificate;
  TGrivnService token(Platform());
  if (!token.RequestGrivnCertificate(&certificate, FGrivnInfo, FGrivnStatus, false) || certificate.empty())
    return false;
  if (!FARV) FARV = NewClient(session, u"");
  if (!FARV->Connect(&certificate, true)) return false;
  try {
    Plugin().Clients().Tls().LoadExtraOpenSSL(true);
  } catch (const ETlsLibraryError&) {
    // The certificate functions are there when the connection worked.
  }
  return true;
}

bool TPluginARVPanel::LoginSession(int mode, std::u16string_view sessionName, bool useGotoRoot, bool silent) {
  if (sessionName == u"..") return true;
  const TQuietScope quiet(*this, silent ? kModeSilent : 0);
  // The TLS library, once per panel, from the plugin's folder.
  if (!FSSLChecked) {
    const std::u16string folder = LocalFolder(Platform().Files.PathStyle(), Plugin().Module());
    bool loaded = false;
    try {
      loaded = TArvClient::CheckSSL(Plugin().Clients(), folder, true);
    } catch (const ETlsLibraryError&) {
      loaded = false;
    }
    if (!loaded) {
      if (!silent) ShowMessage(u"Arcavel plugin", u"Cannot load ssleay32.dll or libeay32.dll ssl libraries.", kMsgError);
      return false;
    }
    FSSLChecked = true;
  }
  TArvSessionManager& store = Plugin().Cfg().SessionManager();
  std::unique_ptr<TArvSession> session = StoredSession(store, sessionName);
  if (!session) return false;
  if (!EnsureServerTrusted(*session, silent)) return false;

  const bool byCertificate = SignInByCertificate(*session);
  if (byCertificate) {
    if (!CheckUserConfiguration(true)) {
      DropClient();
      return false;
    }
    FSessionName = session->Name();
  }
  if ((mode & kModeNoSignIn) != 0) return true;

  if (!byCertificate) {
    TSecureText password;
    if (!LoginDialog(*session, password)) {
      DropClient();
      return false;
    }
    // The connection checked above (with the trust decided there) signs in.
    FARV->SetDomain(session->Domain());
    FARV->SetUserName(session->Username());
    FARV->SetPassword(View(password));
    WipeString(password);
    if (!FARV->Connect(nullptr, true)) {
      if (!silent) {
        if (FARV->ErrorCode() == 401)
          ShowMessage(u"Connection", u"Login failed: unknown user name or bad password", kMsgError);
        else
          ShowServerError(u"Connection", /*askContinue=*/false, /*silent=*/false);
      }
      DropClient();
      // Nothing typed is kept: the session is read again from the store.
      if (auto stored = StoredSession(store, sessionName)) SetCurrentSession(*stored, false);
      return false;
    }
    if (!CheckUserConfiguration(false)) {
      DropClient();
      return false;
    }
    FSessionName = session->Name();
    if (!PassSecondFactor(*FARV)) {
      DropClient();
      return false;
    }
    try {
      FFileSizeLimit = FARV->GetFileSizeLimit();
    } catch (const std::exception&) {
      FFileSizeLimit = -1;
    }
  } else if (!PassSecondFactor(*FARV)) {
    DropClient();
    return false;
  }
  SetCurrentSession(*session, true);
  return useGotoRoot ? GoToRoot(session->Name()) : true;
}

bool TPluginARVPanel::CheckUserConfiguration(bool byCertificate) {
  if (!FARV) return false;
  const std::u16string caption = byCertificate && !FGrivnInfo.Cn.empty() ? Utf8ToUtf16(FGrivnInfo.Cn)
                                                                          : FARV->UserName();
  if (!FARV->GetUserConfiguration()) {
    ShowServerError(caption, /*askContinue=*/false, /*silent=*/false);
    return false;
  }
  if (!FARV->HasAccessCode()) {
    const std::u16string who =
        byCertificate && !FGrivnInfo.Cn.empty() ? caption : FARV->Domain() + u"/" + FARV->UserName();
    ShowMessage(who, u"User has not an access code. Set it up in the web client", kMsgError);
    return false;
  }
  return true;
}

bool TPluginARVPanel::PassSecondFactor(TArvClient& client) {
  if (!client.SecondFactorRequired()) return true;
  for (;;) {
    TSecureText code;
    if (!SecondFactorDialog(client, FSessionName, code)) {
      client.Disconnect(true);
      return false;
    }
    if (code.empty() || client.SecondFactor(View(code))) return true;
    if (client.ErrorCode() == 500 && client.ErrorKey() == kKeySecondFactorInvalid) continue;
    const std::u16string message = client.GetErrorMsg();
    client.Disconnect(true);
    ShowMessage(FSessionName, message, kMsgError);
    return false;
  }
}

void TPluginARVPanel::SetAccessCode(std::u16string_view code) {
  if (!FARV) return;
  FARV->SetAccessCode(code);
  // The code lives for the session's time-out from now; a time-out of 0 or
  // less keeps it until the session signs out.
  const std::int32_t seconds =
      FCurrentSession ? FCurrentSession->AccessCodeTimeout() : Plugin().Cfg().AccessCodeTimeout();
  if (FAccessCodeTimer != 0) Platform().Timers.Stop(FAccessCodeTimer);
  FAccessCodeTimer = 0;
  FAccessCodeArmed = seconds > 0;
  if (!FAccessCodeArmed) return;
  const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
  FAccessCodeDeadline = Platform().Clock.NowMs() + ms;
  FAccessCodeTimer = Platform().Timers.Start(ms, false, [this] {
    FAccessCodeTimer = 0;
    FAccessCodeArmed = false;
    if (FARV) FARV->WipeStrings({wipAccessCode});
  });
}

void TPluginARVPanel::ExpireAccessCodeIfDue() {
  if (!FAccessCodeArmed || Platform().Clock.NowMs() < FAccessCodeDeadline) return;
  FAccessCodeArmed = false;
  if (FAccessCodeTimer != 0) Platform().Timers.Stop(FAccessCodeTimer);
  FAccessCodeTimer = 0;
  if (FARV) FARV->WipeStrings({wipAccessCode});
}

}  // namespace arcavel
