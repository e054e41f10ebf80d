#!/usr/bin/python3
"""Makes the real Deflate containers the recompression tests run on.

Usage: make_fixtures.py OUTDIR

Every file is made here by a Debian tool from files of the system:
  gzip-N.gz        gzip -N of a licence text (N = 1..9), with its file name
  gzip-multi.gz    two gzip members back to back (cat of two gzip files)
  zip-N.zip        zip -N -r of a folder of licence texts (N = 0 stores them)
  zip-mixed.zip    deflated members and one member added stored (zip -0)
  python.docx      a ZIP in the shape of an office document, made by Python's
                   zipfile with zlib (the way office suites write them)
  gs.pdf, qpdf.pdf a PDF from ghostscript, and that PDF rewritten by qpdf
  lo.docx, lo.odt  documents from LibreOffice, only when it is installed
The manifest lists one file a line: name, container, and "zlib" when every
Deflate stream in it was made by zlib (the reconstruction must take them all),
"other" otherwise. Missing tools only leave their files out.
"""
import os
import shutil
import subprocess
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []

licences = "/usr/share/common-licenses"
texts = [os.path.join(licences, n) for n in ("GPL-3", "Apache-2.0", "LGPL-2.1", "MPL-2.0", "Artistic")]
texts = [t for t in texts if os.path.isfile(t)]
if not texts:
    raise SystemExit("no licence texts found in " + licences)
main_text = texts[0]


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def have(tool):
    return shutil.which(tool) is not None


if have("gzip"):
    for level in range(1, 10):
        name = "gzip-%d.gz" % level
        src = os.path.join(out, "licence.txt")
        shutil.copyfile(main_text, src)
        with open(os.path.join(out, name), "wb") as f:
            run(["gzip", "-%d" % level, "-c", src], stdout=f)
        manifest.append((name, "gzip", "other"))
    with open(os.path.join(out, "gzip-multi.gz"), "wb") as f:
        for t in texts[:2]:
            f.write(subprocess.run(["gzip", "-6", "-c", t], check=True, stdout=subprocess.PIPE).stdout)
    manifest.append(("gzip-multi.gz", "gzip", "other"))

folder = os.path.join(out, "folder")
os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
for i, t in enumerate(texts):
    shutil.copyfile(t, os.path.join(folder, "sub" if i % 2 else "", os.path.basename(t) + ".txt"))
if have("zip"):
    for level in (0, 1, 6, 9):
        name = "zip-%d.zip" % level
        path = os.path.join(out, name)
        if os.path.exists(path):
            os.remove(path)
        run(["zip", "-q", "-X", "-%d" % level, "-r", path, "."], cwd=folder)
        manifest.append((name, "zip", "other"))
    mixed = os.path.join(out, "zip-mixed.zip")
    if os.path.exists(mixed):
        os.remove(mixed)
    run(["zip", "-q", "-X", "-r", mixed, "."], cwd=folder)
    shutil.copyfile(main_text, os.path.join(out, "stored-member.txt"))
    run(["zip", "-q", "-X", "-0", mixed, "stored-member.txt"], cwd=out)
    manifest.append(("zip-mixed.zip", "zip", "other"))

body = open(main_text, "rb").read().decode("utf-8", "replace")
paragraphs = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % line.replace("&", "&amp;").replace("<", "&lt;")
                     for line in body.splitlines())
with zipfile.ZipFile(os.path.join(out, "python.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
               'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr("mimetype", "application/vnd.openxmlformats-officedocument", compress_type=zipfile.ZIP_STORED)
    z.writestr("word/document.xml", '<?xml version="1.0"?><w:document><w:body>%s</w:body></w:document>' % paragraphs)
    z.writestr("word/styles.xml", "<w:styles>" + "<w:style w:type=\"paragraph\"/>" * 200 + "</w:styles>")
manifest.append(("python.docx", "zip", "zlib"))

if have("gs"):
    ps = os.path.join(out, "text.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Courier findfont 9 scalefont setfont\n")
        y = 800
        for line in body.splitlines()[:400]:
            safe = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            f.write("40 %d moveto (%s) show\n" % (y, safe))
            y -= 11
            if y < 40:
                f.write("showpage\n")
                y = 800
        f.write("showpage\n")
    pdf = os.path.join(out, "gs.pdf")
    run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf, ps],
        stdout=subprocess.DEVNULL)
    manifest.append(("gs.pdf", "pdf", "other"))
    if have("qpdf"):
        run(["qpdf", "--compress-streams=y", "--recompress-flate", "--object-streams=generate", pdf,
             os.path.join(out, "qpdf.pdf")])
        manifest.append(("qpdf.pdf", "pdf", "zlib"))

office = shutil.which("soffice") or shutil.which("libreoffice")
if office:
    src = os.path.join(out, "document.txt")
    shutil.copyfile(main_text, src)
    for ext in ("docx", "odt"):
        try:
            run([office, "--headless", "--convert-to", ext, "--outdir", out, src],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            os.replace(os.path.join(out, "document." + ext), os.path.join(out, "lo." + ext))
            manifest.append(("lo." + ext, "zip", "other"))
        except (subprocess.SubprocessError, OSError):
            pass

with open(os.path.join(out, "manifest.txt"), "w") as f:
    for name, container, maker in manifest:
        f.write("%s %s %s\n" % (name, container, maker))
