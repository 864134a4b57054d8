#include "internal/desk/shell/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio.h"
#include "engine/embed.h"
#include "internal/desk/kit/randgen.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets();
}

namespace qm::desk {
namespace {

int16_t sampleAt(const pcmBuffer& b, size_t frame, int side = 0) {
  return static_cast<int16_t>(b[frame * 4 + side * 2] | (b[frame * 4 + side * 2 + 1] << 8));
}

// Every test starts from the default volumes and a focused window.
class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier tests in this program may have run frames, whose tick opens
    // the program's own mixer; there is one device, so it is given back.
    stopAudio();
    loadAudioVolumes({});
    focused = true;
    soundFocused = [this] { return focused; };
    audioOn = true;
  }
  void TearDown() override {
    loadAudioVolumes({});
    soundFocused = nullptr;
  }
  bool focused = true;
};

TEST_F(Sound, EffectBuffersHaveTheirLengthsAndFirstSamples) {
  struct tc {
    const char* name;
    pcmBuffer b;
    size_t frames;
  } cases[] = {
      {"chime", chimePCM(), 13230}, {"click", clickPCM(), 1543},     {"place", placePCM(), 9702},
      {"restart", restartPCM(), 37485}, {"attack", attackPCM(), 30869},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.b.size(), t.frames * 4);
    // Left and right carry the same sample; the sound is not silent.
    int16_t peak = 0;
    for (size_t i = 0; i < t.frames; ++i) {
      ASSERT_EQ(sampleAt(t.b, i, 0), sampleAt(t.b, i, 1));
      peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(sampleAt(t.b, i))));
    }
    EXPECT_GT(peak, 3000);
    if (std::string(t.name) != "place") {
      EXPECT_EQ(sampleAt(t.b, 0), 0);
    }
  }
  EXPECT_EQ(clickPCM().size(), 6172u);
  // The place sound starts with its noise term alone, from the generator seeded with 7.
  randGen r(7);
  auto want = static_cast<int16_t>(0.25 * (2 * r.uniform() - 1) * 32767);
  EXPECT_EQ(sampleAt(placePCM(), 0), want);
  EXPECT_EQ(placePCM(), placePCM());
}

TEST_F(Sound, VolumesAreClampedAndScaledByMaster) {
  EXPECT_DOUBLE_EQ(channelVolume(chanMusic), 0.2);
  EXPECT_DOUBLE_EQ(channelVolume(chanEffect) * soundGain(soundClick), 0.5);
  EXPECT_TRUE(setAudioPercent("music", 150));
  EXPECT_EQ(audioPercent("music"), 100);
  EXPECT_FALSE(setAudioPercent("music", 100));
  EXPECT_FALSE(setAudioPercent("voices", 30));
  EXPECT_EQ(audioPercent("voices"), 0);
  EXPECT_TRUE(setAudioPercent("master", 50));
  EXPECT_TRUE(setAudioPercent("effects", 40));
  EXPECT_NEAR(channelVolume(chanEffect) * soundGain(soundClick), 0.1, 1e-12);
  EXPECT_EQ(channelVolume(7), 0);

  loadAudioVolumes({{"master", 250}, {"alerts", -5}, {"bogus", 40}});
  EXPECT_EQ(audioPercent("master"), 100);
  EXPECT_EQ(audioPercent("alerts"), 0);
  EXPECT_EQ(audioPercent("music"), 20);  // absent: the default
  EXPECT_EQ(audioPercent("bogus"), 0);
}

// A decoded stream that hands out its bytes in the given (odd) amounts.
struct chunkySource : engine::PCMSource {
  std::vector<uint8_t> bytes;
  std::vector<size_t> sizes;
  size_t at = 0, step = 0;
  std::expected<size_t, std::string> read(std::span<uint8_t> out) override {
    if (at >= bytes.size()) return 0;
    size_t n = std::min({sizes[step++ % sizes.size()], out.size(), bytes.size() - at});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    at += n;
    return n;
  }
};

