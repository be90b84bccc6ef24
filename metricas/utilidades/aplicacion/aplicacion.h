#pragma once
// The program's application object: it holds the title that captions every diagnostic
// message box. Tarvik creates no window of its own and runs no message loop.

#include <string>

namespace Metricas::Utilidades::Aplicacion {

inline constexpr wchar_t TituloTarvik[] = L"Tarvik";

void Inicializar();
void FijarTitulo(const std::wstring& titulo);
const std::wstring& Titulo();

// With no main window the run call has nothing to wait for and returns at once.
void Ejecutar();
void Terminar();

#ifdef _WIN32
// A modal box at the default position: one OK button, no icon, captioned with the title.
void MostrarMensaje(const std::wstring& texto);
#endif

}  // namespace Metricas::Utilidades::Aplicacion
