/*
 * Turns sound requests and frame ticks into output. An effect request passes the focus rule and
 * its channel's volume before it takes the engine's lock and gets a player over a ready-made
 * buffer. Music runs the other way: the mixer pulls bytes through playlist::Read, which chains the
 * decoded tracks. The percentages sit in one table under their own lock; music follows a change at
 * the next tick, while an effect keeps the volume it started with. The first tick or audible
 * effect opens the device, and that attempt is made once.
 */
#include "internal/desk/shell/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "engine/audio.h"
#include "engine/embed.h"
#include "engine/engine.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/kit/randgen.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace qm::desk {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
// After a second with no effect and the music paused (the window without the
// focus), the mixer closes its device until the next sound: its thread would
// otherwise wake for each buffer of silence, about a sixth of what a resting
// screen costs the process.
constexpr uint64_t kQuietMs = 1000;

const char* channelName(int ch) {
  switch (ch) {
    case chanMusic: return "music";
    case chanAlert: return "alerts";
    case chanEffect: return "effects";
  }
  return nullptr;
}

int channelOf(soundKind k) { return k == soundRestart || k == soundAttack ? chanAlert : chanEffect; }

// The one sound engine of the run.
audioEngine& theEngine() {
  // Built on first use; at exit its destructor runs stop().
  static audioEngine e;
  return e;
}

}  // namespace

double soundGain(soundKind k) {
  switch (k) {
    case soundChime: return 0.6;
    case soundClick: return 0.5;
    case soundPlace: return 0.7;
    case soundRestart: return 0.8;
    case soundAttack: return 0.8;
  }
  return 0;
}

// ---- volumes ----

const std::map<std::string, int, std::less<>>& volumeDefaults() {
  static const std::map<std::string, int, std::less<>> d{{"master", 100}, {"music", 20}, {"alerts", 100}, {"effects", 100}};
  return d;
}

volumeTable audioVol{{}, volumeDefaults()};

// The new table is built aside and moved in under the lock, so a reader never meets a half-filled
// one. A saved music value of 130 becomes 100, and a missing one becomes 20.
void loadAudioVolumes(const std::map<std::string, int>& saved) {
  std::map<std::string, int, std::less<>> next;
  for (const auto& [name, def] : volumeDefaults()) {
    auto it = saved.find(name);
    next[name] = it == saved.end() ? def : std::clamp(it->second, 0, 100);
  }
  std::unique_lock lock(audioVol.mu);
  audioVol.pct = std::move(next);
}

int audioPercent(std::string_view name) {
  std::shared_lock lock(audioVol.mu);
  auto it = audioVol.pct.find(name);
  return it == audioVol.pct.end() ? 0 : it->second;
}

bool setAudioPercent(std::string_view name, int value) {
  if (!volumeDefaults().contains(name)) return false;
  value = std::clamp(value, 0, 100);
  std::unique_lock lock(audioVol.mu);
  auto it = audioVol.pct.find(name);
  if (it == audioVol.pct.end()) {
    audioVol.pct.emplace(std::string(name), value);
    return true;
  }
  if (it->second == value) return false;
  it->second = value;
  return true;
}

double channelVolume(int channel) {
  const char* name = channelName(channel);
  if (!name) return 0;
  // With master at 50 and music at 20 this gives 0.5 × 20 / 100 = 0.1. Each percentage is read
  // under its own lock, so a change may fall between the two reads.
  return audioPercent("master") / 100.0 * audioPercent(name) / 100.0;
}

bool soundAllowed(soundKind k, bool focused) { return focused || channelOf(k) == chanAlert; }

// ---- buffers ----

pcmBuffer pcmOf(const std::function<double(double)>& f, double seconds) {
  // The fraction is dropped: 0.035 s gives 1543.5, so 1543 frames and 6172 bytes.
  auto n = static_cast<size_t>(seconds * kRate);
  pcmBuffer out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    double s = std::clamp(f(t), -1.0, 1.0);
    auto v = static_cast<int16_t>(s * 32767);  // truncates toward zero
    // Splitting the unsigned form gives little-endian bytes on any host: -1.0 becomes -32767, or
    // 0x8001, stored as 01 80. Left and right get the same sample.
    auto u = static_cast<uint16_t>(v);
    uint8_t lo = static_cast<uint8_t>(u & 0xff), hi = static_cast<uint8_t>(u >> 8);
    out[i * 4 + 0] = lo;
    out[i * 4 + 1] = hi;
    out[i * 4 + 2] = lo;
    out[i * 4 + 3] = hi;
  }
  return out;
}