// A playlist over fake tracks: track i is `frames` frames whose bytes all hold i+1
// (frame j of it: bytes i+1, j, j, j so that order and alignment both show).
playlist fakeList(int tracks, size_t frames, std::vector<size_t> sizes, std::vector<int>* opened = nullptr,
                  int failing = -1) {
  static const unsigned char marks[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  playlist p;
  for (int i = 0; i < tracks; ++i) p.tracks.emplace_back(&marks[i], 1);
  p.open = [=](std::span<const unsigned char> t, int) -> std::expected<std::unique_ptr<engine::PCMSource>, std::string> {
    int id = t[0];
    if (opened) opened->push_back(id);
    if (id == failing) return std::unexpected(std::string("bad track"));
    auto s = std::make_unique<chunkySource>();
    for (size_t j = 0; j < frames; ++j) {
      auto b = static_cast<uint8_t>(j);
      s->bytes.insert(s->bytes.end(), {static_cast<uint8_t>(id), b, b, b});
    }
    s->bytes.push_back(0xEE);  // a torn frame at the end of the track
    s->sizes = sizes;
    return s;
  };
  return p;
}

TEST_F(Sound, MusicReadsStayFrameAlignedAcrossOddReadsAndTracks) {
  std::vector<int> opened;
  playlist p = fakeList(2, 50, {7, 3, 1, 10, 5}, &opened);
  std::vector<uint8_t> all;
  size_t asks[] = {13, 4, 9, 64, 6};
  for (int i = 0; all.size() < 4 * 200; ++i) {
    std::vector<uint8_t> buf(asks[i % 5]);
    size_t n = p.Read(buf);
    ASSERT_EQ(n % 4, 0u);
    ASSERT_LE(n, buf.size());
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Frames come whole and in order: track 1, track 2, then track 1 again.
  for (size_t f = 0; f < 200; ++f) {
    SCOPED_TRACE(f);
    int track = static_cast<int>(f / 50) % 2 + 1;
    auto j = static_cast<uint8_t>(f % 50);
    ASSERT_EQ(all[f * 4], track);
    ASSERT_EQ(all[f * 4 + 1], j);
    ASSERT_EQ(all[f * 4 + 3], j);
  }
  EXPECT_EQ(opened, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(Sound, MusicSkipsBadTracksAndPlaysSilenceWithout) {
  std::vector<int> opened;
  playlist p = fakeList(2, 10, {64}, &opened, /*failing=*/1);
  std::vector<uint8_t> buf(40);
  ASSERT_EQ(p.Read(buf), 40u);
  EXPECT_EQ(buf[0], 2);  // track 1 failed and was skipped
  EXPECT_EQ(p.failed, 0);

  for (int tracks : {0, 2}) {
    playlist none = fakeList(tracks, 10, {64}, nullptr, tracks == 0 ? -1 : 0);
    if (tracks == 2) none.open = [](auto, int) -> std::expected<std::unique_ptr<engine::PCMSource>, std::string> {
      return std::unexpected(std::string("no"));
    };
    std::vector<uint8_t> b(10, 0xAB);
    EXPECT_EQ(none.Read(b), 8u) << tracks;
    EXPECT_EQ(std::count(b.begin(), b.begin() + 8, 0), 8) << tracks;
    if (tracks == 2) {
      EXPECT_EQ(none.failed, 6);  // 2 × tracks + 2 tries, then silence
    }
  }
}

TEST_F(Sound, EveryTrackDecodesToSound) {
  for (const char* f : musicFiles) {
    SCOPED_TRACE(f);
    auto bytes = embed::assets().open(std::string_view(f).substr(7));
    ASSERT_TRUE(bytes.has_value());
    auto d = engine::openMP3(*bytes, 44100);
    ASSERT_TRUE(d.has_value()) << d.error();
    std::vector<uint8_t> buf(8192);
    size_t total = 0;
    int64_t energy = 0;
    for (;;) {
      auto n = (*d)->read(buf);
      ASSERT_TRUE(n.has_value()) << n.error();
      if (*n == 0) break;
      total += *n;
      for (size_t i = 0; i + 1 < *n; i += 64) energy += std::abs(static_cast<int16_t>(buf[i] | (buf[i + 1] << 8)));
    }
    EXPECT_EQ(total % 4, 0u);
    EXPECT_GT(total / 4, 44100u * 10) << "shorter than ten seconds";
    EXPECT_GT(energy, 0);
  }
  const unsigned char junk[] = "not an mp3 at all, only text that goes on for a while";
  EXPECT_FALSE(engine::openMP3(std::span(junk, sizeof junk), 44100).has_value());
}

TEST_F(Sound, EffectsFollowFocusChannelsAndTheCap) {
  audioEngine e;
  {
    std::lock_guard lock(e.mu);
    e.start();
  }
  ASSERT_TRUE(e.ctx) << "the dummy audio driver should open";
  ASSERT_TRUE(e.music);
  for (int k = 0; k < soundKinds; ++k) e.play(static_cast<soundKind>(k));
  EXPECT_EQ(e.busy.size(), 5u);
  EXPECT_DOUBLE_EQ(e.busy[1]->volume(), 0.5);  // the click at full volume

  focused = false;
  size_t before = e.busy.size();
  e.play(soundClick);
  e.play(soundPlace);
  e.play(soundChime);
  EXPECT_EQ(e.busy.size(), before) << "effects are silent without the focus";
  e.play(soundRestart);
  EXPECT_EQ(e.busy.size(), before + 1) << "alerts play without the focus";

  focused = true;
  setAudioPercent("alerts", 0);
  e.play(soundRestart);
  EXPECT_EQ(e.busy.size(), before + 1) << "alerts at 0 are silent";

  setAudioPercent("master", 50);
  setAudioPercent("effects", 40);
  e.play(soundClick);
  EXPECT_NEAR(e.busy.back()->volume(), 0.1, 1e-12);

  setAudioPercent("alerts", 100);
  for (int i = 0; i < 40; ++i) e.play(soundAttack);  // 0.7 s each: all still playing
  EXPECT_EQ(e.busy.size(), 25u);
}

TEST_F(Sound, MusicPausesWithoutFocusAndFollowsItsVolume) {
  audioEngine e;
  e.tick(true);
  ASSERT_TRUE(e.music);
  EXPECT_TRUE(e.music->playing());
  EXPECT_DOUBLE_EQ(e.music->volume(), 0.2f);
  e.tick(false);
  EXPECT_FALSE(e.music->playing());
  setAudioPercent("music", 50);
  e.tick(true);
  EXPECT_TRUE(e.music->playing());
  EXPECT_DOUBLE_EQ(e.music->volume(), 0.5);
}

// A mixer with nothing to play closes its device (whose thread would wake for
// every buffer of silence) and opens it again for the next sound, which plays
// whole; nothing that sounds is cut, and the players made before still work.
TEST_F(Sound, ASilentMixerClosesItsDeviceUntilTheNextSound) {
  audioEngine e;
  {
    std::lock_guard lock(e.mu);
    e.start();
  }
  ASSERT_TRUE(e.ctx) << "the dummy audio driver should open";
  engine::Mixer& m = *e.ctx;
  auto waitFor = [](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  std::atomic<int> pulls{0};
  auto stream = m.newStreamPlayer([&](std::span<uint8_t> b) {
    ++pulls;
    std::fill(b.begin(), b.end(), uint8_t{0});
    return b.size();
  });
  ASSERT_TRUE(stream);
  stream->play();
  m.rest(0);
  EXPECT_FALSE(m.resting()) << "the stream plays";
  stream->pause();
  m.rest(60000);
  EXPECT_FALSE(m.resting()) << "not yet quiet for a minute";
  m.rest(0);
  EXPECT_TRUE(m.resting());

  // A player made before the rest plays after it, and holds the device open while it sounds.
  auto click = m.newPlayer(e.pcm[soundClick]);
  ASSERT_TRUE(click);
  m.rest(0);
  ASSERT_TRUE(m.resting());
  EXPECT_FALSE(click->playing());
  ASSERT_TRUE(click->play());
  EXPECT_FALSE(m.resting());
  EXPECT_TRUE(click->playing());
  m.rest(0);
  EXPECT_FALSE(m.resting()) << "an effect sounds";
  EXPECT_TRUE(waitFor([&] { return !click->playing(); })) << "the click plays to its end";
  m.rest(0);
  EXPECT_TRUE(m.resting());
  click.reset();  // freed while the device is closed

  // The stream's play opens it, and the mixer pulls the stream again.
  stream->play();
  EXPECT_FALSE(m.resting());
  const int before = pulls.load();
  EXPECT_TRUE(waitFor([&] { return pulls.load() > before; })) << "the stream is hooked again";
  stream->pause();
  m.rest(0);
  ASSERT_TRUE(m.resting());

  // The game's own path: an effect played wakes it, and the frame tick
  // closes it after a second without focus (the music paused) or sound.
  e.play(soundRestart);
  EXPECT_FALSE(m.resting());
  ASSERT_FALSE(e.busy.empty());
  EXPECT_TRUE(e.busy.back()->playing());
  EXPECT_TRUE(waitFor([&] {
    e.tick(false);
    return m.resting();
  })) << "the tick rests a silent mixer";
  e.tick(true);
  EXPECT_FALSE(m.resting()) << "the focus brings the music back";
}

// Sets an environment variable for one scope.
struct envFor {
  std::string name;
  std::string old;
  bool had;
  envFor(const char* n, const std::string& v) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    setenv(n, v.c_str(), 1);
  }
  ~envFor() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST_F(Sound, WithoutAnAudioDeviceTheGameIsSilent) {
  envFor drv("SDL_AUDIODRIVER", "no-such-device");
  audioEngine e;
  e.tick(true);
  EXPECT_FALSE(e.ctx);
  EXPECT_TRUE(e.tried);
  e.play(soundClick);
  e.play(soundRestart);
  EXPECT_TRUE(e.busy.empty());

  audioOn = false;  // the screenshot tour: the mixer is never started
  audioEngine quiet;
  quiet.tick(true);
  quiet.play(soundRestart);
  EXPECT_FALSE(quiet.tried);
  audioOn = true;
}

// The music reaches a real sink: SDL's disk driver writes what it plays to a file.
TEST_F(Sound, MusicIsHeardThroughTheDiskDriver) {
  const char* outDir = std::getenv("QM_TEST_OUT");
  std::filesystem::path dir = outDir ? outDir : "test-out";
  std::filesystem::create_directories(dir);
  auto file = (dir / "sound-disk.raw").string();
  std::filesystem::remove(file);
  envFor drv("SDL_AUDIODRIVER", "disk");
  envFor to("SDL_DISKAUDIOFILE", file);
  setAudioPercent("music", 100);
  {
    audioEngine e;
    e.tick(true);
    ASSERT_TRUE(e.ctx);
    // Until the driver has written a second of sound (it writes at the pace
    // of playback), with a generous bound for a loaded machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end) {
      const auto size = std::filesystem::file_size(file, ec);
      if (!ec && size >= 44100u * 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(raw.size(), 44100u * 4 / 2) << "the disk driver wrote less than half a second";
  size_t loud = 0;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    auto s = static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8));
    if (std::abs(s) > 500) ++loud;
  }
  EXPECT_GT(loud, raw.size() / 2 / 20) << "the music is (nearly) silent";
}

}  // namespace
}  // namespace qm::desk
