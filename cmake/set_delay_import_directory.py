#!/usr/bin/env python3
"""Points the delay import directory of a linked Windows program (entry 13 of the PE header's data
directories) at its delay import descriptors, and updates the header's checksum.

Usage: set_delay_import_directory.py PROGRAM

The delay-load import libraries (cmake/make_delay_import_lib.py) put each DLL's descriptor in
.didat$2 and an all-zero descriptor in .didat$3, which ld gathers, in that order, into the output
section .didat. ld 2.40 knows nothing of them and leaves the directory empty; the program runs as
well without it (each binding thunk hands its descriptor to the helper itself), but tools that
list a program's delay-loaded DLLs, and tests/windows/check_pe.sh, read the directory. A program
that calls no delay-loaded function has no .didat section and is left as it is.
"""
import struct
import sys

DELAY_IMPORT = 13
DESCRIPTOR = 32


def fail(program, message):
    sys.exit("set_delay_import_directory: %s: %s" % (program, message))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: set_delay_import_directory.py PROGRAM")
    program = sys.argv[1]
    with open(program, "rb") as f:
        image = bytearray(f.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail(program, "not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic not in (0x10B, 0x20B):
        fail(program, "unknown optional header magic %#x" % magic)
    directories = optional + (96 if magic == 0x10B else 112)
    count = struct.unpack_from("<I", image, directories - 4)[0]
    if count <= DELAY_IMPORT:
        fail(program, "only %d data directories" % count)

    table = None
    for n in range(sections):
        header = optional + optional_size + 40 * n
        name, virtual_size, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", image, header)
        if name.rstrip(b"\0") == b".didat":
            table = (rva, image[raw_at:raw_at + min(virtual_size, raw_size)])
    if table is None:
        return
    rva, data = table
    descriptors = 0
    while (descriptors + 1) * DESCRIPTOR <= len(data) and \
            any(data[descriptors * DESCRIPTOR:(descriptors + 1) * DESCRIPTOR]):
        descriptors += 1
    if descriptors == 0 or (descriptors + 1) * DESCRIPTOR > len(data):
        fail(program, ".didat holds no descriptor table ended by a zero descriptor")
    struct.pack_into("<II", image, directories + 8 * DELAY_IMPORT, rva,
                     (descriptors + 1) * DESCRIPTOR)

    # The checksum: the file's 16-bit words added with their carries folded back in, the checksum
    # field itself counted as 0, plus the file's length.
    checksum_at = optional + 64
    struct.pack_into("<I", image, checksum_at, 0)
    padded = image + b"\0" * (len(image) % 2)
    total = sum(struct.unpack("<%dH" % (len(padded) // 2), padded))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", image, checksum_at, total + len(image))
    with open(program, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
