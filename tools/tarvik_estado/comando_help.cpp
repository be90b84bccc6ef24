// --help and --version.
#include "tools/tarvik_estado/orden.h"
#include "tarvik_version.h"

namespace Tarvik::Estado {

namespace {

constexpr char Ayuda[] =
    "TarvikEstado " TARVIK_VERSION ": what Tarvik will do with a control file, and whether the file is sound.\n"
    "It only reads: it creates, writes and starts nothing, and works while Tarvik runs.\n"
    "\n"
    "Usage:\n"
    "  TarvikEstado status TARGET [--today yyyy-mm-dd] [--line CODE] [--program-folder DIR]\n"
    "                             [--grid] [--json]\n"
    "  TarvikEstado list LIST [TARGET] [--today yyyy-mm-dd] [--program-folder DIR] [--json]\n"
    "  TarvikEstado check TARGET [--json]\n"
    "  TarvikEstado --help | --version\n"
    "\n"
    "TARGET is a control file (CTLPRG07.BTV), or on Windows the first argument Tarvik is\n"
    "started with: the control file is then found the way Tarvik finds it.\n"
    "\n"
    "status  per program: what a run today does and why, the next day it is due, warnings.\n"
    "        --line gives the product line (VKJ, PQJ, WOMBEL) for a bare file; else each\n"
    "        program is judged in its own line. --program-folder is where program files are\n"
    "        looked for (Tarvik.exe's; with a first argument, this program's). --grid: 14 days.\n"
    "list    what importing LIST (a ControlManager.CFG) into TARGET would do, line by line,\n"
    "        and what it writes that will not run as meant; without TARGET, into no records.\n"
    "check   every page's checksum, the key order and links, the record count, the free\n"
    "        pages and the journal; each damaged page is named.\n"
    "--today asks about another day; --json prints one JSON object a line, not the table.\n"
    "\n"
    "Exit status: 0 all is well, 1 something to look at, 2 bad usage or unreadable input.\n";

}  // namespace

std::string TextoAyuda() { return Ayuda; }

std::string TextoVersion() { return "TarvikEstado " TARVIK_VERSION "\n"; }

}  // namespace Tarvik::Estado
