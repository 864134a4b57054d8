// Sound: five effects synthesised once from formulas, the music playlist,
// and the volumes per channel (music, alerts, effects) scaled by a master
// volume. Music and effects sound only while the window has the focus;
// alerts always do. Without an audio device the game runs silently.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {
class Mixer;
class EffectPlayer;
class StreamPlayer;
struct PCMSource;
}  // namespace qm::engine

namespace qm::desk {

inline constexpr int chanMusic = 0;
inline constexpr int chanAlert = 1;
inline constexpr int chanEffect = 2;

enum soundKind { soundChime = 0, soundClick = 1, soundPlace = 2, soundRestart = 3, soundAttack = 4 };
inline constexpr int soundKinds = 5;
// The loudness of each kind before its channel's volume.
double soundGain(soundKind k);

// ---- volumes ----

// "master", "music", "alerts", "effects" with their defaults; also the list of valid names.
const std::map<std::string, int, std::less<>>& volumeDefaults();

struct volumeTable {
  mutable std::shared_mutex mu;
  std::map<std::string, int, std::less<>> pct;
};
extern volumeTable audioVol;

// Fills the table from the settings' "audio" map: each channel's value
// clamped to 0-100 when present, else its default; unknown names are ignored.
void loadAudioVolumes(const std::map<std::string, int>& saved);
// A channel's percentage; 0 for an unknown name.
int audioPercent(std::string_view name);
// Stores a clamped value; false for an unknown name or an unchanged value.
// It does not save the settings.
bool setAudioPercent(std::string_view name, int value);
// master ÷ 100 × the channel's percentage ÷ 100; 0 for an unknown channel.
double channelVolume(int channel);

// ---- the sound engine ----

// Off in the screenshot tour and the admin app; set once before the loop runs.
inline bool audioOn = true;
// Whether the game window has the focus; replaceable by other hosts and tests.
inline std::function<bool()> soundFocused;

// Whether a sound of kind may play: with the focus, or always for alerts.
bool soundAllowed(soundKind k, bool focused);

// A sample buffer: 16-bit little-endian stereo at 44100 frames a second.
using pcmBuffer = std::vector<uint8_t>;
// n = ⌊seconds × 44100⌋ frames of f(t), clamped to −1..1 and truncated to 16 bits.
pcmBuffer pcmOf(const std::function<double(double)>& f, double seconds);
pcmBuffer chimePCM();
pcmBuffer clickPCM();
pcmBuffer placePCM();
pcmBuffer restartPCM();
pcmBuffer attackPCM();

// The endless music stream, pulled by the mixer's thread (and only by it
// once playing). Tracks play in order and then again from the first; a
// track that does not decode is skipped; with none it plays silence.
struct playlist {
  using decoder = std::function<std::expected<std::unique_ptr<engine::PCMSource>, std::string>(
      std::span<const unsigned char>, int)>;
  int rate = 44100;
  std::vector<std::span<const unsigned char>> tracks;
  uint64_t next = 0;                      // the next track to start, counting up
  std::unique_ptr<engine::PCMSource> cur; // the stream playing now
  int failed = 0;                         // track starts in a row that failed
  decoder open;                           // default: the MP3 decoder
  // The bytes after the last whole frame of a read: they open the next read,
  // so the stream never falls out of frame alignment.
  std::vector<uint8_t> carry;

  playlist();
  ~playlist();
  playlist(playlist&&) noexcept;
  playlist& operator=(playlist&&) noexcept;
  // Fills buf with whole frames; returns the bytes written (a multiple of 4).
  size_t Read(std::span<uint8_t> buf);
};

// The music files of the embedded tree, in playing order.
inline constexpr std::array<const char*, 2> musicFiles{"assets/music/QMT1.mp3", "assets/music/QMT2.mp3"};

struct audioEngine {
  std::mutex mu;
  std::shared_ptr<engine::Mixer> ctx;  // null: no sound for this run
  bool tried = false;
  std::unique_ptr<engine::StreamPlayer> music;
  std::vector<std::unique_ptr<engine::EffectPlayer>> busy;
  std::array<pcmBuffer, soundKinds> pcm;

  audioEngine();
  ~audioEngine();
  // Makes the mixer, the buffers and the music, once; the caller holds mu.
  // A failure is logged once and leaves the run silent.
  void start();
  // The frame tick: starts once, follows the music volume, pauses the music
  // without the focus and resumes it with the focus.
  void tick(bool focused);
  // Plays one effect; dropped while more than 24 are playing.
  void play(soundKind k);
  // Stops and frees everything (before the engine shuts down).
  void stop();
};

// Once per frame with whether the window has the focus.
void audioTick(bool focused);
void playSound(soundKind k);
void playChime();
// Ends all sound before the engine is shut down.
void stopAudio();

}  // namespace qm::desk
