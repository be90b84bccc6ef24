#pragma once
// The maintenance phase: promotes a waiting new copy of the updater, runs the updater from the
// download folder with the date of the last import on its command line, waits for it, and
// sets PaqueteNuevo when the list it leaves there is newer than that date. The pieces that
// decide folders, texts and newness are pure and portable; ActualizarPaquete does the I/O.

#include <string>

namespace Maintenance {

// The updater run from the download folder, and its waiting new copy in the program folder.
inline constexpr wchar_t NombreActualizador[] = L"Renvax.norvi";
inline constexpr wchar_t NombreActualizadorNuevo[] = L"CRenvax.norvi";

// The fixed head of the updater's argument text; U+00AC (NOT SIGN) separates its fields.
inline constexpr wchar_t PrefijoArgumentosActualizador[] =
    L"X\u00AC748305162947381\u00ACCOL\u00AC3\u00AC";

// The package date text when the control file gives none.
inline constexpr wchar_t FechaPaqueteNinguna[] = L"00000000 ";

// The picture through which the list's last-write date (UTC) is rendered.
inline constexpr wchar_t FormatoFechaLista[] = L"yyyymmdd";

// The parent of the program folder (or the program folder itself when its parent would be a
// bare drive root), followed by "Descargas\".
std::wstring CarpetaDescargas(const std::wstring& rutaPrograma);

// The package date as it goes on the updater's command line: the first record's eight
// characters followed by one blank, or FechaPaqueteNinguna when they are blank (pass an empty
// text when the control file did not open or holds no record).
std::wstring TextoFechaPaquete(const std::wstring& fechaActPaquete);

// The argument text: the fixed head, the package date text, then the download folder.
std::wstring ArgumentosActualizador(const std::wstring& textoFechaPaquete,
                                    const std::wstring& carpetaDescargas);

// True when the package date text, trimmed, is less than the list's date, comparing UTF-16
// code units from the left; a proper prefix is the lesser. An empty list date (no list) is
// never greater.
bool EsPaqueteNuevo(const std::wstring& textoFechaPaquete, const std::wstring& fechaLista);

#ifdef _WIN32
// The phase itself. Its own trap swallows every error raised inside it: what was done stays
// done, PaqueteNuevo stays false unless the comparison was reached, and the run goes on.
void ActualizarPaquete();
#endif

}  // namespace Maintenance
