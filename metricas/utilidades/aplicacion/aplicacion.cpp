/*
 * Keeps one title for the whole process; MostrarMensaje reads it when the box opens, so until
 * FijarTitulo runs the caption is empty.
 */
#include "metricas/utilidades/aplicacion/aplicacion.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Metricas::Utilidades::Aplicacion {

namespace {
std::wstring gTitulo;
}  // namespace

void Inicializar() {
  gTitulo.clear();
}

void FijarTitulo(const std::wstring& titulo) { gTitulo = titulo; }

const std::wstring& Titulo() { return gTitulo; }

void Ejecutar() {}

void Terminar() {}

#ifdef _WIN32
void MostrarMensaje(const std::wstring& texto) {
  MessageBoxW(nullptr, texto.c_str(), gTitulo.c_str(), MB_OK);
}
#endif

}  // namespace Metricas::Utilidades::Aplicacion
