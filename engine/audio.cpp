#include "engine/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <mpg123.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qm::engine {
namespace {

// ---- the libraries, opened at first use ----

// The mixer and the MP3 decoder are opened when the sound first needs them
// rather than linked: with the codecs the mixer brings they are some forty
// shared libraries, which every start would otherwise load and relocate
// before its first frame, and the sound starts only after that frame.
#define QM_SOUND_NAME_(f) #f
#define QM_SOUND_NAME(f) QM_SOUND_NAME_(f)  // the real symbol where a header renames it

struct soundLib {
  void* handle = nullptr;
  std::string error;  // why the library or one of its functions is missing

  explicit soundLib(const char* soname) {
    handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      error = std::string("audio: ") + (e ? e : soname);
    }
  }
  // Sets fn to the named function; false (with the error set) when it is missing.
  template <class F>
  bool find(F& fn, const char* name) {
    if (!handle) return false;
    fn = reinterpret_cast<F>(::dlsym(handle, name));
    if (!fn && error.empty()) error = std::string("audio: ") + name + " is missing from the sound library";
    return fn != nullptr;
  }
};

#define QM_FIND(lib, table, f) lib.find(table.f, QM_SOUND_NAME(f))

struct mixerFns {
  std::string error;
  decltype(&::Mix_OpenAudioDevice) Mix_OpenAudioDevice = nullptr;
  decltype(&::Mix_AllocateChannels) Mix_AllocateChannels = nullptr;
  decltype(&::Mix_CloseAudio) Mix_CloseAudio = nullptr;
  decltype(&::Mix_HookMusic) Mix_HookMusic = nullptr;
  decltype(&::Mix_QuickLoad_RAW) Mix_QuickLoad_RAW = nullptr;
  decltype(&::Mix_FreeChunk) Mix_FreeChunk = nullptr;
  decltype(&::Mix_PlayChannel) Mix_PlayChannel = nullptr;
  decltype(&::Mix_Playing) Mix_Playing = nullptr;
  decltype(&::Mix_GetChunk) Mix_GetChunk = nullptr;
  decltype(&::Mix_VolumeChunk) Mix_VolumeChunk = nullptr;
};

// Never closed: a voice may still be playing as the program ends.
const mixerFns& mixer() {
  static const mixerFns fns = [] {
    mixerFns t;
    soundLib lib("libSDL2_mixer-2.0.so.0");
    bool ok = QM_FIND(lib, t, Mix_OpenAudioDevice) && QM_FIND(lib, t, Mix_AllocateChannels) &&
              QM_FIND(lib, t, Mix_CloseAudio) && QM_FIND(lib, t, Mix_HookMusic) && QM_FIND(lib, t, Mix_QuickLoad_RAW) &&
              QM_FIND(lib, t, Mix_FreeChunk) && QM_FIND(lib, t, Mix_PlayChannel) && QM_FIND(lib, t, Mix_Playing) &&
              QM_FIND(lib, t, Mix_GetChunk) && QM_FIND(lib, t, Mix_VolumeChunk);
    if (!ok) t.error = lib.error;
    return t;
  }();
  return fns;
}

struct mpg123Fns {
  std::string error;
  decltype(&::mpg123_init) init = nullptr;
  decltype(&::mpg123_new) create = nullptr;
  decltype(&::mpg123_delete) destroy = nullptr;
  decltype(&::mpg123_read) read = nullptr;
  decltype(&::mpg123_plain_strerror) strerror = nullptr;
  decltype(&::mpg123_param) param = nullptr;
  decltype(&::mpg123_format_none) formatNone = nullptr;
  decltype(&::mpg123_format) format = nullptr;
  decltype(&::mpg123_open_feed) openFeed = nullptr;
  decltype(&::mpg123_feed) feed = nullptr;
  decltype(&::mpg123_getformat) getFormat = nullptr;
};

const mpg123Fns& mpg() {
  static const mpg123Fns fns = [] {
    mpg123Fns t;
    soundLib lib("libmpg123.so.0");
    bool ok = lib.find(t.init, QM_SOUND_NAME(mpg123_init)) && lib.find(t.create, QM_SOUND_NAME(mpg123_new)) &&
              lib.find(t.destroy, QM_SOUND_NAME(mpg123_delete)) && lib.find(t.read, QM_SOUND_NAME(mpg123_read)) &&
              lib.find(t.strerror, QM_SOUND_NAME(mpg123_plain_strerror)) &&
              lib.find(t.param, QM_SOUND_NAME(mpg123_param)) &&
              lib.find(t.formatNone, QM_SOUND_NAME(mpg123_format_none)) &&
              lib.find(t.format, QM_SOUND_NAME(mpg123_format)) &&
              lib.find(t.openFeed, QM_SOUND_NAME(mpg123_open_feed)) && lib.find(t.feed, QM_SOUND_NAME(mpg123_feed)) &&
              lib.find(t.getFormat, QM_SOUND_NAME(mpg123_getformat));
    if (!ok) t.error = lib.error;
    if (ok) t.init();
    return t;
  }();
  return fns;
}

