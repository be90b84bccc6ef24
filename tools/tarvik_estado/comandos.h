#pragma once
// TarvikEstado's commands, from the argument list to the text printed and the exit status,
// with the platform handed in so that the whole program runs in a native test.
//
//   status <control file | Tarvik's first argument>   what a run would do with each record
//   list   <list> [control file | first argument]     what importing the list would do
//   check  <control file | Tarvik's first argument>   the file's integrity
//   dump   <control file | Tarvik's first argument>   every record, one JSON line each
//   restore <dump> <new file>                         a new control file from a dump
//   recover <damaged control file> <new file>         a new file with what can still be read
//
// Exit status: 0 all is well, 1 something to look at, 2 bad usage or an input that cannot
// be read (one line on the error output naming the input).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "tools/tarvik_estado/lista.h"
#include "tools/tarvik_estado/textos.h"

namespace Tarvik::Estado {

inline constexpr int SalidaBien = 0;
inline constexpr int SalidaAviso = 1;
inline constexpr int SalidaError = 2;

// What a path names, as far as the platform tells.
enum class TTipoRuta { Archivo, Carpeta, Otro, NoExiste, CarpetaNoExiste, RutaLarga, SinAcceso };

struct TEntorno {
  // False for folders.
  std::function<bool(const std::wstring&)> existeArchivo;
  // What a path names: a target or a list that is not a file is refused before it is
  // opened, with the reason. Not set: left to the open.
  std::function<TTipoRuta(const std::wstring&)> tipoRuta;
  // The path as the store's file layer takes it (ANSI on Windows, UTF-8 elsewhere).
  std::function<std::string(const std::wstring&)> rutaAlmacen;
  // This program's folder, ending in a separator: where it sits beside Tarvik.exe.
  std::wstring carpetaHerramienta;
  // Whether a path that names no file is taken as Tarvik's first argument (Windows paths).
  bool aceptaPrimerArgumento = false;
  // A whole file, read without keeping anyone else from reading or writing it; none when it
  // cannot be read.
  std::function<std::optional<std::string>(const std::wstring&)> leerArchivo;
  // The computer's name as the import writes it; none where it is not known (natively).
  std::optional<std::wstring> nombreMaquina;
  // The import's removal rule: the file a removal deletes from `carpeta`, or empty.
  TArchivoABorrar archivoABorrar;
  Metricas::Fecha::TFecha hoy;
  // The user's language (the locale natively, the user's UI language on Windows); --lang
  // chooses another.
  TIdioma idioma = TIdioma::Ingles;
};

class TEscritor;

// Runs one command line (without the program's own name). What it prints goes to `salida`
// (UTF-8, written as it is made) and `errores`. A write to `salida` that fails ends the run
// with SalidaError and one line on `errores`.
int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, TEscritor& salida,
             std::string& errores);
// The same, with the output gathered into `salida`.
int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, std::string& salida,
             std::string& errores);

}  // namespace Tarvik::Estado
