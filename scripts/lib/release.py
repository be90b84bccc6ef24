"""Packing steps of scripts/package that need more than the shell: reproducible zips, the
WiX source of the MSIs, and the MSI fields that wixl fills from the clock.

  release.py zip OUT.zip FOLDER EPOCH
      FOLDER's files, in one top folder named like FOLDER, sorted by name, every entry
      dated EPOCH (seconds since 1970, UTC) with fixed attributes.
  release.py msi OUT.msi ARCH VERSION EPOCH FOLDER FILE...
      The installer for ARCH (win64 or win32) with VERSION: FILE... from FOLDER into the
      folder INSTALLFOLDER. wixl builds it from a WiX source written here; the File table
      gets each file's version and languages from its version resource, as WiX fills them
      (wixl leaves them empty, and Windows Installer then treats programs as unversioned
      files on upgrade and repair), and only unversioned files keep a MsiFileHash row; then its package code is derived from what it holds and
      its dates are set to EPOCH.
  release.py file-version FILE
      The version and languages read from FILE's version resource, as the File table holds
      them ("1.0.0.0<TAB>1033"), or an empty line when it has none.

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


# --- version resources ----------------------------------------------------------------------
# A PE file's version resource (RT_VERSION) holds VS_FIXEDFILEINFO, whose file version is what
# Windows Installer compares, and VarFileInfo\Translation, whose language identifiers are the
# File table's Language (decimal, comma-separated, as MsiGetFileVersion gives them).

RT_VERSION = 16
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


class PortableExecutable:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.checksum_at = optional + 64
        self.directories = optional + (96 if magic == 0x10B else 112)
        self.resources = struct.unpack_from("<I", data, self.directory(2))[0]
        self.sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
                         for i in range(sections)]

    def directory(self, index):
        """File offset of data directory index's entry (address, size)."""
        return self.directories + 8 * index

    def offset(self, rva):
        for size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} outside every section")

    def first_entry(self, directory, wanted=None):
        """The first entry of a resource directory (the one with id wanted, when given)."""
        base = self.offset(self.resources)
        named, numbered = struct.unpack_from("<12xHH", self.data, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            if wanted is None or name == wanted:
                return target & 0x7FFFFFFF, bool(target & 0x80000000)
        return None, False

    def version_resource(self):
        if not self.resources:
            return None
        entry, is_directory = self.first_entry(0, RT_VERSION)
        if entry is not None and is_directory:  # the first name
            entry, is_directory = self.first_entry(entry)
        if entry is not None and is_directory:
            # Its language: neutral or US English, as Windows looks them up, else the first.
            languages = entry
            for wanted in (0, 1033, None):
                entry, is_directory = self.first_entry(languages, wanted)
                if entry is not None:
                    break
        if entry is None:
            return None
        rva, size = struct.unpack_from("<II", self.data, self.offset(self.resources) + entry)
        start = self.offset(rva)
        return self.data[start:start + size]


def version_blocks(data, at, end):
    """(key, value bytes, children start, block end) of each version block in data[at:end]."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children = (value_at + value_size + 3) & ~3
        yield key, data[value_at:value_at + value_size], children, at + length
        at = (at + length + 3) & ~3


def file_version(path):
    """(version, languages) from the file's version resource, or None without one."""
    data = Path(path).read_bytes()
    try:
        resource = PortableExecutable(data).version_resource()
    except (ValueError, struct.error):
        return None
    if resource is None:
        return None
    for key, value, children, end in version_blocks(resource, 0, len(resource)):
        if key != "VS_VERSION_INFO" or len(value) < 52:
            return None
        signature, _, ms, ls = struct.unpack_from("<IIII", value)
        if signature != FIXED_FILE_INFO_SIGNATURE:
            return None
        version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        languages = []
        for child, _, grandchildren, child_end in version_blocks(resource, children, end):
            if child != "VarFileInfo":
                continue
            for var, translation, _, _ in version_blocks(resource, grandchildren, child_end):
                if var == "Translation":
                    pairs = struct.unpack_from(f"<{len(translation) // 2}H", translation)
                    languages.extend(str(p) for p in pairs[0::2])
        return version, ",".join(languages)
    return None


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


def set_file_versions(msi, folder, files):
    # write_wxs names the File rows Archivo1, Archivo2... in the order of files.
    queries = []
    for index, name in enumerate(files, 1):
        found = file_version(Path(folder) / name)
        if found:
            version, languages = found
            queries += ["-q", f"UPDATE `File` SET `Version` = '{version}', `Language` = '{languages}' "
                              f"WHERE `File` = 'Archivo{index}'",
                        # A hash is for unversioned files only: Windows Installer compares
                        # versions of versioned ones.
                        "-q", f"DELETE FROM `MsiFileHash` WHERE `File_` = 'Archivo{index}'"]
    if queries:
        subprocess.run(["msibuild", str(msi)] + queries, check=True)


def build_msi(out, arch, version, epoch, folder, files):
    out = Path(out).resolve()
    with tempfile.TemporaryDirectory() as temporary:
        wxs = Path(temporary) / "tarvik.wxs"
        write_wxs(wxs, arch, version, folder, files)
        # wixl finds the files relative to its working folder (it takes no absolute Source).
        subprocess.run(["wixl", "-a", "x64" if arch == "win64" else "x86", "-o", str(out), str(wxs)],
                       check=True, cwd=folder)
    set_file_versions(out, folder, files)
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
    elif command == "file-version" and len(argv) == 3:
        found = file_version(argv[2])
        print("\t".join(found) if found else "")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
