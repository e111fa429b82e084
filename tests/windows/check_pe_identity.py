#!/usr/bin/env python3
"""Checks how a Windows program presents itself, from its file, for tests/windows/check_pe.sh.

Usage: check_pe_identity.py EXE i686|x86_64 VERSION [--signed]

Reads the resource directory (data directory 2) and the security directory (data directory 4)
of the PE header:
- the icon: the first icon group (the one Explorer and the administrator prompt show) is number
  1, holds one 32-bit image of each of 16, 20, 24, 32, 40, 48, 64 and 256 pixels, and each of its
  entries names an icon resource whose image (a bitmap, or a PNG for 256) has that size;
- the version information (number 1, language 0x804): the fixed part's file and product version
  are VERSION (a.b.c.d, the project's version) and the type an application; string tables in
  Chinese (PRC) and English (United States), UTF-16 (080404b0 and 040904b0), each with the
  company, the file description, the product name, the copyright, the original file name and
  the versions as text; the translation list names both;
- the security directory: absent, or one Authenticode certificate entry (revision 2.0, PKCS#7
  signed data) at the end of the file, outside every section, holding an indirect-data content
  digested with SHA-256. With --signed it must be there. Whether the signature holds is for
  `osslsigncode verify` (check_pe.sh runs it).
Every problem is printed in check_pe.sh's style (exit code 1); on success one line tells what was
found.
"""
import struct
import sys

from check_delay_imports import Image

RESOURCE = 2
SECURITY = 4
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
LANGUAGE_PRC = 0x804
STRING_TABLES = {"080404b0": "Chinese (PRC)", "040904b0": "English (United States)"}
STRING_KEYS = ("CompanyName", "FileDescription", "ProductName", "LegalCopyright",
               "OriginalFilename", "FileVersion", "ProductVersion")
# DER encodings of the object identifiers an Authenticode signature carries.
OID_SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")
OID_SPC_INDIRECT_DATA = bytes.fromhex("060a2b060104018237020104")
OID_SHA256 = bytes.fromhex("0609608648016503040201")


def resources(image):
    """{(type, name): [(language, data rva, size)]} and the names of each type in directory
    order; names and types are numbers or texts."""
    base, size = image.directories[RESOURCE] if len(image.directories) > RESOURCE else (0, 0)
    if not base:
        raise ValueError("no resource directory")

    def entries(offset):
        header = image.read(base + offset, 16)
        if header is None:
            raise ValueError("resource directory outside every section")
        named, numbered = struct.unpack_from("<HH", header, 12)
        result = []
        for index in range(named + numbered):
            name, target = struct.unpack("<II", image.read(base + offset + 16 + 8 * index, 8))
            if name & 0x80000000:
                length = image.word(base + (name & 0x7FFFFFFF), 2)
                name = image.read(base + (name & 0x7FFFFFFF) + 2, 2 * length).decode("utf-16-le")
            result.append((name, target))
        return result

    found = {}
    order = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            order.setdefault(kind, []).append(name)
            for language, leaf in entries(languages & 0x7FFFFFFF):
                rva, data_size = struct.unpack("<II", image.read(base + leaf, 8))
                found.setdefault((kind, name), []).append((language, rva, data_size))
    return found, order


