/*
 * Builds the texts orvex prints about itself and returns them as strings, leaving the printing to
 * the caller. The full help is one fixed literal that passes through no formatter, while the
 * version line and the short usage are formatted around the same VERSION_TEXT. Figures quoted in
 * the help, such as the password minimum and the exit codes, are plain text tied to no constant,
 * so a change in the code has to be repeated there by hand.
 */
#include "cli/help_text.h"

#include <fmt/format.h>

#include "util/version.h"

namespace orvex {

// Printed exactly as stored: it opens with a line feed and ends with the line
// feed of its last line.
static const char* const HELP_TEXT = R"HELP(
orvex - fast archiver for the .orv format

  Compression : Zstandard (multi-threaded, fast); at -m5 LZMA2 + PPMd chosen per
                block; Deflate recompression for docx/xlsx/pptx/odt/zip/pdf/gz
  Encryption  : Argon2id key derivation + XChaCha20-Poly1305 (file names are
                encrypted too; tampering and wrong passwords are detected)

USAGE
  orvex <command> [options] <archive.orv> [files... | wildcards...] [destination\]

COMMANDS
  a    Add files/folders to a NEW archive (.orv is appended if no extension)
  x    Extract files with full paths (all, or only the names / folders /
       wildcards given after the archive name)
  e    Extract files to the current/destination folder, WITHOUT paths
  l    List archive contents (all, or only matching names)
  v    List archive contents (verbose: adds CRC32)
  lb   Bare list: only file names, one per line (handy for scripts / GUIs)
  t    Test archive integrity (CRC32 and, for encrypted archives, authentication)
  p    Print files to standard output (e.g. orvex p notes.orv todo.txt | more)
  d    Delete files or folders from an archive (it is written again without
       them; encrypted archives keep their password)
  mt   Media test: detect WAV/AIFF/MOD/BMP files and show how well each media
       filter compresses them (no archive is written)

OPTIONS                                          (zip equivalent)
  -p             Encrypt / decrypt: ask for the password. If none is entered
                 when creating, a strong random one is generated and shown.
  -p<password>   Give the password on the command line      -P <password>, -e
  -hp[password]  Same as -p (file names are ALWAYS encrypted)
  -m0 .. -m5     Compression: 0=store 1=fastest 2=fast 3=good 4=high
                 5=maximum (DEFAULT: LZMA2/PPMd, smallest)    -0 .. -9
                 For speed instead of size use -m2 (often 50x faster).
  -mt<N>         Use N threads (default: all cores)
  -mc-           Do not use the content filters (media codecs and Deflate
                 recompression): every file is compressed as it is
  -mc+           Always use the media filter for detected media files (no trial)
  -r             Recurse into folders (always on: folders are always recursed)
  -ep            Store only the name of each argument, no path         -j
  -ep1           Do not store the base folder name of a folder argument
  -o+            Overwrite existing files without asking              -o
  -o-            Skip existing files without asking                   -n
  -or            Rename extracted files that already exist (name (1).ext)
  -y             Assume Yes on all queries (overwrite)
  -x<pattern>    Exclude files matching the pattern (can be repeated)  -x <pattern>
  -d <dir>       Extract into <dir> (or give a path ending in \ or / ).
                 For folders with spaces prefer -d "C:\My Folder" - a quoted path
                 ending in a backslash is mis-parsed by Windows.
  -inul, -idq, -q  Quiet: print only errors
  -h, -help, -?  Show this help
  -V, -version   Show the version
  @<listfile>    Read file names from a text file, one per line
  --             Stop option parsing (the rest are file names)