pcmBuffer chimePCM() {
  auto note = [](double t, double start, double end, double freq) {
    if (t < start || t >= end) return 0.0;
    // The half-sine envelope is zero at both ends of the note, so it starts and stops without a
    // jump. The two notes overlap from 0.1 to 0.12 s; their sum stays within 0.5, clear of the
    // clamp.
    return 0.25 * std::sin(kPi * (t - start) / (end - start)) * std::sin(2 * kPi * freq * t);
  };
  return pcmOf([&](double t) { return note(t, 0, 0.12, 880) + note(t, 0.1, 0.28, 1175); }, 0.3);
}

pcmBuffer clickPCM() {
  return pcmOf([](double t) { return 0.35 * std::exp(-150 * t) * std::sin(2 * kPi * 1600 * t); }, 0.035);
}

pcmBuffer placePCM() {
  randGen r(7);  // the same thud every run
  return pcmOf(
      [&](double t) {
        // The phase (150 - 60t)t makes the pitch fall as 150 - 120t, from 150 Hz to about 124 Hz
        // at the end. The noise term draws one number per sample, so its repeatability rests on
        // pcmOf calling this once per frame in time order.
        return 0.55 * std::exp(-22 * t) * std::sin(2 * kPi * (150 - 60 * t) * t) +
               0.25 * std::exp(-260 * t) * (2 * r.uniform() - 1);
      },
      0.22);
}

pcmBuffer restartPCM() {
  auto g = [](double u) {
    double h = u < 0.18 ? 660 : 440;
    return 0.3 * std::sin(kPi * std::fmod(u, 0.18) / 0.18) *
           (std::sin(2 * kPi * h * u) + 0.4 * std::sin(2 * kPi * 2 * h * u));
  };
  return pcmOf(
      [&](double t) {
        if (t < 0.36) return g(t);
        if (t >= 0.5 && t < 0.86) return g(t - 0.5);
        return 0.0;
      },
      0.85);
}

pcmBuffer attackPCM() {
  return pcmOf(
      [](double t) {
        double m = std::fmod(t, 0.22);
        // Bursts of 0.12 s start at 0, 0.22 and 0.44 s; the 0.66 limit keeps a fourth from
        // starting before the buffer ends.
        if (t >= 0.66 || m >= 0.12) return 0.0;
        return 0.32 * std::sin(kPi * m / 0.12) * (std::sin(2 * kPi * 880 * t) + 0.6 * std::sin(2 * kPi * 1320 * t));
      },
      0.7);
}

// ---- the music stream ----

playlist::playlist() : open(engine::openMP3) {}
// Defined here because the header only forward-declares PCMSource, and destroying the unique_ptr
// needs the complete type.
playlist::~playlist() = default;
playlist::playlist(playlist&&) noexcept = default;
playlist& playlist::operator=(playlist&&) noexcept = default;

size_t playlist::Read(std::span<uint8_t> buf) {
  const size_t whole = buf.size() & ~size_t{3};
  if (whole == 0) return 0;
  size_t have = 0;
  if (cur && !carry.empty()) {
    // At most 3 bytes are carried and whole is at least 4, so they always fit.
    std::memcpy(buf.data(), carry.data(), carry.size());
    have = carry.size();
  }
  carry.clear();
  // Bounds the work of one call when tracks fail or end at once: two tracks allow 6 tries. A read
  // that yields bytes spends none.
  int tries = 2 * static_cast<int>(tracks.size()) + 2;
  while (tries > 0) {
    if (!cur) {
      if (tracks.empty()) break;
      auto track = tracks[next % tracks.size()];
      ++next;
      auto d = open ? open(track, rate) : std::unexpected(std::string("no decoder"));
      if (!d || !*d) {
        ++failed;
        --tries;
        continue;
      }
      failed = 0;
      cur = std::move(*d);
      have = 0;
    }
    auto got = cur->read(buf.subspan(have, whole - have));
    if (got && *got > 0) {
      have += std::min(*got, whole - have);
      size_t cut = have & ~size_t{3};
      if (cut == 0) continue;  // not yet one whole frame: read on
      // With 10 bytes in hand, 8 are returned and the last 2 wait here for the next call.
      carry.assign(buf.begin() + static_cast<std::ptrdiff_t>(cut), buf.begin() + static_cast<std::ptrdiff_t>(have));
      return cut;
    }
    // The end or an error: the next try opens the next track. A partial
    // frame of the old track is dropped, so the next one starts aligned.
    cur.reset();
    have = 0;
    --tries;
  }
  std::memset(buf.data(), 0, whole);
  return whole;
}

