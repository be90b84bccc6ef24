"""The SPDX 2.3 bill of materials of one architecture's packages, from the build itself.

  sbom.py OUT.json ARCH VERSION EPOCH FOLDER MAPS FILE...
      Tarvik VERSION (Apache-2.0) and FILE... as they ship in FOLDER (names, SHA-1 and
      SHA-256), and what the linker put into each: every library member and object that
      FILE's map in MAPS (MAPS/FILE.map, written by the Release link) names outside the
      build, grouped by the library it came from, with the Debian package that installed it,
      that package's exact version and the library's licence.

The libraries' owners and versions come from dpkg's records; their licences from a table here
that names, for each library, the text that must stand in its package's copyright file, so
that a toolchain whose licensing changed stops the build of the SBOM instead of being listed
wrong. The document's date is EPOCH and its namespace follows from what it lists: the same
build gives the same bytes.
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path
from urllib.parse import quote

# Library, by the path it is linked from -> (name in the SBOM, SPDX licence, the text its
# Debian package's copyright file holds).
GCC_RUNTIME = ("GPL-3.0-or-later WITH GCC-exception-3.1", "GCC RUNTIME LIBRARY EXCEPTION")
LIBRARIES = [
    (r"/lib/gcc/[^/]+/[^/]+/libstdc\+\+\.a", "libstdc++", *GCC_RUNTIME),
    (r"/lib/gcc/[^/]+/[^/]+/(libgcc(_eh)?\.a|crt(begin|end)\.o)", "libgcc", *GCC_RUNTIME),
    (r"-w64-mingw32/lib/lib(win)?pthread\.a", "winpthreads", "MIT",
     r"Files: mingw-w64-libraries/winpthreads/\*\n(?:[^\n]+\n)*?License: expat"),
    # The CRT (startup objects, the C library's additions) and the import libraries.
    (r"-w64-mingw32/lib/[^/]+\.[ao]", "mingw-w64-crt", "ZPL-2.1",
     r"Files: \*\n(?:[^\n]+\n)*?License: ZPL-2\.1"),
]
LICENCE_NOTES = {
    "mingw-w64-crt": "Mostly ZPL-2.1 and public domain, some files under other permissive "
                     "licences; see the package's copyright file.",
}
NAMESPACE_BASE = "https://tarvik.invalid/spdx/"


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]", "-", text.replace("++", "xx"))


# --- What was linked ------------------------------------------------------------------------

def linked_inputs(map_path):
    """Absolute paths of the archives with a member linked in and of the objects loaded."""
    inputs = set()
    in_members = False
    for line in Path(map_path).read_text(errors="replace").splitlines():
        if line.startswith("Archive member included"):
            in_members = True
        elif line.startswith(("Discarded input sections", "Memory Configuration", "Allocating common")):
            in_members = False
        elif in_members and line.startswith("/"):
            inputs.add(line.split("(", 1)[0])
        elif line.startswith("LOAD /") and line.endswith(".o"):
            inputs.add(line[5:])
    if not inputs:
        raise SystemExit(f"sbom.py: {map_path} names no library: not a linker map?")
    return sorted({os.path.realpath(p) for p in inputs})


def owners(paths):
    """Debian package of each path, from dpkg's records."""
    done = subprocess.run(["dpkg-query", "-S"] + paths, capture_output=True, text=True)
    found = {}
    for line in done.stdout.splitlines():
        packages, _, path = line.partition(": ")
        found[path] = packages.split(",")[0].strip()
    missing = [p for p in paths if p not in found]
    if missing:
        raise SystemExit("sbom.py: no Debian package holds " + ", ".join(missing))
    return found


def package_record(package):
    fields = "${Package}\t${Version}\t${Architecture}\t${source:Package}\t${source:Version}"
    out = subprocess.run(["dpkg-query", "-W", "-f", fields, package],
                         capture_output=True, text=True, check=True).stdout
    name, version, architecture, source, source_version = out.split("\t")
    return {"package": name, "version": version, "architecture": architecture,
            "source": source, "source_version": source_version}


def library_of(path):
    for pattern, name, licence, evidence in LIBRARIES:
        if re.search(pattern + "$", path):
            return name, licence, evidence
    raise SystemExit(f"sbom.py: {path}: no library known for it")


def checked_licence(package, licence, evidence):
    copyright_file = Path("/usr/share/doc") / package / "copyright"
    text = copyright_file.read_text(errors="replace") if copyright_file.is_file() else ""
    if not re.search(evidence, text):
        raise SystemExit(f"sbom.py: {copyright_file} no longer says {licence}: check the table")
    return licence


