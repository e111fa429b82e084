#!/usr/bin/env python3
"""Makes a delay-load import library for one Windows DLL: every function that mingw-w64's ordinary
import library names, bound to the DLL on its first call instead of at process start. Used by
cmake/windows.cmake for the DLLs that are not KnownDLLs.

Usage: make_delay_import_lib.py TRIPLE IMPORT_LIBRARY DLL OUTPUT

The library's COFF objects are written here directly (one process for hundreds of functions).
Per function X the library holds two members:

- the slot member: X's slot in the delay import address table (__imp_X, section .idata$5), its
  entry in the import name table (.idata$4) and its hint/name (.idata$6). The slot starts out
  holding the address of X's binding thunk, by an undefined reference to the thunk's symbol;
- the thunk member: X itself (a jump through the slot, for calls not declared dllimport) and the
  binding thunk, which hands the slot's address to the DLL's tail merge. It has no .idata
  section.

Code that reaches X only through __imp_X (every call declared dllimport) pulls in the slot
member, whose reference pulls in the thunk member. ld for i386 PE drops the .text of an import
library member (a member with .idata sections) whose code symbols nobody references, taking it
for an unused jump stub; a member made by dlltool --output-delaylib keeps the binding thunk in that
same .text, so the slot of every function called through __imp_X alone was left 0 (a call jumped
to address 0). Here the thunk lives in a member with no .idata section, which that pruning never
touches.

Per DLL there is also a head member (the tail merge, which calls __delayLoadHelper2 with the
DLL's delay import descriptor; the descriptor in .didat$2 and an all-zero descriptor in .didat$3;
the module handle in .data; the labels where the DLL's address and name tables start) and a tail
member (the zero entries that end both tables and the DLL's name). ld sorts .idata$N input
sections by archive and member name, so head (_a), slots (_s) and tail (_z) lie in that order. The
descriptors of all DLLs, then the zero descriptors, form the output section .didat; ld (2.40)
does not point the delay import directory of the PE header at them:
cmake/set_delay_import_directory.py does that after the link.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

# COFF section characteristics.
CNT_CODE = 0x00000020
CNT_INITIALIZED_DATA = 0x00000040
MEM_EXECUTE = 0x20000000
MEM_READ = 0x40000000
MEM_WRITE = 0x80000000
ALIGN = {1: 0x00100000, 2: 0x00200000, 4: 0x00300000, 8: 0x00400000, 16: 0x00500000}

TEXT = CNT_CODE | MEM_EXECUTE | MEM_READ
DATA = CNT_INITIALIZED_DATA | MEM_READ | MEM_WRITE
READONLY = CNT_INITIALIZED_DATA | MEM_READ

# Symbol storage classes.
EXTERNAL = 2
STATIC = 3


class Architecture:
    def __init__(self, machine, pointer, prefix, absolute, relative, image_relative):
        self.machine = machine
        self.pointer = pointer  # bytes of an address
        self.prefix = prefix  # what the C compiler puts before a name
        self.absolute = absolute  # relocation: the target's address, pointer-sized
        self.relative = relative  # relocation: 32-bit displacement to the target from the field's end
        self.image_relative = image_relative  # relocation: 32-bit address relative to the image base


I386 = Architecture(0x14C, 4, "_", absolute=0x06, relative=0x14, image_relative=0x07)
AMD64 = Architecture(0x8664, 8, "", absolute=0x01, relative=0x04, image_relative=0x03)


class CoffObject:
    """One COFF object: sections with their bytes and relocations, and a symbol table."""

    def __init__(self, arch):
        self.arch = arch
        self.sections = []  # [name, bytes, characteristics, [(offset, symbol, type)]]
        self.symbols = []  # (name, section number or 0, value, storage class)
        self.index = {}

    def section(self, name, data, characteristics, alignment):
        self.sections.append([name, bytes(data), characteristics | ALIGN[alignment], []])
        number = len(self.sections)
        # The section's own symbol, for relocations against its start.
        self.symbol(name, number, 0, STATIC)
        return number

    def symbol(self, name, section, value=0, storage=EXTERNAL):
        """Declares `name`: defined in section number `section` at `value`, or undefined (section
        0). A name first declared undefined and then defined becomes defined."""
        if name not in self.index:
            self.index[name] = len(self.symbols)
            self.symbols.append((name, section, value, storage))
        elif section and not self.symbols[self.index[name]][1]:
            self.symbols[self.index[name]] = (name, section, value, storage)
        return self.index[name]

    def relocate(self, section, offset, target, kind):
        """The field at `offset` of section number `section` refers to symbol `target` (declared
        undefined unless the object defines it). The bytes at the field are the addend."""
        self.symbol(target, 0)
        self.sections[section - 1][3].append((offset, target, kind))

    def bytes(self):
        strings = bytearray()

        def name_field(name):
            encoded = name.encode()
            if len(encoded) <= 8:
                return encoded.ljust(8, b"\0")
            offset = 4 + len(strings)
            strings.extend(encoded + b"\0")
            return struct.pack("<II", 0, offset)

        header_size = 20 + 40 * len(self.sections)
        body = bytearray()
        headers = bytearray()
        for name, data, characteristics, relocations in self.sections:
            data_at = header_size + len(body) if data else 0
            body.extend(data)
            relocations_at = header_size + len(body) if relocations else 0
            for offset, target, kind in relocations:
                body.extend(struct.pack("<IIH", offset, self.index[target], kind))
            section_name = name.encode()
            if len(section_name) > 8:
                raise ValueError("section name longer than 8 bytes: " + name)
            headers.extend(struct.pack("<8sIIIIIIHHI", section_name.ljust(8, b"\0"), 0, 0,
                                       len(data), data_at, relocations_at, 0, len(relocations), 0,
                                       characteristics))
        symbols_at = header_size + len(body)
        table = bytearray()
        for name, section, value, storage in self.symbols:
            table.extend(name_field(name) + struct.pack("<IhHBB", value, section, 0, storage, 0))
        header = struct.pack("<HHIIIHH", self.arch.machine, len(self.sections), 0, symbols_at,
                             len(self.symbols), 0, 0)
        return bytes(header + headers + body + table + struct.pack("<I", 4 + len(strings)) +
                     strings)


def pointer_bytes(arch, value=0):
    return struct.pack("<I" if arch.pointer == 4 else "<Q", value)


def head_object(arch, tag, dll_name_symbol):
    """The tail merge, the delay import descriptor, its terminator, the module handle and the
    starts of the address and name tables."""
    obj = CoffObject(arch)
    descriptor = "__orv_delay_%s_descriptor" % tag
    tail_merge = "__orv_delay_%s_tail_merge" % tag
    if arch is I386:
        # The thunk left the slot's address in eax; ecx and edx may carry arguments (fastcall and
        # thiscall) and survive the helper's call. __delayLoadHelper2 is stdcall and returns the
        # bound function, which takes the call over with the caller's stack as it was.
        code = bytes([0x51,  # push ecx
                      0x52,  # push edx
                      0x50,  # push eax: the slot
                      0x68, 0, 0, 0, 0,  # push the descriptor
                      0xE8, 0, 0, 0, 0,  # call __delayLoadHelper2@8
                      0x5A,  # pop edx
                      0x59,  # pop ecx
                      0xFF, 0xE0])  # jmp eax
        text = obj.section(".text", code, TEXT, 16)
        obj.symbol(tail_merge, text, 0)
        obj.symbol(descriptor, 0)
        obj.relocate(text, 4, descriptor, arch.absolute)
        obj.relocate(text, 9, "___delayLoadHelper2@8", arch.relative)
    else:
        # The slot's address is in rax. The argument registers (rcx, rdx, r8, r9, xmm0-xmm3) are
        # kept across the helper's call in a frame of 0x88 bytes (32 of home space for the call,
        # then xmm0-xmm3 and the four integer registers), which leaves rsp 16-byte aligned.
        code = bytes([0x48, 0x81, 0xEC, 0x88, 0, 0, 0,  # sub rsp, 0x88
                      0x48, 0x89, 0x4C, 0x24, 0x60,  # mov [rsp+0x60], rcx
                      0x48, 0x89, 0x54, 0x24, 0x68,  # mov [rsp+0x68], rdx
                      0x4C, 0x89, 0x44, 0x24, 0x70,  # mov [rsp+0x70], r8
                      0x4C, 0x89, 0x4C, 0x24, 0x78,  # mov [rsp+0x78], r9
                      0x0F, 0x29, 0x44, 0x24, 0x20,  # movaps [rsp+0x20], xmm0
                      0x0F, 0x29, 0x4C, 0x24, 0x30,  # movaps [rsp+0x30], xmm1
                      0x0F, 0x29, 0x54, 0x24, 0x40,  # movaps [rsp+0x40], xmm2
                      0x0F, 0x29, 0x5C, 0x24, 0x50,  # movaps [rsp+0x50], xmm3
                      0x48, 0x89, 0xC2,  # mov rdx, rax: the slot
                      0x48, 0x8D, 0x0D, 0, 0, 0, 0,  # lea rcx, [rip+descriptor]
                      0xE8, 0, 0, 0, 0,  # call __delayLoadHelper2
                      0x0F, 0x28, 0x44, 0x24, 0x20,  # movaps xmm0, [rsp+0x20]
                      0x0F, 0x28, 0x4C, 0x24, 0x30,  # movaps xmm1, [rsp+0x30]
                      0x0F, 0x28, 0x54, 0x24, 0x40,  # movaps xmm2, [rsp+0x40]
                      0x0F, 0x28, 0x5C, 0x24, 0x50,  # movaps xmm3, [rsp+0x50]
                      0x48, 0x8B, 0x4C, 0x24, 0x60,  # mov rcx, [rsp+0x60]
                      0x48, 0x8B, 0x54, 0x24, 0x68,  # mov rdx, [rsp+0x68]
                      0x4C, 0x8B, 0x44, 0x24, 0x70,  # mov r8, [rsp+0x70]
                      0x4C, 0x8B, 0x4C, 0x24, 0x78,  # mov r9, [rsp+0x78]
                      0x48, 0x81, 0xC4, 0x88, 0, 0, 0,  # add rsp, 0x88
                      0x48, 0xFF, 0xE0])  # rex.w jmp rax: the bound function
        text = obj.section(".text", code, TEXT, 16)
        obj.symbol(tail_merge, text, 0)
        obj.symbol(descriptor, 0)
        lea = code.index(bytes([0x48, 0x8D, 0x0D]))
        obj.relocate(text, lea + 3, descriptor, arch.relative)
        obj.relocate(text, lea + 8, "__delayLoadHelper2", arch.relative)
        # Unwind data, so that an exception raised by the helper (a DLL or function that cannot be
        # bound) unwinds through the frame: version 1, a prologue of 7 bytes, two slots of codes:
        # at offset 7 a large allocation (UWOP_ALLOC_LARGE, info 0), 0x88 / 8 bytes.
        xdata = obj.section(".xdata", bytes([1, 7, 2, 0, 7, 0x01, 0x11, 0x00]), READONLY, 4)
        pdata = obj.section(".pdata", struct.pack("<III", 0, len(code), 0), READONLY, 4)
        obj.relocate(pdata, 0, ".text", arch.image_relative)
        obj.relocate(pdata, 4, ".text", arch.image_relative)
        obj.relocate(pdata, 8, ".xdata", arch.image_relative)
    # The module handle, written by the helper when it loads the DLL.
    obj.section(".data", pointer_bytes(arch), DATA, arch.pointer)
    # The address and name tables start where the head's empty sections lie: the slot members
    # sort right after it.
    obj.section(".idata$5", b"", DATA, arch.pointer)
    obj.section(".idata$4", b"", DATA, arch.pointer)
    # The descriptor, its fields relative to the image base (attribute 1): the DLL's name, the
    # module handle, the address table and the name table; no bound or unload table, no time.
    didat = obj.section(".didat$2", struct.pack("<8I", 1, 0, 0, 0, 0, 0, 0, 0), READONLY, 4)
    obj.symbol(descriptor, didat, 0)
    for field, target in ((4, dll_name_symbol), (8, ".data"), (12, ".idata$5"), (16, ".idata$4")):
        obj.relocate(didat, field, target, arch.image_relative)
    # An all-zero descriptor: after every DLL's descriptor (.didat$3 sorts after .didat$2), it ends
    # the table.
    obj.section(".didat$3", bytes(32), READONLY, 4)
    return obj


def tail_object(arch, dll, dll_name_symbol):
    """The zero entries that end the DLL's address and name tables, and the DLL's name."""
    obj = CoffObject(arch)
    obj.section(".idata$4", pointer_bytes(arch), DATA, arch.pointer)
    obj.section(".idata$5", pointer_bytes(arch), DATA, arch.pointer)
    name = obj.section(".idata$7", dll.encode() + b"\0", DATA, 4)
    obj.symbol(dll_name_symbol, name, 0)
    return obj


def slot_object(arch, symbol, import_name, thunk):
    """__imp_<symbol>: the slot, first holding the binding thunk's address; its name entry."""
    obj = CoffObject(arch)
    slot = obj.section(".idata$5", pointer_bytes(arch), DATA, arch.pointer)
    obj.symbol("__imp_" + symbol, slot, 0)
    obj.relocate(slot, 0, thunk, arch.absolute)
    entry = obj.section(".idata$4", pointer_bytes(arch), DATA, arch.pointer)
    hint_name = struct.pack("<H", 0) + import_name.encode() + b"\0"
    if len(hint_name) % 2:
        hint_name += b"\0"
    obj.section(".idata$6", hint_name, DATA, 2)
    obj.relocate(entry, 0, ".idata$6", arch.image_relative)
    return obj


