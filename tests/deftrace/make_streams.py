#!/usr/bin/python3
"""Writes the raw Deflate streams the deftrace tests run on.

Usage: make_streams.py OUTDIR

Every stream is made by a Debian tool from real files of the system:
  zlib-*.deflate   raw zlib streams (windowBits negative) from Python's zlib:
                   levels 0-9, memLevel 1-9, windowBits 9-15, every strategy
  gzip-*.gz        gzip -1..-9 output (the test strips the gzip header itself)
  zip-*.deflate    the raw data of members of archives made by zip -1..-9
The manifest lists one stream a line: file name, then the zlib level the
parameter estimation should recognise (-1 when the maker is not zlib).
"""
import os
import subprocess
import sys
import zlib
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def read_part(path, size, offset=0):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return f.read(size)
    except OSError:
        return b""


def first_existing(paths, size, offset=0):
    for p in paths:
        data = read_part(p, size, offset)
        if len(data) >= size // 2:
            return data
    raise SystemExit("no sample file found among " + ", ".join(paths))


text = first_existing(["/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GPL-2"], 36000)
binary = first_existing(["/usr/bin/cmake", "/usr/bin/python3", "/bin/bash"], 40000, 65536)
mixed = text[:12000] + binary[:12000] + text[12000:20000]

# Deterministic noise for stored blocks (a linear congruential generator).
state = 12345
noise = bytearray()
for _ in range(20000):
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    noise.append((state >> 16) & 0xFF)
noise = bytes(noise)

manifest = []


def zlib_stream(name, data, level, wbits=-15, mem=8, strategy=zlib.Z_DEFAULT_STRATEGY, expect=None):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem, strategy)
    raw = c.compress(data) + c.flush()
    with open(os.path.join(out, name), "wb") as f:
        f.write(raw)
    manifest.append((name, level if expect is None else expect))


samples = {"text": text, "binary": binary, "mixed": mixed}
for sname, data in samples.items():
    for level in range(0, 10):
        zlib_stream(f"zlib-{sname}-l{level}.deflate", data, level)
for mem in range(1, 10):
    zlib_stream(f"zlib-text-l6-m{mem}.deflate", text, 6, mem=mem)
    zlib_stream(f"zlib-binary-l1-m{mem}.deflate", binary, 1, mem=mem)
for wbits in range(9, 16):
    zlib_stream(f"zlib-mixed-l6-w{wbits}.deflate", mixed, 6, wbits=-wbits)
    zlib_stream(f"zlib-text-l9-w{wbits}.deflate", text, 9, wbits=-wbits)
for sname, strategy in (("filtered", zlib.Z_FILTERED), ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE),
                        ("fixed", zlib.Z_FIXED)):
    zlib_stream(f"zlib-mixed-{sname}.deflate", mixed, 6, strategy=strategy, expect=-1)
zlib_stream("zlib-noise-l6.deflate", noise, 6, expect=-1)
zlib_stream("zlib-empty-l6.deflate", b"", 6, expect=-1)

# A stream with a sync flush in the middle (an empty stored block).
c = zlib.compressobj(6, zlib.DEFLATED, -15)
raw = c.compress(text[:8000]) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(text[8000:16000]) + c.flush()
with open(os.path.join(out, "zlib-text-syncflush.deflate"), "wb") as f:
    f.write(raw)
manifest.append(("zlib-text-syncflush.deflate", -1))

# gzip -1..-9 of the text sample.
src = os.path.join(out, "sample.txt")
with open(src, "wb") as f:
    f.write(text + binary[:8000])
for level in range(1, 10):
    gz = subprocess.run(["gzip", "-c", "-n", f"-{level}", src], check=True, stdout=subprocess.PIPE).stdout
    name = f"gzip-l{level}.gz"
    with open(os.path.join(out, name), "wb") as f:
        f.write(gz)
    manifest.append((name, -1))

# zip -1..-9: the raw data of the deflated member.
for level in (1, 6, 9):
    zpath = os.path.join(out, f"sample-{level}.zip")
    if os.path.exists(zpath):
        os.remove(zpath)
    subprocess.run(["zip", "-q", "-j", f"-{level}", zpath, src], check=True)
    with zipfile.ZipFile(zpath) as z:
        info = z.infolist()[0]
    with open(zpath, "rb") as f:
        f.seek(info.header_offset)
        local = f.read(30)
        name_len = int.from_bytes(local[26:28], "little")
        extra_len = int.from_bytes(local[28:30], "little")
        f.seek(info.header_offset + 30 + name_len + extra_len)
        member = f.read(info.compress_size)
    name = f"zip-l{level}.deflate"
    with open(os.path.join(out, name), "wb") as f:
        f.write(member)
    manifest.append((name, -1))
    os.remove(zpath)
os.remove(src)

with open(os.path.join(out, "manifest.txt"), "w") as f:
    for name, level in manifest:
        f.write(f"{name} {level}\n")
