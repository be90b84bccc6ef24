// VerificaFirma: asks Windows whether a file's Authenticode signature is trusted, as
// application control and SmartScreen ask (WinVerifyTrust), after adding a CA to the
// machine's root store.
//   VerificaFirma CA.cer FILE   prints the answer as 0x%08X; exit status 0 only when trusted,
//   VerificaFirma - FILE        1 when not, 2 on bad usage; "-" adds no CA
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool AgregarRaiz(const wchar_t* ruta) {
  std::ifstream entrada(ruta, std::ios::binary);
  std::vector<BYTE> der((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  HCERTSTORE raiz = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  bool agregada = raiz && CertAddEncodedCertificateToStore(
                              raiz, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!agregada) std::fprintf(stderr, "VerificaFirma: the CA was not added: %lu\n", GetLastError());
  if (raiz) CertCloseStore(raiz, 0);
  return agregada;
}

LONG Verificar(const wchar_t* ruta) {
  WINTRUST_FILE_INFO archivo{};
  archivo.cbStruct = sizeof archivo;
  archivo.pcwszFilePath = ruta;
  WINTRUST_DATA datos{};
  datos.cbStruct = sizeof datos;
  datos.dwUIChoice = WTD_UI_NONE;
  datos.fdwRevocationChecks = WTD_REVOKE_NONE;
  datos.dwUnionChoice = WTD_CHOICE_FILE;
  datos.pFile = &archivo;
  datos.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID accion = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND sin_ventana = static_cast<HWND>(INVALID_HANDLE_VALUE);
  LONG respuesta = WinVerifyTrust(sin_ventana, &accion, &datos);
  datos.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(sin_ventana, &accion, &datos);
  return respuesta;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: VerificaFirma CA.cer|- FILE\n");
    return 2;
  }
  if (std::wstring(argv[1]) != L"-" && !AgregarRaiz(argv[1])) return 2;
  LONG respuesta = Verificar(argv[2]);
  std::printf("0x%08lX\n", static_cast<unsigned long>(respuesta));
  return respuesta == ERROR_SUCCESS ? 0 : 1;
}
