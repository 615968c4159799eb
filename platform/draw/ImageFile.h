// Raster pictures read from files (PNG, JPEG, BMP and the other formats of
// gdk-pixbuf) into the drawing layer's image form.
#pragma once
#include <filesystem>

#include "platform/draw/Metafile.h"

namespace plat::draw {

// The picture of the file. plat::FileError ("Cannot read the picture ...")
// when the file cannot be read or is no picture the readers know.
Image readImageFile(const std::filesystem::path& file);

} // namespace plat::draw