# --- The document ---------------------------------------------------------------------------

def file_entry(path):
    data = Path(path).read_bytes()
    return {
        "SPDXID": "SPDXRef-File-" + spdx_id(path.name),
        "fileName": "./" + path.name,
        "fileTypes": ["BINARY"],
        "checksums": [{"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
                      {"algorithm": "SHA256", "checksumValue": hashlib.sha256(data).hexdigest()}],
        "licenseConcluded": "Apache-2.0",
        "copyrightText": "NOASSERTION",
    }


def document(arch, version, epoch, folder, maps, files):
    folder, maps = Path(folder), Path(maps)
    tarvik = "SPDXRef-Package-Tarvik"
    file_entries = [file_entry(folder / name) for name in files]
    # The package verification code: SHA-1 of the sorted SHA-1s of the package's files.
    sha1s = sorted(f["checksums"][0]["checksumValue"] for f in file_entries)
    packages = [{
        "SPDXID": tarvik,
        "name": "Tarvik",
        "versionInfo": version,
        "supplier": "Organization: Tarvik",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "packageVerificationCode": {
            "packageVerificationCodeValue": hashlib.sha1("".join(sha1s).encode()).hexdigest()},
        "licenseConcluded": "Apache-2.0",
        "licenseDeclared": "Apache-2.0",
        "licenseInfoFromFiles": ["NOASSERTION"],
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "APPLICATION",
        "hasFiles": [f["SPDXID"] for f in file_entries],
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": tarvik}]
    libraries = {}  # SPDX id -> package entry
    for name, entry in zip(files, file_entries):
        relationships.append({"spdxElementId": tarvik, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": entry["SPDXID"]})
        inputs = linked_inputs(maps / f"{name}.map")
        by_path = owners(inputs)
        linked = {}
        for path in inputs:
            library, licence, evidence = library_of(path)
            linked.setdefault((library, by_path[path], licence, evidence), []).append(os.path.basename(path))
        for (library, package, licence, evidence), members in sorted(linked.items()):
            record = package_record(package)
            ident = "SPDXRef-Package-" + spdx_id(f"{library}-{package}")
            entry_library = libraries.setdefault(ident, {
                "SPDXID": ident,
                "name": library,
                "versionInfo": record["version"],
                "supplier": "Organization: Debian",
                "downloadLocation": "NOASSERTION",
                "filesAnalyzed": False,
                "licenseConcluded": "NOASSERTION",
                "licenseDeclared": checked_licence(package, licence, evidence),
                "copyrightText": "NOASSERTION",
                "sourceInfo": f"Debian package {package} {record['version']} "
                              f"({record['architecture']}), from the source package "
                              f"{record['source']} {record['source_version']}",
                "primaryPackagePurpose": "LIBRARY",
                "externalRefs": [{
                    "referenceCategory": "PACKAGE-MANAGER",
                    "referenceType": "purl",
                    "referenceLocator": f"pkg:deb/debian/{quote(package, safe='')}@"
                                        f"{quote(record['version'], safe='')}"
                                        f"?arch={record['architecture']}&distro=debian-12"}],
            })
            if library in LICENCE_NOTES:
                entry_library["licenseComments"] = LICENCE_NOTES[library]
            relationships.append({"spdxElementId": entry["SPDXID"], "relationshipType": "STATIC_LINK",
                                  "relatedSpdxElement": ident,
                                  "comment": "linked from " + ", ".join(sorted(set(members)))})
    packages += [libraries[ident] for ident in sorted(libraries)]
    body = {"packages": packages, "files": file_entries, "relationships": relationships}
    digest = hashlib.sha256(json.dumps(body, sort_keys=True).encode()).hexdigest()
    name = f"Tarvik-{version}-{arch}"
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "documentNamespace": f"{NAMESPACE_BASE}{name}-{digest}",
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "creators": ["Organization: Tarvik", "Tool: Tarvik-scripts-lib-sbom.py"],
        },
        "documentDescribes": [tarvik],
        **body,
    }


def main(argv):
    if len(argv) < 8:
        raise SystemExit(__doc__)
    out, arch, version, epoch, folder, maps = argv[1:7]
    text = json.dumps(document(arch, version, int(epoch), folder, maps, argv[7:]), indent=2)
    Path(out).write_text(text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv)
