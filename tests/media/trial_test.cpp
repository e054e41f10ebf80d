/*
 * Checks how a media filter is chosen, from the size of the sample to the final decision. The
 * first tests call the pure helpers with plain numbers: which windows or rows are read, which
 * candidates are tried, and how much smaller a result must be to win. The later ones run the whole
 * path on generated files: the sniffer describes the run, the trial compresses a sample plainly
 * and with each candidate, and the decision rule picks from those sizes. The last tests cover a
 * file that shrank after sniffing and the filter modes that override the trial.
 */
#include "media/audio_codec.h"
#include "media_test_util.h"

namespace orvex::test {
namespace {

TEST(Trial, AudioWindows) {
  // A 16-bit stereo run of exactly 3 MiB is tried whole; one frame more gives three windows.
  auto whole = audio_trial_windows(0x300000 / 4, 4, false);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].frames, 0x300000u / 4);
  auto three = audio_trial_windows(0x300000 / 4 + 1, 4, false);
  ASSERT_EQ(three.size(), 3u);
  // 196608 frames of 4 bytes are 768 KiB, so the three windows together read 2.25 MiB, less than
  // the largest run that is tried whole.
  for (auto& w : three) EXPECT_EQ(w.frames, 196608u);
  auto big = audio_trial_windows(10000000, 4, false);
  ASSERT_EQ(big.size(), 3u);
  // The windows start at 5%, 45% and 85% of the run.
  EXPECT_EQ(big[0].start, 500000u);
  EXPECT_EQ(big[1].start, 4500000u);
  EXPECT_EQ(big[2].start, 8500000u);
  // The last window never runs past the end.
  auto tight = audio_trial_windows(800000, 4, false);
  // 85% of 800000 is 680000, and a full window from there would end at 876608. The minimum
  // therefore picks 800000: the window has to end exactly with the run.
  EXPECT_EQ(tight[2].start + tight[2].frames, std::min<std::uint64_t>(800000, 800000 * 85 / 100 + 196608));
  EXPECT_LE(tight[2].start + tight[2].frames, 800000u);
  // With the last argument true, a run that gave three windows above is covered by one.
  EXPECT_EQ(audio_trial_windows(10000000, 4, true).size(), 1u);
}

TEST(Trial, ImageRows) {
  // One row is already larger than the 4 MiB budget, but the trial needs at least one row to
  // measure. In the next case 4 MiB / 4096 gives the 1024 rows.
  EXPECT_EQ(image_trial_rows(5000000, 100, false), 1u);
  EXPECT_EQ(image_trial_rows(4096, 5000, false), 1024u);
  EXPECT_EQ(image_trial_rows(4096, 100, false), 100u);
  EXPECT_EQ(image_trial_rows(4096, 5000, true), 5000u);
}

TEST(Trial, DecisionRule) {
  auto trial = [](std::uint64_t plain, std::vector<TrialCandidate> c) {
    TrialResult t;
    t.plain_size = plain;
    t.candidates = std::move(c);
    return t;
  };
  // A filter has to save more than 2%: of 1000 plain bytes, 980 is not enough and 979 is.
  EXPECT_FALSE(decide_media_filter(trial(1000, {{1, 980}})).use_filter);
  FilterChoice c = decide_media_filter(trial(1000, {{1, 979}}));
  EXPECT_TRUE(c.use_filter);
  EXPECT_EQ(c.method, 1);
  // Equal sizes: the earlier candidate wins.
  c = decide_media_filter(trial(1000, {{1, 500}, {3, 500}}));
  EXPECT_EQ(c.method, 1);
  c = decide_media_filter(trial(1000, {{1, 600}, {2, 500}, {3, 501}}));
  EXPECT_EQ(c.method, 2);
}

TEST(Trial, Candidates) {
  MediaInfo a;
  a.kind = MediaKind::Audio;
  a.bits = 8;
  std::vector<std::uint8_t> with_oac8 = {1, 3}, with_oac16 = {1, 2, 3};
  // Without the codec method 1 drops out, and at 8 bits method 2 does. The order matters too,
  // since the decision rule settles ties in favour of the earlier candidate.
  std::vector<std::uint8_t> no_oac8 = {3}, no_oac16 = {2, 3};
  EXPECT_EQ(filter_candidates(a), oac_codec_available() ? with_oac8 : no_oac8);
  a.bits = 16;
  EXPECT_EQ(filter_candidates(a), oac_codec_available() ? with_oac16 : no_oac16);
  MediaInfo img;
  img.kind = MediaKind::Image;
  // Images have their own method numbers, so this 1 does not depend on the audio codec.
  EXPECT_EQ(filter_candidates(img), (std::vector<std::uint8_t>{1}));
}

