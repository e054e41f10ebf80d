// Helper of tools/make_fuzz_corpora.py, built with the replay driver:
//   fuzz_seed_tool stream  <archive> <out>  the decoded entry stream of an
//                                           unencrypted archive (any method)
//   fuzz_seed_tool encrypt <archive> <out>  the same archive sealed under the
//                                           fuzz key (cheap KdfParams), so the
//                                           decryption and header targets can
//                                           open it without a full Argon2id run
//   fuzz_seed_tool ppmd    <file> <out>     the file PPMd-coded (order 6, 256 KiB)
//                                           behind the ppmd_decoder target's shape byte
//   fuzz_seed_tool narrow  <archive> <out>  a Zstandard-stream archive written again
//                                           with the fuzz build's 1 MiB window (its
//                                           reader refuses larger windows)
#include <zstd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_archive.h"
#include "engine/ppmd.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

using namespace orvex;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_seed_tool: %s\n", what.c_str());
  return 2;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  auto f = platform::open_read(path);
  if (!f) return false;
  std::uint8_t buf[65536];
  for (;;) {
    auto r = f->read(buf);
    if (!r) return false;
    if (*r == 0) return true;
    out.insert(out.end(), buf, buf + *r);
  }
}

bool write_file(const std::string& path, ByteSpan data) {
  auto f = platform::create_truncate_nofollow(path);
  return f && f->write_all(data).has_value();
}

// The decoded entry stream of an unencrypted archive; an error text or "".
std::string decoded_stream(const std::string& path, std::vector<std::uint8_t>& stream) {
  ArchiveOpenParams options;
  options.path = path;
  options.block_reader = new_block_reader;
  auto opened = open_archive(options);
  if (auto* e = std::get_if<CommandError>(&opened)) return e->message;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));
  VectorSink sink(stream);
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    auto r = reader.read(buf);
    if (!r) return r.error().text();
    if (*r == 0) break;
    if (!sink.write(ByteSpan(buf.data(), *r))) return "write";
  }
  close_archive(std::move(reader));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: fuzz_seed_tool stream|encrypt|ppmd|narrow <in> <out>");
  const std::string mode = argv[1], in = argv[2], out = argv[3];
  if (mode == "stream") {
    std::vector<std::uint8_t> stream;
    if (const std::string e = decoded_stream(in, stream); !e.empty()) return fail(e);
    return write_file(out, stream) ? 0 : fail("cannot write " + out);
  }
  if (mode == "narrow") {
    std::vector<std::uint8_t> raw, stream;
    if (!read_file(in, raw) || raw.size() < ARCHIVE_HEADER_LEN) return fail("cannot read " + in);
    auto header = check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN>(raw.data(), 12), in);
    auto* h = std::get_if<ArchiveHeader>(&header);
    if (!h || h->encrypted || raw.size() < ARCHIVE_HEADER_LEN + 5) return fail("not an unencrypted archive: " + in);
    if (const std::string e = decoded_stream(in, stream); !e.empty()) return fail(e);
    // As the fuzz build's writer streams it: no content size, a 1 MiB window,
    // the checksum flag of the archive's own first frame.
    const bool checksum = (raw[ARCHIVE_HEADER_LEN + 4] & 4) != 0;
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    std::vector<std::uint8_t> narrowed(raw.begin(), raw.begin() + ARCHIVE_HEADER_LEN);
    std::vector<std::uint8_t> piece(ZSTD_CStreamOutSize());
    if (!cctx || ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 20)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, checksum ? 1 : 0)))
      return fail("cannot set up Zstandard");
    ZSTD_inBuffer src{stream.data(), stream.size(), 0};
    for (ZSTD_EndDirective step : {ZSTD_e_continue, ZSTD_e_end}) {
      for (;;) {
        ZSTD_outBuffer dst{piece.data(), piece.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx.get(), &dst, &src, step);
        if (ZSTD_isError(left)) return fail(ZSTD_getErrorName(left));
        narrowed.insert(narrowed.end(), piece.begin(), piece.begin() + std::ptrdiff_t(dst.pos));
        if (step == ZSTD_e_continue ? src.pos == src.size : left == 0) break;
      }
    }
    return write_file(out, narrowed) ? 0 : fail("cannot write " + out);
  }
  if (mode == "encrypt") {
    std::vector<std::uint8_t> plain;
    if (!read_file(in, plain) || plain.size() < ARCHIVE_HEADER_LEN) return fail("cannot read " + in);
    auto header = check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN>(plain.data(), 12), in);
    auto* h = std::get_if<ArchiveHeader>(&header);
    if (!h || h->encrypted) return fail("not an unencrypted archive: " + in);
    const auto head = encode_archive_header(true, h->method);
    const KdfParams params = fuzz::fuzz_kdf_params();
    const auto kdf = encode_kdf_params(params);
    std::array<std::uint8_t, HEADER_AD_LEN> ad{};
    std::copy(head.begin(), head.end(), ad.begin());
    std::copy(kdf.begin(), kdf.end(), ad.begin() + ARCHIVE_HEADER_LEN);
    std::vector<std::uint8_t> sealed(ad.begin(), ad.end());
    auto below = std::make_unique<VectorSink>(sealed);
    EncryptWriter writer(std::move(below), fuzz::fuzz_key(), params.nonce_prefix, ad);
    if (!writer.write(ByteSpan(plain.data() + ARCHIVE_HEADER_LEN, plain.size() - ARCHIVE_HEADER_LEN)) ||
        !writer.finish())
      return fail("encryption failed");
    return write_file(out, sealed) ? 0 : fail("cannot write " + out);
  }
  if (mode == "ppmd") {
    std::vector<std::uint8_t> plain;
    if (!read_file(in, plain)) return fail("cannot read " + in);
    // Shape byte: order 2 + 4 = 6, memory 64 KiB << 2.
    std::vector<std::uint8_t> coded{std::uint8_t(4 | (2 << 4))};
    VectorSink sink(coded);
    auto enc = ppmd::Encoder::create(6, ppmd::MIN_MEMORY << 2, sink);
    if (!enc || !(*enc)->write(plain) || !(*enc)->finish()) return fail("PPMd encoding failed");
    return write_file(out, coded) ? 0 : fail("cannot write " + out);
  }
  return fail("unknown mode " + mode);
}
