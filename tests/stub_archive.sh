#!/bin/sh
# Makes a stub archive as script/build does and checks it: the same bytes
# again from copies with other times on disk, its four files under one
# folder, its checksum, and a launcher stamped with the stamp.py it holds.
#   stub_archive.sh SOURCE_DIR WORK_DIR WINDOWED_STUB CONSOLE_STUB
set -eu
source_dir=$1 work=$2 windowed=$3 console=$4
rm -rf "$work"
mkdir -p "$work/first" "$work/second"
cd "$work"
archive=Kelvareth-stub-1.0.0-x64
python3 "$source_dir/cmake/stub_archive.py" "$source_dir" "$windowed" "$console" "first/$archive.zip" 1.0.0 1700000000
cp "$windowed" windowed.exe
cp "$console" console.exe
touch -d '2001-02-03 04:05:06' windowed.exe console.exe
python3 "$source_dir/cmake/stub_archive.py" "$source_dir" windowed.exe console.exe "second/$archive.zip" 1.0.0 1700000000
cmp "first/$archive.zip" "second/$archive.zip"
(cd first && sha256sum -c "$archive.zip.sha256")

mkdir unpacked
(cd unpacked && cmake -E tar xf "../first/$archive.zip")
listing=$(cd unpacked && find . -type f | sort)
expected=$(printf './%s/%s\n' "$archive" Kelvareth-console.exe "$archive" Kelvareth-windowed.exe \
           "$archive" STAMPING.txt "$archive" stamp.py)
if [ "$listing" != "$expected" ]; then
    printf 'archive holds:\n%s\nexpected:\n%s\n' "$listing" "$expected" >&2
    exit 1
fi
cmp "unpacked/$archive/Kelvareth-windowed.exe" "$windowed"
cmp "unpacked/$archive/Kelvareth-console.exe" "$console"
cmp "unpacked/$archive/stamp.py" "$source_dir/script/stamp.py"
grep -q 'Kelvareth 1.0.0: your own launcher without a compiler' "unpacked/$archive/STAMPING.txt"

# The tool as shipped works on its own, beside the stubs.
cd "unpacked/$archive"
python3 stamp.py Kelvareth-windowed.exe "../Orrin Maps.exe" --caption "Orrin Maps" --version-info
test -s "../Orrin Maps.exe"
echo "stamped from the archive"
