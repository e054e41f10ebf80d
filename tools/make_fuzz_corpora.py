#!/usr/bin/python3
"""Generates the seed corpora of the fuzz targets from real archives.

Every seed comes from an archive that `orvex a` writes here, from inputs made
here (text from /usr/share/common-licenses, a piece of a system binary, a WAV
made by sox, a BMP made by ImageMagick): the corpora are generated, never
committed. Layout: OUT/<target>/<seed>. Used by the fixture fuzz_corpora of
the replay tests and by fuzz/run_fuzzers.sh.

  make_fuzz_corpora.py --orvex build/ci/bin/orvex --seed-tool build/ci/fuzz-replay/fuzz_seed_tool --out DIR
"""
import argparse
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

TARGETS = ["header", "operations", "store_reader", "zstd_reader", "decrypt", "block_reader", "media_entry",
           "listfile", "cmdline", "oac_decoder", "ppmd_decoder", "media", "deftrace", "recomp",
           "skin_file", "textshape"]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)
    if r.returncode != 0:
        sys.exit("make_fuzz_corpora: %s failed (%d): %s" % (cmd[:3], r.returncode, r.stderr.decode(errors="replace")))
    return r


def make_inputs(root):
    """Small trees, so the seeds stay small and the fuzzers fast."""
    lic = "/usr/share/common-licenses"
    text = open(os.path.join(lic, "GPL-3"), "rb").read()
    trees = {}
    t = os.path.join(root, "tiny")
    os.makedirs(os.path.join(t, "empty dir"))
    open(os.path.join(t, "hello.txt"), "wb").write(b"hello, world\n")
    open(os.path.join(t, "empty"), "wb").write(b"")
    trees["tiny"] = t
    t = os.path.join(root, "mixed")
    os.makedirs(os.path.join(t, "sub"))
    open(os.path.join(t, "notes.txt"), "wb").write(text[:6000])
    with open("/usr/bin/ls", "rb") as f:
        open(os.path.join(t, "sub", "prog.bin"), "wb").write(f.read(8000))
    open(os.path.join(t, "sub", "caf\u00e9 \u00fc.txt"), "wb").write(text[6000:7000])
    trees["mixed"] = t
    # Media: a WAV from sox and a BMP from ImageMagick, each with a text file.
    t = os.path.join(root, "media")
    os.makedirs(t)
    if shutil.which("sox"):
        run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", os.path.join(t, "tone.wav"), "synth", "0.8",
             "sine", "440", "vol", "0.5"])
        run(["sox", "-n", "-r", "8000", "-c", "2", "-b", "8", os.path.join(t, "noise.wav"), "synth", "0.6",
             "pinknoise", "vol", "0.3"])
    if shutil.which("convert"):
        run(["convert", "-size", "64x48", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + os.path.join(t, "grad.bmp")])
    open(os.path.join(t, "readme.txt"), "wb").write(text[:1500])
    # Deflate containers, recompressed at -m4 and -m5.
    open(os.path.join(t, "notes.gz"), "wb").write(gzip.compress(text[:5000], 9, mtime=0))
    with zipfile.ZipFile(os.path.join(t, "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", text[1000:4000])
    trees["media"] = t
    # Enough text that -m5 gives the text group PPMd or LZMA2 by its trial.
    t = os.path.join(root, "text")
    os.makedirs(t)
    for name in ("GPL-3", "LGPL-2.1", "Apache-2.0", "Artistic"):
        p = os.path.join(lic, name)
        if os.path.exists(p):
            open(os.path.join(t, name + ".txt"), "wb").write(open(p, "rb").read()[:9000])
    trees["text"] = t
    return trees


def zstd_window(frame):
    """The window a Zstandard frame header asks for (its content size when it has one segment)."""
    if len(frame) < 6 or frame[:4] != b"\x28\xb5\x2f\xfd":
        return 0
    descriptor = frame[4]
    if descriptor & 0x20:  # single segment: the content size is the window
        return 0
    exponent, mantissa = frame[5] >> 3, frame[5] & 7
    base = 1 << (10 + exponent)
    return base + base // 8 * mantissa


def parse_stream(data):
    """Yields (type, filter_body) for each record of a decoded entry stream;
    filter_body is u64 size + filter header + chunked data for type 3."""
    pos = 0
    while pos < len(data):
        typ = data[pos]
        pos += 1
        if typ == 0:
            return
        (nlen,) = struct.unpack_from("<H", data, pos)
        pos += 2 + nlen + 8 + 4
        if typ == 2:
            continue
        (size,) = struct.unpack_from("<Q", data, pos)
        pos += 8
        if typ == 1:
            pos += size + 4
            continue
        start = pos
        plen = data[pos + 2]
        pos += 3 + plen
        header = data[start:pos]
        first_chunk = None
        while True:
            (clen,) = struct.unpack_from("<I", data, pos)
            pos += 4
            if clen == 0:
                break
            if first_chunk is None:
                first_chunk = data[pos:pos + clen]
            pos += clen
        yield struct.pack("<Q", size) + data[start:pos], header, first_chunk
        pos += 4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orvex", required=True)
    ap.add_argument("--seed-tool", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    out = a.out
    if os.path.exists(out):
        shutil.rmtree(out)
    for t in TARGETS:
        os.makedirs(os.path.join(out, t))

    def put(target, name, data):
        open(os.path.join(out, target, name), "wb").write(data)

    env = dict(os.environ)
    env.pop("ORVEX_PASSWORD", None)
    with tempfile.TemporaryDirectory(prefix="orvex-corpora-") as work:
        trees = make_inputs(os.path.join(work, "in"))
        archives = []
        for tree, path in trees.items():
            for level in (0, 1, 3, 4, 5):
                arc = os.path.join(work, "%s-m%d.orv" % (tree, level))
                run([a.orvex, "a", "-q", "-m%d" % level, arc, "."], cwd=path, env=env)
                archives.append((tree, level, arc))
        # A block archive with filters off and one with a single thread.
        arc = os.path.join(work, "mixed-m5-noflt.orv")
        run([a.orvex, "a", "-q", "-m5", "-mt1", arc, "."], cwd=trees["mixed"], env=env)
        archives.append(("mixed-mt1", 5, arc))

        for tree, level, arc in archives:
            name = "%s-m%d" % (tree, level)
            raw = open(arc, "rb").read()
            put("header", name, raw)
            put("operations", name, raw)
            method = raw[10]
            if method == 1:
                put("zstd_reader", name, raw[12:])
            elif method == 2:
                put("block_reader", name, raw[12:])
            stream_path = os.path.join(work, name + ".stream")
            run([a.seed_tool, "stream", arc, stream_path])
            stream = open(stream_path, "rb").read()
            if level in (0, 1, 4, 5):
                put("store_reader", name, stream)
            for i, (body, header, first_chunk) in enumerate(parse_stream(stream)):
                put("media_entry", "%s-%d" % (name, i), body)
                # The media target: an odd mode byte, the size as u32, header and body.
                (size,) = struct.unpack_from("<Q", body, 0)
                if size < 1 << 32:
                    put("media", "%s-%d" % (name, i), b"\x01" + struct.pack("<I", size) + body[8:])
                if header[0] == 1 and header[1] == 1 and first_chunk is not None and level == 1:
                    # An OAC entry: channels and width from its parameters, then its first block.
                    channels, bits = header[3 + 16], header[3 + 17]
                    widths = [8, 16, 24, 32]
                    if bits in widths:
                        put("oac_decoder", "%s-%d" % (name, i),
                            bytes([(channels - 1) % 8, widths.index(bits), 255]) + first_chunk)
            enc_path = os.path.join(work, name + ".enc")
            if level in (0, 1, 4, 5):
                run([a.seed_tool, "encrypt", arc, enc_path])
                enc = open(enc_path, "rb").read()
                put("decrypt", name, enc)
                put("header", name + "-enc", enc)
                put("operations", name + "-enc", enc)
        # The fuzz build reads Zstandard frames of at most a 1 MiB window (and
        # refuses larger ones at once, as damaged input): the archives whose
        # first frame asks for more are written again with that window. The
        # operations target gets only the narrowed ones (its replay would
        # spend its time on the long-window originals); the readers get both.
        for tree, level, arc in archives:
            raw = open(arc, "rb").read()
            if raw[10] != 1 or zstd_window(raw[12:]) <= 1 << 20:
                continue
            name = "%s-m%d" % (tree, level)
            narrow = os.path.join(work, name + "-w20.orv")
            run([a.seed_tool, "narrow", arc, narrow])
            raw = open(narrow, "rb").read()
            put("header", name + "-w20", raw)
            put("operations", name, raw)
            put("zstd_reader", name + "-w20", raw[12:])
            enc_path = os.path.join(work, name + "-w20.enc")
            run([a.seed_tool, "encrypt", narrow, enc_path])
            enc = open(enc_path, "rb").read()
            put("decrypt", name + "-w20", enc)
            put("header", name + "-w20-enc", enc)
            put("operations", name + "-enc", enc)
        put("store_reader", "empty-end", b"\x00" + struct.pack("<Q", 0))
        for name in ("notes.txt",):
            run([a.seed_tool, "ppmd", os.path.join(trees["mixed"], name), os.path.join(out, "ppmd_decoder", "notes")])
        run([a.seed_tool, "ppmd", os.path.join(trees["tiny"], "hello.txt"), os.path.join(out, "ppmd_decoder", "hello")])

    # The deftrace target: an even mode byte and a raw Deflate stream, made by
    # zlib at several levels and strategies from the same text inputs.
    text = open("/usr/share/common-licenses/GPL-3", "rb").read()
    for name, data, level, strategy in (("gpl-9", text[:20000], 9, zlib.Z_DEFAULT_STRATEGY),
                                        ("gpl-1", text[:8000], 1, zlib.Z_DEFAULT_STRATEGY),
                                        ("gpl-6", text[:12000], 6, zlib.Z_DEFAULT_STRATEGY),
                                        ("gpl-huff", text[:4000], 6, zlib.Z_HUFFMAN_ONLY),
                                        ("gpl-fixed", text[:3000], 6, zlib.Z_FIXED),
                                        ("short", b"hello hello hello", 6, zlib.Z_DEFAULT_STRATEGY)):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        put("deftrace", name, b"\x00" + c.compress(data) + c.flush())
    # The recomp target: an even first byte picks a container kind (byte / 2 % 3),
    # so each real container is offered under all three kinds.
    import gzip as _gzip
    import io as _io
    import zipfile as _zipfile
    zbuf = _io.BytesIO()
    with _zipfile.ZipFile(zbuf, "w", _zipfile.ZIP_DEFLATED) as z:
        z.writestr("gpl.txt", text[:6000])
        z.writestr("stored.txt", text[:500], compress_type=_zipfile.ZIP_STORED)
    containers = {"zip": zbuf.getvalue(), "gzip": _gzip.compress(text[:6000], 6),
                  "pdf": b"%PDF-1.4\n1 0 obj\n<< /Length 99 /Filter /FlateDecode >>\nstream\n"
                         + zlib.compress(text[:3000], 9) + b"\nendstream\nendobj\n%%EOF\n"}
    for kind, data in containers.items():
        for sel in (0, 2, 4):
            put("recomp", "%s-%d" % (kind, sel), bytes([sel]) + data)
    lists = {
        "plain": b"a.txt\nsub/b.bin\n",
        "crlf-quotes": b"\"with space.txt\"\r\n  padded  \r\n\r\n*.wav\r\n",
        "bad-utf8": b"caf\xe9.txt\n\xff\xfe\n\xc3\xa9t\xc3\xa9\n",
        "bom-noeol": b"\xef\xbb\xbfone\ntwo",
        "blank": b"\n\n   \n\t\n",
    }
    for k, v in lists.items():
        put("listfile", k, v)
    cmdlines = {
        "add": ["a", "-m5", "-mt4", "-p", "secret-pw", "out.orv", "dir/", "-x*.tmp"],
        "extract": ["x", "-o+", "-d", "dest", "arc.orv", "a/*", "--", "-literal"],
        "list": ["v", "arc.orv", "-pw"],
        "flat": ["e", "-op", "-y", "arc.orv"],
        "help": ["-help"],
        "bad-level": ["a", "x.orv", "-m9", "f"],
        "test": ["t", "-q", "arc.orv"],
        "delete": ["d", "arc.orv", "a.txt", "-x", "b"],
    }
    for k, v in cmdlines.items():
        put("cmdline", k, b"\x00".join(s.encode() for s in v))
    skins = {
        "minimal": '{"vars": {}}',
        "named": '\ufeff{"name": "Ocean Blue!", "dark": false, "vars": {"--bg": "#EEF5FF", "radius": 14,}}',
        "layers": json.dumps({"id": "layers", "name": "Layers", "vars": {
            "bg": "#1D1D3A", "accent": "rgba(30,155,255,.30)", "glow": "rgb(30 155 255 / 50%)",
            "app-bg": "radial-gradient(circle at 30px 30px, #B8331F 0 13px, #9E2716 13px 15px, transparent 15.5px)"
                      " 0 0 / 120px 120px, conic-gradient(from 160deg at 50% -6%, transparent 0deg,"
                      " rgba(57,255,20,.16) 12deg 28deg, transparent 40deg), repeating-linear-gradient(to top right,"
                      " #102658 0%, #04091C 10px) 0 40% / 100% 40% no-repeat, radial-gradient(1200px 600px at 50%"
                      " -10%, red, transparent 60%), #F0C8",
            "panel-bg": "linear-gradient(180deg, #0E224E 0%, #050C24 100%)"}}),
        "escapes": r'{"name": "\u00e9\ud83d\ude00 \q", "id": " x ", "vars": {"a": [1, {"b": null}], "c": true}}',
    }
    for k, v in skins.items():
        put("skin_file", k, v.encode())
    # Shaped text: a style and size byte, then a file name in each script and the mixes.
    names = {
        "latin": "Report 2024.pdf", "hindi": "संक्षिप्त करें।", "bengali": "ফাইল নিষ্কাশন.txt",
        "arabic-digits": "مرحبا 2024", "arabic-indic": "ملف ٢٠٢٤", "two-paragraphs": "abc\nملف\r\nनम",
        "chinese": "压缩文件.orv", "embeddings": "\u202b\u202aabc\u2067نص\u2069\u202c",
    }
    for i, (k, v) in enumerate(names.items()):
        put("textshape", k, bytes([(i * 7) & 0xFF]) + v.encode())
    put("textshape", "bad-utf8", b"\x19\xff\xfe\xc0\x80 \xed\xa0\x80 \xd9\x85")
    counts = {t: len(os.listdir(os.path.join(out, t))) for t in TARGETS}
    print("corpora in %s: %s" % (out, ", ".join("%s %d" % kv for kv in counts.items())))
    empty = [t for t, c in counts.items() if c == 0]
    if empty:
        sys.exit("make_fuzz_corpora: no seeds for " + ", ".join(empty))


if __name__ == "__main__":
    main()
