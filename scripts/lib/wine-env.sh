# Wine environment for the Windows tests and the demo. Sourced by scripts/test,
# scripts/wine-run and scripts/demo; it never runs anything when sourced.
#
# A prefix that runs both 32- and 64-bit programs takes minutes to create here (the 32-bit
# half runs under qemu-i386 emulation), so it is made once per machine and Wine version as a
# template outside the repository, and every run gets a copy of its own.
#
#   wine_env_defaults          pins locale, debug output and DLL overrides (exports)
#   wine_locale NAME           gives Wine another locale (ja_JP.UTF-8: ANSI code page 932)
#   wine_template              prints the template's path, creating it when missing
#   wine_prefix_copy DEST      makes DEST a fresh prefix copied from the template
#   wine_xvfb_start FILE       starts Xvfb, exports DISPLAY, sets WINE_XVFB_PID
#   wine_xvfb_stop             stops the Xvfb started above, by its PID
#   wine_server_wait SECONDS   waits for the prefix's processes to end; kills them after that
#   wine_exec PROGRAM [ARGS]   runs a Windows program with the loader of its own architecture,
#                              without address randomisation
#   wine_crash_lines FILE      prints the crash reports Wine wrote into FILE
#   wine_drives_map SPEC DIR   maps test drive letters into $WINEPREFIX (see below)
#   wine_drives_unmap          undoes wine_drives_map

# C.UTF-8 exists on every Debian machine and gives Wine the en-US locale: ANSI code page 1252.
wine_env_defaults() {
  export LC_ALL=C.UTF-8
  export LANG=C.UTF-8
  export WINEDEBUG=-all
  # No Mono/Gecko install prompts, no desktop menu entries.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH=win64
  unset WINELOADER
  # Where 32-bit Wine runs under qemu-i386: with qemu's default 3 GB guest address space,
  # Wine's start-up address reservations cost about a minute of CPU per 32-bit process
  # (tens of thousands of failing mmap calls, each a linear scan in qemu). Wine needs
  # everything up to 0x7fff0000; a space just above that brings a start down to seconds.
  # Only qemu reads this variable.
  export QEMU_RESERVED_VA=0x84000000
}

# Wine takes its ANSI code page from the host's locale, which must exist for glibc: the
# locale is compiled once per machine into the cache (localedef, from Debian's locales
# package) and found there through LOCPATH. Tests of double-byte code pages use it.
wine_locale() {
  local name=$1 cache=${TARVIK_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik}/locales
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -e "$cache/$name/LC_CTYPE" ]; then
      rm -rf "$cache/$name.partial"
      localedef -i "${name%%.*}" -f "${name#*.}" "$cache/$name.partial" >/dev/null 2>&1 || true
      [ -e "$cache/$name.partial/LC_CTYPE" ] || { echo "wine-env: cannot make the locale $name" >&2; exit 1; }
      mv "$cache/$name.partial" "$cache/$name"
    fi
  ) 9>"$cache/.lock" || return 1
  export LOCPATH=$cache LC_ALL=$name LANG=$name
}

# Bump when the recipe below changes, so old templates are not reused.
WINE_TEMPLATE_RECIPE=2

wine_template() {
  local cache=${TARVIK_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik}
  local version key dir
  version=$(wine --version 2>/dev/null; dpkg-query -W -f='${Version}' wine32:i386 wine64 2>/dev/null || true)
  key=$(printf '%s r%s' "$version" "$WINE_TEMPLATE_RECIPE" | md5sum | cut -c1-12)
  dir=$cache/wine-prefix-$key
  mkdir -p "$cache"
  (
    # One creator at a time; the others wait and reuse its result.
    flock 9
    if [ ! -e "$dir/.tarvik-ready" ]; then
      echo "wine-env: creating the Wine prefix template $dir (once per machine; a few minutes)" >&2
      local tmp=$dir.partial.$$
      rm -rf "$tmp"
      (
        wine_env_defaults
        export WINEPREFIX=$tmp
        unset DISPLAY
        wine_exec wineboot -i >/dev/null 2>&1 || true
        # Message boxes close at once without a window manager.
        wine_exec reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        # A crashed program gets Wine's debugger, which would wait for a person on a crash
        # dialog: have it report on standard error and end the program instead.
        wine_exec reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        wineserver -w
      )
      if [ ! -d "$tmp/drive_c/windows/syswow64" ] || ! grep -q '"Managed"="N"' "$tmp/user.reg" ||
         ! grep -q '"ShowCrashDialog"=dword:00000000' "$tmp/user.reg"; then
        echo "wine-env: creating the Wine prefix failed" >&2
        rm -rf "$tmp"
        exit 1
      fi
      rm -rf "$dir"
      touch "$tmp/.tarvik-ready"
      mv "$tmp" "$dir"
    fi
  ) 9>"$cache/wine-prefix.lock" || return 1
  echo "$dir"
}

