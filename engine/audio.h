// Audio: a mixer on the audio device, players of ready sample buffers, one
// streaming player fed by a pull function, and an MP3 decoder. Samples are
// signed 16-bit little-endian stereo (4 bytes a frame, left then right).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qm::engine {

// A source of decoded samples.
struct PCMSource {
  virtual ~PCMSource() = default;
  // Fills up to out.size() bytes; 0 at the end. An error ends the source too.
  virtual std::expected<size_t, std::string> read(std::span<uint8_t> out) = 0;
};

// Decodes MP3 bytes to 16-bit stereo at rate frames a second (resampled when
// the file has another rate). The bytes are copied. Fails when they hold no
// MPEG audio frame.
std::expected<std::unique_ptr<PCMSource>, std::string> openMP3(std::span<const unsigned char> bytes, int rate);

// Plays one ready buffer once. The buffer must outlive the player.
class EffectPlayer {
 public:
  virtual ~EffectPlayer() = default;
  // Starts from the beginning; false when the mixer has no free voice.
  virtual bool play() = 0;
  virtual bool playing() const = 0;
  // 0 to 1 of full scale.
  virtual void setVolume(double v) = 0;
  virtual double volume() const = 0;
};

// The streaming player: the mixer's thread pulls bytes through the pull
// function, which returns how many it wrote (whole frames; 0 plays silence
// for the rest of that buffer). Paused, nothing is pulled.
class StreamPlayer {
 public:
  virtual ~StreamPlayer() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool playing() const = 0;
  virtual void setVolume(double v) = 0;
  virtual double volume() const = 0;
};

class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual int rate() const = 0;
  virtual std::unique_ptr<EffectPlayer> newPlayer(std::span<const uint8_t> pcm) = 0;
  // One stream plays at a time; a newer stream player replaces the older one.
  virtual std::unique_ptr<StreamPlayer> newStreamPlayer(std::function<size_t(std::span<uint8_t>)> pull) = 0;
  // Called regularly (each frame tick): once no voice has played and the
  // stream has been paused for quietMs, the device is closed, since its
  // thread otherwise wakes for every buffer (some forty times a second) to
  // play silence; the next effect played or the stream's play opens it again,
  // the players made before still theirs. Nothing that plays is cut.
  virtual void rest(uint64_t quietMs) = 0;
  // Whether the device is closed by rest.
  virtual bool resting() const = 0;
};

// Opens the audio device with a mixer at rate frames a second. Fails when
// there is no audio device or the mixer is already open. Closing is the
// last owner's release; the players keep the mixer alive.
std::expected<std::shared_ptr<Mixer>, std::string> openMixer(int rate);

}  // namespace qm::engine
