"""Writes the Python package kelvareth-launcher as a wheel: the stamping tool
(script/stamp.py, the one source, copied in), the API around it
(python/kelvareth_launcher) and the release's four stubs as package data.
The same inputs give the same bytes: entries sorted, dated TIME.

    wheel.py SOURCE_DIR OUT_DIR VERSION TIME X64_WINDOWED X64_CONSOLE ARM64_WINDOWED ARM64_CONSOLE

Writes OUT_DIR/kelvareth_launcher-VERSION-py3-none-any.whl and its .sha256;
prints the wheel's path.
"""
import base64
import hashlib
import os
import sys

from reproducible_zip import write_archive, write_checksum

PACKAGE = "kelvareth_launcher"


def read(path):
    with open(path, "rb") as file:
        return file.read()


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "{},sha256={},{}\n".format(name, digest, len(data))


def main():
    source_dir, out_dir, version, time, *stubs = sys.argv[1:]
    if len(stubs) != 4:
        sys.exit(__doc__)
    files = {}
    package_dir = os.path.join(source_dir, "python", PACKAGE)
    for name in sorted(os.listdir(package_dir)):
        if name.endswith(".py"):
            files["{}/{}".format(PACKAGE, name)] = read(os.path.join(package_dir, name))
    files[PACKAGE + "/stamp.py"] = read(os.path.join(source_dir, "script", "stamp.py"))
    for (machine, name), path in zip([("x64", "Kelvareth-windowed.exe"), ("x64", "Kelvareth-console.exe"),
                                      ("arm64", "Kelvareth-windowed.exe"), ("arm64", "Kelvareth-console.exe")], stubs):
        files["{}/stubs/{}/{}".format(PACKAGE, machine, name)] = read(path)

    info = "{}-{}.dist-info".format(PACKAGE, version)
    files[info + "/METADATA"] = (
        "Metadata-Version: 2.1\n"
        "Name: kelvareth-launcher\n"
        "Version: {}\n"
        "Summary: Make Kelvareth launchers for Python apps on 64-bit Windows from the release's stubs, with no "
        "compiler\n"
        "Requires-Python: >=3.8\n"
        "Classifier: Operating System :: Microsoft :: Windows\n"
        "Classifier: Programming Language :: Python :: 3\n".format(version)).encode("utf-8")
    files[info + "/WHEEL"] = (b"Wheel-Version: 1.0\nGenerator: kelvareth wheel.py\nRoot-Is-Purelib: true\n"
                              b"Tag: py3-none-any\n")
    files[info + "/entry_points.txt"] = b"[console_scripts]\nkelvareth-stamp = kelvareth_launcher.__main__:main\n"
    record = "".join(record_line(name, data) for name, data in sorted(files.items()))
    files[info + "/RECORD"] = (record + info + "/RECORD,,\n").encode("utf-8")

    os.makedirs(out_dir, exist_ok=True)
    wheel = os.path.join(out_dir, "{}-{}-py3-none-any.whl".format(PACKAGE, version))
    # The .dist-info folder last, as installers expect it.
    write_archive(wheel, list(files.items()), int(time), last=info + "/")
    write_checksum(wheel)
    print(wheel)


if __name__ == "__main__":
    main()
