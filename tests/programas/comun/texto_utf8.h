#pragma once
// UTF-8 text as the tools and the Wine tests hand it to each other (lists, command-line
// files, logs). In the logs that MetricaFalsa and LectorMensajes write and the tests read, a
// value has '%', CR and LF written as %25, %0D and %0A, so that line breaks stay inside it.

#include <windows.h>

#include <string>

namespace Tarvik::Herramientas {

inline std::string Utf8(const std::wstring& texto) {
  if (texto.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), bytes.data(), n,
                      nullptr, nullptr);
  return bytes;
}

inline std::wstring DesdeUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring texto(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), texto.data(), n);
  return texto;
}

inline std::string Escapar(const std::wstring& texto) {
  std::string salida;
  for (char c : Utf8(texto)) {
    if (c == '%') salida += "%25";
    else if (c == '\r') salida += "%0D";
    else if (c == '\n') salida += "%0A";
    else salida += c;
  }
  return salida;
}

inline std::string Desescapar(const std::string& texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '%' && i + 2 < texto.size()) {
      salida += static_cast<char>(std::stoi(texto.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      salida += texto[i];
    }
  }
  return salida;
}

}  // namespace Tarvik::Herramientas