def thunk_object(arch, symbol, thunk, tail_merge):
    """<symbol>, a jump through the slot, and the binding thunk, which passes the slot's address
    to the tail merge in eax/rax."""
    obj = CoffObject(arch)
    slot = "__imp_" + symbol
    if arch is I386:
        code = bytes([0xFF, 0x25, 0, 0, 0, 0,  # jmp [slot]
                      0xB8, 0, 0, 0, 0,  # mov eax, slot
                      0xE9, 0, 0, 0, 0])  # jmp tail merge
        text = obj.section(".text", code, TEXT, 4)
        obj.relocate(text, 2, slot, arch.absolute)
        obj.relocate(text, 7, slot, arch.absolute)
        obj.relocate(text, 12, tail_merge, arch.relative)
    else:
        code = bytes([0xFF, 0x25, 0, 0, 0, 0,  # jmp [rip+slot]
                      0x48, 0x8D, 0x05, 0, 0, 0, 0,  # lea rax, [rip+slot]
                      0xE9, 0, 0, 0, 0])  # jmp tail merge
        text = obj.section(".text", code, TEXT, 4)
        obj.relocate(text, 2, slot, arch.relative)
        obj.relocate(text, 9, slot, arch.relative)
        obj.relocate(text, 14, tail_merge, arch.relative)
    obj.symbol(symbol, text, 0)
    obj.symbol(thunk, text, 6)
    return obj


