// The window's built-in 16 x 16 icon: a white "V" on an ink-blue rounded tile.
#include <array>
#include <cmath>

#include "shell/gtk/gtk_shell.hpp"

namespace vesk::gtk {

namespace {

constexpr int kSize = 16;

std::array<unsigned char, kSize * kSize * 4> drawIcon() {
  std::array<unsigned char, kSize * kSize * 4> px{};
  auto distToSegment = [](double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = ax + t * dx - x, ey = ay + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // Rounded tile: radius 3 corners.
      const double qx = std::fmax(std::fabs(cx - 8.0) - 5.0, 0.0), qy = std::fmax(std::fabs(cy - 8.0) - 5.0, 0.0);
      const double outside = std::sqrt(qx * qx + qy * qy) - 3.0;
      const double tile = std::fmin(std::fmax(0.5 - outside, 0.0), 1.0);
      // The "V": two strokes meeting at the bottom.
      const double d = std::fmin(distToSegment(cx, cy, 4.5, 4.0, 8.0, 12.0), distToSegment(cx, cy, 11.5, 4.0, 8.0, 12.0));
      const double ink = std::fmin(std::fmax(1.6 - d, 0.0), 1.0);
      unsigned char* p = &px[static_cast<size_t>((y * kSize + x) * 4)];
      const double r = 0x2f + (255 - 0x2f) * ink, g = 0x4a + (255 - 0x4a) * ink, b = 0x8c + (255 - 0x8c) * ink;
      p[0] = static_cast<unsigned char>(r);
      p[1] = static_cast<unsigned char>(g);
      p[2] = static_cast<unsigned char>(b);
      p[3] = static_cast<unsigned char>(255 * tile);
    }
  }
  return px;
}

}  // namespace

IconImage windowIcon() {
  static const auto pixels = drawIcon();
  return {kSize, pixels.data()};
}

}  // namespace vesk::gtk