TEST(Trial, Effort) {
  // A second argument of 0 returns the first one unchanged. Otherwise, with 1 as the first, the
  // second decides: 1 gives 0, 3 to 9 give 1, and 10 gives 2. A first argument of 0 stays 0 even
  // at 19.
  EXPECT_EQ(media_filter_effort(2, 0), 2);
  EXPECT_EQ(media_filter_effort(1, 1), 0);
  EXPECT_EQ(media_filter_effort(1, 3), 1);
  EXPECT_EQ(media_filter_effort(1, 9), 1);
  EXPECT_EQ(media_filter_effort(1, 10), 2);
  EXPECT_EQ(media_filter_effort(0, 19), 0);
}

TEST(Trial, MeasuresAudioAndImages) {
  // A smooth 16-bit signal: the filters beat plain zstd clearly.
  std::vector<std::int16_t> s(200000);
  // One period of the sine is about 2094 samples, so neighbours differ little. The second term
  // adds a ripple of 0 to 12, and the peak of about 8012 stays well inside 16 bits.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::int16_t(8000 * __builtin_sin(double(i) * 0.003) + (i * 7919 % 13));
  Bytes pcm(reinterpret_cast<const std::uint8_t*>(s.data()), reinterpret_cast<const std::uint8_t*>(s.data()) + s.size() * 2);
  Bytes wav = make_wav(WavSpec{}, pcm);
  MediaInfo m = sniff_bytes(wav);
  ASSERT_EQ(m.kind, MediaKind::Audio);
  MemoryRandomReader r(wav);
  auto t = choose_media_filter_trial(r, m, 1, false);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  // The run is 400000 bytes, below the 3 MiB limit, so all of it is sampled.
  EXPECT_EQ(t->sampled_bytes, m.run_bytes());
  EXPECT_EQ(t->candidates.size(), filter_candidates(m).size());
  for (auto& c : t->candidates) EXPECT_GT(c.size, 0u);
  auto choice = choose_media_filter(r, m, 1);
  ASSERT_TRUE(choice.has_value());
  EXPECT_TRUE(choice->use_filter);

  Bytes bmp = make_bmp({256, 256, 24, 0, 40});
  MediaInfo im = sniff_bytes(bmp);
  ASSERT_EQ(im.kind, MediaKind::Image);
  MemoryRandomReader ri(bmp);
  auto ti = choose_media_filter_trial(ri, im, 1, false);
  ASSERT_TRUE(ti.has_value());
  EXPECT_EQ(ti->sampled_bytes, im.run_bytes());
  ASSERT_EQ(ti->candidates.size(), 1u);
  EXPECT_LT(ti->candidates[0].size, ti->plain_size);

  // Random samples: no filter helps.
  Bytes noise = make_wav(WavSpec{}, random_bytes(100000));
  MemoryRandomReader rn(noise);
  auto cn = choose_media_filter(rn, sniff_bytes(noise), 1);
  ASSERT_TRUE(cn.has_value());
  EXPECT_FALSE(cn->use_filter);
}

TEST(Trial, ShortenedFileIsAnError) {
  Bytes wav = make_wav(WavSpec{}, signal_bytes(100000));
  MediaInfo m = sniff_bytes(wav);
  // The file is cut after sniffing, so m still promises the full run and the trial reads past the
  // new end. It must report that instead of measuring what is left.
  wav.erase(wav.end() - 1000, wav.end());
  MemoryRandomReader r(wav);
  auto t = choose_media_filter_trial(r, m, 1, false);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind, IoErrorKind::UnexpectedEof);
}

TEST(Trial, SelectHonoursTheFilterMode) {
  Bytes noise = make_wav(WavSpec{}, random_bytes(100000));
  std::string path = temp_path("noise.wav");
  write_file(path, noise);
  auto f = platform::open_read(path);
  ASSERT_TRUE(f.has_value());
  MediaInfo m = sniff_media_file(*f, noise.size());
  ASSERT_EQ(m.kind, MediaKind::Audio);
  EXPECT_FALSE(select_media_filter(*f, m, FilterMode::Auto, 2, 2).use_filter);
  EXPECT_FALSE(select_media_filter(*f, m, FilterMode::Off, 2, 2).use_filter);
  // A fourth argument of 0 rules filters out even in Always mode.
  EXPECT_FALSE(select_media_filter(*f, m, FilterMode::Always, 0, 2).use_filter);
  FilterChoice always = select_media_filter(*f, m, FilterMode::Always, 2, 2);
  // Always skips the comparison that rejected this noise in Auto mode, but it cannot pick a filter
  // whose codec is not available.
  EXPECT_EQ(always.use_filter, oac_codec_available());
  std::uint8_t first[4];
  // The file must still be positioned at its start after sniffing and four selections, or whoever
  // reads it next would miss its first bytes.
  ASSERT_EQ(*f->read(first), 4u);
  EXPECT_EQ(std::memcmp(first, "RIFF", 4), 0);
}

}  // namespace
}  // namespace orvex::test
