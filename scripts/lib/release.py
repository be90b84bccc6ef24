"""Packing steps of scripts/package that need more than the shell: reproducible zips, the
WiX source of the MSIs, and the MSI fields that wixl fills from the clock.

  release.py zip OUT.zip FOLDER EPOCH
      FOLDER's files, in one top folder named like FOLDER, sorted by name, every entry
      dated EPOCH (seconds since 1970, UTC) with fixed attributes.
  release.py msi OUT.msi ARCH VERSION EPOCH FOLDER FILE...
      The installer for ARCH (win64 or win32) with VERSION: FILE... from FOLDER into the
      folder INSTALLFOLDER. wixl builds it from a WiX source written here; then its package
      code is derived from what it holds and its dates are set to EPOCH.

GUIDs: the upgrade code is fixed for each architecture, so that a newer version of the
same architecture replaces an older one; the product code follows the version; component
GUIDs follow the file's name, as Windows Installer's component rules ask.
"""

import hashlib
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
from pathlib import Path
from xml.sax.saxutils import quoteattr

UPGRADE_CODES = {
    "win64": "3CBAD961-730D-4C5F-BA79-1E0F2CEB28BC",
    "win32": "9342086D-DD78-451B-9500-D938E7C7FE93",
}
# Namespace of every GUID derived here (uuid5).
NAMESPACE = uuid.UUID("dd50b6d9-c22c-4a75-9577-43e15afe8bd6")


def derived_guid(text):
    return str(uuid.uuid5(NAMESPACE, text)).upper()


# --- zip -----------------------------------------------------------------------------------

def write_zip(out, folder, epoch):
    folder = Path(folder)
    stamp = time.gmtime(epoch)[:6]
    top = folder.name + "/"

    def entry(name, attributes):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.create_system = 0  # MS-DOS attributes, as Windows' own zips carry
        info.external_attr = attributes
        return info

    with zipfile.ZipFile(out, "w") as z:
        z.writestr(entry(top, 0x10), b"")
        for path in sorted(p for p in folder.iterdir() if p.is_file()):
            info = entry(top + path.name, 0x20)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, path.read_bytes(), compresslevel=9)


# --- wxs -----------------------------------------------------------------------------------

def write_wxs(out, arch, version, folder, files):
    win64 = arch == "win64"
    program_files = "ProgramFiles64Folder" if win64 else "ProgramFilesFolder"
    yes_no = "yes" if win64 else "no"
    components = []
    refs = []
    for index, name in enumerate(files, 1):
        source = Path(folder) / name
        if not source.is_file():
            raise SystemExit(f"release.py: no file {source}")
        components.append(
            f'          <Component Id="Archivo{index}" Guid="{derived_guid(arch + " file " + name.upper())}" Win64="{yes_no}">\n'
            f'            <File Id="Archivo{index}" Name={quoteattr(name)} Source={quoteattr(name)} KeyPath="yes"/>\n'
            f"          </Component>\n")
        refs.append(f'      <ComponentRef Id="Archivo{index}"/>\n')
    text = f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{derived_guid(arch + ' product ' + version)}" Name="Tarvik" Language="1033"
           Version="{version}" Manufacturer="Tarvik" UpgradeCode="{UPGRADE_CODES[arch]}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description="Tarvik {version} ({arch})" Comments="Tarvik unattended metric scheduler"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of Tarvik is already installed."/>
    <Media Id="1" Cabinet="tarvik.cab" EmbedCab="yes"/>
    <!-- An upgrade stays in the folder the installed version went to. -->
    <Property Id="INSTALLFOLDER">
      <RegistrySearch Id="CarpetaInstalada" Root="HKLM" Key="Software\\Tarvik" Name="InstallFolder" Type="raw" Win64="{yes_no}"/>
    </Property>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="{program_files}">
        <Directory Id="INSTALLFOLDER" Name="Tarvik">
{''.join(components)}          <Component Id="Carpeta" Guid="{derived_guid(arch + ' folder')}" Win64="{yes_no}">
            <RegistryValue Root="HKLM" Key="Software\\Tarvik" Name="InstallFolder" Type="string" Value="[INSTALLFOLDER]" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Tarvik" Level="1">
{''.join(refs)}      <ComponentRef Id="Carpeta"/>
    </Feature>
  </Product>
