// Inside the drawing layer: the pango form of a font and of a text run,
// shared by the measurement and the replay so both see the same layout.
#pragma once
#include <pango/pangocairo.h>

#include <string_view>

#include "platform/draw/Metafile.h"

namespace plat::draw {

// A new pango context of the cairo font map with unhinted metrics (the
// caller sets the resolution), so widths scale exactly with it.
PangoContext* newUnhintedContext();
// A new description (the caller frees it).
PangoFontDescription* fontDescription(const Font& font);
void setLayoutText(PangoLayout* layout, const Font& font, std::string_view text);

} // namespace plat::draw
