// Sign-in with the certificate of a hardware token: the local native-host
// program of the single-sign-on client is found through the registry, asked
// once over its standard input/output (4-byte little-endian length + JSON),
// and the facts shown to the user are read from the certificate's subject
// alternative names.
#pragma once

#include <cstdint>
#include <string>

#include "common/secure.h"
#include "platform/platform.h"

namespace arcavel {

enum TGrivnStatus { gvDisconnected = 0, gvConnecting = 1, gvAuthenticating = 2, gvAuthenticated = 3 };

struct TGrivnCertInfo {
  bool HwTokenPresent = false;
  std::string Cn, Fdn, Mail, Guid, IpAddress, ConnectorId, StationKey;
};

inline constexpr char16_t kGrivnRegistryKey[] = u"Software\\QNL\\Grivane SSO Client";
// A reply is one certificate: anything larger is not one.
inline constexpr std::size_t kMaxGrivnReply = 256 * 1024;
inline constexpr int kGrivnTimeoutMs = 10000;

class TGrivnService {
 public:
  TGrivnService(IRegistry& registry, IFiles& files, IProcess& process, ICertificates& certificates)
      : FRegistry(registry), FFiles(files), FProcess(process), FCertificates(certificates) {}
  explicit TGrivnService(TPlatform& platform)
      : TGrivnService(platform.Registry, platform.Files, platform.Process, platform.Certificates) {}

  // The program the registry names (its folder + "grivn_native_host.exe", or
  // on Linux also without ".exe"); false when there is none.
  bool NativeHostPath(std::u16string& program) const;
  // Asks the native host for the token's certificate (into certificate when
  // given) and its state. True when the state is gvAuthenticated, or with
  // anyStatus whatever the state; info is filled from the certificate.
  bool RequestGrivnCertificate(TSecureBytes* certificate, TGrivnCertInfo& info, TGrivnStatus& status, bool anyStatus,
                               int timeoutMs = kGrivnTimeoutMs);

 private:
  IRegistry& FRegistry;
  IFiles& FFiles;
  IProcess& FProcess;
  ICertificates& FCertificates;
};

// The facts of a DER certificate's subject alternative names; true when at
// least one was found.
bool ParseGrivnCertificate(ICertificates& certificates, std::string_view der, TGrivnCertInfo& info);
void ClearGrivnCertInfo(TGrivnCertInfo& info);

}  // namespace arcavel