def functions(triple, import_library, arch):
    """(link symbol, imported name) of every function the import library defines, e.g.
    ("_CertOpenStore@20", "CertOpenStore") on i686 and ("CertOpenStore", "CertOpenStore") on
    x86_64. On i686 the imported name drops the C prefix and the stdcall suffix @N, as the DLL
    exports it."""
    listing = subprocess.run([triple + "-nm", "--defined-only", import_library], check=True,
                             capture_output=True, text=True).stdout
    found = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] != "T":
            continue
        symbol = fields[2]
        name = symbol
        if arch.prefix:
            if not name.startswith(arch.prefix):
                continue
            name = re.sub(r"@[0-9]+$", "", name[len(arch.prefix):])
        found.add((symbol, name))
    return sorted(found)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make_delay_import_lib.py TRIPLE IMPORT_LIBRARY DLL OUTPUT")
    triple, import_library, dll, output = sys.argv[1:]
    arch = I386 if triple.split("-")[0] == "i686" else AMD64
    tag = re.sub(r"[^A-Za-z0-9]", "_", dll.rsplit(".", 1)[0].lower())
    dll_name_symbol = "__orv_delay_%s_dll_name" % tag
    tail_merge = "__orv_delay_%s_tail_merge" % tag
    listed = functions(triple, import_library, arch)
    if not listed:
        sys.exit("make_delay_import_lib.py: %s defines no function" % import_library)
    with tempfile.TemporaryDirectory() as work:
        members = []

        def write(name, obj):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(obj.bytes())
            members.append(path)

        write("%s_a.o" % tag, head_object(arch, tag, dll_name_symbol))
        for number, (symbol, name) in enumerate(listed):
            thunk = "__orv_delay_%s_bind_%s" % (tag, symbol)
            write("%s_s%05d.o" % (tag, number), slot_object(arch, symbol, name, thunk))
            write("%s_t%05d.o" % (tag, number), thunk_object(arch, symbol, thunk, tail_merge))
        write("%s_z.o" % tag, tail_object(arch, dll, dll_name_symbol))
        partial = output + ".tmp"
        if os.path.exists(partial):
            os.remove(partial)
        subprocess.run([triple + "-ar", "rcsD", partial] + members, check=True)
        os.replace(partial, output)


if __name__ == "__main__":
    main()
