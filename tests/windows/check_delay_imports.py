#!/usr/bin/env python3
"""Checks the delay imports of a Windows program from its file, for tests/windows/check_pe.sh.

Usage: check_delay_imports.py EXE i686|x86_64

Reads the delay import directory (data directory 13) of the PE header. For each descriptor (one
per delay-loaded DLL): its fields are relative to the image base, and its name table and address
table line up, entry for entry, up to the zero entry that ends both. Each name table entry names
a function; each address table slot first holds the address of a binding thunk in an executable
section, a thunk that hands that very slot to the DLL's tail merge (i686: mov eax, <slot>;
x86_64: lea rax, [rip+<slot>]). A slot that holds 0, or points anywhere else, would send the
first call of its function there. Every problem is printed in check_pe.sh's style (exit code 1);
on success one line tells the delayed DLLs and how many functions each.
"""
import struct
import sys

DELAY_IMPORT = 13
DESCRIPTOR = 32
MEM_EXECUTE = 0x20000000


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, count, optional_size = struct.unpack_from("<HH12xH", self.data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", self.data, optional)[0]
        if self.magic == 0x10B:
            self.pointer = 4
            self.image_base = struct.unpack_from("<I", self.data, optional + 28)[0]
            directories = optional + 96
        elif self.magic == 0x20B:
            self.pointer = 8
            self.image_base = struct.unpack_from("<Q", self.data, optional + 24)[0]
            directories = optional + 112
        else:
            raise ValueError("unknown optional header magic %#x" % self.magic)
        directory_count = struct.unpack_from("<I", self.data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * n)
                            for n in range(directory_count)]
        self.sections = []
        for n in range(count):
            header = optional + optional_size + 40 * n
            name, virtual_size, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", self.data,
                                                                           header)
            characteristics = struct.unpack_from("<I", self.data, header + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(errors="replace"), rva,
                                  max(virtual_size, raw_size), raw_at, raw_size, characteristics))

    def section_of(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def read(self, rva, size):
        """`size` bytes at `rva` (zeros past a section's file data); None outside every section."""
        section = self.section_of(rva)
        if section is None or rva + size > section[1] + section[2]:
            return None
        _, start, _, raw_at, raw_size, _ = section
        offset = rva - start
        chunk = self.data[raw_at + offset:raw_at + min(offset + size, raw_size)] if \
            offset < raw_size else b""
        return chunk + b"\0" * (size - len(chunk))

    def word(self, rva, size=None):
        size = size or self.pointer
        chunk = self.read(rva, size)
        if chunk is None:
            return None
        return int.from_bytes(chunk, "little")

    def string(self, rva):
        text = bytearray()
        while len(text) < 512:
            byte = self.read(rva + len(text), 1)
            if byte is None or byte == b"\0":
                return text.decode(errors="replace") if byte is not None else None
            text += byte
        return None


def binds_slot(image, arch, thunk_rva, slot_rva):
    """True when the code at `thunk_rva` starts by loading the address of the slot at `slot_rva`
    into eax/rax, as a binding thunk does."""
    code = image.read(thunk_rva, 7)
    if code is None:
        return False
    if arch == "i686":
        return code[0] == 0xB8 and \
            struct.unpack_from("<I", code, 1)[0] == image.image_base + slot_rva
    return code[:3] == b"\x48\x8d\x05" and \
        thunk_rva + 7 + struct.unpack_from("<i", code, 3)[0] == slot_rva


def check(image, arch):
    """(problems, [(dll, number of functions)])."""
    problems = []
    dlls = []
    expected_magic = {"i686": 0x10B, "x86_64": 0x20B}[arch]
    if image.magic != expected_magic:
        return ["not a %s program" % arch], dlls
    if len(image.directories) <= DELAY_IMPORT or image.directories[DELAY_IMPORT][0] == 0:
        return ["no delay import directory (data directory 13 is empty)"], dlls
    table, size = image.directories[DELAY_IMPORT]
    ordinal_flag = 1 << (8 * image.pointer - 1)
    for index in range(size // DESCRIPTOR):
        raw = image.read(table + index * DESCRIPTOR, DESCRIPTOR)
        if raw is None:
            problems.append("delay import descriptor %d lies outside every section" % index)
            break
        if not any(raw):
            break
        attributes, name_rva, handle_rva, iat_rva, int_rva = struct.unpack_from("<5I", raw)
        dll = image.string(name_rva) if name_rva else None
        label = dll or "descriptor %d" % index
        if dll is None:
            problems.append("delay import descriptor %d: no DLL name" % index)
        if not attributes & 1:
            problems.append("delay import %s: descriptor fields are not relative to the image base"
                            % label)
            continue
        if image.section_of(handle_rva) is None:
            problems.append("delay import %s: module handle outside every section" % label)
        functions = 0
        entry = 0
        while True:
            name_entry = image.word(int_rva + entry * image.pointer)
            slot_rva = iat_rva + entry * image.pointer
            slot = image.word(slot_rva)
            if name_entry is None or slot is None:
                problems.append("delay import %s: name or address table runs out of its section"
                                % label)
                break
            if name_entry == 0:
                if slot != 0:
                    problems.append("delay import %s: the address table goes on past the name "
                                    "table's end (slot %d)" % (label, entry))
                break
            if name_entry & ordinal_flag:
                function = "#%d" % (name_entry & 0xFFFF)
            else:
                function = image.string(name_entry + 2)
                if not function:
                    problems.append("delay import %s: name table entry %d names nothing"
                                    % (label, entry))
                    function = "entry %d" % entry
            where = "delay import %s!%s: slot at %#x" % (label, function,
                                                        image.image_base + slot_rva)
            if slot == 0:
                problems.append(where + " holds 0: its binding thunk was left out of the link")
            else:
                thunk_rva = slot - image.image_base
                section = image.section_of(thunk_rva) if 0 <= thunk_rva < 1 << 32 else None
                if section is None or not section[5] & MEM_EXECUTE:
                    problems.append(where + " holds %#x, outside every executable section" % slot)
                elif not binds_slot(image, arch, thunk_rva, slot_rva):
                    problems.append(where + " holds %#x, which is no binding thunk of this slot"
                                    % slot)
            functions += 1
            entry += 1
        if functions == 0:
            problems.append("delay import %s: no function" % label)
        dlls.append((label, functions))
    if not dlls and not problems:
        problems.append("the delay import directory holds no descriptor")
    return problems, dlls


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("i686", "x86_64"):
        sys.exit("usage: check_delay_imports.py EXE i686|x86_64")
    exe, arch = sys.argv[1:]
    try:
        image = Image(exe)
    except (OSError, ValueError, struct.error) as error:
        sys.exit("check_pe: %s: %s" % (exe, error))
    problems, dlls = check(image, arch)
    for problem in problems:
        print("check_pe: %s: %s" % (exe, problem), file=sys.stderr)
    if problems:
        sys.exit(1)
    print("%d delay-loaded functions, each slot at its binding thunk (%s)" % (
        sum(n for _, n in dlls), ", ".join("%s %d" % (dll.lower(), n) for dll, n in dlls)))


if __name__ == "__main__":
    main()