# The system folders hold only Wine's own programs and libraries, which nothing writes to:
# they are hard-linked (fast, no space). Everything else (registry, profiles, ini files)
# is copied, since Wine rewrites some of those files in place.
wine_prefix_copy() {
  local dest=$1 tmpl
  tmpl=$(wine_template) || return 1
  rm -rf "$dest"
  mkdir -p "$dest"
  local item
  for item in "$tmpl"/* "$tmpl"/.update-timestamp; do
    [ -e "$item" ] || [ -L "$item" ] || continue
    [ "$(basename "$item")" = drive_c ] && continue
    cp -a "$item" "$dest/"
  done
  mkdir -p "$dest/drive_c"
  for item in "$tmpl"/drive_c/*; do
    [ "$(basename "$item")" = windows ] && continue
    cp -a "$item" "$dest/drive_c/"
  done
  mkdir -p "$dest/drive_c/windows"
  for item in "$tmpl"/drive_c/windows/*; do
    case $(basename "$item") in
      system32|syswow64) cp -al "$item" "$dest/drive_c/windows/" ;;
      *) cp -a "$item" "$dest/drive_c/windows/" ;;
    esac
  done
  rm -f "$dest/.tarvik-ready"
}

wine_xvfb_start() {
  local file=$1 i
  : > "$file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  WINE_XVFB_PID=$!
  for i in $(seq 1 100); do
    if [ -s "$file" ]; then
      export DISPLAY=:$(head -n1 "$file" | tr -d '[:space:]')
      return 0
    fi
    kill -0 "$WINE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "wine-env: Xvfb did not start" >&2
  wine_xvfb_stop
  return 1
}

wine_xvfb_stop() {
  if [ -n "${WINE_XVFB_PID:-}" ]; then
    kill "$WINE_XVFB_PID" 2>/dev/null || true
    wait "$WINE_XVFB_PID" 2>/dev/null || true
    WINE_XVFB_PID=
  fi
}

# wine_faketime_lib NAME: prints libfaketime's path (a test moves Wine's clock with it); when
# it is missing, says so under NAME and fails.
wine_faketime_lib() {
  local lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
  if [ ! -e "$lib" ]; then
    echo "$1: libfaketime is missing (scripts/install-deps installs it)" >&2
    return 1
  fi
  echo "$lib"
}

wine_server_wait() {
  local limit=${1:-60}
  if ! timeout "$limit" wineserver -w; then
    echo "wine-env: Wine processes still running after ${limit}s; ending them" >&2
    wineserver -k || true
    return 1
  fi
}

# PE machine of a Windows program: 8664 (x86-64), 014c (i386), empty when not a PE file.
wine_pe_machine() {
  local offset
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

# Wine maps the shared user data page and the first thread block at fixed addresses when a
# process starts. Debian's loader has no preloader to keep them free, so with address
# randomisation the kernel has sometimes put something there already and the start fails
# ("failed to map the shared user data: c0000018"): about one start in 150 on this kind of
# machine. Wine's processes therefore run without randomisation (their children inherit it),
# where setarch can switch it off.
wine_no_randomisation() {
  if [ -z "${WINE_NO_RANDOMISATION+set}" ]; then
    WINE_NO_RANDOMISATION=
    if setarch "$(uname -m)" -R true 2>/dev/null; then
      WINE_NO_RANDOMISATION="setarch $(uname -m) -R"
    fi
  fi
}

# /usr/bin/wine always starts the 32-bit loader first (emulated here, seconds per start) and
# lets it hand 64-bit programs over; start each program with its own loader instead. Builtin
# programs (wineboot, reg) are not files here and run 64-bit.
wine_exec() {
  wine_no_randomisation
  local loader=/usr/lib/wine/wine64
  if [ -f "$1" ] && [ "$(wine_pe_machine "$1")" = 014c ]; then
    loader=/usr/lib/wine/wine
  fi
  # shellcheck disable=SC2086 # the prefix is a command and its words
  WINELOADER=$loader $WINE_NO_RANDOMISATION "$loader" "$@"
}

# Under Wine a process that dies of an exception (a stack overflow, an access violation) can
# still report exit status 0 to the program waiting for it. Wine then writes a line on
# standard error: "wine: Unhandled ..." when the exception reaches the last handler, and with
# these channels "...stack overflow..." or "err:seh:..." when the process cannot even get that
# far. Every process a program starts shares its standard error (Wine hands each new process
# the Unix standard error of its parent, new console or not), so the line shows whichever
# process of the tree died. Nothing else writes such lines in the tests.
WINE_DEBUG_CRASHES=-all,err+virtual,err+seh

# wine_crash_lines FILE: the crash reports in FILE, a program's standard error captured with
# WINEDEBUG=$WINE_DEBUG_CRASHES. A test that makes a program crash on purpose writes marker
# lines around it on its own standard error (tests/wine/soporte: EjecutarQueCae); the
# reports between them are left out.
wine_crash_lines() {
  awk '
    index($0, "tarvik-wine: expected crash: begin") { expected = 1; next }
    index($0, "tarvik-wine: expected crash: end") { expected = 0; next }
    !expected && (index($0, "wine: Unhandled") || index($0, "stack overflow") || index($0, "err:seh")) { print }
  ' "$1"
}

# wine_drives_map SPEC DIR: gives $WINEPREFIX drive letters for one test program. SPEC holds
# blank-separated entries:
#   x:=missing      a letter whose folder does not exist (a disconnected mapped drive, a
#                   removed USB stick): the dosdevices link points nowhere
#   x:=tmpfs:SIZE   a tmpfs of SIZE (as mount takes it: 512k, 2m) mounted under DIR: a small
#                   disk that a test can fill. Needs root (CI runs as root).
#   x:=network      a folder under DIR that Wine reports as a network drive (DRIVE_REMOTE):
#                   the prefix's wineserver is ended so that it reads the drive kind again
#   unc:SERVER/SHARE  \\\\SERVER\\SHARE\\ reaches a folder under DIR (Wine's dosdevices/unc)
# Letters the prefix already maps are refused. The test program reads the same SPEC from
# TARVIK_WINE_DRIVES to find its letters.
WINE_DRIVES_MADE=()
WINE_DRIVES_NETWORK=()
# Wine reads HKLM\Software\Wine\Drives when the prefix's wineserver starts, and writes its
# registry back when it ends: the server is ended before the file is changed either way.
wine_drive_kind() {
  local letter=$1 kind=$2 reg=$WINEPREFIX/system.reg
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  sed -i "/^\"$letter\"=\"network\"\$/d" "$reg" || return 1
  if [ -n "$kind" ]; then
    printf '\n[Software\\\\Wine\\\\Drives] %s\n"%s"="%s"\n' "$(date +%s)" "$letter" "$kind" >>"$reg" || return 1
  fi
}
wine_drives_map() {
  local spec=$1 dir=$2 entry letter kind link mnt share
  for entry in $spec; do
    case $entry in
      unc:*/*)
        share=${entry#unc:}
        link=$WINEPREFIX/dosdevices/unc/$share
        if [ -e "$link" ] || [ -L "$link" ]; then
          echo "wine-env: the prefix already has \\\\${share/\//\\}" >&2
          return 1
        fi
        mnt=$dir/unc-${share//\//-}
        mkdir -p "$mnt" "$(dirname "$link")" || return 1
        ln -s "$mnt" "$link" || return 1
        WINE_DRIVES_MADE+=("$link|")
        continue
        ;;
    esac
    letter=$(printf '%s' "${entry%%=*}" | tr 'A-Z' 'a-z')
    kind=${entry#*=}
    link=$WINEPREFIX/dosdevices/$letter
    if ! [[ $letter =~ ^[a-z]:$ ]]; then
      echo "wine-env: bad drive entry: $entry" >&2
      return 1
    fi
    if [ -e "$link" ] || [ -L "$link" ]; then
      echo "wine-env: the prefix already maps $letter" >&2
      return 1
    fi
    case $kind in
      missing)
        ln -s "$dir/missing-${letter%:}" "$link" || return 1
        WINE_DRIVES_MADE+=("$link|")
        ;;
      network)
        mnt=$dir/drive-${letter%:}
        mkdir -p "$mnt" || return 1
        ln -s "$mnt" "$link" || return 1
        WINE_DRIVES_MADE+=("$link|")
        WINE_DRIVES_NETWORK+=("$letter")
        wine_drive_kind "$letter" network || return 1
        ;;
      tmpfs:*)
        mnt=$dir/drive-${letter%:}
        mkdir -p "$mnt" || return 1
        if ! mount -t tmpfs -o "size=${kind#tmpfs:},mode=0777" tmpfs "$mnt"; then
          echo "wine-env: cannot mount a tmpfs for drive $letter (root is needed)" >&2
          rmdir "$mnt"
          return 1
        fi
        ln -s "$mnt" "$link" || return 1
        WINE_DRIVES_MADE+=("$link|$mnt")
        ;;
      *)
        echo "wine-env: unknown drive kind: $entry" >&2
        return 1
        ;;
    esac
  done
}

wine_drives_unmap() {
  local made link mnt letter
  for made in "${WINE_DRIVES_MADE[@]}"; do
    link=${made%%|*}
    mnt=${made#*|}
    rm -f "$link"
    if [ -n "$mnt" ]; then
      # A process of the test that outlived it may still hold a file there.
      umount "$mnt" 2>/dev/null || umount -l "$mnt"
      rmdir "$mnt"
    fi
  done
  WINE_DRIVES_MADE=()
  for letter in "${WINE_DRIVES_NETWORK[@]}"; do
    wine_drive_kind "$letter" ""
  done
  WINE_DRIVES_NETWORK=()
}
