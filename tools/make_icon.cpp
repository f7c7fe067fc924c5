// Build-time tool for the Windows build: draws the program icon (a white "V"
// on an ink-blue rounded tile, as the window's own 16 x 16 image) at the nine
// sizes of the icon group and writes them as one .ico file.
// Usage: make_icon OUT.ico
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// 32-bit top-down RGBA pixels of a `size` square icon, in 16-unit geometry.
std::vector<std::uint8_t> draw(int size) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size * size * 4));
  // Pixels per design unit: size 32 gives 2, so design coordinates 0..16 span the whole image.
  const double unit = size / 16.0;
  // Distance from a point to a segment. t is the projection clamped to 0..1, so points past either
  // end measure to that endpoint.
  const auto segment = [](double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(ax + t * dx - x, ay + t * dy - y);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = (x + 0.5) / unit, cy = (y + 0.5) / unit;
      // qx and qy are how far the pixel centre lies outside the inner square 3..13.
      const double qx = std::max(std::fabs(cx - 8.0) - 5.0, 0.0), qy = std::max(std::fabs(cy - 8.0) - 5.0, 0.0);
      // Coverage of a tile with corner radius 3. At size 16, the corner pixel (0,0) has qx = qy =
      // 2.5 and hypot ≈ 3.54, so tile ≈ -0.04, which clamps to 0 (transparent). A mid-edge pixel
      // gets exactly 1.
      const double tile = std::clamp((0.5 / unit + 3.0 - std::hypot(qx, qy)) * unit, 0.0, 1.0);
      // The two strokes of the V run from (4.5,4) and (11.5,4) to the point (8,12).
      const double d = std::min(segment(cx, cy, 4.5, 4.0, 8.0, 12.0), segment(cx, cy, 11.5, 4.0, 8.0, 12.0));
      // Strokes are 1.1 units either side of the centre line. The +0.5 half-covers the pixel that
      // straddles the edge.
      const double ink = std::clamp((1.1 - d) * unit + 0.5, 0.0, 1.0);
      std::uint8_t* p = &px[static_cast<std::size_t>((y * size + x) * 4)];
      // Ink 0 keeps the tile colour and ink 1 reaches white.
      p[0] = static_cast<std::uint8_t>(0x2f + (255 - 0x2f) * ink);
      p[1] = static_cast<std::uint8_t>(0x4a + (255 - 0x4a) * ink);
      p[2] = static_cast<std::uint8_t>(0x8c + (255 - 0x8c) * ink);
      // Alpha comes from the tile alone, so the V never shows outside it.
      p[3] = static_cast<std::uint8_t>(255 * tile);
    }
  }
  return px;
}

// Little-endian, as ICO and BMP headers need.
void put16(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>((v >> 8) & 0xFF); }
void put32(std::string& s, unsigned v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// One icon image: a BITMAPINFOHEADER, bottom-up BGRA rows, an empty AND mask.
std::string image(int size) {
  const auto px = draw(size);
  std::string s;
  // One mask bit per pixel, with rows padded to 32 bits: size 20 gives 4 bytes and size 256 gives
  // 32.
  const unsigned maskRow = static_cast<unsigned>(((size + 31) / 32) * 4);
  // Height is doubled because an icon header counts the colour image and the AND mask together.
  put32(s, 40), put32(s, static_cast<unsigned>(size)), put32(s, static_cast<unsigned>(size * 2));
  put16(s, 1), put16(s, 32), put32(s, 0),
      put32(s, static_cast<unsigned>(size * size * 4) + maskRow * static_cast<unsigned>(size));
  put32(s, 0), put32(s, 0), put32(s, 0), put32(s, 0);
  // Rows are written bottom-up, with channels swapped to BGRA.
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &px[static_cast<std::size_t>((y * size + x) * 4)];
      s += static_cast<char>(p[2]), s += static_cast<char>(p[1]), s += static_cast<char>(p[0]),
          s += static_cast<char>(p[3]);
    }
  }
  // An all-zero mask leaves transparency to the alpha channel.
  s.append(maskRow * static_cast<unsigned>(size), '\0');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_icon OUT.ico\n";
    return 2;
  }
  const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
  std::vector<std::string> images;
  for (int size : sizes) images.push_back(image(size));
  std::string ico;
  put16(ico, 0), put16(ico, 1), put16(ico, static_cast<unsigned>(images.size()));
  // Images start after the 6-byte header and one 16-byte entry each: nine sizes give 150.
  unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    // A byte cannot hold 256, so 0 stands for it.
    ico += static_cast<char>(size == 256 ? 0 : size), ico += static_cast<char>(size == 256 ? 0 : size);
    ico += '\0', ico += '\0';
    put16(ico, 1), put16(ico, 32), put32(ico, static_cast<unsigned>(images[i].size())), put32(ico, offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  for (const auto& img : images) ico += img;
  std::ofstream out(argv[1], std::ios::binary);
  out << ico;
  return out ? 0 : 1;
}
