"""Independent PPMd variant I (Ppmd8) coder used by the PPMd interoperability tests.

Uses Debian's python3-ppmd package (module `ppmd`). Its Ppmd8Encoder.flush()
encodes the end mark (-1) and then the 4-byte range coder flush, the same stream
layout as ours, so the two can read each other's output byte for byte.

  ppmd_reference.py check
  ppmd_reference.py encode ORDER MEMORY INPUT OUTPUT
  ppmd_reference.py decode ORDER MEMORY INPUT OUTPUT MAXSIZE

Exit status 0 on success, 3 when the module is missing, 1 on any other failure.
"""
import io
import sys

RESTART = 0  # the restore method that restarts the model when memory is full


def main(argv):
    try:
        import ppmd
    except ImportError:
        print("python3-ppmd (module ppmd) is not installed", file=sys.stderr)
        return 3
    if not hasattr(ppmd, "Ppmd8Encoder") or not hasattr(ppmd, "Ppmd8Decoder"):
        print("module ppmd has no Ppmd8 coder", file=sys.stderr)
        return 3
    if argv[1] == "check":
        return 0
    order, memory, src, dst = int(argv[2]), int(argv[3]), argv[4], argv[5]
    with open(src, "rb") as f:
        data = f.read()
    if argv[1] == "encode":
        out = io.BytesIO()
        enc = ppmd.Ppmd8Encoder(out, order, memory, RESTART)
        enc.encode(data)
        enc.flush()
        enc.close()
        result = out.getvalue()
    elif argv[1] == "decode":
        limit = int(argv[6])
        dec = ppmd.Ppmd8Decoder(io.BytesIO(data), order, memory, RESTART)
        result = dec.decode(limit)
        dec.close()
    else:
        print("unknown mode", file=sys.stderr)
        return 1
    with open(dst, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