// ---- the engine ----

audioEngine::audioEngine() = default;
audioEngine::~audioEngine() { stop(); }

void audioEngine::start() {
  if (tried) return;
  // Set before the attempt, so a failure is not retried every frame; stop() leaves it set, so
  // sound does not come back after it.
  tried = true;
  try {
    auto m = engine::openMixer(kRate);
    if (!m) {
      logf("sound: not available: %v", m.error());
      return;
    }
    pcm[soundChime] = chimePCM();
    pcm[soundClick] = clickPCM();
    pcm[soundPlace] = placePCM();
    pcm[soundRestart] = restartPCM();
    pcm[soundAttack] = attackPCM();
    auto pl = std::make_shared<playlist>();
    pl->rate = kRate;
    for (const char* f : musicFiles) {
      std::string_view p = f;
      p.remove_prefix(7);  // the embedded tree's root is "assets"
      if (auto bytes = embed::assets().open(p)) pl->tracks.push_back(*bytes);
    }
    // Handed over only once the buffers are filled: a non-null ctx tells play() that pcm is ready.
    ctx = std::move(*m);
    if (!pl->tracks.empty()) {
      // The callback holds its own shared_ptr, which keeps the playlist alive after start()
      // returns.
      music = ctx->newStreamPlayer([pl](std::span<uint8_t> b) { return pl->Read(b); });
      if (music) {
        music->setVolume(channelVolume(chanMusic));
        music->play();
      }
    }
  } catch (const std::exception& e) {
    logf("sound: not available: %v", e.what());
    music.reset();
    ctx.reset();
  } catch (...) {
    logf("sound: not available: %v", "unknown failure");
    music.reset();
    ctx.reset();
  }
}

void audioEngine::tick(bool focused) {
  if (!audioOn) return;
  std::lock_guard lock(mu);
  start();
  if (!ctx) return;
  if (music) {
    music->setVolume(channelVolume(chanMusic));
    if (focused && !music->playing()) {
      music->play();
    } else if (!focused && music->playing()) {
      music->pause();
    }
  }
  ctx->rest(kQuietMs);
}

void audioEngine::play(soundKind k) {
  if (!audioOn) return;
  // The kind also indexes pcm below, so it must be in range.
  if (k < 0 || k >= soundKinds) return;
  bool focused = soundFocused ? soundFocused() : engine::isFocused();
  if (!soundAllowed(k, focused)) return;
  double v = channelVolume(channelOf(k));
  // A muted effect ends here, without opening the device or using a player.
  if (v <= 0) return;
  std::lock_guard lock(mu);
  start();
  if (!ctx) return;
  std::erase_if(busy, [](const auto& p) { return !p->playing(); });
  // Finished players were just removed, so this counts live ones: with 24 playing one more may
  // start, with 25 it is dropped.
  if (busy.size() > 24) return;
  auto p = ctx->newPlayer(pcm[k]);
  if (!p) return;
  p->setVolume(soundGain(k) * v);
  if (!p->play()) return;
  // The list owns the player while it sounds; one that failed to start is freed on return instead.
  busy.push_back(std::move(p));
}

void audioEngine::stop() {
  std::lock_guard lock(mu);
  // Players are released before the mixer that made them. A later tick or play finds ctx null and
  // returns.
  busy.clear();
  music.reset();
  ctx.reset();
}

void audioTick(bool focused) { theEngine().tick(focused); }
void playSound(soundKind k) { theEngine().play(k); }
void playChime() { playSound(soundChime); }
void stopAudio() { theEngine().stop(); }

}  // namespace qm::desk
