// Synthesis of the sound effects. Everything is computed in 32-bit floats, as
// the sounds were tuned; the library's sin, exp and pow may differ in the last
// bits between systems, which nobody can hear.
#include <cmath>
#include <cstring>

#include "sfx/sfx.h"
#include "util/fault.h"

namespace orvex {

namespace {
constexpr NoiseBurst NO_NOISE = {false, 0.0f, 0.0f};
constexpr Tone NO_TONE = {0, 0, 0, 0, 0, 0, 0};
}  // namespace

// Frozen: one row per sound id.
const std::array<SoundDef, SOUND_COUNT> SOUND_DEFS = {{
    // 0 click
    {{{{2400.0f, 1800.0f, 0.0f, 0.035f, 0.16f, 0.004f, 0.0f}, NO_TONE, NO_TONE, NO_TONE}}, 1, {true, 0.012f, 0.1f}},
    // 1 sounds switched on
    {{{{660.0f, 660.0f, 0.0f, 0.12f, 0.22f, 0.003f, 0.5f},
       {990.0f, 990.0f, 0.07f, 0.18f, 0.22f, 0.003f, 0.5f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 2 sounds switched off
    {{{{990.0f, 990.0f, 0.0f, 0.12f, 0.2f, 0.003f, 0.5f},
       {660.0f, 660.0f, 0.07f, 0.18f, 0.2f, 0.003f, 0.5f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 3 choose or open
    {{{{520.0f, 1040.0f, 0.0f, 0.07f, 0.22f, 0.004f, 0.0f}, NO_TONE, NO_TONE, NO_TONE}}, 1, {true, 0.006f, 0.05f}},
    // 4 job starts
    {{{{330.0f, 660.0f, 0.0f, 0.16f, 0.22f, 0.004f, 0.0f},
       {660.0f, 990.0f, 0.08f, 0.14f, 0.12f, 0.004f, 0.0f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 5 archive listed
    {{{{300.0f, 900.0f, 0.0f, 0.18f, 0.2f, 0.004f, 0.0f},
       {1175.0f, 1175.0f, 0.12f, 0.25f, 0.12f, 0.003f, 0.5f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 6 done
    {{{{1046.5f, 1046.5f, 0.0f, 0.35f, 0.2f, 0.003f, 0.5f},
       {1318.5f, 1318.5f, 0.07f, 0.35f, 0.18f, 0.003f, 0.5f},
       {1568.0f, 1568.0f, 0.14f, 0.4f, 0.17f, 0.003f, 0.5f},
       {2093.0f, 2093.0f, 0.22f, 0.5f, 0.12f, 0.003f, 0.5f}}}, 4, NO_NOISE},
    // 7 failed, or done with skipped files
    {{{{440.0f, 430.0f, 0.0f, 0.16f, 0.24f, 0.004f, 0.35f},
       {349.2f, 340.0f, 0.15f, 0.26f, 0.24f, 0.004f, 0.35f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 8 entries deleted
    {{{{620.0f, 140.0f, 0.0f, 0.24f, 0.26f, 0.004f, 0.0f}, NO_TONE, NO_TONE, NO_TONE}}, 1, {true, 0.08f, 0.06f}},
    // 9 cancelled
    {{{{700.0f, 420.0f, 0.0f, 0.1f, 0.2f, 0.004f, 0.0f},
       {420.0f, 300.0f, 0.09f, 0.12f, 0.16f, 0.004f, 0.0f}, NO_TONE, NO_TONE}}, 2, NO_NOISE},
    // 10 arrival from the other program
    {{{{400.0f, 1200.0f, 0.0f, 0.22f, 0.18f, 0.004f, 0.0f},
       {1568.0f, 1568.0f, 0.16f, 0.25f, 0.1f, 0.003f, 0.5f},
       {2093.0f, 2093.0f, 0.21f, 0.25f, 0.07f, 0.003f, 0.5f}, NO_TONE}}, 3, NO_NOISE},
    // 11 files hover over the window
    {{{{900.0f, 1300.0f, 0.0f, 0.09f, 0.07f, 0.004f, 0.0f}, NO_TONE, NO_TONE, NO_TONE}}, 1, NO_NOISE},
}};

std::vector<float> render_tones(std::span<const Tone> tones, const NoiseBurst& noise) {
  const float rate = float(SOUND_SAMPLE_RATE);
  const float two_pi = 6.28318530717958647692f;
  float length = 0.0f;
  for (const Tone& t : tones) length = std::fmax(length, t.start + t.duration);
  if (noise.on) length = std::fmax(length, noise.duration);
  // A short tail of 20 ms, in which the fade-out ends.
  const std::size_t n = std::size_t((length + 0.02f) * rate);
  std::vector<float> out(n, 0.0f);

  for (const Tone& t : tones) {
    const std::size_t s0 = std::size_t(t.start * rate);
    const std::size_t m = std::size_t(t.duration * rate);
    const float ratio = t.end_freq / t.start_freq;
    float phase = 0.0f;
    for (std::size_t i = 0; i < m; ++i) {
      float time = float(i) / rate;
      float u = time / t.duration;
      float f = t.start_freq * std::pow(ratio, u);
      phase += f / rate;  // advanced first: the first sample already holds one step
      float w = std::sin(two_pi * phase);
      if (t.harmonics > 0.0f)
        w += t.harmonics * std::sin(2.0f * two_pi * phase) * std::exp(-9.0f * u) +
             0.4f * t.harmonics * std::sin(3.01f * two_pi * phase) * std::exp(-14.0f * u);
      float envelope = std::sqrt(std::fmax(1.0f - u, 0.0f)) * std::exp(-5.0f * u) * std::fmin(time / t.attack, 1.0f);
      if (s0 + i < n) out[s0 + i] += envelope * w * t.volume;
    }
  }

  if (noise.on) {
    const std::size_t h = std::size_t(noise.duration * rate);
    const std::size_t m = std::min(n, h);
    const float decay = float(h) * 0.25f;
    std::uint32_t x = 0x12345678u;  // xorshift32 state
    float lp = 0.0f;
    for (std::size_t i = 0; i < m; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      float v = float(x) / 4294967296.0f * 2.0f - 1.0f;
      lp += (v - lp) * 0.35f;
      v -= lp;  // the high part: a crisp burst rather than a rumble
      out[i] += std::exp(-float(i) / decay) * v * noise.amplitude;
    }
  }

  // 5 ms fade-out: the sound ends on an exact zero, without a click.
  const std::size_t fade = std::min<std::size_t>(n, 220);
  for (std::size_t j = 0; j < fade; ++j) out[n - 1 - j] *= float(j) / 220.0f;
  return out;
}

namespace {

void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> synth_sound(std::size_t id) {
  ORVEX_CHECK(id < SOUND_COUNT);
  const SoundDef& def = SOUND_DEFS[id];
  std::vector<float> samples = render_tones(std::span<const Tone>(def.tones.data(), def.tone_count), def.noise);
  const std::uint32_t data_size = std::uint32_t(samples.size() * 2);
  std::vector<std::uint8_t> wav(44 + std::size_t(data_size));
  std::uint8_t* p = wav.data();
  std::memcpy(p + 0, "RIFF", 4);
  put_le32(p + 4, 36 + data_size);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put_le32(p + 16, 16);
  put_le16(p + 20, 1);  // PCM
  put_le16(p + 22, 1);  // mono
  put_le32(p + 24, SOUND_SAMPLE_RATE);
  put_le32(p + 28, SOUND_SAMPLE_RATE * 2);
  put_le16(p + 32, 2);
  put_le16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  put_le32(p + 40, data_size);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float x = std::fmin(std::fmax(samples[i], -1.0f), 1.0f);
    auto s = std::int16_t(x * 32000.0f);  // truncates toward zero
    put_le16(p + 44 + 2 * i, std::uint16_t(s));
  }
  return wav;
}

SoundTable build_sound_table() {
  SoundTable table;
  for (std::size_t id = 0; id < SOUND_COUNT; ++id) table[id] = synth_sound(id);
  return table;
}

}  // namespace orvex
