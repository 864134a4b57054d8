// Images: off-screen pictures that can be drawn onto each other with an
// affine transform, a colour scale, a filter and a blend mode. A sub-image
// shares its parent's pixels, keeps the parent's coordinates and clips every
// draw into it to its rectangle.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm::engine {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied) RGBA
  constexpr bool operator==(const Color&) const = default;
};

// x' = a·x + b·y + tx,  y' = c·x + d·y + ty
struct GeoM {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void rotate(double radians);
  // This transform followed by other.
  void concat(const GeoM& other);
  std::pair<double, double> apply(double x, double y) const;
};

// Per-channel multipliers applied to the source's straight colour.
struct ColorScale {
  float r = 1, g = 1, b = 1, a = 1;
  void scale(float rr, float gg, float bb, float aa);
  void scaleAlpha(float aa);
  // Multiplies by a colour taken as fractions of 255.
  void scaleWithColor(Color c);
};

enum class Filter { nearest, linear };
// normal: source over; additive: colour added by source alpha;
// multiply: destination colour multiplied by the source colour (SDL's MUL:
// dst·src + dst·(1 − src alpha), so a transparent source leaves dst alone; dst alpha is kept).
// Pixels are straight alpha, blended as SDL does: exact onto an opaque destination;
// semi-transparent draws onto a transparent image darken its colour by the alpha.
enum class Blend { normal, additive, multiply };

struct DrawImageOptions {
  GeoM geoM;
  ColorScale colorScale;
  Filter filter = Filter::nearest;
  Blend blend = Blend::normal;
};

// A 4×5 colour matrix over straight RGBA in 0..1: out = M · (r, g, b, a, 1).
struct ColorM {
  float m[4][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
  // Luminance grey (Rec. 601 weights), alpha kept.
  static ColorM greyscale();
  bool operator==(const ColorM&) const = default;
};

struct IntRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const IntRect&) const = default;
};

// One corner of a triangle for drawTriangles: where it lands on the target,
// where it samples the source (source pixels), and its colour multiplier.
struct Vertex {
  float dstX = 0, dstY = 0;
  float srcX = 0, srcY = 0;
  float r = 1, g = 1, b = 1, a = 1;
};

struct ImageData;  // shared pixel store, defined by the implementation

class Image {
 public:
  Image() = default;  // a null image; drawing with it or into it does nothing

  // A transparent image that can be drawn into.
  static Image create(int w, int h);
  // From straight RGBA bytes, 4 a pixel, row after row (w·h·4 bytes).
  static Image fromRGBA(int w, int h, std::span<const uint8_t> rgba);
  // Decodes PNG, GIF (first frame) or JPEG bytes.
  static std::expected<Image, std::string> decode(std::span<const unsigned char> bytes);

  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(const Image& o) const { return data_ == o.data_ && rect_ == o.rect_; }
  int width() const { return rect_.width(); }
  int height() const { return rect_.height(); }
  // The rectangle of this image in its root image's coordinates.
  IntRect bounds() const { return rect_; }

  // Shares the pixels; r (in this image's coordinates) is intersected with bounds().
  Image subImage(IntRect r) const;

  void fill(Color c);  // the whole bounds
  void clear();        // transparent
  // A solid rectangle (root coordinates, any fraction) in c, source over,
  // clipped to bounds(): the pixels of a 1 × 1 white picture scaled to it and
  // tinted by c, through the renderer's own rectangle fill, which costs a
  // fraction of a stretched copy (an opaque colour is written as it is).
  void fillRect(double x, double y, double w, double h, Color c);

  // Draws src with its top-left at (0,0) moved by op.geoM, into this image,
  // clipped to bounds(). Coordinates are those of this image's root.
  void drawImage(const Image& src, const DrawImageOptions& op);
  // The same through a colour matrix; the engine keeps a converted copy of
  // src per matrix so that repeated draws cost no more than drawImage.
  void drawImageColorM(const Image& src, const ColorM& cm, const DrawImageOptions& op);
  // Triangles in this image's coordinates; src null means solid colour
  // (the vertices' colours alone). indices index into vertices, 3 a triangle.
  // A list with an index past the vertices draws nothing, as does src == this image.
  void drawTriangles(std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                     const Image* src, Blend blend = Blend::normal, Filter filter = Filter::nearest);

  // Straight RGBA of bounds(), row after row.
  std::vector<uint8_t> readPixels() const;
  Color at(int x, int y) const;  // one pixel, root coordinates; slow, for tests
  std::expected<std::vector<uint8_t>, std::string> encodePNG() const;
  // Writes the PNG to path whole or not at all, with mode 0600, through
  // platform::WriteFileAtomic (a link at path is replaced, never followed).
  std::expected<void, std::string> savePNG(const std::string& path) const;

  // The implementation's store; code outside the engine never touches it.
  const std::shared_ptr<ImageData>& data() const { return data_; }

 private:
  std::shared_ptr<ImageData> data_;
  IntRect rect_;
};

}  // namespace qm::engine
