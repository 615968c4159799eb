/*
 * Decodes a picture file through gdk-pixbuf and repacks its pixels, row by row, into the
 * premultiplied 32-bit words that the replay hands to cairo.
 */
#include "platform/draw/ImageFile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "platform/FileIO.h"

namespace plat::draw {

Image readImageFile(const std::filesystem::path& file) {
  GError* error = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!pb) {
    // The message belongs to the GError, so it is copied before the error is freed.
    const std::string why = error ? error->message : "unknown format";
    if (error) g_error_free(error);
    throw plat::FileError("Cannot read the picture \"" + file.string() + "\". " + why);
  }
  // Pixels of 8-bit RGB or RGBA rows into premultiplied ARGB words.
  Image im;
  im.width = gdk_pixbuf_get_width(pb);
  im.height = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  im.argb.resize(static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height));
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const guchar* p = px + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
      const std::uint32_t a = alpha ? p[3] : 255;
      // Scales a colour by alpha, rounded to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
      // 100. Alpha 255 leaves the colour unchanged, and the result never exceeds alpha, as
      // premultiplied pixels require.
      auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
      im.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(im.width) + static_cast<std::size_t>(x)] =
          (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  g_object_unref(pb);
  return im;
}

} // namespace plat::draw