</Wix>
"""
    Path(out).write_text(text, encoding="utf-8")


# --- MSI summary information ---------------------------------------------------------------
# An MSI is a compound file; wixl writes the package code (a random GUID) and the creation
# and save dates (the clock) into its "\x05SummaryInformation" stream. The stream's bytes are
# found through the file's allocation tables and overwritten in place: same lengths, nothing
# moves.

END_OF_CHAIN = 0xFFFFFFFE
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 0x1E, 0x40


class CompoundFile:
    def __init__(self, data):
        self.data = data
        if data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
            raise SystemExit("release.py: not a compound file")
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector = 1 << struct.unpack_from("<H", data, 0x20)[0]
        fat_sectors, dir_start = struct.unpack_from("<II", data, 0x2C)
        self.mini_cutoff, mini_fat_start, _, difat_start, difat_count = struct.unpack_from("<IIIII", data, 0x38)
        if difat_count:
            raise SystemExit("release.py: compound file too large for this reader")
        difat = struct.unpack_from("<109I", data, 0x4C)[:fat_sectors]
        self.fat = []
        for s in difat:
            self.fat.extend(struct.unpack_from(f"<{self.sector // 4}I", data, self.offset(s)))
        self.entries = self.read_chain(dir_start)
        root_start, root_size = self.entry_stream(0)
        self.mini_stream = self.chain_offsets(root_start, self.sector, root_size)
        mini_fat_bytes = self.read_chain(mini_fat_start) if mini_fat_start != END_OF_CHAIN else b""
        self.mini_fat = list(struct.unpack_from(f"<{len(mini_fat_bytes) // 4}I", mini_fat_bytes))

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table):
        sectors = []
        while start != END_OF_CHAIN:
            if start >= len(table) or len(sectors) > len(table):
                raise SystemExit("release.py: broken sector chain")
            sectors.append(start)
            start = table[start]
        return sectors

    def read_chain(self, start):
        return b"".join(self.data[self.offset(s):self.offset(s) + self.sector] for s in self.chain(start, self.fat))

    def chain_offsets(self, start, unit, size):
        """File offset of every byte of a regular stream."""
        offsets = []
        for s in self.chain(start, self.fat):
            offsets.extend(range(self.offset(s), self.offset(s) + unit))
        return offsets[:size]

    def entry_stream(self, index):
        start, size = struct.unpack_from("<IQ", self.entries, index * 128 + 0x74)
        return start, size

    def stream_offsets(self, name):
        for index in range(len(self.entries) // 128):
            base = index * 128
            length = struct.unpack_from("<H", self.entries, base + 0x40)[0]
            if length < 2 or self.entries[base:base + length - 2].decode("utf-16-le") != name:
                continue
            start, size = self.entry_stream(index)
            if size >= self.mini_cutoff:
                return self.chain_offsets(start, self.sector, size)
            offsets = []
            for m in self.chain(start, self.mini_fat):
                offsets.extend(self.mini_stream[m * self.mini_sector:(m + 1) * self.mini_sector])
            return offsets[:size]
        raise SystemExit(f"release.py: no stream {name!r}")


def fix_msi(path, epoch, seed):
    data = bytearray(Path(path).read_bytes())
    offsets = CompoundFile(data).stream_offsets("\x05SummaryInformation")
    stream = bytes(data[o] for o in offsets)
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    pairs = struct.unpack_from(f"<{2 * count}I", stream, section + 8)
    properties = dict(zip(pairs[0::2], pairs[1::2]))  # property id -> offset in the section
    filetime = struct.pack("<Q", (epoch + 11644473600) * 10_000_000)
    code = ("{" + derived_guid("package " + seed) + "}").encode("ascii") + b"\0"
    changes = {}
    for pid, value in ((PID_CREATE_DTM, filetime), (PID_LASTSAVE_DTM, filetime), (PID_REVNUMBER, code)):
        if pid not in properties:
            raise SystemExit(f"release.py: summary property {pid} missing")
        at = section + properties[pid]
        kind = struct.unpack_from("<I", stream, at)[0]
        if pid == PID_REVNUMBER:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            if kind != VT_LPSTR or length != len(value):
                raise SystemExit("release.py: unexpected package code field")
            at += 8
        elif kind != VT_FILETIME:
            raise SystemExit("release.py: unexpected date field")
        else:
            at += 4
        changes.update((at + i, b) for i, b in enumerate(value))
    for at, b in changes.items():
        data[offsets[at]] = b
    Path(path).write_bytes(bytes(data))


def build_msi(out, arch, version, epoch, folder, files):
    out = Path(out).resolve()
    with tempfile.TemporaryDirectory() as temporary:
        wxs = Path(temporary) / "tarvik.wxs"
        write_wxs(wxs, arch, version, folder, files)
        # wixl finds the files relative to its working folder (it takes no absolute Source).
        subprocess.run(["wixl", "-a", "x64" if arch == "win64" else "x86", "-o", str(out), str(wxs)],
                       check=True, cwd=folder)
    content = hashlib.sha256()
    for name in files:
        content.update(name.encode() + b"\0" + (Path(folder) / name).read_bytes())
    fix_msi(out, epoch, f"{arch} {version} {content.hexdigest()}")


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "zip" and len(argv) == 5:
        write_zip(argv[2], argv[3], int(argv[4]))
    elif command == "msi" and len(argv) >= 8:
        build_msi(argv[2], argv[3], argv[4], int(argv[5]), argv[6], argv[7:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