def check_icon(image, found, order, problems):
    groups = order.get(RT_GROUP_ICON, [])
    if not groups:
        problems.append("no icon group: the program shows the generic icon")
        return "no icon"
    if groups[0] != 1:
        problems.append("the first icon group is %r, expected number 1" % (groups[0],))
    _, rva, size = found[(RT_GROUP_ICON, groups[0])][0]
    data = image.read(rva, size)
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or size < 6 + 14 * count:
        problems.append("the first icon group is not an icon directory")
        return "bad icon"
    sizes = []
    for index in range(count):
        width, height, _, _, _, bits, length, number = struct.unpack_from("<BBBBHHIH", data,
                                                                          6 + 14 * index)
        width, height = width or 256, height or 256
        sizes.append(width)
        label = "icon image %d (%dx%d)" % (number, width, height)
        if width != height:
            problems.append(label + " is not square")
        if bits != 32:
            problems.append(label + " has %d bits per pixel, expected 32 (with alpha)" % bits)
        images = found.get((RT_ICON, number))
        if not images:
            problems.append(label + ": no such icon resource")
            continue
        _, image_rva, image_size = images[0]
        if image_size != length:
            problems.append(label + ": %d bytes, the group says %d" % (image_size, length))
        pixels = image.read(image_rva, min(image_size, 40))
        if pixels.startswith(b"\x89PNG\r\n\x1a\n"):
            actual = struct.unpack_from(">II", pixels, 16)
        elif struct.unpack_from("<I", pixels, 0)[0] == 40:
            bitmap_width, bitmap_height = struct.unpack_from("<ii", pixels, 4)
            # A bitmap icon's height counts its colour rows and its mask rows.
            actual = (bitmap_width, bitmap_height // 2)
        else:
            problems.append(label + ": neither a bitmap nor a PNG")
            continue
        if actual != (width, height):
            problems.append(label + ": the image is %dx%d" % actual)
    if sorted(sizes) != ICON_SIZES:
        problems.append("icon sizes %s, expected %s" % (sorted(sizes), ICON_SIZES))
    return "icon %s px" % "/".join(str(s) for s in sorted(sizes))


def version_node(data, offset):
    """(key, value bytes, value type, children offsets range end, first child offset, node end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    children = (value_at + value_bytes + 3) & ~3
    return key, value, kind, children, end


def version_children(data, start, end):
    offset = start
    while offset < end:
        node = version_node(data, offset)
        if node[4] <= offset:
            break
        yield node
        offset = (node[4] + 3) & ~3


def check_version(image, found, expected, problems):
    entries = found.get((RT_VERSION, 1))
    if not entries:
        problems.append("no version information (resource 16, number 1)")
        return "no version"
    language, rva, size = entries[0]
    if language != LANGUAGE_PRC:
        problems.append("version information in language %#x, expected 0x804" % language)
    data = image.read(rva, size)
    key, fixed, _, children, end = version_node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        problems.append("the version resource is not a VS_VERSION_INFO block")
        return "bad version"
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    numbers = [int(part) for part in expected.split(".")]
    if len(numbers) != 4:
        raise ValueError("VERSION %r is not four numbers" % expected)
    want_ms, want_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    if signature != 0xFEEF04BD:
        problems.append("version information without the fixed part's signature")
    if (file_ms, file_ls) != (want_ms, want_ls) or (product_ms, product_ls) != (want_ms, want_ls):
        problems.append("version numbers %d.%d.%d.%d (product %d.%d.%d.%d), expected %s" % (
            file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF,
            product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF,
            expected))
    if file_type != 1:
        problems.append("version information file type %d, expected 1 (application)" % file_type)
    tables = {}
    translations = []
    for child_key, _, _, child_start, child_end in version_children(data, children, end):
        if child_key == "StringFileInfo":
            for table, _, _, table_start, table_end in version_children(data, child_start,
                                                                       child_end):
                texts = {}
                for name, value, _, _, _ in version_children(data, table_start, table_end):
                    texts[name] = value.decode("utf-16-le").rstrip("\0")
                tables[table.lower()] = texts
        elif child_key == "VarFileInfo":
            for name, value, _, _, _ in version_children(data, child_start, child_end):
                if name == "Translation":
                    translations += [struct.unpack_from("<HH", value, i)
                                     for i in range(0, len(value) - 3, 4)]
    descriptions = []
    for table, language_name in STRING_TABLES.items():
        texts = tables.get(table)
        if texts is None:
            problems.append("no %s string table (%s) in the version information"
                            % (language_name, table))
            continue
        for name in STRING_KEYS:
            if not texts.get(name):
                problems.append("version information %s: no %s" % (table, name))
        if texts.get("FileVersion", expected) != expected:
            problems.append("version information %s: FileVersion %r, expected %s"
                            % (table, texts["FileVersion"], expected))
        if texts.get("ProductVersion", expected) != expected:
            problems.append("version information %s: ProductVersion %r, expected %s"
                            % (table, texts["ProductVersion"], expected))
        if texts.get("OriginalFilename", "OrvDownloader.exe") != "OrvDownloader.exe":
            problems.append("version information %s: OriginalFilename %r"
                            % (table, texts["OriginalFilename"]))
        descriptions.append(texts.get("FileDescription", ""))
    chinese = tables.get("080404b0", {}).get("FileDescription", "")
    if chinese and not any("\u4e00" <= c <= "\u9fff" for c in chinese):
        problems.append("the Chinese FileDescription %r has no Chinese character" % chinese)
    for pair in ((0x804, 1200), (0x409, 1200)):
        if pair not in translations:
            problems.append("the translation list %s lacks %#x/%d"
                            % ([("%#x" % l, c) for l, c in translations], pair[0], pair[1]))
    return "version %s (%s)" % (expected, " / ".join(descriptions))


def check_signature(image, required, problems):
    offset, size = image.directories[SECURITY] if len(image.directories) > SECURITY else (0, 0)
    if not offset and not size:
        if required:
            problems.append("not signed: the security directory is empty")
        return "unsigned"
    # The security directory's address is a file offset, not an RVA.
    sections_end = max(raw_at + raw_size for _, _, _, raw_at, raw_size, _ in image.sections)
    if offset % 8 or offset < sections_end or offset + size != len(image.data):
        problems.append("the certificate table (%d bytes at %d) is not at the file's end after "
                        "every section (file %d bytes)" % (size, offset, len(image.data)))
        return "bad signature"
    length, revision, kind = struct.unpack_from("<IHH", image.data, offset)
    if revision != 0x200 or kind != 2 or length > size or length < 8:
        problems.append("the certificate entry is not Authenticode (length %d, revision %#x, "
                        "type %d)" % (length, revision, kind))
        return "bad signature"
    blob = image.data[offset + 8:offset + length]
    if (not blob.startswith(b"\x30") or OID_SIGNED_DATA not in blob[:32] or
            OID_SPC_INDIRECT_DATA not in blob or OID_SHA256 not in blob):
        problems.append("the certificate entry holds no SHA-256 Authenticode signed data")
        return "bad signature"
    return "signed (Authenticode, SHA-256, %d bytes)" % length


def main():
    arguments = sys.argv[1:]
    required = "--signed" in arguments
    arguments = [a for a in arguments if a != "--signed"]
    if len(arguments) != 3 or arguments[1] not in ("i686", "x86_64"):
        sys.exit("usage: check_pe_identity.py EXE i686|x86_64 VERSION [--signed]")
    exe, arch, version = arguments
    problems = []
    try:
        image = Image(exe)
        if image.magic != {"i686": 0x10B, "x86_64": 0x20B}[arch]:
            sys.exit("check_pe: %s: not a %s program" % (exe, arch))
        found, order = resources(image)
        summary = [check_icon(image, found, order, problems),
                   check_version(image, found, version, problems),
                   check_signature(image, required, problems)]
    except (OSError, ValueError, struct.error, TypeError, KeyError, UnicodeDecodeError) as error:
        sys.exit("check_pe: %s: %s" % (exe, error or type(error).__name__))
    for problem in problems:
        print("check_pe: %s: %s" % (exe, problem), file=sys.stderr)
    if problems:
        sys.exit(1)
    print(", ".join(summary))


if __name__ == "__main__":
    main()