  Accepted and ignored for compatibility with the front-ends of other archivers
  (the format is always solid): -s -k -ms -md -ma -ibck -idp -rr -ts* -w<path> ...

EXAMPLES
  orvex a backup.orv C:\Docs\*.txt Photos\          create archive
  orvex a -m5 -mt8 big.orv Projects\                maximum compression, 8 threads
  orvex a -p secret.orv Taxes2026\                  encrypted, asks for password
  orvex a -pBlueKettle42Go secret.orv file.pdf      encrypted, password on the command line
  orvex x backup.orv C:\Restore\                    extract with paths
  orvex x backup.orv Docs/report.pdf                extract ONE file (with its path)
  orvex e backup.orv Docs/report.pdf -d C:\Out      extract one file, without its path
  orvex x backup.orv Photos -d C:\Restore           extract one folder and its contents
  orvex e backup.orv *.jpg C:\Pics\                 extract only *.jpg, flat
  orvex l backup.orv                                list
  orvex l backup.orv *.pdf                          list only the PDF files
  orvex p backup.orv notes.txt                      show a file on the screen
  orvex d backup.orv Temp *.bak                     delete the Temp folder and *.bak files
  orvex t secret.orv                                test (asks for the password)
  orvex mt song.wav tracker.mod photo.bmp           which media filter wins, and by how much

PASSWORDS
  * Minimum length when creating: 8 characters. Use a long passphrase.
  * -p<password> is visible to other users in the process list. Prefer -p (prompt)
    or the environment variable ORVEX_PASSWORD.
  * Lost password = lost data. There is no backdoor and no recovery.

EXIT CODES
  0 success      1 warning (some files skipped)   2 fatal error
  3 corrupt archive / CRC error                   7 bad command line
  10 no files matched                             11 wrong or missing password

MEDIA FILES (WAV, AIFF, MOD, BMP)
  orvex looks at the CONTENT of every file (not its extension). For uncompressed
  audio and images it trial-compresses a sample with each media filter and keeps the
  smallest result, falling back to normal compression when nothing wins:
    OAC         lossless audio codec (adaptive prediction + Rice coding), 8/16/24/32-bit
                PCM, mono to 8 channels; ProTracker MOD sample data (8-bit)
    Shuffle     byte-plane separation (helps odd material such as companded audio)
    Shuf+Delta  byte-plane separation after a per-channel delta
    MED         BMP images: colour decorrelation + edge-aware pixel predictor
  Everything is lossless and verified while writing. Already-compressed media (MP3,
  JPEG, FLAC, PNG, MP4 ...) is not touched. Archives that use media filters need
  orvex 1.1 or newer to be read.

OFFICE FILES, PDF AND GZIP (at -m4 and -m5)
  docx, xlsx, pptx, odt, ods, epub, jar, zip, pdf and .gz files are already
  Deflate-compressed inside, so ordinary archivers can hardly shrink them. orvex
  decodes those inner streams, compresses the plain content much better and
  rebuilds the original Deflate streams bit for bit when extracting (deftrace).
  Archives that use this, or -m5, need orvex 1.2 or newer to be read.

SELECTING FILES (x, e, l, v, lb, t, p, d)
  Names are the paths shown by 'orvex l', with / or \ between folders. A name
  matches that file, or that folder and everything in it. A name without a
  folder (report.pdf, *.jpg) matches in every folder. Wildcards: * ? [abc].
  -x<pattern> excludes. On Windows names are not case sensitive.
  Note: a name ending in \ or / is taken as the destination folder for x / e;
  write a folder to extract as "Photos" (no trailing slash) or use -d.

ORVIEW - THE ARCHIVE BROWSER
  Orview.exe (installed next to orvex.exe) opens .orv archives in a window:
  browse folders, search, view text files, extract or delete what you choose.
  'Orview archive.orv' opens that archive directly; the setup makes it the
  program for .orv files.
  The Orvex and Orview windows each have a button that switches to the other
  program, and they share the language setting.

RIGHT-CLICK MENU OF THE FILE MANAGER
  orvex --install-menu [--all-users]    add an "Orvex" submenu
  orvex --uninstall-menu [--all-users]  remove it (--all-users: Windows only)
  Files and folders: Add to archive... / Add to archive here. .orv archives:
  Open with Orview / Extract files... / Extract here / Extract to its own folder.
  Windows: Explorer (the setup adds it; Windows 11: "Show more options").
  Linux: Dolphin, Nemo, Nautilus (Scripts > Orvex). macOS: Finder Quick Actions.
  The menu runs:  orvex --add | --add-here <items>
                  Orview --extract | --extract-here | --extract-to <archives>

NOTES
  * Started without arguments (e.g. double-clicked), orvex opens its window:
    drop files or folders on it to compress them with the best compression.
  * Adding to an existing archive is not supported (solid format): create a new
    archive, or use -o+ to overwrite an existing one.
  * Symbolic links are skipped when creating and refused when extracting.
  * Dates are shown in UTC.
)HELP";

// Copies the literal unformatted, so braces and backslashes in the help stand for themselves. Only
// the sequence that closes the raw string may not occur in it. The entry point prints the result
// as it is, so the line feeds at both ends of the literal reach the user.
std::string help_text() { return HELP_TEXT; }

// The line feed is part of the result; the entry point adds none when it prints this.
std::string version_line() { return fmt::format("orvex {}\n", VERSION_TEXT); }

// The entry point prints this when no window can be opened and then ends with the usage error's
// exit code. It names only the main commands and points to -help for the rest, so a new command
// has to be added to the full help even if it is left out here.
std::string short_usage() {
  // Unlike the full help this is a format string: the first {} takes the version, and a literal
  // brace added to the text would have to be doubled. The adjacent literals join into one, so each
  // line needs its own \n.
  return fmt::format(
      "orvex {} - fast archiver for the .orv format\n"
      "\n"
      "Usage: orvex <command> [options] <archive.orv> [files...]\n"
      "Commands: a (add)  x (extract)  e (extract flat)  l (list)  t (test)  d (delete)  p (print)\n"
      "\n"
      "Use 'orvex -help' for all options and examples.\n",
      VERSION_TEXT);
}

}  // namespace orvex