// ---- MP3 ----

class mp3Source : public PCMSource {
 public:
  explicit mp3Source(mpg123_handle* h) : h_(h) {}
  ~mp3Source() override { mpg().destroy(h_); }

  std::expected<size_t, std::string> read(std::span<uint8_t> out) override {
    if (done_ || out.empty()) return 0;
    for (int spins = 0; spins < 64; ++spins) {
      size_t got = 0;
      int r = mpg().read(h_, out.data(), out.size(), &got);
      if (got > 0) return got;  // an end reported with the last bytes shows on the next read
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      done_ = true;
      // Every byte was fed at the start: needing more is the end of the track.
      if (r == MPG123_DONE || r == MPG123_NEED_MORE) return 0;
      return std::unexpected(std::string("audio: mp3: ") + mpg().strerror(r));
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

// The mixer's device, closed by rest and opened again by wake.
struct deviceState {
  int rate = 0;
  bool open = false;
  uint64_t quietFrom = 0;  // SDL_GetTicks64 when the last sound was seen; 0: none yet
  uint64_t failedAt = 0;   // when opening it again last failed; 0: never
};

// Opens the device of the mixer at rate with its voices; false (the reason
// with the mixer's error) when it fails.
bool openDevice(int rate) {
  const mixerFns& mix = mixer();
  // No format changes allowed: SDL converts for the device, so the buffers'
  // layout is always the one the callers made.
  if (mix.Mix_OpenAudioDevice(rate, AUDIO_S16LSB, 2, 1024, nullptr, 0) != 0) return false;
  mix.Mix_AllocateChannels(32);
  return true;
}

class effectImpl : public EffectPlayer {
 public:
  effectImpl(std::shared_ptr<mixerImpl> m, Mix_Chunk* c) : m_(std::move(m)), c_(c) {}
  ~effectImpl() override { mixer().Mix_FreeChunk(c_); }  // also stops a voice still playing it
  bool play() override;
  bool playing() const override;
  void setVolume(double v) override {
    v_ = std::clamp(v, 0.0, 1.0);
    mixer().Mix_VolumeChunk(c_, static_cast<int>(std::lround(v_ * MIX_MAX_VOLUME)));
  }
  double volume() const override { return v_; }

 private:
  std::shared_ptr<mixerImpl> m_;
  Mix_Chunk* c_;
  int ch_ = -1;
  double v_ = 1;
};

class streamImpl : public StreamPlayer {
 public:
  streamImpl(std::shared_ptr<mixerImpl> m, std::function<size_t(std::span<uint8_t>)> pull) : m_(std::move(m)) {
    s_.pull = std::move(pull);
    mixer().Mix_HookMusic(musicHook, &s_);  // takes the audio lock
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
    if (mine) mixer().Mix_HookMusic(nullptr, nullptr);
  }
  void play() override;
  void pause() override { s_.on = false; }
  bool playing() const override { return s_.on.load(); }
  void setVolume(double v) override { s_.vol = static_cast<float>(std::clamp(v, 0.0, 1.0)); }
  double volume() const override { return s_.vol.load(); }

 private:
  std::shared_ptr<mixerImpl> m_;
  streamState s_;
};

std::atomic<bool> mixerOpen{false};

struct mixerImpl : Mixer, std::enable_shared_from_this<mixerImpl> {
  deviceState dev;
  explicit mixerImpl(int r) { dev.rate = r, dev.open = true; }
  ~mixerImpl() override {
    mixer().Mix_HookMusic(nullptr, nullptr);
    if (dev.open) mixer().Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerOpen = false;
  }
  int rate() const override { return dev.rate; }
  // The device open again after a rest, with the stream hooked as it was;
  // false when it cannot be opened (the sound is then not played).
  bool wake() {
    if (dev.open) return true;
    // A device that would not open is asked again a second later, not at
    // every sound and tick.
    const uint64_t now = SDL_GetTicks64();
    if (dev.failedAt != 0 && now - dev.failedAt < 1000) return false;
    if (!openDevice(dev.rate)) {
      dev.failedAt = std::max<uint64_t>(now, 1);
      return false;
    }
    dev.open = true;
    dev.quietFrom = 0, dev.failedAt = 0;
    if (hooked) mixer().Mix_HookMusic(musicHook, hooked);
    return true;
  }
  std::unique_ptr<EffectPlayer> newPlayer(std::span<const uint8_t> pcm) override {
    if (!wake()) return nullptr;  // the mixer makes chunks only while its device is open
    Mix_Chunk* c = mixer().Mix_QuickLoad_RAW(const_cast<Uint8*>(pcm.data()), static_cast<Uint32>(pcm.size() & ~size_t{3}));
    if (!c) return nullptr;
    return std::make_unique<effectImpl>(shared_from_this(), c);
  }
  std::unique_ptr<StreamPlayer> newStreamPlayer(std::function<size_t(std::span<uint8_t>)> pull) override {
    if (!wake()) return nullptr;
    return std::make_unique<streamImpl>(shared_from_this(), std::move(pull));
  }
  void rest(uint64_t quietMs) override {
    if (!dev.open) return;
    const uint64_t now = std::max<uint64_t>(SDL_GetTicks64(), 1);
    const bool sounding = mixer().Mix_Playing(-1) > 0 || (hooked && hooked->on.load());
    if (sounding || dev.quietFrom == 0) dev.quietFrom = now;
    if (sounding || now - dev.quietFrom < quietMs) return;
    // Closing halts the voices (none plays) and frees them; the chunks and
    // the stream's state are the players' and stay.
    mixer().Mix_CloseAudio();
    dev.open = false;
  }
  bool resting() const override { return !dev.open; }
};

bool effectImpl::play() {
  if (!m_->wake()) return false;
  ch_ = mixer().Mix_PlayChannel(-1, c_, 0);
  return ch_ >= 0;
}

bool effectImpl::playing() const {
  // A closed device has no voices (it closes only when none plays). A voice
  // is reused by later chunks: it is ours only while it holds our chunk.
  return m_->dev.open && ch_ >= 0 && mixer().Mix_Playing(ch_) && mixer().Mix_GetChunk(ch_) == c_;
}

void streamImpl::play() {
  if (m_->wake()) s_.on = true;
}

}  // namespace

std::expected<std::unique_ptr<PCMSource>, std::string> openMP3(std::span<const unsigned char> bytes, int rate) {
  const mpg123Fns& m = mpg();
  if (!m.error.empty()) return std::unexpected(m.error);
  int err = MPG123_OK;
  mpg123_handle* h = m.create(nullptr, &err);
  if (!h) return std::unexpected(std::string("audio: mp3: ") + m.strerror(err));
  auto fail = [h, &m](const char* what, int code) {
    std::string e = std::string("audio: mp3: ") + what + ": " + m.strerror(code);
    m.destroy(h);
    return std::unexpected(e);
  };
  m.param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
  m.param(h, MPG123_FORCE_RATE, rate, 0);
  m.formatNone(h);
  if (int r = m.format(h, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16); r != MPG123_OK) return fail("format", r);
  if (int r = m.openFeed(h); r != MPG123_OK) return fail("open", r);
  if (int r = m.feed(h, bytes.data(), bytes.size()); r != MPG123_OK) return fail("feed", r);
  // Find the first frame now, so that bytes without audio fail here and not mid-play.
  long gotRate = 0;
  int ch = 0, enc = 0;
  if (int r = m.getFormat(h, &gotRate, &ch, &enc); r != MPG123_OK) {
    return fail("no audio frame", r == MPG123_NEED_MORE ? MPG123_ERR : r);
  }
  return std::make_unique<mp3Source>(h);
}

std::expected<std::shared_ptr<Mixer>, std::string> openMixer(int rate) {
  bool was = false;
  const mixerFns& mix = mixer();
  if (!mix.error.empty()) return std::unexpected(mix.error);
  if (!mixerOpen.compare_exchange_strong(was, true)) return std::unexpected(std::string("audio: the mixer is already open"));
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::string e = std::string("audio: ") + SDL_GetError();
    mixerOpen = false;
    return std::unexpected(e);
  }
  if (!openDevice(rate)) {
    std::string e = std::string("audio: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerOpen = false;
    return std::unexpected(e);
  }
  return std::make_shared<mixerImpl>(rate);
}

}  // namespace qm::engine
