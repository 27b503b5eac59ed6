"""Writes a ZIP archive again so that it depends on its files' names and
contents alone: entries sorted by name, each dated TIME, with fixed
permissions and no extra fields (which would hold the files' times on disk).

    reproducible_zip.py ARCHIVE TIME

write_archive() writes such an archive from names and contents, and
write_checksum() its .sha256; the stub archives and the test kit are made
with them too.
"""
import hashlib
import os
import sys
import time
import zipfile


def write_archive(archive, entries, seconds, last=None):
    """Writes `entries`, (name, bytes) pairs, to `archive`, dated `seconds`,
    sorted by name; those whose name begins with `last` at the end."""
    # ZIP dates run from 1980, in two-second steps.
    date_time = time.gmtime(max(seconds, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as new:
        for name, data in sorted(entries, key=lambda entry: (bool(last) and entry[0].startswith(last), entry[0])):
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the permissions below apply
            directory = name.endswith("/")
            executable = name.lower().endswith(".exe") or directory
            info.external_attr = (0o40755 if directory else 0o100755 if executable else 0o100644) << 16
            new.writestr(info, data, compresslevel=9)


def write_checksum(archive):
    """Writes ARCHIVE.sha256, as sha256sum -c reads it."""
    with open(archive, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    with open(archive + ".sha256", "w", encoding="ascii") as file:
        file.write("{}  {}\n".format(digest, os.path.basename(archive)))


def main():
    archive, seconds = sys.argv[1], int(sys.argv[2])
    with zipfile.ZipFile(archive) as old:
        entries = [(info.filename, old.read(info)) for info in old.infolist()]
    write_archive(archive, entries, seconds)


if __name__ == "__main__":
    main()
