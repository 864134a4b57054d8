#include "engine/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace qm::engine {
namespace {

// ---- MP3 ----

void initMPG123() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

class mp3Source : public PCMSource {
 public:
  explicit mp3Source(mpg123_handle* h) : h_(h) {}
  ~mp3Source() override { mpg123_delete(h_); }

  std::expected<size_t, std::string> read(std::span<uint8_t> out) override {
    if (done_ || out.empty()) return 0;
    for (int spins = 0; spins < 64; ++spins) {
      size_t got = 0;
      int r = mpg123_read(h_, out.data(), out.size(), &got);
      if (got > 0) return got;  // an end reported with the last bytes shows on the next read
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      done_ = true;
      // Every byte was fed at the start: needing more is the end of the track.
      if (r == MPG123_DONE || r == MPG123_NEED_MORE) return 0;
      return std::unexpected(std::string("audio: mp3: ") + mpg123_plain_strerror(r));
    }
    done_ = true;
    return std::unexpected(std::string("audio: mp3: the decoder gives no samples"));
  }

 private:
  mpg123_handle* h_;
  bool done_ = false;
};

// ---- the mixer ----

struct mixerImpl;

// The one stream that the music hook plays, under SDL's audio lock.
struct streamState {
  std::function<size_t(std::span<uint8_t>)> pull;
  std::atomic<bool> on{false};
  std::atomic<float> vol{1};
};
streamState* hooked = nullptr;  // written only with the audio device locked

void SDLCALL musicHook(void* ud, Uint8* stream, int len) {
  auto* s = static_cast<streamState*>(ud);
  size_t n = static_cast<size_t>(len);
  if (!s || !s->on.load()) {
    std::memset(stream, 0, n);
    return;
  }
  size_t at = 0;
  while (at < n) {
    size_t got = s->pull(std::span<uint8_t>(stream + at, n - at));
    if (got == 0) break;
    at += std::min(got, n - at);
  }
  if (at < n) std::memset(stream + at, 0, n - at);
  float v = s->vol.load();
  if (v >= 0.9999f) return;
  for (size_t i = 0; i + 1 < n; i += 2) {
    int16_t x;
    std::memcpy(&x, stream + i, 2);
    x = static_cast<int16_t>(std::lround(x * v));
    std::memcpy(stream + i, &x, 2);
  }
}

class effectImpl : public EffectPlayer {
 public:
  effectImpl(std::shared_ptr<Mixer> m, Mix_Chunk* c) : m_(std::move(m)), c_(c) {}
  ~effectImpl() override { Mix_FreeChunk(c_); }  // also stops a voice still playing it
  bool play() override {
    ch_ = Mix_PlayChannel(-1, c_, 0);
    return ch_ >= 0;
  }
  bool playing() const override {
    // A voice is reused by later chunks: it is ours only while it holds our chunk.
    return ch_ >= 0 && Mix_Playing(ch_) && Mix_GetChunk(ch_) == c_;
  }
  void setVolume(double v) override {
    v_ = std::clamp(v, 0.0, 1.0);
    Mix_VolumeChunk(c_, static_cast<int>(std::lround(v_ * MIX_MAX_VOLUME)));
  }
  double volume() const override { return v_; }

 private:
  std::shared_ptr<Mixer> m_;
  Mix_Chunk* c_;
  int ch_ = -1;
  double v_ = 1;
};

class streamImpl : public StreamPlayer {
 public:
  streamImpl(std::shared_ptr<Mixer> m, std::function<size_t(std::span<uint8_t>)> pull) : m_(std::move(m)) {
    s_.pull = std::move(pull);
    Mix_HookMusic(musicHook, &s_);  // takes the audio lock
    SDL_LockAudio();
    hooked = &s_;
    SDL_UnlockAudio();
  }
  ~streamImpl() override {
    SDL_LockAudio();
    bool mine = hooked == &s_;
    if (mine) hooked = nullptr;
    SDL_UnlockAudio();
    // Unhooking waits for a running callback, so the state can go afterwards.
    if (mine) Mix_HookMusic(nullptr, nullptr);
  }
  void play() override { s_.on = true; }
  void pause() override { s_.on = false; }
  bool playing() const override { return s_.on.load(); }
  void setVolume(double v) override { s_.vol = static_cast<float>(std::clamp(v, 0.0, 1.0)); }
  double volume() const override { return s_.vol.load(); }

 private:
  std::shared_ptr<Mixer> m_;
  streamState s_;
};

std::atomic<bool> mixerOpen{false};

struct mixerImpl : Mixer, std::enable_shared_from_this<mixerImpl> {
  int rate_;
  explicit mixerImpl(int r) : rate_(r) {}
  ~mixerImpl() override {
    Mix_HookMusic(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerOpen = false;
  }
  int rate() const override { return rate_; }
  std::unique_ptr<EffectPlayer> newPlayer(std::span<const uint8_t> pcm) override {
    Mix_Chunk* c = Mix_QuickLoad_RAW(const_cast<Uint8*>(pcm.data()), static_cast<Uint32>(pcm.size() & ~size_t{3}));
    if (!c) return nullptr;
    return std::make_unique<effectImpl>(shared_from_this(), c);
  }
  std::unique_ptr<StreamPlayer> newStreamPlayer(std::function<size_t(std::span<uint8_t>)> pull) override {
    return std::make_unique<streamImpl>(shared_from_this(), std::move(pull));
  }
};

}  // namespace

std::expected<std::unique_ptr<PCMSource>, std::string> openMP3(std::span<const unsigned char> bytes, int rate) {
  initMPG123();
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return std::unexpected(std::string("audio: mp3: ") + mpg123_plain_strerror(err));
  auto fail = [h](const char* what, int code) {
    std::string e = std::string("audio: mp3: ") + what + ": " + mpg123_plain_strerror(code);
    mpg123_delete(h);
    return std::unexpected(e);
  };
  mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
  mpg123_param(h, MPG123_FORCE_RATE, rate, 0);
  mpg123_format_none(h);
  if (int r = mpg123_format(h, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16); r != MPG123_OK) return fail("format", r);
  if (int r = mpg123_open_feed(h); r != MPG123_OK) return fail("open", r);
  if (int r = mpg123_feed(h, bytes.data(), bytes.size()); r != MPG123_OK) return fail("feed", r);
  // Find the first frame now, so that bytes without audio fail here and not mid-play.
  long gotRate = 0;
  int ch = 0, enc = 0;
  if (int r = mpg123_getformat(h, &gotRate, &ch, &enc); r != MPG123_OK) {
    return fail("no audio frame", r == MPG123_NEED_MORE ? MPG123_ERR : r);
  }
  return std::make_unique<mp3Source>(h);
}

std::expected<std::shared_ptr<Mixer>, std::string> openMixer(int rate) {
  bool was = false;
  if (!mixerOpen.compare_exchange_strong(was, true)) return std::unexpected(std::string("audio: the mixer is already open"));
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::string e = std::string("audio: ") + SDL_GetError();
    mixerOpen = false;
    return std::unexpected(e);
  }
  // No format changes allowed: SDL converts for the device, so the buffers'
  // layout is always the one the callers made.
  if (Mix_OpenAudioDevice(rate, AUDIO_S16LSB, 2, 1024, nullptr, 0) != 0) {
    std::string e = std::string("audio: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerOpen = false;
    return std::unexpected(e);
  }
  Mix_AllocateChannels(32);
  return std::make_shared<mixerImpl>(rate);
}

}  // namespace qm::engine
