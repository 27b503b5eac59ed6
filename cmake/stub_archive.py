"""Writes the stub archive of one machine, reproducibly, with its .sha256:
the windowed and the console stub, stamp.py and STAMPING.txt, under one
folder of the archive's name.

    stub_archive.py SOURCE_DIR WINDOWED_EXE CONSOLE_EXE ARCHIVE VERSION TIME

The executables are taken as given, signed or not; TIME dates the entries.
"""
import os
import sys

from reproducible_zip import write_archive, write_checksum


def main():
    source_dir, windowed, console, archive, version, time = sys.argv[1:]
    top = os.path.basename(archive)[:-len(".zip")]

    def read(path):
        with open(path, "rb") as file:
            return file.read()

    with open(os.path.join(source_dir, "cmake", "stamping.txt.in"), encoding="utf-8") as file:
        text = file.read().replace("@VERSION@", version).replace("@ARCHIVE@", top)
    entries = [
        (top + "/Kelvareth-windowed.exe", read(windowed)),
        (top + "/Kelvareth-console.exe", read(console)),
        (top + "/stamp.py", read(os.path.join(source_dir, "script", "stamp.py"))),
        (top + "/STAMPING.txt", text.replace("\n", "\r\n").encode("utf-8")),
    ]
    write_archive(archive, entries, int(time))
    write_checksum(archive)


if __name__ == "__main__":
    main()
